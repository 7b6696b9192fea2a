// Hook observation and GPU source frames over a test authority table: the
// field character's authorisation flags and result rules, the capture
// binding in both modes, native-work staging into the real pre-scene
// queue, the UI ordering table's call-site observation and the source-site
// hooks, the source frame's boundary steps and the pre-scene snapshot.
#include <gtest/gtest.h>

#include <vector>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_families.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/submission/pre_scene.h"
#include "geometry_fixture.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/gpu/gpu.h"

namespace {
// Answers for the linker-wrapped checks below. SetUp restores all three before each test, with
// both static checks passing and no-gates off, so a test changes just the one it is about.
bool g_metadata_valid = true, g_bound = true, g_no_gates = false;
// Keeps the three observer arguments the hook tests look at: source and PC must arrive as the hook
// was given them, while the phase is chosen from the kind of hook.
struct SourceCall {
  uint32_t source, phase, pc;
};
std::vector<SourceCall> g_source_calls;
std::vector<uint32_t> g_blockers;
int g_target_required_calls = 0, g_descriptions = 0;
GpuDisplayInfo g_display{};
}  // namespace

extern "C" {
// The __wrap_ and __real_ names belong to the linker's --wrap option: references from other object
// files land here, and __real_ reaches the original definition. C linkage carries no parameter
// types, so a signature that drifts from the real one would still link.
bool __wrap_od_render_static_auth_metadata_is_valid(void) { return g_metadata_valid; }
// The binding is reported both through the output and as the result, and both follow g_bound, so a
// caller that reads either one sees the same answer.
bool __wrap_od_render_static_auth_bind_identity(bool* bound, bool* gated) {
  *bound = g_bound;
  *gated = false;
  return g_bound;
}
bool __wrap_od_render_runtime_variant_no_gates_enabled(void) { return g_no_gates; }
bool __wrap_od_render_field_character_observe_source(PsxCpuContext*, uint32_t source, uint32_t phase, uint32_t pc,
                                                     uint32_t, uint32_t, const FieldCharacterFamilyServices*) {
  // The answer is false on purpose to the test: SourceSiteHooksAreConsumed expects the hook to
  // report true all the same, so consumption cannot depend on what the observer returns.
  g_source_calls.push_back({source, phase, pc});
  return false;
}
void __wrap_od_render_field_character_note_pre_scene_blocker(uint32_t blocker) { g_blockers.push_back(blocker); }
void __wrap_gpu_get_display_info(GpuDisplayInfo* out) { *out = g_display; }
int __real_od_render_semantic_compositor_field_boundary_target_required(const SourceFrameDescriptor* d);
// Counts and then forwards, so the compositor's real answer still steers the caller and the
// counter only tells whether it was asked.
int __wrap_od_render_semantic_compositor_field_boundary_target_required(const SourceFrameDescriptor* d) {
  ++g_target_required_calls;
  return __real_od_render_semantic_compositor_field_boundary_target_required(d);
}
void __real_od_render_fragment_runtime_set_boundary_description(const SourceFrameDescriptor* d);
void __wrap_od_render_fragment_runtime_set_boundary_description(const SourceFrameDescriptor* d) {
  ++g_descriptions;
  __real_od_render_fragment_runtime_set_boundary_description(d);
}
}

