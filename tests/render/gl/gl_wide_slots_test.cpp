// Wide slots with the geometry the native view sets at 16:9 (426 columns,
// a 320-column display span from column 53): filling, the upload, fill and
// copy mirrors (with and without layers), scrolls, the margin refill from a
// wave strip table, queued margin clears and the carry across a scale
// change.
#include <vector>

#include "render/gl/workload/semantic_workload.h"
#include "tests/render/gl/semantic_fixture.h"
#include "gl_test_context.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::framebuffer_words;
using gl_test::rgb15;

namespace {

constexpr int kW = 426, kSpan = 320, kM = 53;

uint16_t surface_word(uint32_t fbo, int x, int y) { return framebuffer_words(fbo, x, y, 1, 1)[0]; }

// Stencil bit 0 at a VRAM pixel of a surface (its top-left sample).
int stencil_at(uint32_t fbo, int x, int y) {
  uint8_t v = 0;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x * g_glr.scale, y * g_glr.scale, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return v & 1;
}

// A distinct colour per (x, y), some with the mask bit.
uint16_t pattern(int x, int y) { return uint16_t(rgb15(x & 31, y & 31, (x >> 5) & 31) | ((x + y) % 5 == 0 ? 0x8000 : 0)); }

void upload_pattern(int x, int y, int w, int h) {
  std::vector<uint16_t> words(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) words[size_t(j) * w + i] = pattern(x + i, y + j);
  gr_vram_transfer_in(x, y, w, h, words.data());
  gl_renderer_flush_cpu_uploads();
}

class GlSlots : public GlTest {
 protected:
  explicit GlSlots(int scale = 1, int phases = 1) : GlTest(scale), phases_(phases) {}
  void SetUp() override {
    g_glr.phase_count = phases_;
    GlTest::SetUp();
    gl_wide_slots_configure(kW, kSpan, kM, 1);
    g_glslots.layering = phases_ > 1;
  }
  void TearDown() override {
    GlTest::TearDown();
    gl_wide_slots_configure(0, 320, 0, 0);
    g_glslots.layering = 0;
    g_glr.phase_count = 1;
  }
  uint32_t main_fbo(int slot) const { return g_glslots.slot[slot].fbo; }
  int phases_;
};

class GlLayeredSlots : public GlSlots {
 protected:
  GlLayeredSlots() : GlSlots(1, 3) {}
};

// Every surface a layered slot keeps: main, secondary, phases 1 and 2.
std::vector<uint32_t> surfaces(int slot) {
  const GlWideSlot& s = g_glslots.slot[slot];
  return {s.fbo, s.layer[0].fbo, s.layer[1].fbo, s.layer[2].fbo};
}

}  // namespace

TEST_F(GlSlots, ANewSlotIsFilledFromVramAtTheMargin) {
  upload_pattern(0, 0, 330, 8);
  ASSERT_EQ(gl_wide_slot_ensure(1024), 0) << "x wraps to the key 0";
  const GlWideSlot& slot = g_glslots.slot[0];
  EXPECT_EQ(slot.key, 0);
  EXPECT_EQ(slot.content, 1);
  const std::vector<uint16_t> row = framebuffer_words(slot.fbo, 0, 3, kW, 1);
  for (int x = 0; x < kSpan; ++x) ASSERT_EQ(row[kM + x], pattern(x, 3)) << x;
  EXPECT_EQ(row[kM - 1], 0) << "margins start empty";
  EXPECT_EQ(row[kM + kSpan], 0);
  EXPECT_EQ(stencil_at(slot.fbo, kM + 5, 0), 1) << "pattern(5, 0) has the mask bit";
  EXPECT_EQ(stencil_at(slot.fbo, kM + 6, 0), 0);
  // Four keys fit; a fifth does not, and a known one is found again.
  for (int key : {320, 640, 960}) EXPECT_GE(gl_wide_slot_ensure(key), 0) << key;
  EXPECT_EQ(gl_wide_slot_ensure(100), -1);
  EXPECT_EQ(gl_wide_target_find_slot(640, 0), 2);
  // The window of key 960 wraps into columns 0..255.
  EXPECT_EQ(surface_word(main_fbo(3), kM + 70, 2), pattern(6, 2));
}

