// One field actor in the producers' guest image, for the field character
// producer's tests and benchmark: the actor table entry, its pointer
// records, corners, packet template, stack frame and the game's globals;
// fake family services that record what is staged; and the guest's own
// drawing of the actor computed with the runtime's GTE.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture/guest_image.h"
#include "fixture/guest_oracle.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/producers/field_character/producer.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace field_character_actor {

using namespace producer_fixture;

constexpr uint32_t kCallPc = 0x800769C8u, kCallWord = 0x0C0129EFu;
constexpr uint32_t kShiftPc = 0x800769ECu, kShiftWord = 0x00621007u;
constexpr uint32_t kLoadPc = 0x800769D4u, kLoadWord = 0x8E430008u;
constexpr uint32_t kResumePc = 0x800769F0u;
constexpr uint32_t kFirstStorePc = 0x8004A7E8u, kFirstStoreWord = 0xE90C0000u;
constexpr uint32_t kLastStorePc = 0x8004A814u, kLastStoreWord = 0xE90E0000u;

// The actor: entry 3 of a table, its drawing record Q (corners, then the
// two 40-byte packets), the stack frame and an ordering table.
constexpr uint32_t kTable = 0x800C0000u, kActor = 3, kEntry = kTable + 92 * kActor;
constexpr uint32_t kPointerA = 0x800C1000u, kPointerC = 0x800C2000u, kQuad = 0x800C3000u;
constexpr uint32_t kPacket = kQuad + 32;  // buffer 0
constexpr uint32_t kSp = 0x801FFE00u, kOt = 0x800D0000u, kPOut = 0x800D1000u, kFlagOut = 0x800D1004u;
constexpr uint32_t kOtShift = 2;
constexpr uint16_t kH = 300;
constexpr int16_t kWorldCos = 3138, kWorldSin = 2633;  // 40 degrees, 4.12

// ---- Fake services ----------------------------------------------------

struct Staged {
  uint32_t command, slot, index;
  uint64_t generation, sequence;
  GpuSemanticDraw draw;
};

struct Fakes {
  bool authorize = true;
  uint64_t owner = 0x51;
  uint32_t stage_result = 0;
  int rejects = 0;
  std::vector<Staged> staged;
};
inline Fakes fakes;

inline bool fake_authorize(uint32_t, uint32_t* flags) {
  if (flags) *flags = 0x5A;
  return fakes.authorize;
}

inline bool fake_site(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out) {
  struct Site {
    uint32_t pc, word, kind, effect;
    uint8_t width;
  };
  static const Site sites[] = {
      {kCallPc, kCallWord, 3, 1, 0},
      {kShiftPc, kShiftWord, 4, 2, 0},
      {kLoadPc, kLoadWord, 0, 0, 4},
      {0x800769D8u, 0x8FA800D0u, 0, 0, 3},  // a width no effect-0 site takes
      {0x800769DCu, 0x00000000u, 1, 1, 0},  // effect 1
      {0x800769E0u, 0x00000000u, 1, 2, 4},  // effect 2 with a width
  };
  for (const Site& s : sites)
    if ((s.pc & 0x1FFFFFFFu) == (pc & 0x1FFFFFFFu) && s.word == word) {
      *out = RuntimeVariantSiteMatch{s.kind, s.effect, s.width};
      return true;
    }
  return false;
}

inline bool fake_bind(FieldCharacterCaptureRequest* r) {
  r->producer_pc = kCallPc;
  r->binding_kind = 3;
  r->binding_generation = 7;
  r->binding_generation_second = 7;
  r->binding_sequence = r->capture_sequence;
  return true;
}

inline uint64_t fake_owner() { return fakes.owner; }
inline uint64_t fake_temporal() { return 0x77; }

inline uint32_t fake_stage(const RenderPrimitive*, const GpuSemanticDraw* draw, uint32_t command, uint32_t slot,
                    uint32_t index, uint64_t generation, uint64_t sequence) {
  fakes.staged.push_back(Staged{command, slot, index, generation, sequence, *draw});
  return fakes.stage_result;
}

inline void fake_notify() { ++fakes.rejects; }

inline const FieldCharacterFamilyServices kServices = {fake_authorize, fake_site,  fake_bind,  fake_owner,
                                                fake_temporal,  fake_stage, fake_notify};

// ---- The actor in guest RAM and the guest's own drawing ----------------

