// A field of 24 actors in two buffers through the real composition: the
// variant armed on the fixture build, the source sites' pre and commit
// hooks through the hook observation, the projection call's bypass
// through the exact routes and the router. In shadow mode every compare
// matches and nothing is staged; in cutover in native work mode each actor
// reaches the pre-scene queue, in the buffer's packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_character_actor.h"
#include "fixture/gpu_compare.h"
#include "fixture/native_golden.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/routing/exact_routes.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/routing/route_router.h"
#include "game/native_render/commits/source_commit.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"

extern "C" {
bool __wrap_od_render_static_auth_metadata_is_valid(void) { return true; }
bool __wrap_od_render_static_auth_bind_identity(bool* bound, bool* gated) {
  *bound = true;
  *gated = false;
  return true;
}
}

namespace {

using namespace field_character_actor;

constexpr uint32_t kActors = 24;
constexpr uint32_t kArmCallPc = 0x80075414u, kArmDelayWord = 0x248400CCu;

uint32_t jal(uint32_t target) { return 0x0C000000u | ((target & 0x0FFFFFFFu) >> 2); }

// ---- The facade's services -----------------------------------------------

od_render_authority_status g_status{};
AuthSceneSnapshot g_snapshot{};

void status(od_render_authority_status* out) { *out = g_status; }
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = g_snapshot;
  return true;
}
bool native_item_get(uint64_t, AuthenticatedIrItem*) { return false; }
int append_native_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 1; }
bool boundary_acceptance(const od_render_field_boundary_target*, const od_render_boundary_source*) { return false; }
bool checkpoint_view(void*) { return false; }
// The authority proves the field character routine: its entry and the
// projection call inside it.
bool proof_lookup(uint32_t pc, od_render_authority_proof_record* out) {
  *out = {};
  const uint32_t p = pc & 0x1FFFFFFFu;
  if (p != (OD_RENDER_FIELD_CHARACTER_PC & 0x1FFFFFFFu) && p != (kCallPc & 0x1FFFFFFFu)) return false;
  out->handle = 0x77;
  return true;
}
bool artifact_candidate(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool contract_proof(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool proven_producer(uint32_t) { return false; }
bool native_text_ok(uint32_t) { return false; }
bool overlay_artifact_current() { return false; }
bool pending_native_insertion(uint64_t) { return false; }
void abort_unless_no_gates() {}
bool configure_callback() { return true; }
uint64_t frame_counter() { return 40; }
uint32_t read_word(uint32_t) { return 0; }

const od_render_authority_services kFacade = {
    status,           scene_snapshot,     native_item_get, append_native_insertion, boundary_acceptance,
    nullptr,          checkpoint_view,    proof_lookup,    artifact_candidate,      contract_proof,
    proven_producer,  native_text_ok,     overlay_artifact_current, pending_native_insertion,
    abort_unless_no_gates, configure_callback, frame_counter, read_word};

// ---- The field ---------------------------------------------------------

// Actor i: entry i of the table, its own drawing record, buffer i mod 2.
uint32_t quad_of(uint32_t i) { return kQuad + 0x100 * i; }
uint32_t buffer_of(uint32_t i) { return i % 2; }
uint32_t packet_of(uint32_t i) { return quad_of(i) + 40 * buffer_of(i) + 32; }
// Two rows of twelve, each actor with its own position record.
int32_t x_of(uint32_t i) { return int32_t(i % 12) * 40 - 220; }
int16_t y_of(uint32_t i) { return int16_t(i < 12 ? -60 : 60); }
uint32_t pointer_a_of(uint32_t i) { return kPointerA + 0x200 * i; }

struct Field {
  Fixture f;
  std::vector<Oracle> oracles;

  explicit Field(uint32_t mode) : f(mode) {
    for (uint32_t i = 0; i < kActors; ++i) {
      const uint32_t entry = kTable + 92 * i, q = quad_of(i), p = packet_of(i);
      f.image.put16(pointer_a_of(i) + 132, uint16_t(y_of(i)));
      f.image.load({{entry + 4, 4, pointer_a_of(i)},
                    {entry + 8, 4, q},
                    {entry + 32, 4, uint32_t(x_of(i))},
                    {entry + 40, 4, 0},
                    {entry + 76, 4, kPointerC},
                    {entry + 88, 4, 0x40},
                    {q, 0, 0, {24, 24, 0xFFE8u, 24, 24, 0xFFE8u, 0xFFE8u, 0xFFE8u}},
                    {p, 0, 0, {0x09FFFFFFu, 0x2E808080u, 0, 0x3CD0E000u, 0, 0x005AE00Fu, 0, 0xEF00u, 0, 0xEF0Fu}}});
      oracles.push_back(oracle(i));
    }
    f.image.put32(0x800ADBFCu, kActors);
    ot_clear(f.image, kOt, 256);
    f.image.clear_records();
  }

  static Host3dVector view(uint32_t i) { return Fixture::view_of(x_of(i), y_of(i), 0); }

  // The guest's drawing of actor i from the runtime's GTE.
  Oracle oracle(uint32_t i) {
    ScratchGte gte;
    const Host3dVector v = view(i);
    int32_t translation[3] = {v.x, v.y, v.z};
    gte.matrix(f.state.rotation, translation);
    gte.screen(160, 112, kH, 0x100);
    const Vec3 corners[4] = {{24, 0, 24}, {-24, 0, 24}, {24, 0, -24}, {-24, 0, -24}};
    Oracle o{};
    o.quad = project_quad(gte, corners);
    o.p = gte.get("IR0");
    o.index = o.quad.otz >> kOtShift;
    return o;
  }

  // The registers at actor i's call and its stack frame.
  void at_call(uint32_t i) {
    PsxCpuContext& c = f.ctx();
    const uint32_t q = quad_of(i), p = packet_of(i);
    c.gpr[18] = kTable + 92 * i;
    c.gpr[21] = i;
    c.gpr[4] = q;
    c.gpr[5] = q + 8;
    c.gpr[6] = q + 16;
    c.gpr[7] = q + 24;
    c.gpr[8] = buffer_of(i);
    c.gpr[31] = kCallPc + 8;
    const Host3dVector v = view(i);  // TR, as the game loads it for the actor
    c.gte_ctrl[5] = uint32_t(v.x);
    c.gte_ctrl[6] = uint32_t(v.y);
    c.gte_ctrl[7] = uint32_t(v.z);
    f.image.put32(kSp + 0xD8, buffer_of(i));
    for (uint32_t k = 0; k < 4; ++k) f.image.put32(kSp + 16 + 4 * k, p + 8 + 8 * k);
  }

  bool hook(uint32_t kind, uint32_t pc, uint32_t word, uint32_t value) {
    return od_render_runtime_composition_observe_auth_hook(&f.ctx(), 2, kind, pc, word, value);
  }

  // Actor i as the game's code raises it: the call's pre phase, the
  // projection (the guest's routine in shadow mode, the bypass route in
  // cutover), the call's commit, then the shift's pre and commit phases.
  void draw(uint32_t i, bool bypass) {
    at_call(i);
    const Oracle& o = oracles[i];
    EXPECT_TRUE(hook(OD_RENDER_HOOK_SOURCE_PRE, kCallPc, kCallWord, 0));
    if (bypass) {
      EXPECT_TRUE(od_render_runtime_composition_observe_dispatch(&f.ctx(), kCallPc, kCallWord));
      EXPECT_EQ(f.ctx().gpr[2], o.quad.otz);
    } else {
      PsxCpuContext& c = f.ctx();
      const uint32_t p = packet_of(i);
      for (uint32_t k = 0; k < 3; ++k) {
        c.gpr[8 + k] = p + 8 + 8 * k;
        c.gte_data[12 + k] = o.quad.screen[k];
      }
      c.gte_ctrl[31] = o.quad.flags_first_three;
      EXPECT_TRUE(od_render_runtime_composition_resident_ft4_observe(&c, 0, 0x8004A7E8u, 0xE90C0000u));
      EXPECT_TRUE(od_render_runtime_composition_resident_ft4_observe(&c, 1, 0x8004A7E8u, 0xE90C0000u));
      c.gpr[8] = p + 32;
      c.gte_data[14] = o.quad.screen[3];
      c.gte_ctrl[31] = o.quad.flags_fourth;
      EXPECT_TRUE(od_render_runtime_composition_resident_ft4_observe(&c, 0, 0x8004A814u, 0xE90E0000u));
      EXPECT_TRUE(od_render_runtime_composition_resident_ft4_observe(&c, 1, 0x8004A814u, 0xE90E0000u));
      for (uint32_t k = 0; k < 4; ++k) f.image.put32(p + 8 + 8 * k, o.quad.screen[k]);
    }
    EXPECT_TRUE(hook(OD_RENDER_HOOK_SOURCE_COMMIT, kCallPc, kCallWord, 0));
    EXPECT_TRUE(hook(OD_RENDER_HOOK_SOURCE_PRE, kShiftPc, kShiftWord, 0));
    EXPECT_TRUE(hook(OD_RENDER_HOOK_SOURCE_COMMIT, kShiftPc, kShiftWord, o.index));
  }
};

// The actors' texture (4-bit, page 0x5A: x 640, y 256; rows 480-495 hold
// v 224-239), their CLUT at (256, 243) and a background the
// semi-transparent quads subtract from.
void field_vram() {
  std::vector<uint16_t> texels(4 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 4; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = x * 4 + n;
        const int d = (u - 7) * (u - 7) + (y - 7) * (y - 7);
        w |= uint16_t((d > 56 ? 0 : 1 + (d + y) % 15) << (4 * n));
      }
      texels[size_t(y) * 4 + size_t(x)] = w;
    }
  upload(640, 480, 4, 16, texels);
  std::vector<uint16_t> clut(16);
  for (int i = 1; i < 16; ++i) clut[size_t(i)] = uint16_t((i * 2) | (i / 2) << 5 | (15 - i) << 10);
  upload(256, 243, 16, 1, clut);
  std::vector<uint16_t> bg(320 * 240);
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(0x3DEF + (i / 320 % 16) * 0x21 - (i % 320 / 40) * 0x401);
  upload(0, 0, 320, 240, bg);
  gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u});
}