namespace {

// What the service functions below answer and count. Those functions take no context argument, so
// their state has to be this one global; SetUp replaces it whole, which also returns the counters
// to zero.
struct Authority {
  od_render_authority_status status{};
  AuthSceneSnapshot snapshot{};
  bool snapshot_ok = true;
  // Clearing this lets a test withdraw the field character's proof midway and check that an
  // earlier success is not remembered.
  bool proves = true;  // slot 8
  bool overlay_current = false;
  bool pending = false;
  bool has_source = true;
  od_render_boundary_source source{};
  uint64_t source_serial = 9;
  int acceptances = 0;
  int aborts = 0;
} g;

void status(od_render_authority_status* out) { *out = g.status; }
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = g.snapshot;
  return g.snapshot_ok;
}
bool native_item_get(uint64_t, AuthenticatedIrItem*) { return false; }
int append_native_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 0; }
bool boundary_acceptance(const od_render_field_boundary_target*, const od_render_boundary_source*) {
  ++g.acceptances;
  return true;
}
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = g.source;
  *serial = g.source_serial;
  return g.has_source;
}
bool checkpoint_view(void*) { return false; }
// The record is zeroed before the decision, so a refusal leaves no old handle in it. Both
// addresses lose their top three bits before they are compared, which makes the cached and
// uncached mirrors of a guest address equal: 0x80012340 and 0xA0012340 both become 0x00012340.
bool proof_lookup(uint32_t pc, od_render_authority_proof_record* out) {
  *out = {};
  if (!g.proves || (pc & 0x1FFFFFFFu) != (OD_RENDER_FIELD_CHARACTER_PC & 0x1FFFFFFFu)) return false;
  out->handle = 0x77;
  return true;
}
// This service and the next three refuse whatever they are asked, which leaves proof_lookup as the
// one entry of the table that hands out a proof record.
bool artifact_candidate(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool contract_proof(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool proven_producer(uint32_t) { return false; }
bool native_text_ok(uint32_t) { return false; }
bool overlay_artifact_current() { return g.overlay_current; }
bool pending_native_insertion(uint64_t) { return g.pending; }
void abort_unless_no_gates() { ++g.aborts; }
bool configure_callback() { return true; }
uint64_t frame_counter() { return 40; }
uint32_t read_word(uint32_t) { return 0; }

// Filled by position, so the order must follow the structure's declaration. Several neighbours
// share a signature, such as proven_producer and native_text_ok, and swapping those would compile
// without complaint. Static storage keeps the pointer given to configure valid through every test.
const od_render_authority_services kServices = {
    status,           scene_snapshot,     native_item_get, append_native_insertion, boundary_acceptance,
    boundary_source,  checkpoint_view,    proof_lookup,    artifact_candidate,      contract_proof,
    proven_producer,  native_text_ok,     overlay_artifact_current, pending_native_insertion,
    abort_unless_no_gates, configure_callback, frame_counter, read_word};

struct Hooks : ::testing::Test {
  void SetUp() override {
    // The old composition is forgotten before g is replaced, and g is complete before configure
    // runs, so any service called during configuration sees this test's values and not the last
    // one's.
    od_render_runtime_composition_forget();
    g = Authority{};
    g.status.mode = 2;
    g.status.scene_serial = 9;
    g.status.boundary_generation = 3;
    g.source = {5, {0x11, 0x22}, {0x800B249C, 0}, 1};
    // The ids 12, 4 and 6 differ from each other and from the scene serial 9, so a binding field
    // filled from the wrong place shows up in BindCaptureInBothModes.
    g.snapshot.bridge_scene_id = 12;
    g.snapshot.bridge_state_id = 4;
    g.snapshot.run.producer_record_id = 6;
    g_metadata_valid = g_bound = true;
    g_no_gates = false;
    g_source_calls.clear();
    g_blockers.clear();
    g_target_required_calls = g_descriptions = 0;
    g_display = GpuDisplayInfo{};
    g_display.width = 320;
    g_display.height = 240;
    ASSERT_TRUE(od_render_runtime_composition_configure(&kServices));
    // The native-work mode, the pre-scene queue and the pending ordering-table record are reached
    // without a handle and outlast a test, so each one starts from a known state here.
    od_render_submission_set_native_work_mode(false);
    od_render_submission_pre_scene_clear();
    od_render_ui_ot_clear_pending();
  }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    od_render_submission_pre_scene_clear();
    od_render_runtime_composition_forget();
  }
};

// Status flag bytes of a case, as letters: r ready, o scene open, e entry
// seen, c call seen, v entry validated, b producer begun, p proof complete.
void apply(const char* flags, od_render_authority_status* s) {
  // Letters only set flags and never clear them, so the caller must pass a zeroed status. "roe"
  // gives ready, scene open and entry seen; a letter outside the list is skipped.
  for (const char* f = flags; *f; ++f) switch (*f) {
      case 'r': s->authority_ready = 1; break;
      case 'o': s->scene_open = 1; break;
      case 'e': s->entry_seen = 1; break;
      case 'c': s->call_seen = 1; break;
      case 'v': s->entry_validated = 1; break;
      case 'b': s->producer_begun = 1; break;
      case 'p': s->proof_complete = 1; break;
    }
}

TEST_F(Hooks, AuthorizeFlagsAndResultRules) {
  // Among the gated cases, losing readiness, the open scene, the matching source, bit 0x10, the
  // metadata or the identity is each enough to refuse. A pending insertion admits with the scene
  // closed and the sources different. No-gates drops the source and scene rules but still needs
  // readiness and a bound identity.
  struct Case {
    const char* name;
    uint32_t source, sequence_source;
    const char* flags;
    bool overlay, pending, metadata, bound, no_gates;
    // Bits as the cases show them: 0x1 ready, 0x2 entry seen, 0x8 source equals sequence source,
    // 0x40 insertion pending, 0x80 metadata valid, 0x100 identity bound. Call seen and proof
    // complete together add 0x4 and 0x20. Bit 0x10 comes with source 1, or with source 2 once it
    // is validated and begun or the overlay is current. A closed scene changes the result but no
    // bit.
    uint32_t expected_flags;
    bool expected;
  } cases[] = {
      {"interpreter sequence", 1, 1, "roe", false, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x80 | 0x100, true},
      {"not ready", 1, 1, "oe", false, false, true, true, false, 0x2 | 0x8 | 0x10 | 0x80 | 0x100, false},
      {"call seen and proof complete", 1, 1, "roecp", false, false, true, true, false, 0x1BF, true},
      {"other source", 1, 2, "roe", false, false, true, true, false, 0x1 | 0x2 | 0x10 | 0x180, false},
      {"scene closed", 1, 1, "re", false, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x180, false},
      {"generated, validated and begun", 2, 2, "roevb", false, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x180,
       true},
      {"generated, overlay current", 2, 2, "roe", true, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x180, true},
      {"generated, nothing admits", 2, 2, "roe", false, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x180, false},
      {"unknown source", 3, 3, "roevb", true, false, true, true, false, 0x1 | 0x2 | 0x8 | 0x180, false},
      {"pending insertion", 2, 1, "r", false, true, true, true, false, 0x1 | 0x40 | 0x180, true},
      {"metadata invalid", 1, 1, "roe", false, false, false, true, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x100, false},
      {"identity unbound", 1, 1, "roe", false, false, true, false, false, 0x1 | 0x2 | 0x8 | 0x10 | 0x80, false},
      {"no-gates, any source", 3, 0, "r", false, false, true, true, true, 0x1 | 0x180, true},
      {"no-gates, not ready", 3, 0, "", false, false, true, true, true, 0x180, false},
      {"no-gates, unbound", 2, 0, "r", false, false, true, false, true, 0x1 | 0x80, false},
  };
  for (const Case& c : cases) {
    // A fresh status for each case, because apply cannot take back a flag set by the case before.
    g.status = od_render_authority_status{};
    g.status.scene_serial = 9;
    g.status.sequence_source = c.sequence_source;
    apply(c.flags, &g.status);
    g.overlay_current = c.overlay;
    g.pending = c.pending;
    g_metadata_valid = c.metadata;
    g_bound = c.bound;
    g_no_gates = c.no_gates;
    // A starting value with stray bits, so the call must overwrite the flags and not merely add to
    // them.
    uint32_t flags = 0xDEAD;
    EXPECT_EQ(od_render_runtime_composition_field_character_authorize(c.source, &flags), c.expected) << c.name;
    EXPECT_EQ(flags, c.expected_flags) << c.name << std::hex << " got 0x" << flags;
    // The flags output is optional, and leaving it out must not change the decision.
    EXPECT_EQ(od_render_runtime_composition_field_character_authorize(c.source, nullptr), c.expected) << c.name;
  }
}

TEST_F(Hooks, NativeWorkAuthorizesSourceZeroByTheProofAlone) {
  od_render_submission_set_native_work_mode(true);
  g_metadata_valid = g_bound = false;  // the static checks play no part
  uint32_t flags = 0;
  EXPECT_TRUE(od_render_runtime_composition_field_character_authorize(0, &flags));
  EXPECT_EQ(flags, 0x10u);
  // Readiness gives bit 0x1 outside native work, but here it neither admits nor shows: without the
  // proof the result is false and the flags are exactly 0.
  g.proves = false;
  g.status.authority_ready = 1;
  EXPECT_FALSE(od_render_runtime_composition_field_character_authorize(0, &flags));
  EXPECT_EQ(flags, 0u);
  od_render_submission_set_native_work_mode(false);
  EXPECT_FALSE(od_render_runtime_composition_field_character_authorize(0, &flags));
  EXPECT_EQ(flags & 0x10u, 0u);
}

TEST_F(Hooks, BindCaptureInBothModes) {
  EXPECT_FALSE(od_render_runtime_composition_field_character_bind_capture(nullptr));
  FieldCharacterCaptureRequest request{};
  request.capture_sequence = 31;
  g.status.sequence_entry_pc = 0x80076000u;
  // Outside native work the binding is gathered from two services: the status gives serial 9 and
  // the entry PC, the snapshot gives scene 12, state 4 and record 6. Without a snapshot the bind
  // is refused.
  ASSERT_TRUE(od_render_runtime_composition_field_character_bind_capture(&request));
  EXPECT_EQ(request.binding_generation, 9u);
  EXPECT_EQ(request.producer_pc, 0x80076000u);
  EXPECT_EQ(request.binding_generation_second, 12u);
  EXPECT_EQ(request.binding_sequence, 4u);
  EXPECT_EQ(request.binding_kind, 6u);
  g.snapshot_ok = false;
  EXPECT_FALSE(od_render_runtime_composition_field_character_bind_capture(&request));

  // The snapshot is still unavailable from the step above, so success here shows that native work
  // binds without it. The sequence now comes from the request's own capture_sequence, 31, and the
  // PC is the fixed field character one.
  od_render_submission_set_native_work_mode(true);
  // Rebuilt from zero so that values bound in the first mode cannot satisfy the checks below.
  request = FieldCharacterCaptureRequest{};
  request.capture_sequence = 31;
  ASSERT_TRUE(od_render_runtime_composition_field_character_bind_capture(&request));
  EXPECT_EQ(request.producer_pc, OD_RENDER_FIELD_CHARACTER_PC);
  EXPECT_EQ(request.binding_kind, 3u);
  EXPECT_EQ(request.binding_sequence, 31u);
  EXPECT_EQ(request.binding_generation, 9u);
  EXPECT_EQ(request.binding_generation_second, 9u);
  g.proves = false;
  EXPECT_FALSE(od_render_runtime_composition_field_character_bind_capture(&request));
}

TEST_F(Hooks, NativeWorkStagingAnswers) {
  RenderPrimitive primitive{};  // zero: the queue cannot translate it
  GpuSemanticDraw draw{};
  // Outside native work the scene's staging takes it (and stages nothing yet).
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(&primitive, &draw, 0x80100000u, 0, 3, 9, 4), 1u);
  od_render_submission_set_native_work_mode(true);
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(nullptr, &draw, 0x80100000u, 0, 3, 0, 0), 1u);
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(&primitive, nullptr, 0x80100000u, 0, 3, 0, 0), 1u);
  // The answers are told apart: 1 for a null argument or an absent proof, 2 for a primitive the
  // queue cannot translate, 0 for one that was registered.
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(&primitive, &draw, 0x80100000u, 0, 3, 0, 0), 2u);
  // A drawable primitive is registered under its guest command at once.
  const RenderPrimitive drawable = geometry_test::built(geometry_test::rect_quad(10, 20, 8));
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(&drawable, &draw, 0x80100000u, 0, 3, 0, 0), 0u);
  GpuSemanticDraw found{};
  uint8_t retired = 0;
  // The lookup key is the physical address of the command word: 0x80100000 without its segment
  // bits is 0x100000, and 4 more bytes step over the link word at the head of a GPU packet.
  EXPECT_TRUE(od_render_submission_command_draw_find(0x100004u, &found, &retired));
  // The same primitive was accepted a moment ago, so the proof is needed for each staging and not
  // just the first.
  g.proves = false;
  EXPECT_EQ(od_render_runtime_composition_field_character_stage(&drawable, &draw, 0x80100000u, 0, 3, 0, 0), 1u);
}