inline std::vector<GuestRow> actor_rows(uint32_t buffer) {
  return {
      {0x8004F37Cu, 4, 0},         // global flag: eligible
      {0x80050100u, 4, kOtShift},  // ordering-table shift
      {0x800ADBFCu, 4, 8},         // actor count
      {0x800AFB10u, 4, kTable},
      {0x800AF9F8u, 4, kH},
      // The world: tilted 40 degrees about x so the ground quads face the
      // camera, T (0, 0, 1200).
      {0x800AFA64u, 0, 0,
       {0x1000u, 0, uint32_t(kWorldCos) | uint32_t(uint16_t(-kWorldSin)) << 16, uint32_t(kWorldSin) << 16,
        uint32_t(kWorldCos), 0, 0, 1200}},
      {0x800B2268u, 4, 0},
      {kSp + 0xD0, 4, kOt},
      {kSp + 0xD8, 4, buffer},
      {kEntry + 4, 4, kPointerA},
      {kEntry + 8, 4, kQuad},
      {kEntry + 32, 4, 16},
      {kEntry + 40, 4, 0},
      {kEntry + 76, 4, kPointerC},
      {kEntry + 88, 4, 0x40},
      {kPointerA + 132, 2, 0xFFF8},  // y = -8
      {kPointerC + 84, 4, 4096},     // up (0, 4096, 0)
      {kPointerC + 244, 2, 4096},
      {kPointerC + 246, 2, 4096},
      {kPointerC + 248, 2, 4096},
      {kQuad, 0, 0, {24, 24, 0xFFE8u, 24, 24, 0xFFE8u, 0xFFE8u, 0xFFE8u}},  // (+-24, 0, +-24)
      // The packet template as the game keeps it: the command and texel
      // words, the screen words still empty.
      {kPacket, 0, 0, {0x09FFFFFFu, 0x2E808080u, 0, 0x3CD0E000u, 0, 0x005AE00Fu, 0, 0xEF00u, 0, 0xEF0Fu}},
      {kSp + 16, 0, 0, {kPacket + 8, kPacket + 16, kPacket + 24, kPacket + 32, kPOut, kFlagOut}},
  };
}

struct Oracle {
  ProjectedQuad quad;
  uint32_t p;     // IR0 after the fourth vertex
  uint32_t index; // OTZ >> shift
};

struct Fixture {
  GuestImage image;
  Host3dState state{};  // the projection state the game set before the call
  Oracle oracle{};

  explicit Fixture(uint32_t render_mode) {
    fakes = Fakes{};
    guest_render_bridge_seam_reset();
    uint32_t mode = render_mode;
    EXPECT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    od_render_field_character_producer_family_enable(true);
    image.load(actor_rows(0));
    PsxCpuContext& ctx = image.context();
    ctx.gpr[29] = kSp;
    ctx.gpr[18] = kEntry;
    ctx.gpr[21] = kActor;
    ctx.gpr[4] = kQuad;
    ctx.gpr[5] = kQuad + 8;
    ctx.gpr[6] = kQuad + 16;
    ctx.gpr[7] = kQuad + 24;
    ctx.gpr[8] = 0;
    ctx.gpr[31] = kCallPc + 8;
    derive_projection();
    load_projection(ctx);
    image.clear_records();
  }
  ~Fixture() {
    od_render_field_character_reset();
    guest_render_bridge_seam_reset();
  }

  // The matrix and view position the game computes for the actor, taken
  // from the candidate of a capture; the guest's drawing then comes from
  // the runtime's GTE with that state.
  void derive_projection() {
    FieldCharacterCaptureRequest request{};
    std::memset(request.game_identity, 1, 32);
    std::memset(request.manifest_identity, 2, 32);
    request.capture_sequence = 1;
    fake_bind(&request);
    request.actor_index = kActor;
    request.actor_entry = kEntry;
    request.quad_base = kQuad;
    request.stack_pointer = kSp;
    const FieldCharacterGuestReader reader = {&image.context(), od_field_character_guest_read16,
                                              od_field_character_guest_read32, 1, 1};
    static FieldCharacterSource source;
    ASSERT_EQ(od_field_character_source_capture(&request, &reader, &source), 0u);
    static FieldCharacterCandidate candidate;
    ASSERT_EQ(od_field_character_runtime_build_candidate(&source, &candidate), 0u);
    std::memcpy(state.rotation, candidate.block.matrix, sizeof state.rotation);
    const Host3dVector view = view_of(16, -8, 0);
    state.translation[0] = view.x;
    state.translation[1] = view.y;
    state.translation[2] = view.z;

    ScratchGte gte;
    gte.matrix(state.rotation, state.translation);
    gte.screen(160, 112, kH, 0x100);
    const Vec3 corners[4] = {{24, 0, 24}, {-24, 0, 24}, {24, 0, -24}, {-24, 0, -24}};
    oracle.quad = project_quad(gte, corners);
    oracle.p = gte.get("IR0");
    oracle.index = oracle.quad.otz >> kOtShift;
  }