struct FieldCharacterComposition : ::testing::Test {
  void configure(uint32_t mode, bool native_work) {
    od_render_runtime_composition_forget();
    od_render_submission_reset();  // no command draws of an earlier test
    g_status = od_render_authority_status{};
    g_status.mode = mode;
    g_status.scene_serial = 9;
    g_status.boundary_generation = 3;
    g_status.authority_ready = g_status.scene_open = g_status.entry_seen = 1;
    g_status.entry_validated = g_status.producer_begun = 1;
    g_status.sequence_source = 2;
    g_status.sequence_entry_pc = OD_RENDER_FIELD_CHARACTER_PC;
    g_snapshot = AuthSceneSnapshot{};
    g_snapshot.bridge_scene_id = 12;
    g_snapshot.bridge_state_id = 4;
    g_snapshot.run.producer_record_id = 6;
    ASSERT_TRUE(od_render_runtime_composition_configure(&kFacade));
    od_render_submission_set_native_work_mode(native_work);
    od_render_submission_pre_scene_clear();
    od_render_runtime_variant_reset();
    ASSERT_EQ(od_render_runtime_variant_observe(1, kArmCallPc, jal(OD_RENDER_FIELD_CHARACTER_PC), kArmDelayWord,
                                                kArmCallPc + 8, 9),
              1);
  }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    od_render_submission_pre_scene_clear();
    od_render_runtime_variant_reset();
    od_render_runtime_composition_forget();
  }
};

