// The proof end to end: the authority fixture's main program translated as
// the game with the static field image as its overlay, the authority set up
// by start-up's own function. The image is placed in its window as the
// game's loader would; each frame calls the producer.
// Translated, the static overlay dispatch notes the field image as the
// pending candidate and the producer's warm hooks complete one proof per
// frame. Interpreted (every RAM address above 0xFFFF), the interpreter's
// cold route alone reaches the authority and completes the same proofs. Each run is a child
// process of its own, since the interpreter reads its switch once per
// process.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/authority/authority_build.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/render_instrumentation.h"
#include "guest_harness.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/hooks/native_authority.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlay_static.h"
#include "runtime/disc/game_identity.h"

// The running game is the fixture's translation.
extern "C" const PsxGameIdentity* __wrap_psx_game_identity_runtime(void) {
  static const PsxGameIdentity id = [] {
    PsxGameIdentity i;
    std::memcpy(i.game_sha256, od_render_game_identity, 32);
    std::memcpy(i.manifest_sha256, od_render_manifest_identity, 32);
    return i;
  }();
  return &id;
}

// PSX_FORCE_INTERP sends the main executable's code to the interpreter but
// leaves translated overlay images to their static dispatch; an interpreted
// run here sets the field image's translation aside too, so that the
// interpreter runs the producer from RAM, and notes the image in RAM as the
// candidate the way a verified dispatch into it does.
bool g_overlays_interpreted = false;
extern "C" int __real_psx_overlay_dispatch(PsxCpuContext* ctx, uint32_t address);
extern "C" int __real_psx_overlay_static_image_known(uint32_t address);
extern "C" int __real_psx_overlay_static_can_dispatch(uint32_t address);
extern "C" int __wrap_psx_overlay_dispatch(PsxCpuContext* ctx, uint32_t address) {
  return g_overlays_interpreted ? 0 : __real_psx_overlay_dispatch(ctx, address);
}
extern "C" int __wrap_psx_overlay_static_image_known(uint32_t address) {
  return g_overlays_interpreted ? 0 : __real_psx_overlay_static_image_known(address);
}
extern "C" int __wrap_psx_overlay_static_can_dispatch(uint32_t address) {
  return g_overlays_interpreted ? 0 : __real_psx_overlay_static_can_dispatch(address);
}

// The interpreter's questions to the authority, counted.
uint64_t g_cold_questions = 0;
extern "C" uint32_t __real_psx_od_render_auth_cold_instruction_flags(uint32_t pc, uint32_t word);
extern "C" uint32_t __wrap_psx_od_render_auth_cold_instruction_flags(uint32_t pc, uint32_t word) {
  ++g_cold_questions;
  return __real_psx_od_render_auth_cold_instruction_flags(pc, word);
}

// At the VSync routine's entry (inside the producer's call) a row may
// enter the producer's translated dispatcher with another function's label
// pending, as a stale pending PC would.
uint32_t g_foreign_label = 0;
extern "C" int __real_psx_mod_function_entry(PsxCpuContext* ctx, uint32_t entry);
extern "C" int __wrap_psx_mod_function_entry(PsxCpuContext* ctx, uint32_t entry) {
  if (g_foreign_label && entry == 0x8004B54Cu) {
    const uint32_t pending = ctx->pending_pc;
    ctx->pending_pc = g_foreign_label;
    psx_overlay_dispatch(ctx, 0x80075B44u);
    ctx->pending_pc = pending;
    g_foreign_label = 0;
  }
  return __real_psx_mod_function_entry(ctx, entry);
}

