// Movie ownership notes and the interpolation scene number: owner start and
// stop, the frame-complete conditions over a movie upload (every data word
// noted as decoder output in RAM provenance), and the VBlank readout that
// hands the noted frame over with the owner's kind and receipt.
#include <vector>

#include "gpu_fixture.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"

using namespace gpu_test;

namespace {

std::vector<GpuVramEvent> s_events;

constexpr uint32_t kFrameAt = 0x80020000;

class MovieOwner : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_EQ(ram_provenance_init(2u << 20), 1);
    ram_provenance_reset();
    ram_provenance_set_cpu_tracking(1);
    s_events.clear();
    gpu_set_vram_event_hook([](const GpuVramEvent* e) { s_events.push_back(*e); });
    gp1(0x03000000);              // display on
    gp1(0x05000000 | 16u << 10);  // display from VRAM (0, 16)
  }
  void TearDown() override {
    ram_provenance_set_cpu_tracking(0);
    GpuTest::TearDown();
  }
  // A 4 x 2 upload at (x, y), its data words from RAM at kFrameAt: noted as
  // one decoder output when movie is set, else as CPU stores leave them.
  void upload(uint32_t x, uint32_t y, bool movie) {
    const uint64_t event = ram_provenance_publish_event();
    gp0({0xA0000000, y << 16 | x, 0x00020004});
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t at = kFrameAt + 4 * i;
      if (movie) {
        const RamProvenanceWordSource mdec = {1, 2, event};
        ram_provenance_note_source_word(at, &mdec);
      }
      const GpuGp0Source source = {GPU_GP0_SOURCE_DMA_BLOCK, at & 0x1FFFFF, i + 3, 0};
      gpu_set_gp0_source(&source);
      gpu_write_gp0(0x7FFF7FFF);
    }
  }
};

TEST_F(MovieOwner, StartAndStopCases) {
  struct Case {
    const char* what;
    uint32_t kind, token;
    int started;
  } starts[] = {{"kind 3", 3, 5, 0}, {"token 0", 1, 0, 0}, {"kind 0", 0, 5, 0}, {"field movie", 2, 9, 1}};
  for (const Case& c : starts) EXPECT_EQ(gpu_note_movie_owner_start(c.kind, c.token), c.started) << c.what;
  EXPECT_EQ(gpu_note_movie_owner_stop(1), 0) << "another kind";
  EXPECT_EQ(gpu_note_movie_owner_stop(0), 0) << "kind 0";
  EXPECT_EQ(gpu_note_movie_owner_stop(2), 1);
  EXPECT_EQ(gpu_note_movie_owner_stop(2), 0) << "no owner left";
}

TEST_F(MovieOwner, FrameCompleteConditions) {
  EXPECT_EQ(gpu_note_movie_frame_complete(1, 7), 0) << "no owner";
  ASSERT_EQ(gpu_note_movie_owner_start(1, 7), 1);
  upload(0, 16, false);
  EXPECT_EQ(gpu_note_movie_frame_complete(1, 7), 0) << "only CPU-stored words uploaded";
  upload(0, 16, true);
  EXPECT_EQ(gpu_note_movie_frame_complete(1, 0), 0) << "token 0";
  EXPECT_EQ(gpu_note_movie_frame_complete(1, 8), 0) << "another token";
  EXPECT_EQ(gpu_note_movie_frame_complete(1, 7), 1);
  EXPECT_EQ(gpu_note_movie_frame_complete(2, 7), 0) << "a frame already pending";
}

TEST_F(MovieOwner, VBlankHandsTheNotedFrameOverOnce) {
  ASSERT_EQ(gpu_note_movie_owner_start(1, 7), 1);
  ASSERT_EQ(gpu_note_movie_owner_stop(1), 1);
  ASSERT_EQ(gpu_note_movie_owner_start(2, 7), 1);  // the second receipt
  upload(0, 16, true);
  ASSERT_EQ(gpu_note_movie_frame_complete(42, 7), 1);
  gpu_vblank_tick();
  ASSERT_EQ(s_events.size(), 2u);  // the upload, then the display frame
  const GpuVramEvent& e = s_events[1];
  EXPECT_EQ(e.kind, uint32_t(GPU_VRAM_EVENT_DISPLAY_FRAME));
  EXPECT_EQ(e.movie_info, 1);
  EXPECT_EQ(e.movie_frame_number, 42u);
  EXPECT_EQ(e.movie_frame_width, 256);
  EXPECT_EQ(e.movie_frame_height, 240);
  EXPECT_EQ(e.owner_kind, 2u);
  EXPECT_EQ(e.owner_receipt, 2u);
  ASSERT_NE(e.pixels, nullptr);
  EXPECT_EQ(e.pixels[0], 0x7FFF) << "the uploaded pixels read out";

  // The readout consumed the frame and the upload: a new note needs a new upload.
  EXPECT_EQ(gpu_note_movie_frame_complete(43, 7), 0);
  upload(0, 16, true);
  EXPECT_EQ(gpu_note_movie_frame_complete(43, 7), 1);

  // A frame noted at another VRAM y than the display's is not read out.
  gpu_vblank_tick();
  upload(0, 300, true);
  ASSERT_EQ(gpu_note_movie_frame_complete(44, 7), 1);
  s_events.clear();
  gpu_vblank_tick();
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].movie_info, 0);
}

TEST_F(MovieOwner, GpuInitClearsTheOwner) {
  ASSERT_EQ(gpu_note_movie_owner_start(1, 7), 1);
  gpu_init();
  EXPECT_EQ(gpu_note_movie_owner_stop(1), 0);
}

TEST(InterpolationScene, BoundaryOfZeroGivesOne) {
  gpu_native_interpolation_scene_boundary(0);
  EXPECT_EQ(gpu_native_interpolation_scene(), 1u);
  gpu_native_interpolation_scene_boundary(0x51);
  EXPECT_EQ(gpu_native_interpolation_scene(), 0x51u);
}

}  // namespace
