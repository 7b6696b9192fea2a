// The movie-owner state and the completed-proof record read from another
// thread while the guest thread runs source and scene boundaries; also run
// under ThreadSanitizer (scripts/build tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/native_render/presentation/presentation_state.h"

namespace {

TEST(BoundaryThreads, OwnerAndProofAreReadWhileBoundariesRun) {
  psx_od_render_auth_set_native_work_mode(0);
  psx_od_render_auth_reset();
  od_render_semantic_presentation_reset();
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(0x65), 0);

  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0}, owned{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (psx_od_render_auth_movie_owner_active()) ++owned;
      OdRenderCompletedProof proof{};
      psx_od_render_auth_completed_proof_snapshot(&proof);
      ++reads;
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  uint64_t accepted = 0;
  for (uint64_t vblank = 1; vblank <= 300; ++vblank) {
    // A movie owns the screen for every other stretch of 10 VBlanks, set
    // under the lock as the movie owner's start and stop do.
    od_render_auth_lock();
    od_render_auth_state().movie_owner = (vblank / 10) % 2;
    od_render_auth_unlock();
    accepted += psx_od_render_auth_source_boundary(vblank, vblank * 564480);
    if (vblank % 25 == 0) psx_od_render_auth_scene_boundary();
  }
  done = true;
  reader.join();
  EXPECT_EQ(accepted, 300u);  // empty frames are holds
  EXPECT_LE(owned.load(), reads.load());
  psx_od_render_auth_reset();
  od_render_semantic_presentation_reset();
}

}  // namespace
