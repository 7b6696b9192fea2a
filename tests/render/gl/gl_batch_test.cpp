// Batching on a real context: what flushes the textured batch and how it is
// counted, the capacity flush, the overlap test of semi-transparent
// triangles, the order of flat and textured batches, the choice between
// one and two passes, and the stencil's validity.
#include <string.h>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/native_diag.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

namespace {

// Texture pages away from where the triangles are drawn, so that no draw
// samples what an earlier one drew: 15-bit at (512, 0), opaque and with
// semi-transparency mode 1.
constexpr uint16_t kPage = 8 | 2 << 7, kSemiPage = kPage | 1 << 5;

// A small textured triangle at (x, y), not overlapping others 8 apart.
void textured_at(int x, int y) {
  gr_draw_textured_triangle(x, y, 0, 0, x + 6, y, 6, 0, x, y + 6, 0, 6, 0, 0, kPage);
}

void emit(const GlTexturedKey& key, float x) {
  GlTexVertex v[3] = {};
  v[0].x = x, v[1].x = x + 2, v[2].x = x;
  v[0].y = 0, v[1].y = 0, v[2].y = 2;
  gl_emit_textured_triangle(v, key, 0);
}

GlBatchDiag diag() {
  GlBatchDiag d;
  gl_renderer_batch_diag(&d);
  return d;
}

}  // namespace

TEST_F(GlTest, EachKeyChangeFlushesWithItsReason) {
  const struct {
    const char* what;
    void (*change)(GlTexturedKey&);
    int reason;
  } cases[] = {
      {"texture source", [](GlTexturedKey& k) { k.source = 77; }, kFlushSource},
      {"HD texture", [](GlTexturedKey& k) { k.hd_texture = 5; }, kFlushSource},
      {"HD map", [](GlTexturedKey& k) { k.hd_map[2] = 16; }, kFlushSource},
      {"semi mode", [](GlTexturedKey& k) { k.semi = 4; }, kFlushSemi},
      {"mask set", [](GlTexturedKey& k) { k.mask_set = 1; }, kFlushMaskSet},
      {"filter", [](GlTexturedKey& k) { k.filter = 1; }, kFlushFilter},
      {"backdrop", [](GlTexturedKey& k) { k.backdrop = 2; }, kFlushBackdrop},
      {"window", [](GlTexturedKey& k) { k.window[3] = 1; }, kFlushWindow},
      {"dither", [](GlTexturedKey& k) { k.dither = 1; }, kFlushWindow},
  };
  for (const auto& c : cases) {
    GlTexturedKey a{};
    a.semi = -1;
    GlTexturedKey b = a;
    c.change(b);
    gl_flush_batches();
    const GlBatchDiag before = diag();
    emit(a, 0);
    emit(a, 10);
    EXPECT_EQ(diag().flushes, before.flushes) << c.what << ": same key, same batch";
    emit(b, 20);
    const GlBatchDiag after = diag();
    EXPECT_EQ(after.flushes, before.flushes + 1) << c.what;
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(after.flush_reasons[r], before.flush_reasons[r] + (r == c.reason ? 1 : 0)) << c.what << " reason " << r;
    EXPECT_EQ(gl_textured_batch_vertices(), 3) << c.what;
  }
}

TEST_F(GlTest, TheTriangleAfterAFullBatchFlushesForCapacity) {
  GlTexturedKey key{};
  key.semi = -1;
  gl_flush_batches();
  const uint64_t capacity = diag().capacity_flushes;
  for (int i = 0; i < 2730; ++i) emit(key, float(i * 3));
  EXPECT_EQ(gl_textured_batch_vertices(), 8190);
  EXPECT_EQ(diag().capacity_flushes, capacity);
  emit(key, 9000);
  EXPECT_EQ(diag().capacity_flushes, capacity + 1);
  EXPECT_EQ(gl_textured_batch_vertices(), 3);
}

TEST_F(GlTest, OverlappingSemiTransparentTrianglesFlushEdgeSharingOnesDoNot) {
  gr_set_semi_transparency(1, 1);
  gl_flush_batches();
  const GlBatchDiag start = diag();
  // Two halves of a square share the diagonal.
  gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kSemiPage);
  gr_draw_textured_triangle(16, 0, 16, 0, 0, 16, 0, 16, 16, 16, 16, 16, 0, 0, kSemiPage);
  EXPECT_EQ(gl_textured_batch_vertices(), 6);
  EXPECT_EQ(diag().flushes, start.flushes);
  // This one covers the middle of both.
  gr_draw_textured_triangle(4, 4, 0, 0, 12, 4, 8, 0, 4, 12, 0, 8, 0, 0, kSemiPage);
  EXPECT_EQ(gl_textured_batch_vertices(), 3);
  EXPECT_EQ(diag().flush_reasons[kFlushSource], start.flush_reasons[kFlushSource] + 1);
}