FieldCharacterFamilyCounters family() {
  FieldCharacterFamilyCounters k{};
  od_render_field_character_producer_family_snapshot(&k);
  return k;
}

TEST_F(FieldCharacterComposition, ShadowComparesEveryActorAndStagesNothing) {
  Field field(1);
  configure(1, false);
  od_render_field_character_producer_family_enable(true);
  for (uint32_t i = 0; i < kActors; ++i) field.draw(i, false);
  const FieldCharacterFamilyCounters k = family();
  EXPECT_EQ(k.reject_reason, 0u);
  EXPECT_EQ(k.compares, kActors);
  EXPECT_EQ(k.compare_matches, kActors);
  EXPECT_EQ(od_render_submission_pre_scene_count(), 0u);
  EXPECT_TRUE(field.f.image.journal().empty());
}

// In native work mode the pre-scene stage registers each actor's draw
// under its guest command: the draw the GPU decodes from the packet the
// guest routine would have written.
TEST_F(FieldCharacterComposition, CutoverRegistersEveryActorUnderItsGuestCommand) {
  Field field(2);
  configure(2, true);
  od_render_field_character_producer_family_enable(true);
  const uint32_t before = od_render_submission_command_draw_count();
  for (uint32_t i = 0; i < kActors; ++i) field.draw(i, true);
  const FieldCharacterFamilyCounters k = family();
  EXPECT_EQ(k.reject_reason, 0u);
  EXPECT_EQ(k.compares, kActors);  // primitives staged
  EXPECT_EQ(od_render_submission_command_draw_count(), before + kActors);
  for (uint32_t i = 0; i < kActors; ++i) {
    SCOPED_TRACE(testing::Message() << "actor " << i);
    GpuSemanticDraw staged{};
    uint8_t retired = 0;
    ASSERT_TRUE(od_render_submission_command_draw_find((packet_of(i) & 0x1FFFFCu) + 4, &staged, &retired));
    EXPECT_EQ(staged.native_tag, OD_FIELD_CHARACTER_NATIVE_TAG);
    std::vector<uint32_t> words = {0x2E808080u};
    const uint32_t texels[4] = {0x3CD0E000u, 0x005AE00Fu, 0xEF00u, 0xEF0Fu};
    for (uint32_t c = 0; c < 4; ++c) {
      words.push_back(field.oracles[i].quad.screen[c]);
      words.push_back(texels[c]);
    }
    GpuSemanticDraw guest{};
    ASSERT_TRUE(decode_guest_packet(words, &guest));
    EXPECT_EQ(semantic_difference(staged, guest), "");
  }
  // The bypass wrote the screen words; the guest linked nothing itself.
  EXPECT_EQ(field.f.image.get32(packet_of(5) + 8), field.oracles[5].quad.screen[0]);
}

