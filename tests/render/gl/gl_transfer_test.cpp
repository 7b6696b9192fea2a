// Copies, fills, the framebuffer digest, the draw area and the stream
// barrier on a real context.
#include <algorithm>
#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/gl_state.h"
#include "render/gl/raster/gl_transfer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::rgb15;
using gl_test::target_word;
using gl_test::target_words;

namespace {

// Callers read gl_renderer_coh_total() before the step under test, so only records made after it
// come back; an index the getter refuses is left out.
std::vector<GlCoherenceRecord> events_since(uint64_t from) {
  std::vector<GlCoherenceRecord> out;
  GlCoherenceRecord r;
  for (uint64_t i = from; i < gl_renderer_coh_total(); ++i)
    if (gl_renderer_coh_get(i, &r)) out.push_back(r);
  return out;
}

}  // namespace

// Source columns 0..15 and destination columns 1..16 overlap: a plain left-to-right copy would
// read pixels it had just written and smear row[0] over the whole row.
TEST_P(GlScaleTest, ACopyOntoItselfShiftedByOnePixelMovesTheImage) {
  std::vector<uint16_t> row(16);
  // Every third pixel carries bit 15, so the test also shows that the mask bit moves with its
  // colour.
  for (int i = 0; i < 16; ++i) row[i] = rgb15(i, 31 - i, i * 2 % 32) | (i % 3 == 0 ? 0x8000 : 0);
  gr_vram_transfer_in(0, 0, 16, 1, row.data());
  gr_copy_rect(0, 0, 1, 0, 16, 1);
  const std::vector<uint16_t> got = target_words(0, 0, 17, 1);
  EXPECT_EQ(got[0], row[0]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i + 1], row[i]) << i;
  EXPECT_EQ(gr_vram_read(16, 0), row[15]);
}

TEST_P(GlScaleTest, CopiesHonourTheMaskState) {
  const uint16_t src[4] = {rgb15(1, 2, 3), uint16_t(rgb15(4, 5, 6) | 0x8000), rgb15(7, 8, 9), rgb15(10, 11, 12)};
  // Destination pixels 0 and 2 are masked, while in the source only pixel 1 is, so a check made
  // against the source's bit would give a different row.
  const uint16_t dst[4] = {uint16_t(rgb15(31, 0, 0) | 0x8000), rgb15(0, 31, 0), uint16_t(rgb15(0, 0, 31) | 0x8000),
                           0};
  gr_vram_transfer_in(0, 0, 4, 1, src);
  // Check mask: destination pixels with the mask bit stay.
  gr_vram_transfer_in(0, 1, 4, 1, dst);
  gr_set_mask_bits(0, 1);
  gr_copy_rect(0, 0, 0, 1, 4, 1);
  const std::vector<uint16_t> checked = target_words(0, 1, 4, 1);
  EXPECT_EQ(checked[0], dst[0]);
  EXPECT_EQ(checked[1], src[1]);
  EXPECT_EQ(checked[2], dst[2]);
  EXPECT_EQ(checked[3], src[3]);
  // Set mask: every written pixel gets the bit.
  gr_set_mask_bits(1, 0);
  gr_copy_rect(0, 0, 0, 2, 4, 1);
  gr_set_mask_bits(0, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gr_vram_read(i, 2), src[i] | 0x8000) << i;
  // Both: the copy over the set-mask row changes nothing.
  gr_set_mask_bits(1, 1);
  // The fill has to leave row 3 without mask bits even with both flags on. Otherwise the check
  // would block the next copy and the row would read 0x8000 instead of the colours.
  gr_fill_rect(0, 3, 16, 1, 0);
  gr_copy_rect(0, 2, 0, 3, 4, 1);
  gr_copy_rect(0, 0, 0, 3, 4, 1);
  gr_set_mask_bits(0, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gr_vram_read(i, 3), src[i] | 0x8000) << i;
}

TEST_F(GlTest, AWholeVramFillIsOnePieceAndOneEvent) {
  const uint64_t from = gl_renderer_coh_total();
  gr_fill_rect(0, 0, 1024, 512, rgb15(3, 6, 9));
  std::vector<GlCoherenceRecord> fills;
  for (const GlCoherenceRecord& r : events_since(from))
    if (r.kind == kCohFill) fills.push_back(r);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].x0, 0);
  EXPECT_EQ(fills[0].y0, 0);
  // Record corners are inclusive, so a width of 1024 from column 0 ends at 1023.
  EXPECT_EQ(fills[0].x1, 1023);
  EXPECT_EQ(fills[0].y1, 511);
  EXPECT_EQ(gr_vram_read(1023, 511), rgb15(3, 6, 9));
  EXPECT_EQ(gr_vram_read(0, 0), rgb15(3, 6, 9));
}