TEST_F(Hooks, RejectsReachTheAuthority) {
  od_render_runtime_composition_field_character_notify_reject();
  EXPECT_EQ(g.aborts, 1);
  g.status.scene_open = 1;
  g.status.proof_complete = 1;
  // An open scene with its proof complete leaves nothing to reject, so the answer is false.
  EXPECT_FALSE(od_render_runtime_composition_field_character_reject_if_unproven(3));
}

TEST_F(Hooks, OrderingTableCallSiteIsObservedOnlyUnderSceneModeOne) {
  PsxCpuContext ctx{};
  // The observed table address is the sum of these two registers: 0x800B249C + 0x80F0 =
  // 0x800BA58C. The checks below look the record up under that sum.
  ctx.gpr[2] = 0x800B249Cu;
  ctx.gpr[4] = 0x80F0u;
  NativeWorkDescription expected{};
  for (uint32_t mode : {1u, 2u}) {
    // Clearing at the top of each pass keeps the record made under mode 1 from being found under
    // mode 2.
    od_render_ui_ot_clear_pending();
    g.source.scene_mode = mode;
    // False in both modes: even when the call site is recorded, the hook is observed and not
    // consumed.
    EXPECT_FALSE(od_render_runtime_composition_observe_auth_hook(&ctx, 2, OD_RENDER_HOOK_CALL, 0x800758C8u,
                                                                 0x0C0112F4u, 0));
    od_render_field_boundary_target target{};
    ASSERT_TRUE(od_render_boundary_target_from_source(&target));
    // The serial is taken from the target built out of the same source, so the expected
    // description follows that conversion instead of repeating a number.
    expected.scene_generation = target.scene_serial;
    expected.source_key.kind = mode;
    expected.source_key.identity_words[0] = 0x11;
    expected.source_key.identity_words[1] = 0x22;
    EXPECT_EQ(od_render_ui_ot_pending_matches(0x800B249Cu + 0x80F0u, &expected), mode == 1) << mode;
  }
  // Another word at the call site, or a state id of all ones, records nothing.
  g.source.scene_mode = 1;
  expected.source_key.kind = 1;
  od_render_ui_ot_clear_pending();
  od_render_runtime_composition_observe_auth_hook(&ctx, 2, OD_RENDER_HOOK_CALL, 0x800758C8u, 0x0C0112F5u, 0);
  EXPECT_FALSE(od_render_ui_ot_pending_matches(0x800B249Cu + 0x80F0u, &expected));
  g.snapshot.bridge_state_id = ~uint64_t{0};
  od_render_runtime_composition_observe_auth_hook(&ctx, 2, OD_RENDER_HOOK_CALL, 0x800759CCu, 0x0C0112F4u, 0);
  EXPECT_FALSE(od_render_ui_ot_pending_matches(0x800B249Cu + 0x80F0u, &expected));
}