// The frame's commit: native work resolves each guest packet's command to
// the actor's staged draw, as the authority's draw acceptance does for the
// GPU's decode, and the boundary seals one native draw per actor.
NativeWorkDescription g_description{};
int describe_field(NativeWorkDescription* out) {
  *out = g_description;
  return 1;
}
void notify_field(void*) {}

TEST_F(FieldCharacterComposition, CutoverDrawsReachTheFramesCommit) {
  Field field(2);
  configure(2, true);
  od_render_field_character_producer_family_enable(true);
  for (uint32_t i = 0; i < kActors; ++i) field.draw(i, true);
  ASSERT_EQ(family().reject_reason, 0u);

  constexpr uint64_t kCycle = 1000000;
  od_render_semantic_presentation_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(7), 0);
  ASSERT_EQ(od_render_timeline_source_boundary(1, kCycle), 0);
  g_description = NativeWorkDescription{};
  g_description.source_key.kind = 1;
  g_description.display.width = 320;
  g_description.display.height = 240;
  g_description.display.aspect_x = 4;
  g_description.display.aspect_y = 3;
  g_description.scene_generation = od_render_runtime_composition_scene_serial();
  g_description.frame_span = 1;
  const NativeWorkHostServices services{describe_field, nullptr, notify_field, nullptr, nullptr};
  ASSERT_EQ(od_render_native_work_configure(&services), 1);

  std::vector<GpuSemanticDraw> staged(kActors);
  const uint32_t texels[4] = {0x3CD0E000u, 0x005AE00Fu, 0xEF00u, 0xEF0Fu};
  for (uint32_t i = 0; i < kActors; ++i) {
    SCOPED_TRACE(testing::Message() << "actor " << i);
    const uint32_t command = (packet_of(i) & 0x1FFFFCu) + 4;
    ASSERT_TRUE(od_render_submission_command_draw_find(command, &staged[i], nullptr));
    std::vector<uint32_t> words = {0x2E808080u};
    for (uint32_t c = 0; c < 4; ++c) {
      words.push_back(field.oracles[i].quad.screen[c]);
      words.push_back(texels[c]);
    }
    GpuSemanticDraw guest{};
    ASSERT_TRUE(decode_guest_packet(words, &guest));
    ResolvedCommand resolved{};
    ASSERT_TRUE(od_render_submission_resolve_command(&g_description, command, &guest, &resolved));
    EXPECT_EQ(resolved.native, 1) << "the staged draw stands in for the guest's";
    ASSERT_EQ(od_render_native_work_draw(&resolved.draw, kCycle + 10 + i), 1);
  }
  ASSERT_EQ(od_render_native_work_flush(1, kCycle + 100), 1);

  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  ASSERT_EQ(d.source_queue_count, 1u);
  const uint64_t commit = od_render_source_queue_peek(0);
  SourceCommitHeader h{};
  ASSERT_EQ(od_render_source_commit_header_copy(commit, &h), 0u);
  EXPECT_EQ(h.native_operation_count, kActors);
  for (uint32_t i = 0; i < kActors; ++i) {
    SourceCommitNativeOperation op{};
    ASSERT_EQ(od_render_source_commit_copy_native_operation(commit, i, &op), 0u);
    EXPECT_EQ(op.kind, OD_RENDER_NATIVE_SEMANTIC_DRAW);
    EXPECT_EQ(op.semantic.native_tag, OD_FIELD_CHARACTER_NATIVE_TAG) << i;
    EXPECT_EQ(op.semantic.triangles[0].v[0].x, staged[i].triangles[0].v[0].x) << i;
  }
  od_render_native_work_cancel_pending();
  od_render_native_work_configure(nullptr);
  od_render_semantic_presentation_reset();
}

