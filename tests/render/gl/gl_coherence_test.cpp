// Coherence of the GL image and the CPU copy: lazy readback of GL drawing
// (and the ring that shows which reads touched GL), CPU values through an
// upload and back, fills, the 24-bit display hold-back, scale rebuilds that
// keep VRAM, and a rebuild that fails at both scales.
#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/targets/gl_readback.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::rgb15;
using gl_test::target_word;

namespace {

// Events of a kind recorded since `from`.
int events(uint64_t from, uint8_t kind) {
  int n = 0;
  GlCoherenceRecord r;
  for (uint64_t i = from; i < gl_renderer_coh_total(); ++i)
    if (gl_renderer_coh_get(i, &r) && r.kind == kind) ++n;
  return n;
}

}  // namespace

TEST_F(GlTest, GlDrawingIsReadBackOnceWithItsMaskBit) {
  gr_set_mask_bits(1, 0);
  gr_draw_flat_rect(10, 10, 4, 4, rgb15(5, 10, 15));
  gr_set_mask_bits(0, 0);
  const uint64_t from = gl_renderer_coh_total(), reads = gl_readback_reads();
  EXPECT_EQ(gr_vram_read(11, 11), rgb15(5, 10, 15) | 0x8000);
  EXPECT_EQ(gl_readback_reads(), reads + 1);
  EXPECT_EQ(events(from, kCohReadback), 1);
  const uint64_t again = gl_renderer_coh_total();
  EXPECT_EQ(gr_vram_read(11, 11), rgb15(5, 10, 15) | 0x8000);
  EXPECT_EQ(gl_readback_reads(), reads + 1) << "the pixel is no longer GL-ahead";
  EXPECT_EQ(events(again, kCohReadback), 0);
  EXPECT_EQ(gr_vram_read(100, 100), 0) << "a pixel GL never drew costs no read";
  EXPECT_EQ(gl_readback_reads(), reads + 1);
}

TEST_F(GlTest, CpuWordsSurviveTheUploadAndAReadOfTheEnclosingRectangle) {
  const uint16_t values[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF, 0x9234, 0x0421};
  for (uint16_t v : values) {
    gr_vram_write(200, 50, v);
    gr_draw_flat_rect(203, 50, 1, 1, rgb15(31, 0, 31));  // GL-ahead next to it
    uint16_t out[4];
    gr_vram_transfer_out(200, 50, 4, 1, out);
    EXPECT_EQ(out[0], v) << std::hex << v;
    EXPECT_EQ(out[3], rgb15(31, 0, 31));
    EXPECT_EQ(target_word(200, 50), v) << "the upload carries the word and its mask bit into GL";
  }
}

TEST_F(GlTest, GlFillsReadBackWithTheMaskBitClear) {
  const uint16_t colours[] = {0x0000, 0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x5294, 0x0421};
  for (uint16_t c : colours) {
    gr_set_mask_bits(1, 1);  // fills ignore the mask state
    gr_fill_rect(32, 32, 16, 16, c);
    gr_set_mask_bits(0, 0);
    EXPECT_EQ(gr_vram_read(40, 40), c) << std::hex << c;
  }
}

TEST_F(GlTest, MovieFramesWaitForTheEndOfTheTwentyFourBitDisplay) {
  gr_fill_rect(608, 304, 16, 16, rgb15(0, 0, 31));  // GL-ahead until the display turns 24-bit
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  ASSERT_EQ(d.width, 320);
  ASSERT_EQ(d.height, 240);
  std::vector<uint16_t> frame(480 * 240, 0x1234), small(200 * 200, 0x0567);
  gr_vram_transfer_in(0, 0, 480, 240, frame.data());
  EXPECT_EQ(g_glr.depth24_staged, 1);
  EXPECT_EQ(gl_ahead_word_count(), 0) << "entering 24-bit display read GL's pixels back";
  EXPECT_EQ(gpu_get_vram_ptr()[310 * 1024 + 610], rgb15(0, 0, 31));
  EXPECT_EQ(g_glr.upload_count, 0) << "a 480 x 240 frame over the 480-word span is held back";
  EXPECT_EQ(gr_vram_read(10, 10), 0x1234) << "the CPU copy has it";
  gr_vram_transfer_in(600, 0, 200, 200, small.data());
  EXPECT_EQ(g_glr.upload_count, 1) << "a 200 x 200 transfer is not a movie frame";
  // GL draws into the held area, then the display leaves 24-bit mode: only
  // what GL has not drawn is uploaded.
  gr_draw_flat_rect(100, 100, 8, 8, rgb15(0, 31, 0));
  gpu_write_gp1(0x08000001);
  gr_vram_write(900, 500, 1);  // the next write notices the change
  EXPECT_EQ(g_glr.depth24_staged, 0);
  EXPECT_EQ(target_word(10, 10), 0x1234);
  EXPECT_EQ(target_word(470, 230), 0x1234);
  EXPECT_EQ(target_word(104, 104), rgb15(0, 31, 0));
}