TEST_F(Hooks, SourceSiteHooksAreConsumed) {
  // A null context will do because the wrapped observer ignores it. The pre hook becomes phase 0
  // and the commit hook phase 1.
  EXPECT_TRUE(od_render_runtime_composition_observe_auth_hook(nullptr, 1, OD_RENDER_HOOK_SOURCE_PRE, 0x80076100u, 1, 2));
  EXPECT_TRUE(
      od_render_runtime_composition_observe_auth_hook(nullptr, 2, OD_RENDER_HOOK_SOURCE_COMMIT, 0x80076104u, 1, 2));
  // An entry hook is not a source site: it is left unconsumed and adds no observer call, so the
  // count below stays at two.
  EXPECT_FALSE(od_render_runtime_composition_observe_auth_hook(nullptr, 2, OD_RENDER_HOOK_ENTRY, 0x80076100u, 0, 0));
  ASSERT_EQ(g_source_calls.size(), 2u);
  EXPECT_EQ(g_source_calls[0].phase, 0u);
  EXPECT_EQ(g_source_calls[0].source, 1u);
  EXPECT_EQ(g_source_calls[1].phase, 1u);
  EXPECT_EQ(g_source_calls[1].pc, 0x80076104u);
}

// ---- Source frames -------------------------------------------------------

