// The movie-owner state and the completed-proof record read from another
// thread while the guest thread hands the authority VRAM events (uploads,
// fills, whole-VRAM restores that set the owner, displayed frames with and
// without the movie-frame flag) and source boundaries; also run under
// ThreadSanitizer (scripts/build tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority.h"
#include "game/authority/observation/vram_events.h"
#include "game/native_render/presentation/presentation_state.h"

namespace {

// Plays 120 vblanks of events on the test's thread while a second thread polls the movie owner and
// the completed proof without pause. Each vblank sends a fill or an upload, then a displayed
// frame, on every twentieth a whole-VRAM event, and last the source boundary. What the reader gets
// is not compared with anything; the assertion after the join counts the accepted transfers.
TEST(VramEventThreads, OwnerAndProofAreReadWhileEventsRun) {
  psx_od_render_auth_set_native_work_mode(0);
  psx_od_render_auth_reset();
  od_render_semantic_presentation_reset();
  // A failed ASSERT returns from the test, so it stands before the reader starts: destroying a
  // thread that was not joined would end the process.
  ASSERT_EQ(od_render_presentation_lifecycle_claim_open(0x65), 0);

  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      psx_od_render_auth_movie_owner_active();
      OdRenderCompletedProof proof{};
      psx_od_render_auth_completed_proof_snapshot(&proof);
      // Counts finished passes, so the main thread can hold back its first event until the reader
      // is running.
      ++reads;
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  std::vector<uint16_t> pixels(64 * 16, 0x7FFF), vram(size_t(1024) * 512, 0);
  uint64_t taken = 0;
  for (uint64_t vblank = 1; vblank <= 120; ++vblank) {
    GpuVramEvent e{};
    // Multiples of three are fills, which gives 40 fills and 80 uploads.
    e.kind = uint32_t(vblank % 3 == 0 ? GPU_VRAM_EVENT_FILL : GPU_VRAM_EVENT_UPLOAD);
    e.x = uint16_t((vblank % 8) * 64);
    e.w = 64;
    e.h = 16;
    e.pixels = pixels.data();
    e.count = pixels.size();
    taken += psx_od_render_auth_note_vram_event(vblank, vblank * 1000, &e);
    GpuVramEvent frame = e;
    frame.kind = GPU_VRAM_EVENT_DISPLAY_FRAME;
    frame.pixel_format = 3;
    frame.movie_info = vblank % 2;
    frame.movie_frame_width = 64;
    frame.movie_frame_height = 16;
    frame.owner_kind = 1;
    frame.owner_receipt = vblank;
    psx_od_render_auth_note_vram_event(vblank, vblank * 1000 + 10, &frame);
    if (vblank % 20 == 0) {
      GpuVramEvent whole{};
      whole.kind = GPU_VRAM_EVENT_WHOLE;
      whole.w = 1024;
      whole.h = 512;
      whole.pixels = vram.data();
      whole.count = vram.size();
      // Alternates between 1 and 0: vblank 20 gives 1, 40 gives 0, and 120 ends on 0.
      whole.owner_kind = uint32_t(vblank / 20 % 2);
      psx_od_render_auth_note_vram_event(vblank, vblank * 1000 + 20, &whole);
    }
    psx_od_render_auth_source_boundary(vblank, vblank * 1000 + 30);
  }
  done = true;
  // The resets below come after the join, so they do not overlap the reader's calls.
  reader.join();
  EXPECT_EQ(taken, 120u);
  psx_od_render_auth_reset();
  od_render_semantic_presentation_reset();
}

}  // namespace