TEST_F(GlTest, ScaleRebuildsKeepVram) {
  gr_draw_flat_rect(0, 0, 8, 8, rgb15(31, 16, 0));  // GL-ahead
  gr_vram_write(20, 0, 0x8421);                     // queued upload
  for (int scale : {2, 1}) {
    gr_set_scale(scale);
    gl_raster_rebuild();
    ASSERT_EQ(g_glr.scale, scale);
    ASSERT_EQ(g_glr.raster_ready, 1);
    EXPECT_EQ(target_word(4, 4), rgb15(31, 16, 0)) << "scale " << scale;
    EXPECT_EQ(target_word(20, 0), 0x8421) << "scale " << scale;
    EXPECT_EQ(gr_vram_read(4, 4), rgb15(31, 16, 0)) << "scale " << scale;
    // The new raster draws.
    gr_draw_flat_rect(40, 0, 4, 4, rgb15(scale, 0, 31));
    EXPECT_EQ(target_word(41, 1), rgb15(scale, 0, 31)) << "scale " << scale;
  }
}

TEST_F(GlTest, ARebuildFailingAtBothScalesLeavesTheCpuCopyInCharge) {
  gr_draw_flat_rect(0, 0, 8, 8, rgb15(31, 16, 0));
  gl_pipeline_fail_next_builds(2);
  gr_set_scale(2);
  testing::internal::CaptureStderr();
  gl_raster_rebuild();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "corvane: GL raster rebuild/restore failed at 2x and at restore 1x \u2014 GL path dead, software mirror "
            "authoritative\n");
  EXPECT_EQ(g_glr.raster_ready, 0);
  EXPECT_EQ(gr_vram_read(4, 4), rgb15(31, 16, 0)) << "GL's drawing was read back before the targets went";
  // Every operation still completes on the CPU copy.
  gr_draw_flat_rect(16, 0, 4, 4, rgb15(0, 0, 31));
  gr_draw_flat_triangle(30, 0, 40, 0, 30, 10, rgb15(31, 0, 0));
  gr_fill_rect(48, 0, 16, 4, rgb15(0, 31, 0));
  gr_copy_rect(16, 0, 80, 0, 4, 4);
  gr_vram_write(90, 0, 0x1111);
  uint16_t out[1];
  gr_vram_transfer_out(90, 0, 1, 1, out);
  EXPECT_EQ(gr_vram_read(17, 1), rgb15(0, 0, 31));
  EXPECT_EQ(gr_vram_read(31, 1), rgb15(31, 0, 0));
  EXPECT_EQ(gr_vram_read(50, 1), rgb15(0, 31, 0));
  EXPECT_EQ(gr_vram_read(81, 1), rgb15(0, 0, 31));
  EXPECT_EQ(out[0], 0x1111);
}

// The whole-image comparison sees GL-ahead pixels until the CPU copy is
// synchronised; the word peek takes rectangles up to VRAM's right edge.
TEST_F(GlTest, VramDiffAndPeekReadTheGlImage) {
  gr_draw_flat_rect(10, 20, 4, 2, rgb15(5, 10, 15));
  uint64_t count = 0, bounds[2] = {}, positions[8] = {};
  uint32_t values[8] = {};
  EXPECT_EQ(gl_renderer_vram_diff(&count, bounds, positions, values), 2);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(bounds[0], (20ull << 32) | 10);
  EXPECT_EQ(bounds[1], (21ull << 32) | 13);
  EXPECT_EQ(positions[0], (20ull << 32) | 10);
  EXPECT_EQ(values[0], (uint32_t)rgb15(5, 10, 15) << 16);
  gl_renderer_sync_cpu();
  EXPECT_EQ(gl_renderer_vram_diff(&count, bounds, nullptr, nullptr), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bounds[0], (512ull << 32) | 1024);
  std::vector<uint16_t> words(8);
  EXPECT_EQ(gl_renderer_fbo_peek(1016, 0, 8, 1, words.data()), 1);
  EXPECT_EQ(gl_renderer_fbo_peek(1017, 0, 8, 1, words.data()), 0);
}