TEST_F(Hooks, SourceFrameBoundarySteps) {
  g.has_source = false;
  // Without a boundary source either result is accepted; what matters is that no boundary
  // description is set.
  const int without = od_render_runtime_composition_complete_gpu_source_frame();
  EXPECT_TRUE(without == 0 || without == 1) << without;
  EXPECT_EQ(g_descriptions, 0);
  g.has_source = true;
  od_render_runtime_composition_complete_gpu_source_frame();
  EXPECT_EQ(g_descriptions, 1);

  // A scene-mode-2 target never reaches the compositor.
  g.source.scene_mode = 2;
  od_render_runtime_composition_prepare_gpu_source_boundary();
  EXPECT_EQ(g_target_required_calls, 0);
  g.source.scene_mode = 1;
  od_render_runtime_composition_prepare_gpu_source_boundary();
  EXPECT_EQ(g_target_required_calls, 1);

  // Native work bypasses both steps. Completion reports 1 although a mode 1 source is present, and
  // the two counters stay where the earlier steps left them.
  od_render_submission_set_native_work_mode(true);
  EXPECT_EQ(od_render_runtime_composition_complete_gpu_source_frame(), 1);
  od_render_runtime_composition_prepare_gpu_source_boundary();
  EXPECT_EQ(g_descriptions, 1);
  EXPECT_EQ(g_target_required_calls, 1);
}