// The field's picture: the guest's list (each packet linked at its index as
// the guest links it after the bypass) walked into the software rasteriser,
// and the staged draws, each standing for a packet of the list, materialised
// and drawn by the reference renderer in the walk's order; both pictures are
// written for a person to compare. The actors' quads squeeze 16 texels into
// about 10 pixels, where the two renderers' texel rules part (see
// compare_texels): so the pictures must draw the same pixels, with equal
// words wherever both sampled the same texel, and the reference renderer's
// texel may only lie ahead of the guest's, by at most the half texel it
// rounds by plus the texels of one pixel of the guest's edge rounding.
TEST_F(FieldCharacterComposition, CutoverPictureBesideTheGuests) {
  gpu_test::use_software();
  gpu_init();
  field_vram();
  Field field(2);
  configure(2, true);
  od_render_field_character_producer_family_enable(true);
  std::vector<StagedDraw> staged;
  for (uint32_t i = 0; i < kActors; ++i) {
    field.draw(i, true);
    ot_link(field.f.image, kOt + 4 * field.oracles[i].index, packet_of(i));
    StagedDraw d{packet_of(i), {}};
    ASSERT_TRUE(od_render_submission_command_draw_find((packet_of(i) & 0x1FFFFCu) + 4, &d.draw, nullptr)) << i;
    staged.push_back(d);
  }
  EXPECT_EQ(family().reject_reason, 0u);
  const PictureComparison p = compare_pictures(field.f.image, kOt + 4 * 255, staged);
  EXPECT_GT(p.changed, 24 * 30);  // every actor drew
  const TexelComparison t = compare_texels(field.f.image, kOt + 4 * 255, staged, {640, 480, 256, 243}, p);
  EXPECT_GE(t.drawn, p.changed);  // the probe has no transparent texels
  EXPECT_EQ(t.coverage_differs, 0);
  EXPECT_EQ(t.same_texel_differs, 0);
  EXPECT_EQ(t.du_min, 0);
  EXPECT_EQ(t.du_max, 2);
  EXPECT_EQ(t.dv_min, 0);
  EXPECT_EQ(t.dv_max, 1);
  std::string error;
  EXPECT_TRUE(write_native_golden("producer_golden_field_characters.png", p.start, p.drawn, &error)) << error;
  EXPECT_TRUE(write_vram_png("producer_guest_field_characters.png", p.guest, 320, 240, 4));
}

}  // namespace