TEST_F(GlSlots, NothingIsMirroredWhileSlotsAreDisabled) {
  gl_wide_slots_configure(kW, kSpan, kM, 0);
  EXPECT_EQ(gl_wide_slot_ensure(0), -1);
  gr_native_fill_rect(0, 0, 64, 64, rgb15(31, 0, 0));
  gr_native_view_clear_margins(0, 0, 100, rgb15(31, 0, 0));
  EXPECT_EQ(g_glpending.pending_items, 0);
  for (const GlWideSlot& s : g_glslots.slot) EXPECT_EQ(s.fbo, 0u);
}

TEST_F(GlLayeredSlots, UploadsReachTheSlotItsLayersAndThePhaseTargets) {
  ASSERT_TRUE(gl_phase_target_create(1, 1024, 512) && gl_phase_target_create(2, 1024, 512));
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  for (uint32_t fbo : surfaces(0)) ASSERT_NE(fbo, 0u);
  upload_pattern(300, 40, 40, 4);  // crosses the window's right edge
  for (uint32_t fbo : surfaces(0)) {
    EXPECT_EQ(surface_word(fbo, kM + 310, 41), pattern(310, 41)) << fbo;
    EXPECT_EQ(surface_word(fbo, kM + 319, 43), pattern(319, 43)) << fbo;
    EXPECT_EQ(surface_word(fbo, kM + kSpan, 41), 0) << "VRAM column 320 is outside the window";
  }
  for (int p = 0; p < 3; ++p) EXPECT_EQ(surface_word(g_glraster.phase_fbo[p], 335, 42), pattern(335, 42)) << p;
}