  // The view position of an actor position: the world's rotation and
  // translation applied as the game applies them.
  static Host3dVector view_of(int32_t x, int32_t y, int32_t z) {
    Host3dState world{};
    world.rotation[0][0] = 0x1000;
    world.rotation[1][1] = world.rotation[2][2] = kWorldCos;
    world.rotation[1][2] = int16_t(-kWorldSin);
    world.rotation[2][1] = kWorldSin;
    world.translation[2] = 1200;
    const Host3dVector position = {x, y, z};
    Host3dVector view{};
    uint32_t flags = 0;
    od_host_3d_rt(&world, &position, &view, &flags);
    return view;
  }

  void load_projection(PsxCpuContext& ctx) {
    ScratchGte gte;
    gte.matrix(state.rotation, state.translation);
    gte.screen(160, 112, kH, 0x100);
    std::memcpy(ctx.gte_ctrl, gte.context().gte_ctrl, sizeof ctx.gte_ctrl);
  }

  PsxCpuContext& ctx() { return image.context(); }

  bool source(uint32_t phase, uint32_t pc, uint32_t word, uint32_t value = 0, uint32_t hook = 2) {
    return od_render_field_character_observe_source(&ctx(), hook, phase, pc, word, value, &kServices);
  }
  // The call with the registers the guest loads before it: t0 the buffer
  // index (the resident routine reuses t0 to t2).
  bool call_pre() {
    ctx().gpr[8] = 0;
    return source(0, kCallPc, kCallWord);
  }
  bool call_commit() { return source(1, kCallPc, kCallWord); }
  bool shift(uint32_t index) { return source(0, kShiftPc, kShiftWord) && source(1, kShiftPc, kShiftWord, index); }

  // The guest's resident routine: its two GTE store steps with the
  // registers the runtime's GTE left.
  bool resident_steps() {
    PsxCpuContext& c = ctx();
    for (uint32_t i = 0; i < 3; ++i) {
      c.gpr[8 + i] = kPacket + 8 + 8 * i;
      c.gte_data[12 + i] = oracle.quad.screen[i];
    }
    c.gte_ctrl[31] = oracle.quad.flags_first_three;
    bool ok = od_render_field_character_resident_ft4_observe(&c, 0, kFirstStorePc, kFirstStoreWord, &kServices);
    ok = ok && od_render_field_character_resident_ft4_observe(&c, 1, kFirstStorePc, kFirstStoreWord, &kServices);
    c.gpr[8] = kPacket + 32;
    c.gte_data[14] = oracle.quad.screen[3];
    c.gte_ctrl[31] = oracle.quad.flags_fourth;
    ok = ok && od_render_field_character_resident_ft4_observe(&c, 0, kLastStorePc, kLastStoreWord, &kServices);
    return ok && od_render_field_character_resident_ft4_observe(&c, 1, kLastStorePc, kLastStoreWord, &kServices);
  }

  // The guest's own screen words, as its routine stores them.
  void guest_draws() {
    for (uint32_t i = 0; i < 4; ++i) image.put32(kPacket + 8 + 8 * i, oracle.quad.screen[i]);
  }

  FieldCharacterFamilyCounters family() {
    FieldCharacterFamilyCounters k{};
    od_render_field_character_producer_family_snapshot(&k);
    return k;
  }
  FieldCharacterGeometrySnapshot ring() {
    FieldCharacterGeometrySnapshot s{};
    od_render_field_character_ft4_geometry_snapshot(&s);
    return s;
  }
  FieldCharacterSourceLog log() {
    static FieldCharacterSourceLog l;
    od_render_field_character_source_snapshot(&l);
    return l;
  }
};

// One bypass cycle of the native path: arm, bypass, commit the call.
inline bool bypass_cycle(Fixture& f) {
  return f.call_pre() && od_render_field_character_native_bypass(&f.ctx(), kCallPc, kCallWord, &kServices) &&
         f.call_commit();
}

}  // namespace field_character_actor
