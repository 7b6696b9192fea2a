// Presentation records, the present probe and frame hashes, the present
// counters and the coherence log's window.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/render/gr_backend.h"

using gl_test::read_window;

namespace {

// The process's switches as a case wants them, read afresh.
void switches(const char* probe, const char* hash) {
  // The reset also restarts the record numbering, on which the ring case relies when it expects a
  // total of exactly 8200. A null argument removes the variable, which is a different case from
  // setting it to "0".
  gl_pres_records_reset();
  probe ? setenv("PSX_GL_PRESENT_PROBE", probe, 1) : unsetenv("PSX_GL_PRESENT_PROBE");
  hash ? setenv("PSX_GL_PRESENT_HASH", hash, 1) : unsetenv("PSX_GL_PRESENT_HASH");
}

// A 320 x 240 window: the left half red, the right half blue.
void draw_window_picture() {
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // A clear ignores the viewport but obeys the scissor, so two scissored clears paint the halves
  // without a program or vertices.
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(0, 0, 160, 240);
  g_gl.ClearColor(1, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Scissor(160, 0, 160, 240);
  g_gl.ClearColor(0, 0, 1, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
}

// The switches live in the process environment and would outlast a case, so each tear-down removes
// them and resets the records once more.
class GlRecords : public GlTest {
 protected:
  void TearDown() override {
    GlTest::TearDown();
    switches(nullptr, nullptr);
  }
};

}  // namespace

TEST(GlPresentDigest, KnownValues) {
  const uint8_t abc[3] = {'a', 'b', 'c'};
  const struct {
    int kind;
    const uint8_t* bytes;
    size_t size;
    uint64_t want;
  } cases[] = {
      {kHashPresent, abc, 3, 0xe16801510db89efdull},
      {kHashPhaseSurface, abc, 3, 0xe16801510db89efdull},
      {kHashSource, abc, 3, 0x92cda1e7b8316680ull},
      {kHashSource, abc, 0, 0x7a67a97707741120ull},  // the lane stage alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_present_digest(c.kind, c.bytes, c.size), c.want) << "kind " << c.kind << ", " << c.size << " bytes";
  // Whole words fold differently from their bytes, and kind 1's lanes only
  // from 32 bytes on.
  uint8_t block[40];
  // The values wrap at 256 (the last is 274 - 256 = 18), but no two of the 40 bytes are equal, so
  // a byte taken from the wrong place alters the input. Forty bytes make one 32-byte block and a
  // tail of eight.
  for (int i = 0; i < 40; ++i) block[i] = uint8_t(i * 7 + 1);
  EXPECT_NE(gl_present_digest(kHashPresent, block, 8), gl_present_digest(kHashPresent, block, 7));
  EXPECT_NE(gl_present_digest(kHashSource, block, 40), gl_present_digest(kHashPresent, block, 40));
}

TEST(GlPresRecords, TheRingKeepsTheLast8192) {
  switches(nullptr, nullptr);
  // The loop index is stored as the source x, so a record shows which call wrote it. Of 8200
  // records the first 8 are overwritten, leaving 8 to 8199. The width 70000 does not fit and keeps
  // its low 16 bits, 70000 - 65536 = 4464.
  for (int i = 0; i < 8200; ++i) gl_present_probe_note(kPresBlank, i, 0, 70000, 1, 0, 0, 0, 0);
  EXPECT_EQ(gl_renderer_pres_total(), 8200u);
  GlPresEvent e;
  EXPECT_EQ(gl_renderer_pres_get(7, &e), 0);
  ASSERT_EQ(gl_renderer_pres_get(8, &e), 1);
  EXPECT_EQ(e.src_x, 8);
  EXPECT_EQ(e.src_w, int16_t(70000)) << "values truncated to 16 bits";
  EXPECT_EQ(e.kind, kPresBlank);
  EXPECT_EQ(gl_renderer_pres_get(8199, &e), 1);
  EXPECT_EQ(gl_renderer_pres_get(8200, &e), 0);
  EXPECT_EQ(gl_present_record(7), nullptr);
  EXPECT_NE(gl_present_record(8199), nullptr);
  EXPECT_EQ(gl_renderer_pres_get(8199, nullptr), 0);
  switches(nullptr, nullptr);
}

TEST_F(GlRecords, TheProbeSamplesOnlyWhenSwitchedOn) {
  // The VRAM source: (20, 10) of the target green.
  gr_fill_rect(16, 8, 8, 8, gl_test::rgb15(0, 31, 0));
  gl_renderer_flush_cpu_uploads();
  for (const char* probe : {static_cast<const char*>(nullptr), "1"}) {
    switches(probe, nullptr);
    draw_window_picture();
    // Both samples are taken at the centre of their rectangle: the source 8 x 4 at (16, 8) gives
    // (16 + 4, 8 + 2) = (20, 10), and the 100 x 240 viewport gives (50, 120) in the red half.
    const uint64_t n = gl_present_probe_note(kPresVram, 16, 8, 8, 4, 0, 0, 100, 240);
    GlPresEvent e;
    ASSERT_EQ(gl_renderer_pres_get(n, &e), 1);
    // The window is red at the sampled point here too, so a zero colour shows that nothing was
    // read and not that the picture was black.
    if (!probe) {
      EXPECT_EQ(e.gl_error, 0);
      EXPECT_EQ(e.centre_rgb[0] | e.centre_rgb[1] | e.centre_rgb[2], 0);
      EXPECT_EQ(e.vram_centre_valid, 0);
      continue;
    }
    EXPECT_EQ(e.centre_rgb[0], 255) << "the window's picture at (50, 120)";
    EXPECT_EQ(e.centre_rgb[2], 0);
    ASSERT_EQ(e.vram_centre_valid, 1);
    EXPECT_EQ(e.vram_centre_rgb[1], 248) << "the fill as the target holds it, 31 << 3";
    // Only VRAM presents sample the source.
    const uint64_t m = gl_present_probe_note(kPresCpu, 16, 8, 8, 4, 200, 0, 100, 240);
    ASSERT_EQ(gl_renderer_pres_get(m, &e), 1);
    EXPECT_EQ(e.vram_centre_valid, 0);
    EXPECT_EQ(e.centre_rgb[2], 255);
  }
}

TEST_F(GlRecords, HashesMatchTheDigestOfThePresentedBytes) {
  switches(nullptr, "1");
  draw_window_picture();
  const uint64_t n = gl_present_probe_note(kPresVram, 0, 0, 320, 240, 0, 0, 320, 240);
  // Columns 100 to 219 cross the seam at 160, so both colours enter the digest. The same rectangle
  // is read back below as the expected bytes.
  gl_present_hash_note(n, 0, 100, 40, 120, 80, kHashPresent);
  gl_present_hash_note(n, 0, 0, 0, 0, 5, kHashPhaseSurface);  // nothing to read
  const std::vector<uint8_t> bytes = read_window(100, 40, 120, 80);
  // Hashes are requested first and collected later. Finishing the GPU work before the drain makes
  // sure the result is there to be collected; the counters at the end tell requested from
  // completed.
  g_gl.Finish();
  gl_present_hash_drain();
  GlPresEvent e;
  ASSERT_EQ(gl_renderer_pres_get(n, &e), 1);
  ASSERT_EQ(e.present_hash_valid, 1);
  EXPECT_EQ(e.present_hash, gl_present_digest(kHashPresent, bytes.data(), bytes.size()));
  EXPECT_EQ(e.phase_surface_hash_valid, 0);
  // A source digest is compared with the one the native presenter expected.
  GlPresEvent* record = gl_present_record(n);
  ASSERT_NE(record, nullptr);
  record->expected_hash_present = 1;
  record->endpoint.expected_source_hash = gl_present_digest(kHashSource, bytes.data(), bytes.size());
  gl_present_hash_note(n, 0, 100, 40, 120, 80, kHashSource);
  g_gl.Finish();
  gl_present_hash_drain();
  ASSERT_EQ(gl_renderer_pres_get(n, &e), 1);
  EXPECT_EQ(e.source_hash_valid, 1);
  EXPECT_EQ(e.source_compared, 1);
  EXPECT_EQ(e.source_match, 1);
  GlSourceComparison c;
  gl_present_source_comparison(&c);
  EXPECT_EQ(c.compared, 1u);
  EXPECT_EQ(c.matched, 1u);
  EXPECT_EQ(c.record, n);
  GlPresentationDiagnostics d;
  gl_renderer_presentation_diagnostics(&d);
  EXPECT_EQ(d.hash_enabled, 1);
  EXPECT_EQ(d.hash[kHashPresent][0], 1u);  // requested
  EXPECT_EQ(d.hash[kHashPresent][1], 1u);  // completed
  EXPECT_EQ(d.hash[kHashSource][1], 1u);
  // The request with zero width was dropped before it was counted, so it does not show as one
  // still pending.
  EXPECT_EQ(d.hash[kHashPhaseSurface][0], 0u);
  gl_renderer_presentation_diagnostics(nullptr);
}

TEST_F(GlRecords, HashesStayOffWithoutTheSwitch) {
  switches(nullptr, "0");
  draw_window_picture();
  const uint64_t n = gl_present_probe_note(kPresVram, 0, 0, 320, 240, 0, 0, 320, 240);
  // With the switch at "0" the request is ignored outright: the record stays without a hash and
  // even the requested counter stays at 0.
  gl_present_hash_note(n, 0, 0, 0, 320, 240, kHashPresent);
  g_gl.Finish();
  gl_present_hash_drain();
  GlPresEvent e;
  ASSERT_EQ(gl_renderer_pres_get(n, &e), 1);
  EXPECT_EQ(e.present_hash_valid, 0);
  GlPresentationDiagnostics d;
  gl_renderer_presentation_diagnostics(&d);
  EXPECT_EQ(d.hash[kHashPresent][0], 0u);
  EXPECT_EQ(d.hash_enabled, 0);
}

TEST_F(GlRecords, DirtyTestCoversTheClampedRectanglesTiles) {
  // The clear comes first so that tiles marked earlier cannot answer for the two marked here.
  // Marks give both corners inclusively, so equal corners still mark the tile of one pixel.
  gl_present_tiles_clear(0, 0, 1024, 512);
  gl_mark_vram_region_dirty(kCohUpload, 16, 0, 16, 0);  // tile (1, 0)
  gl_mark_vram_region_dirty(kCohUpload, 0, 16, 0, 16);  // tile (0, 1)
  // Tiles are 16 pixels wide and high, and a rectangle excludes its far edge. From x -5 a width of
  // 22 ends before 17 and so touches column 16, in tile (1, 0); a width of 10 ends before 5 and
  // stays in tile (0, 0). From x -20 a width of 20 ends before 0 and covers nothing.
  const struct {
    int x, y, w, h, want;
  } cases[] = {
      {-5, -5, 10, 10, 0},  // only tile (0, 0)
      {-5, -5, 22, 10, 1},  // reaches tile (1, 0)
      {0, 0, 16, 17, 1},    // reaches tile (0, 1)
      {16, 0, 0, 5, 0},     // no width
      {1024, 0, 5, 5, 0},   // clamped away
      {-20, 0, 20, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_renderer_present_rect_dirty(c.x, c.y, c.w, c.h), c.want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  // The first rectangle of the table is asked again after a mark inside tile (0, 0), which shows
  // that its earlier 0 came from a clean tile and not from the negative origin.
  gl_mark_vram_region_dirty(kCohUpload, 3, 3, 3, 3);
  EXPECT_EQ(gl_renderer_present_rect_dirty(-5, -5, 10, 10), 1);
}

TEST_F(GlRecords, ProbeTakeResetsTheCountersItTakes) {
  GlPresentState& p = g_glpresent;
  p.skipped_count = 3, p.presented_count = 5, p.forced_presents = 2;
  gl_mark_vram_region_dirty(kCohFill, 0, 0, 1, 1);
  uint64_t skipped = 0, presented = 0, marks = 0;
  int32_t forced = 0;
  gl_renderer_present_probe_take(&skipped, &presented, &marks, &forced);
  EXPECT_EQ(skipped, 3u);
  EXPECT_EQ(presented, 5u);
  // The set-up may have marked regions as well, so the number of marks has a lower bound and no
  // exact value.
  EXPECT_GE(marks, 1u);
  EXPECT_EQ(forced, 2);
  gl_renderer_present_probe_take(&skipped, &presented, &marks, nullptr);
  EXPECT_EQ(skipped + presented + marks, 0u);
  EXPECT_EQ(p.forced_presents, 2) << "forced presents are only read";
  p.skipped_count = 1;
  gl_renderer_present_probe_reset();
  EXPECT_EQ(p.skipped_count, 0u);
  // Taking leaves the forced presents as they are, so the case clears the 2 it wrote into the
  // shared state.
  p.forced_presents = 0;
}

TEST(GlCoherenceLog, KeepsTheLast65536Events) {
  // The log is not emptied first, so positions are taken relative to the running total and earlier
  // events do no harm.
  const uint64_t from = gl_renderer_coh_total();
  for (uint32_t i = 0; i < kGlCoherenceRing + 4; ++i) gl_coh_log(kCohTransfer, int(i & 0xFFFF), 0, 0, 0);
  const uint64_t total = gl_renderer_coh_total();
  EXPECT_EQ(total - from, uint64_t(kGlCoherenceRing) + 4);
  GlCoherenceRecord r;
  // With 65540 events logged, the oldest still held is total - 65536, written at i = 4, and the
  // one before it is gone. The newest has i = 65539, which masked to 16 bits is 3. The total
  // itself is one past the end.
  EXPECT_EQ(gl_renderer_coh_get(total - kGlCoherenceRing - 1, &r), 0);
  ASSERT_EQ(gl_renderer_coh_get(total - kGlCoherenceRing, &r), 1);
  EXPECT_EQ(r.x0, uint16_t(4));
  ASSERT_EQ(gl_renderer_coh_get(total - 1, &r), 1);
  EXPECT_EQ(r.x0, uint16_t(kGlCoherenceRing + 3));
  EXPECT_EQ(gl_renderer_coh_get(total, &r), 0);
}