TEST_F(GlLayeredSlots, NativeFillsReachTheSlotsAndTheirLayers) {
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  gr_native_fill_rect(10, 500, 20, 20, rgb15(0, 31, 0));  // rows wrap at 512
  for (uint32_t fbo : surfaces(0)) {
    EXPECT_EQ(surface_word(fbo, kM + 10, 505), rgb15(0, 31, 0)) << fbo;
    EXPECT_EQ(surface_word(fbo, kM + 29, 7), rgb15(0, 31, 0)) << fbo;
    EXPECT_EQ(surface_word(fbo, kM + 30, 7), 0) << fbo;
    EXPECT_EQ(surface_word(fbo, kM + 29, 8), 0) << fbo;
  }
  EXPECT_EQ(surface_word(g_glraster.phase_fbo[0], 20, 3), rgb15(0, 31, 0));
  // The filled columns of a new window get their slot first.
  gr_native_fill_rect(330, 0, 10, 4, rgb15(0, 0, 31));
  const int second = gl_wide_target_find_slot(320, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(surface_word(main_fbo(second), kM + 15, 1), rgb15(0, 0, 31));
  // A fill of all of VRAM's columns covers the margins too.
  gr_native_fill_rect(0, 100, 1024, 2, rgb15(31, 0, 0));
  EXPECT_EQ(surface_word(main_fbo(0), 0, 101), rgb15(31, 0, 0));
  EXPECT_EQ(surface_word(main_fbo(0), kW - 1, 100), rgb15(31, 0, 0));
}

TEST_F(GlSlots, AWindowScrollMovesTheMarginsAndANarrowCopyOnlyItsColumns) {
  upload_pattern(0, 0, kSpan, 64);
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  const uint32_t fbo = main_fbo(0);
  gl_wide_slot_clear_margins(0, 32, 8, rgb15(31, 31, 0), 0);  // a band in both margins
  ASSERT_EQ(surface_word(fbo, 3, 35), rgb15(31, 31, 0));
  // The display window scrolled up by 32 rows.
  gr_native_copy_rect(0, 32, 0, 0, kSpan, 32);
  EXPECT_EQ(surface_word(fbo, 3, 3), rgb15(31, 31, 0)) << "the left margin scrolled with the picture";
  EXPECT_EQ(surface_word(fbo, kW - 2, 7), rgb15(31, 31, 0));
  EXPECT_EQ(surface_word(fbo, kM + 100, 10), pattern(100, 42));
  EXPECT_EQ(gr_vram_read(100, 10), pattern(100, 42)) << "VRAM takes the copy too";
  // A narrower copy changes only the overlapping columns of the slot.
  const std::vector<uint16_t> before = framebuffer_words(fbo, 0, 50, kW, 1);
  gr_native_copy_rect(200, 0, 300, 50, 40, 1);  // columns 300..339; the window ends at 319
  const std::vector<uint16_t> after = framebuffer_words(fbo, 0, 50, kW, 1);
  for (int x = 0; x < kW; ++x) {
    const int vram_x = x - kM;
    if (vram_x >= 300 && vram_x < 320) EXPECT_EQ(after[x], gr_vram_read(vram_x, 50)) << x;
    else EXPECT_EQ(after[x], before[x]) << x;
  }
}

TEST_F(GlSlots, TheTrackedScrollRebuildsTheMarginsFromTheStripTable) {
  // Centre columns carry their picture column in red, rows their row in
  // green, so each margin pixel tells where it was copied from.
  std::vector<uint16_t> words(size_t(kSpan) * 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < kSpan; ++x) words[size_t(y) * kSpan + x] = rgb15(x % 32, y % 32, x / 32);
  gr_vram_transfer_in(0, 0, kSpan, 512, words.data());
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  const uint32_t fbo = main_fbo(0);
  // One strip: the right end takes source rows 300..315 to rows 100..115,
  // the left end rows 310..325 to rows 120..135.
  GlWaveTracker& wave = g_glwave;
  GlWaveRow& row = wave.rows[15][0];
  row.right_src0 = 300, row.right_src1 = 316, row.right_dst0 = 100, row.right_dst1 = 116;
  row.left_src0 = 310, row.left_src1 = 326, row.left_dst0 = 120, row.left_dst1 = 136;
  wave.row_count[15] = 1;
  // The picture column a margin column's group takes: groups of 16 on the
  // picture's grid repeat the row's 20 tiles, spread over each tile.
  auto source = [&row](int c) {
    const int d = c - kM, g = d >= 0 ? d / 16 : -((15 - d) / 16), f = d - 16 * g, t = ((g % 20) + 20) % 20;
    return row.x[t] + (f * (row.x[t + 1] - row.x[t]) + 8) / 16;
  };
  // Tiles of exactly 16 columns, then 15 columns from column 4.
  for (int layout = 0; layout < 2; ++layout) {
    for (int i = 0; i <= 20; ++i) row.x[i] = layout ? 4 + 15 * i : 16 * i;
    ASSERT_EQ(gl_wide_slot_column_refill(fbo, 15), 1);
    for (int c : {kM + kSpan, kM + kSpan + 5, kM + kSpan + 16, kM + kSpan + 40, kW - 1}) {
      const int src = source(c);
      EXPECT_EQ(surface_word(fbo, c, 103), rgb15(src % 32, 303 % 32, src / 32)) << layout << " right " << c;
    }
    for (int c : {0, 10, 37, kM - 1}) {
      const int src = source(c);
      EXPECT_EQ(surface_word(fbo, c, 125), rgb15(src % 32, 315 % 32, src / 32)) << layout << " left " << c;
    }
  }
  EXPECT_EQ(surface_word(fbo, kM + kSpan + 3, 99), 0) << "rows outside the strip keep their content";
  EXPECT_EQ(surface_word(fbo, kM + 7, 103), rgb15(7, 103 % 32, 0)) << "the centre is untouched";
  wave.armed = 1, wave.key = 0, wave.slot = 0;
  // The tracked scroll copy runs the refill and disarms the tracker.
  gr_native_copy_rect(0, 64, 0, 32, kSpan, 192);
  EXPECT_EQ(wave.refill_hits, 1u);
  EXPECT_EQ(wave.armed, 0);
  EXPECT_EQ(gl_wide_slot_column_refill(fbo, 3), 0) << "a band without strips";
  gl_wave_tracker_clear();
}

TEST_F(GlSlots, MarginClearsWaitForTheReplay) {
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  gr_native_view_clear_margins(1024, 256, 16, rgb15(0, 31, 31));
  ASSERT_EQ(g_glpending.pending_items, 1);
  EXPECT_EQ(g_glslots.margin_clears_at_row[1], 1u);
  EXPECT_EQ(surface_word(main_fbo(0), 2, 260), 0) << "not drawn yet";
  gr_native_view_clear_margins(320, 0, 16, rgb15(0, 31, 31));  // no slot for 320
  EXPECT_EQ(g_glpending.pending_items, 1);
  EXPECT_EQ(gl_replay_pending_items(), 0);
  EXPECT_EQ(g_glpending.pending_items, 0);
  EXPECT_EQ(surface_word(main_fbo(0), 2, 260), rgb15(0, 31, 31));
  EXPECT_EQ(surface_word(main_fbo(0), kW - 1, 271), rgb15(0, 31, 31));
  EXPECT_EQ(surface_word(main_fbo(0), kM, 260), 0) << "the picture is not a margin";
  EXPECT_EQ(surface_word(main_fbo(0), 2, 272), 0);
}

TEST_F(GlSlots, AScaleChangeKeepsEachSlotsPictureWithItsMaskBits) {
  upload_pattern(0, 0, kSpan, 16);
  ASSERT_EQ(gl_wide_slot_ensure(0), 0);
  // A margin pixel with the mask bit only the slot has.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, main_fbo(0));
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(2, 2, 1, 1);
  g_gl.ClearColor(1, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  const std::vector<uint16_t> before = framebuffer_words(main_fbo(0), 0, 0, kW, 16);
  gr_set_scale(2);
  gl_raster_rebuild();
  ASSERT_EQ(g_glr.scale, 2);
  const int slot = gl_wide_target_find_slot(0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_glslots.slot[slot].content, 1);
  const uint32_t fbo = main_fbo(slot);
  EXPECT_TRUE(framebuffer_words(fbo, 0, 0, kW, 16) == before);
  EXPECT_EQ(surface_word(fbo, 2, 2), uint16_t(rgb15(31, 0, 0) | 0x8000));
  EXPECT_EQ(stencil_at(fbo, 2, 2), 1) << "mask bits rebuilt from alpha";
  EXPECT_EQ(stencil_at(fbo, kM + 5, 0), 1);
  EXPECT_EQ(stencil_at(fbo, kM + 6, 0), 0);
}

TEST_F(GlTest, AFailedItemReplayKeepsTheItemsAndResetsTheWorkloadOnce) {
  GpuSemanticDraw broken = semantic_test::quad(0, 0, 8, 8);
  broken.kind = 2;  // malformed
  ASSERT_EQ(gl_native_midpoint_append_item(&broken, nullptr, 0, 0, 0, 0, nullptr), 0);
  GpuSemanticWorkloadDiagnostics before, after;
  gpu_semantic_workload_diagnostics(&before);
  const uint64_t resets = g_glpending.workload_resets;
  EXPECT_EQ(gl_replay_pending_items(), 7);
  EXPECT_EQ(g_glpending.pending_items, 1);
  EXPECT_EQ(g_glpending.replay_active, 0);
  EXPECT_EQ(g_glpending.workload_resets, resets + 1);
  gpu_semantic_workload_diagnostics(&after);
  EXPECT_EQ(after.workload_epoch, before.workload_epoch + 1);
  EXPECT_EQ(g_glpending.items[0].layered, 0);  // only the base form is left to draw
  gl_native_midpoint_reset(0);
  EXPECT_EQ(g_glpending.pending_items, 0);
}