namespace {

constexpr uint32_t kProducer = 0x80075B44, kWindow = 0x6F000;

std::vector<uint8_t> field_image(const char* path = AUTHORITY_FIELD_IMAGE) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole image at its window as one verified range: the pending
// candidate of the producer's next run.
bool note_field_image_dispatch() {
  const PsxCodeRange range{kWindow, 0x45000};
  uint8_t digest[32];
  psx_sha256_compute(g_psx_ram + kWindow, range.length, digest);
  uint64_t image_digest[4];
  std::memcpy(image_digest, digest, 32);
  if (!psx_game_identity_bind_static(&psx_overlay_static_identity)) return false;
  return psx_overlay_static_note_candidate_dispatch(&range, 1, digest, kWindow, range.length, 1, image_digest,
                                                    &psx_overlay_static_identity, 1, kProducer,
                                                    kProducer) == 1;
}

constexpr int kFrames = 3;

struct Frame {
  OdRenderCompletedProof proof;
  uint8_t authenticated;
  uint32_t authenticated_pc;
};

struct ProofRun {
  Frame frames[kFrames];
  uint64_t cold_questions;
  uint64_t cold_hooks;
  uint64_t completed_proofs;
  uint64_t interpreted;
  int setup;  // 1 when every step before and between the frames passed
};

void run_child(ProofRun& out, bool interpreted, bool cold_route) {
  if (interpreted) setenv("PSX_FORCE_INTERP", "1", 1);
  else unsetenv("PSX_FORCE_INTERP");
  g_overlays_interpreted = interpreted;
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return;
  uint32_t entry = 0;
  if (!guest::load_exe(GUEST_EXE, entry, error)) return;
  const std::vector<uint8_t> image = field_image();
  if (image.size() != 0x45000u) return;
  std::memcpy(g_psx_ram + kWindow, image.data(), image.size());
  // Start-up's own setup in shadow mode: host services, the mode-control
  // observer, the code watches and the GPU's hooks.
  if (host_native_authority_setup(1) != -1) return;
  if (!cold_route) psx_od_render_auth_cold_enable(0);
  od_render_instrumentation_reset();
  g_cold_questions = 0;
  out.setup = 1;
  for (Frame& f : out.frames) {
    if (interpreted && !note_field_image_dispatch()) {
      out.setup = 0;
      return;
    }
    guest::run_function(ctx, kProducer);
    psx_od_render_auth_completed_proof_snapshot(&f.proof);
    f.authenticated = psx_od_render_auth_authenticated_producer_entry(&f.authenticated_pc) ? 1 : 0;
  }
  RenderInstrumentation counters{};
  od_render_instrumentation_snapshot(&counters);
  out.cold_questions = g_cold_questions;
  out.cold_hooks = counters.cold_hooks;
  out.completed_proofs = counters.completed_proofs;
  out.interpreted = g_dirty_ram_insns_run;
}

ProofRun run(bool interpreted, bool cold_route) {
  static ProofRun out;
  out = ProofRun{};
  EXPECT_TRUE(guest::run_in_child(&out, sizeof out,
                                  [&](void* record) { run_child(*static_cast<ProofRun*>(record), interpreted, cold_route); }))
      << "the child's run";
  EXPECT_EQ(out.setup, 1) << "machine, program, image, start-up's authority setup and the candidate notes";
  EXPECT_EQ(out.interpreted > 0, interpreted) << "instructions the interpreter ran";
  return out;
}

// One proof per frame from the given hook source: three consecutive event
// numbers, later than the frame before's, and the producer authenticated.
void expect_one_proof_per_frame(const ProofRun& r, uint32_t hook_source) {
  EXPECT_EQ(r.completed_proofs, uint64_t(kFrames));
  uint64_t last_event = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const Frame& f = r.frames[frame];
    ASSERT_EQ(f.proof.present, 1);
    EXPECT_EQ(f.proof.rejection_noted, 0);
    EXPECT_EQ(f.proof.hook_source, hook_source);
    EXPECT_EQ(f.proof.events[1], f.proof.events[0] + 1);
    EXPECT_EQ(f.proof.events[2], f.proof.events[1] + 1);
    EXPECT_GT(f.proof.events[0], last_event) << "a proof of its own each frame";
    last_event = f.proof.events[2];
    ASSERT_TRUE(f.authenticated);
    EXPECT_EQ(f.authenticated_pc, kProducer);
  }
}

TEST(GuestAuthorityProof, TheTranslatedProducerCompletesOneProofPerFrame) {
  const ProofRun r = run(false, true);
  EXPECT_EQ(r.cold_questions, 0u);
  expect_one_proof_per_frame(r, 2);
}

// Interpreted, the cold route's hooks at the producer's entry, its call
// and the continuation complete the proof each frame (hook source 1); with
// the route off nothing reaches the authority: no question, no hook, no
// proof and nothing rejected.
TEST(GuestAuthorityProof, InterpretedTheColdRouteAloneReachesTheAuthority) {
  const ProofRun on = run(true, true);
  EXPECT_GT(on.cold_questions, 0u);
  EXPECT_EQ(on.cold_hooks, uint64_t(3 * kFrames));
  expect_one_proof_per_frame(on, 1);
  const ProofRun off = run(true, false);
  EXPECT_EQ(off.cold_questions, 0u);
  EXPECT_EQ(off.cold_hooks, 0u);
  EXPECT_EQ(off.completed_proofs, 0u);
  for (const Frame& f : off.frames) {
    EXPECT_EQ(f.proof.present, 0);
    EXPECT_EQ(f.proof.rejection_noted, 0);
    EXPECT_FALSE(f.authenticated);
  }
}

// Translated variants whose first frame the authority rejects, with no
// proof completed and nothing authenticated: the VSync call made from
// another return site (the call's hook sees a return address other than
// its pc + 8), the call window rewritten by the guest before the call (the
// store reaches the code-write note through the memory bus), and the
// producer's dispatcher entered at the field pacing routine's return label
// while its scene is open.
struct VariantRun {
  OdRenderRejection rejection;
  OdRenderCompletedProof proof;
  uint8_t authenticated;
  int setup;
};