// A fill holds its colour as drawn pixels do, so blending over it gives
// the console's result: row v is filled at x 0..15 and drawn flat at x
// 16..31 in grey v, then a semi-transparent quad of (0, 1, 3) covers both.
// Modes 0 and 3 round a fill stored as v * 255 / 31 a level up (mode 0
// from v = 29, mode 3 from v = 7).
TEST_P(GlScaleTest, SemiTransparencyOverAFillEqualsItOverADrawnPixel) {
  using gl_test::gp0;
  auto xy = [](int x, int y) { return uint32_t(y) << 16 | uint32_t(x); };
  const int f[3] = {0, 1, 3};
  // Opens the draw area to all of VRAM and zeroes the drawing offset, so the quad is neither
  // clipped nor shifted against the rows.
  gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000});
  for (int mode : {0, 3}) {
    for (int v = 0; v < 32; ++v) {
      // Puts the 5-bit level in the upper bits of all three 8-bit channels: v = 29 gives 232,
      // hence 0xE8E8E8.
      const uint32_t grey = uint32_t(v << 3) * 0x010101u;
      gp0({0x02000000 | grey, xy(0, v), 1u << 16 | 16u});
      gp0({0x60000000 | grey, xy(16, v), 1u << 16 | 16u});
    }
    EXPECT_EQ(target_word(5, 29), rgb15(29, 29, 29)) << "a fill reads back as its colour";
    gp0({0xE1000000 | uint32_t(mode) << 5});
    // Drawn once after all 32 rows are laid down, so each pixel is blended a single time. The
    // right and bottom edges are exclusive, which makes it cover 0..31 both ways.
    gp0({0x2A000000 | uint32_t(f[2] << 3) << 16 | uint32_t(f[1] << 3) << 8, xy(0, 0), xy(32, 0), xy(0, 32),
         xy(32, 32)});
    for (int v = 0; v < 32; ++v) {
      uint16_t want = 0;
      for (int k = 0; k < 3; ++k) {
        // For v = 29, mode 0 gives 14, 15 and 16 in the three channels. In mode 3 a quarter of 0,
        // 1 or 3 truncates to 0, so the grey must come out unchanged.
        const int c = mode == 0 ? (v + f[k]) >> 1 : std::min(v + (f[k] >> 2), 31);
        want = uint16_t(want | c << (5 * k));
      }
      EXPECT_EQ(target_word(5, v), want) << "over the fill, mode " << mode << " grey " << v;
      EXPECT_EQ(target_word(21, v), want) << "over the drawn pixel, mode " << mode << " grey " << v;
    }
    gp0({0xE1000000});
  }
}

TEST_F(GlTest, TransferEventsKeepTheirRawCorners) {
  const uint64_t from = gl_renderer_coh_total();
  std::vector<uint16_t> words(16 * 4, 0x1234);
  // Crosses both VRAM edges. The record keeps 1016 + 15 = 1031 and 510 + 3 = 513, while the pixel
  // for that row and column 1027 lands at (3, 1).
  gr_vram_transfer_in(1016, 510, 16, 4, words.data());
  bool seen = false;
  for (const GlCoherenceRecord& r : events_since(from))
    if (r.kind == kCohTransfer) {
      seen = true;
      EXPECT_EQ(r.x0, 1016);
      EXPECT_EQ(r.y0, 510);
      EXPECT_EQ(r.x1, 1031);
      EXPECT_EQ(r.y1, 513);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(gr_vram_read(3, 1), 0x1234) << "the wrapped part";
}

TEST_F(GlTest, DigestHashesTheScaledColourButNotTheMaskBit) {
  uint64_t plain = 0, masked = 0, scaled = 0;
  gr_draw_flat_rect(0, 0, 32, 32, rgb15(8, 16, 24));
  ASSERT_EQ(gr_canonical_framebuffer_digest(0, 0, 32, 32, &plain), 1);
  gr_set_mask_bits(1, 0);
  // Repeats the same rectangle with the mask bit set, so the two digests can differ only through
  // that bit.
  gr_draw_flat_rect(0, 0, 32, 32, rgb15(8, 16, 24));
  gr_set_mask_bits(0, 0);
  ASSERT_EQ(gr_canonical_framebuffer_digest(0, 0, 32, 32, &masked), 1);
  EXPECT_EQ(masked, plain) << "alpha is not hashed";
  gr_set_scale(2);
  gl_raster_rebuild();
  ASSERT_EQ(gr_canonical_framebuffer_digest(0, 0, 32, 32, &scaled), 1);
  EXPECT_NE(scaled, plain) << "the size is hashed";
  uint64_t out = 0;
  // 1000 + 25 passes column 1024 and is refused; 24 columns end exactly at the edge and are
  // accepted. An empty width is refused too.
  EXPECT_EQ(gr_canonical_framebuffer_digest(1000, 0, 25, 8, &out), 0);
  EXPECT_EQ(gr_canonical_framebuffer_digest(1000, 0, 24, 8, &out), 1);
  EXPECT_EQ(gr_canonical_framebuffer_digest(0, 0, 0, 8, &out), 0);
}

TEST_F(GlTest, AnUnchangedDrawAreaFlushesNothing) {
  gr_set_draw_area(0, 0, 319, 239);
  gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x7FFF);
  gr_set_draw_area(0, 0, 319, 239);
  EXPECT_EQ(gl_flat_batch_vertices(), 3);
  // A real change must draw the queued triangle first, because it was queued under the old clip.
  gr_set_draw_area(0, 0, 100, 100);
  EXPECT_EQ(gl_flat_batch_vertices(), 0);
  int l, t, r, b;
  gr_get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(r, 100);
  EXPECT_EQ(b, 100);
}

TEST_F(GlTest, StreamBarrierWaitsForInterpolation) {
  EXPECT_EQ(gr_stream_barrier(), 0);
  gl_renderer_set_interpolation(1, 0, 60.0, 0.0, 59.94);
  // 6 is the busy status, returned for as long as interpolation is on.
  EXPECT_EQ(gr_stream_barrier(), 6);
  gl_renderer_set_interpolation(0, 0, 60.0, 0.0, 59.94);
  EXPECT_EQ(gr_stream_barrier(), 0);
}