SubmissionPrimitive item_with(uint32_t triangles, uint32_t address) {
  SubmissionPrimitive item{};
  item.packet_address = address;
  item.identity_id = 0xA1;
  item.identity_second_id = 0xA2;
  item.primitive.triangle_count = uint8_t(triangles);
  item.primitive.material.texture_page = 0x1F;
  // k runs on across triangles, so every vertex is distinct and the bounds follow from the count.
  // With one triangle k is 0 to 2: x is 10.5 to 12.5 and truncates to 10 to 12, y is -5.5 to -7.5
  // and truncates to -5 to -7. Rounding down would give -6 to -8 instead.
  int32_t k = 0;
  for (uint32_t t = 0; t < triangles; ++t)
    for (RenderVertex& v : item.primitive.triangles[t].vertices) {
      v.x = (10 + k) * 65536 + 0x8000;  // fractions truncate
      v.y = (-5 - k) * 65536 - 0x8000;  // toward zero
      v.u = (20 + k) << 16;
      v.v = (30 - k) << 16;
      v.r = uint8_t(100 + k);
      ++k;
    }
  return item;
}

TEST_F(Hooks, PreSceneSnapshotBoundsAndBlocker) {
  const SubmissionPrimitive three = item_with(1, 0x80100000u), six = item_with(2, 0x80100100u);
  // Staging takes both items although their material cannot be translated; that is found out only
  // at the flush below.
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&three));
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&six));
  od_render_pre_scene_entry entries[3];
  entries[0].draw_header = 0xBEEF;
  // The result is the number staged, not the number written, so a caller can ask for the size with
  // no room or a null array. The marker shows that nothing is written past the given capacity.
  EXPECT_EQ(od_render_runtime_composition_pre_scene_snapshot(entries, 0), 2u);
  EXPECT_EQ(entries[0].draw_header, 0xBEEF);
  EXPECT_EQ(od_render_runtime_composition_pre_scene_snapshot(nullptr, 3), 2u);
  entries[1].draw_header = 0xBEEF;
  ASSERT_EQ(od_render_runtime_composition_pre_scene_snapshot(entries, 1), 2u);
  EXPECT_EQ(entries[1].draw_header, 0xBEEF);
  ASSERT_EQ(od_render_runtime_composition_pre_scene_snapshot(entries, 3), 2u);
  // Bounds are ordered minimum x, minimum y, maximum x, maximum y, and likewise for u and v. Two
  // triangles take k up to 5, so x ends at 15, y at -10, u at 25 and v falls to 25.
  struct Expect {
    uint8_t cls;
    int32_t pos[4];
    uint16_t tex[4];
  } expect[] = {{1, {10, -7, 12, -5}, {20, 28, 22, 30}}, {2, {10, -10, 15, -5}, {20, 25, 25, 30}}};
  for (int i = 0; i < 2; ++i) {
    const od_render_pre_scene_entry& e = entries[i];
    EXPECT_EQ(e.vertex_class, expect[i].cls);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(e.position_bounds[j], expect[i].pos[j]) << i << j;
      EXPECT_EQ(e.texture_bounds[j], expect[i].tex[j]) << i << j;
    }
    EXPECT_EQ(e.item_words[1], 0xA1u);
    EXPECT_EQ(e.item_value, 0xA2u);
    EXPECT_EQ(e.draw_header, 0x1F);
    // Red of the very first vertex, 100 + 0.
    EXPECT_EQ(e.first_vertex_bytes[0], 100);
    EXPECT_EQ(e.resolved, 0);  // no VRAM resource covers it
  }
  EXPECT_EQ(entries[0].item_words[0], 0x80100000u);

  // The untextured zero material cannot be translated: the flush stops and
  // hands its blocker to the field character producer.
  EXPECT_FALSE(od_render_runtime_composition_flush_pre_scene());
  uint32_t count = 0, blocker = 0;
  od_render_runtime_composition_pre_scene_status(&count, &blocker);
  // Both items are still queued after the failed flush. The blocker's value is left open: it has
  // to be nonzero and the same one the producer was told, once.
  EXPECT_EQ(count, 2u);
  EXPECT_NE(blocker, 0u);
  ASSERT_EQ(g_blockers.size(), 1u);
  EXPECT_EQ(g_blockers[0], blocker);
  // Both outputs are optional, so this call only has to return.
  od_render_runtime_composition_pre_scene_status(nullptr, nullptr);
}

TEST_F(Hooks, EmptyPreSceneEntryBounds) {
  const SubmissionPrimitive empty = item_with(0, 0x80100200u);
  ASSERT_TRUE(od_render_submission_pre_scene_stage(&empty));
  od_render_pre_scene_entry e{};
  ASSERT_EQ(od_render_runtime_composition_pre_scene_snapshot(&e, 1), 1u);
  EXPECT_EQ(e.vertex_class, 0);
  // With no vertices the bounds keep their starting values, minimum at the type's largest and
  // maximum at its smallest, so the minimum lies above the maximum. A reader has to check for
  // class 0 before using them as a rectangle.
  EXPECT_EQ(e.texture_bounds[0], 0xFFFF);
  EXPECT_EQ(e.texture_bounds[2], 0);
  EXPECT_EQ(e.position_bounds[0], INT32_MAX);
  // INT32_MIN, compared as its unsigned bit pattern.
  EXPECT_EQ(uint32_t(e.position_bounds[2]), 0x80000000u);
  EXPECT_EQ(e.first_vertex_bytes[0], 0);
}

}  // namespace