void run_variant_child(VariantRun& out, const char* image_path, uint32_t foreign_label, bool force_interp) {
  if (force_interp) setenv("PSX_FORCE_INTERP", "1", 1);
  else unsetenv("PSX_FORCE_INTERP");
  g_overlays_interpreted = false;
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return;
  uint32_t entry = 0;
  if (!guest::load_exe(GUEST_EXE, entry, error)) return;
  const std::vector<uint8_t> image = field_image(image_path);
  if (image.size() != 0x45000u) return;
  std::memcpy(g_psx_ram + kWindow, image.data(), image.size());
  if (host_native_authority_setup(1) != -1) return;
  out.setup = 1;
  g_foreign_label = foreign_label;
  guest::run_function(ctx, kProducer);
  psx_od_render_auth_rejection_snapshot(&out.rejection);
  psx_od_render_auth_completed_proof_snapshot(&out.proof);
  uint32_t pc = 0;
  out.authenticated = psx_od_render_auth_authenticated_producer_entry(&pc) ? 1 : 0;
}

TEST(GuestAuthorityProof, TranslatedVariantsAreRejected) {
  struct Case {
    const char* what;
    const char* image;
    uint32_t foreign_label;
    bool force_interp;  // the rewritten image's rest, no longer its translation, runs interpreted
    const char* source;
    uint32_t hook_kind;
  } cases[] = {
      {"another return site", AUTHORITY_FIELD_RETURN, 0, false, "runtime_hook", 1},
      {"the call window rewritten", AUTHORITY_FIELD_REWRITE, 0, true, "code_page_mutation", 1},
      {"a foreign label", AUTHORITY_FIELD_IMAGE, 0x800756D4u, false, "native_bad_entry", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static VariantRun out;
    out = VariantRun{};
    ASSERT_TRUE(guest::run_in_child(&out, sizeof out, [&](void* record) {
      run_variant_child(*static_cast<VariantRun*>(record), c.image, c.foreign_label, c.force_interp);
    }));
    ASSERT_EQ(out.setup, 1);
    EXPECT_STREQ(psx_od_render_auth_rejection_source_name(out.rejection.source), c.source);
    EXPECT_EQ(out.rejection.hook_kind, c.hook_kind);
    EXPECT_EQ(out.proof.present, 0);
    EXPECT_FALSE(out.authenticated);
  }
}

// The translated bypass at the drawing-environment routine: in native mode
// the site's call goes through the facade, the composition's dispatch and
// the router to the native target, which records the routine's drawing
// area for the packet; the routine's own words stand and the packet is
// then taken as one VRAM-region operation. In shadow mode the same call
// records nothing.
constexpr uint32_t kDrawEnvironment = 0x80045534, kPacket = 0x801F0000, kEnvironment = 0x801F0100;

struct BypassRun {
  uint32_t words[3];  // the packet's E3, E4 and E5 as the routine wrote them
  uint8_t taken;
  uint32_t kind;
  uint16_t x, y, width, height;
  int setup;
};

void run_bypass_child(BypassRun& out, uint32_t mode) {
  unsetenv("PSX_FORCE_INTERP");
  static PsxCpuContext ctx;
  std::string error;
  if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return;
  uint32_t entry = 0;
  if (!guest::load_exe(GUEST_EXE, entry, error)) return;
  if (!host_native_mode_control_init(false, false)) return;
  if (host_native_authority_setup(mode) != -1) return;
  // The drawing environment: area (0, 0) 320 x 240 at offset (0, 0).
  const uint16_t environment[6] = {0, 0, 320, 240, 0, 0};
  for (uint32_t i = 0; i < 6; ++i) psx_write_half(kEnvironment + 2 * i, environment[i]);
  out.setup = 1;
  ctx.gpr[4] = kPacket;
  ctx.gpr[5] = kEnvironment;
  guest::run_function(ctx, kDrawEnvironment);
  for (uint32_t i = 0; i < 3; ++i) out.words[i] = psx_read_word(kPacket + 4 + 4 * i);
  SourceCommitNativeOperation op{};
  out.taken = od_render_native_target_take((kPacket + 4) & 0x1FFFFCu, &op) ? 1 : 0;
  out.kind = op.kind;
  out.x = op.x;
  out.y = op.y;
  out.width = op.width;
  out.height = op.height;
}

TEST(GuestAuthorityProof, TheDrawingEnvironmentBypassRecordsTheNativeTargetInNativeMode) {
  for (uint32_t mode : {2u, 1u}) {
    SCOPED_TRACE(mode);
    static BypassRun r;
    r = BypassRun{};
    ASSERT_TRUE(guest::run_in_child(&r, sizeof r, [&](void* record) {
      run_bypass_child(*static_cast<BypassRun*>(record), mode);
    }));
    ASSERT_EQ(r.setup, 1) << "machine, program, mode control and start-up's authority setup";
    EXPECT_EQ(r.words[0], 0xE3000000u) << "the routine's own drawing stands";
    EXPECT_EQ(r.words[1], 0xE403BD3Fu);
    EXPECT_EQ(r.words[2], 0xE5000000u);
    if (mode != 2) {
      EXPECT_FALSE(r.taken);
      continue;
    }
    ASSERT_TRUE(r.taken);
    EXPECT_EQ(r.kind, OD_RENDER_NATIVE_VRAM_REGION);
    EXPECT_EQ(r.x, 0u);
    EXPECT_EQ(r.y, 0u);
    EXPECT_EQ(r.width, 320u);
    EXPECT_EQ(r.height, 240u);
  }
}

}  // namespace