// Overlapping semi-transparent draws may wait for one flush together; when
// the display turns 24-bit meanwhile, the switch reads GL's pixels back
// after the earlier draws and before the one the next triangle overlaps.
TEST_F(GlTest, DrawsQueuedBeforeTheDisplayTurnsTwentyFourBitAreReadBackWithIt) {
  const uint16_t red = 31 | 0x8000;
  gr_vram_transfer_in(512, 0, 1, 1, &red);
  gr_set_semi_transparency(1, 1);
  gr_set_color_modulation(128, 128, 128, 1);
  gr_draw_textured_rect(0, 0, 2, 1, 0, 0, 0, 0, kPage);  // a
  gr_draw_textured_rect(1, 0, 1, 1, 0, 0, 0, 0, kPage);  // b overlaps a
  const uint64_t flushes = diag().flushes;
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x08000011);                              // 320 wide, 24-bit
  gr_draw_textured_rect(1, 0, 1, 1, 0, 0, 0, 0, kPage);  // c overlaps b: b is flushed
  EXPECT_EQ(diag().flushes, flushes + 2) << "a, then b after the switch";
  EXPECT_EQ(g_glr.depth24_staged, 1);
  EXPECT_EQ(gpu_get_vram_ptr()[0], red) << "a was drawn before the switch read GL back";
  EXPECT_EQ(gl_textured_batch_vertices(), 6);
  gpu_write_gp1(0x08000001);
  gr_set_semi_transparency(0, 0);
}

TEST_F(GlTest, AFlatTriangleBetweenTexturedOnesKeepsTheirOrder) {
  textured_at(0, 0);
  EXPECT_EQ(gl_textured_batch_vertices(), 3);
  gr_draw_flat_triangle(20, 0, 26, 0, 20, 6, 0x7FFF);
  EXPECT_EQ(gl_textured_batch_vertices(), 0) << "the textured batch drew before the flat triangle was queued";
  EXPECT_EQ(gl_flat_batch_vertices(), 3);
  textured_at(40, 0);
  EXPECT_EQ(gl_flat_batch_vertices(), 0);
  EXPECT_EQ(gl_textured_batch_vertices(), 3);
}

TEST_F(GlTest, PassesFollowTheModeAndTheMaskCheck) {
  const struct {
    int mode, check, semi;
  } cases[] = {
      {1, 0, 4},  // one pass, per-fragment destination factor
      {1, 1, 1},  // the mask check needs the two passes
      {0, 0, 4}, {3, 0, 4}, {3, 1, 3},
      {2, 0, 2},  // subtraction always takes two
      {2, 1, 2},
  };
  for (const auto& c : cases) {
    gr_set_mask_bits(0, c.check);
    gr_set_semi_transparency(1, c.mode);
    textured_at(0, 0);
    EXPECT_EQ(gl_textured_batch_key().semi, c.semi) << "mode " << c.mode << " check " << c.check;
    gl_flush_batches();
  }
  gr_set_semi_transparency(0, 0);
  textured_at(0, 0);
  EXPECT_EQ(gl_textured_batch_key().semi, -1);
  gr_set_mask_bits(0, 0);
}

TEST_F(GlTest, UnmaskedOpaqueTexturesInvalidateTheStencilUntilTheCheckTurnsOn) {
  EXPECT_EQ(g_glr.stencil_valid, 1);
  textured_at(0, 0);
  gl_flush_batches();
  EXPECT_EQ(g_glr.stencil_valid, 0) << "STP texels wrote mask bits the stencil does not hold";
  gr_set_mask_bits(0, 1);
  EXPECT_EQ(g_glr.stencil_valid, 1);
  gr_set_mask_bits(0, 0);
  gr_set_mask_bits(1, 0);
  textured_at(0, 0);
  gl_flush_batches();
  EXPECT_EQ(g_glr.stencil_valid, 1) << "with the mask set, every written pixel has it in the stencil too";
  gr_set_mask_bits(0, 0);
}

TEST_F(GlTest, DitherChangeFlushesOnlyWhenItTakesEffect) {
  gpu_dithering_set(0);
  gr_draw_gouraud_triangle(0, 0, 0x001F, 10, 0, 0x03E0, 0, 10, 0x7C00);
  gr_set_dither(1);
  EXPECT_EQ(gl_flat_batch_vertices(), 3) << "the option is off: nothing changes";
  gpu_dithering_set(1);
  gr_set_dither(1);
  EXPECT_EQ(gl_flat_batch_vertices(), 0);
  EXPECT_EQ(g_glr.dither, 1);
  gr_set_dither(0);
  gpu_dithering_set(0);
}
