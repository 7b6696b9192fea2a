// The proof sequence's fixture (proof_fixture.h).
#include "proof_fixture.h"

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/proofs/authority_scene.h"
#include "game/authority/render_authority.h"
#include "game/authority/proofs/runtime_variant.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/devices/zero_bios.h"

// Puts the render authority into a known state and drives the hooks of one proof through it. The
// wrapped identity query answers with the same identity that the pending candidate carries, so the
// two agree. A test calls reset_authority first, pends the field image if it needs one, fires the
// hooks and then reads the outcome through the snapshot getters.
extern "C" const PsxGameIdentity* __wrap_psx_game_identity_runtime(void) { return &proof_fixture::build_identity(); }

namespace proof_fixture {

namespace {

uint64_t frame_count() { return 1; }
uint32_t read_word(uint32_t address) { return psx_read_word(address); }

}  // namespace

const PsxGameIdentity& build_identity() {
  static const PsxGameIdentity id = [] {
    PsxGameIdentity i;
    std::memcpy(i.game_sha256, od_render_game_identity, 32);
    std::memcpy(i.manifest_sha256, od_render_manifest_identity, 32);
    return i;
  }();
  return id;
}

void reset_authority() {
  // The static initialiser runs memory_init on the first call only; later resets keep the guest
  // memory that is already there.
  static const bool memory = [] {
    memory_init(zero_bios_path().c_str());
    return true;
  }();
  (void)memory;
  const od_render_host_services host{frame_count, read_word, nullptr, nullptr, nullptr};
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
  // The process's authority scene and GTE attribution outlive the state.
  AuthScene* scene = nullptr;
  ASSERT_EQ(od_render_auth_process_owner(&scene), 0);
  od_render_auth_scene_reset(scene);
  gte_attribution_producer_end();
  od_render_auth_state() = od_render_auth_initial_state();
  od_render_auth_proof_record_reset();
  od_render_runtime_variant_reset();
  ASSERT_TRUE(psx_od_render_auth_configure(1, nullptr, nullptr));
}

void pend_field_image() {
  OdRenderArtifactCandidate c{};
  c.entry_pc = kEntry;
  c.candidate_pc = kEntry;
  // The image spans 0x8006F000 up to 0x8006F000 + 0x45000 = 0x800B4000, end excluded, so kEntry
  // lies inside it.
  c.code_start = 0x8006F000;
  c.code_length = 0x45000;
  c.image_load_address = 0x8006F000;
  c.image_size = 0x45000;
  c.identity = build_identity();
  c.present = 1;
  c.identity_known = 1;
  c.image_known = 1;
  OdRenderAuthState& s = od_render_auth_state();
  s.pending_candidate = c;
  s.pending_candidate_valid = 1;
  // The candidate is stamped with the current epoch, so pend it after the reset and again whenever
  // the epoch has moved.
  s.pending_candidate_epoch = s.epoch;
}

void hook(uint32_t source, uint32_t kind, uint32_t pc, uint32_t a, uint32_t b, uint32_t ret) {
  od_render_auth_observe_proof_hook(source, kind, pc, a, b, ret);
}

void prove(uint32_t source) {
  hook(source, 0, kEntry);
  // The return address must be the instruction after the delay slot: 0x800781BC + 8 = 0x800781C4,
  // which is kContinuation.
  hook(source, 1, kCall, kJalVsync, 0, kCall + 8);
  hook(source, 2, kContinuation, 0, 0, kContinuation);
}

OdRenderRejection rejection() {
  OdRenderRejection r{};
  psx_od_render_auth_rejection_snapshot(&r);
  return r;
}

OdRenderCompletedProof completed() {
  OdRenderCompletedProof p{};
  psx_od_render_auth_completed_proof_snapshot(&p);
  return p;
}

}  // namespace proof_fixture
