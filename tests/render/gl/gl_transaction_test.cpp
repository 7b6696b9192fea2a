// Render transactions on a real context at scales 1 and 2: the result
// codes, the checkpoint and its rollback, the commit into a ready frame and
// its swap, the deferred candidate and the transaction-lost rule.
#include <SDL3/SDL.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "tests/render/gl/semantic_fixture.h"

using gl_test::rgb15;
using gl_test::target_word;
using gl_test::target_words;
using namespace semantic_test;

namespace {

// kA and kB together identify a transaction and must match on each call; the serial given at begin
// is compared at commit.
constexpr uint64_t kA = 11, kB = 22, kSerial = 7;

GrPresentRequest request(int x, int w) { return gl_test::display_request(x, w); }

// A flat red quad, filling (x, y) .. (x + w - 1, y + h - 1) under the
// whole-VRAM drawing area.
GpuSemanticDraw red_quad(double x, double y, double w, double h) {
  GpuSemanticDraw d = quad(x, y, w, h);
  d.draw_right = 1023;
  d.draw_bottom = 511;
  // Full red, 255, reads back as 31 in a VRAM word, hence the rgb15(31, 0, 0) the tests expect.
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.r = 255, v.g = v.b = 0;
  return d;
}

void fill_pattern() {
  std::vector<uint16_t> words(64 * 32);
  // 37 and 0x7FFF share no factor, so all 2048 words differ and a shifted row or column would
  // show. Bit 15 stays clear.
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 37 % 0x7FFF);
  gr_vram_transfer_in(0, 0, 64, 32, words.data());
}

}  // namespace

// Each code is provoked in turn, and the transaction is closed before the next step that needs
// none open. The rollbacks returning 0 also show that a refused draw or commit leaves the
// transaction open.
TEST_P(GlScaleTest, TransactionResultCodes) {
  const GpuSemanticDraw d = red_quad(0, 0, 8, 8);
  // 4: nothing open.
  EXPECT_EQ(gr_ordering_barrier(kA, kB), 4);
  // 5: a draw before any barrier.
  ASSERT_EQ(gr_transaction_begin(kA, kB, kSerial), 0);
  EXPECT_EQ(gr_draw_semantic(kA, kB, &d), 5);
  EXPECT_EQ(gr_rollback(kA, kB), 0);
  // 6: another identity; the transaction stays open.
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  EXPECT_EQ(gl_draw_semantic(kA, kB + 1, &d), 6);
  EXPECT_EQ(gl_transaction_open(), 1);
  EXPECT_EQ(gl_draw_semantic(kA, kB, &d), 0);
  // 7: the source rectangle one column past VRAM.
  const GrPresentRequest wide = request(700, 325);
  // 700 + 325 = 1025, against 1024 columns.
  EXPECT_EQ(gl_commit_validate(kA, kB, kSerial, &wide), 7);
  EXPECT_EQ(gl_rollback(kA, kB), 0);
  // 8: a GL error pending at begin.
  g_gl.Enable(0xFFFF);
  // The invalid enum above leaves an error in GL's queue. The begin that succeeds further down
  // shows that the error does not linger.
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 8);
  // 9: the context is not current.
  SDL_GL_MakeCurrent(g_glctx.window, nullptr);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 9);
  // The context must be current again before the remaining calls, and for the fixture's shutdown.
  SDL_GL_MakeCurrent(g_glctx.window, g_glctx.context);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  // Code 4 also answers a begin while a transaction is already open, even with the same identity.
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 4);
  EXPECT_EQ(gl_rollback(kA, kB), 0);
}

TEST_P(GlScaleTest, BeginReadsGlAheadPixelsBack) {
  const GpuSemanticDraw d = red_quad(16, 16, 4, 4);  // drawn by GL alone
  ASSERT_EQ(gl_draw_semantic_record(&d, 1, 0), 0);
  // The draw sits in a batch until this flush; the count is checked after it.
  gl_flush_batches();
  ASSERT_GT(gl_ahead_word_count(), 0);
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  EXPECT_EQ(gl_ahead_word_count(), 0);
  // Row and column 0x12 are 18, inside the quad's 16..19. Reading the CPU copy directly shows that
  // begin itself brought the pixel back.
  EXPECT_EQ(g_glr.cpu_vram[0x12 * 1024 + 0x12], rgb15(31, 0, 0));
  EXPECT_EQ(gl_rollback(kA, kB), 0);
}

TEST_P(GlScaleTest, CommitAcceptsTheLastColumn) {
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  // 704 + 320 = 1024, the exact width of VRAM.
  const GrPresentRequest last = request(704, 320);
  // A wrong serial is refused without closing the transaction, so the next call can still commit
  // it.
  EXPECT_EQ(gl_commit_validate(kA, kB, kSerial + 1, &last), 6);  // another serial
  EXPECT_EQ(gl_commit_validate(kA, kB, kSerial, &last), 1);
  EXPECT_EQ(gl_transaction_ready(), 1);
  EXPECT_EQ(gl_renderer_cancel_ready_transaction(), 1);
  gl_transaction_note_present();
}

TEST_P(GlScaleTest, RollbackRestoresTheCheckpointExactly) {
  fill_pattern();
  // The area and offset differ from those the draw brings (255 against 511, 3 against 1), so a
  // rollback that missed the drawing state would be seen.
  gr_set_draw_area(0, 0, 255, 255);
  gr_set_draw_offset(3, 4);
  const std::vector<uint16_t> before = target_words(0, 0, 64, 32);
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  GpuSemanticDraw d = red_quad(4, 4, 20, 12);
  d.draw_right = 511;
  d.offset_x = 1;
  ASSERT_EQ(gl_draw_semantic(kA, kB, &d), 0);
  ASSERT_EQ(gl_ordering_barrier(kA, kB), 0);
  // Proves the quad reached the target; otherwise the comparison after the rollback would pass
  // with nothing to undo.
  EXPECT_EQ(target_word(10, 10), rgb15(31, 0, 0));
  ASSERT_EQ(gl_rollback(kA, kB), 0);
  EXPECT_EQ(g_glr.area_right, 255);
  EXPECT_EQ(g_glr.offset_x, 3);
  EXPECT_EQ(target_words(0, 0, 64, 32), before);
  // The snapshot came from the OpenGL target, so this checks that the CPU's view of VRAM was
  // restored to the same words.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(gr_vram_read(x, y), before[y * 64 + x]) << x << "," << y;
}

TEST_P(GlScaleTest, FractionalPositionsRoundDownInsideATransaction) {
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  GpuSemanticDraw d = red_quad(10.75, 0, 10, 4);  // columns 10 .. 20
  // Three of the six vertices lie on the left edge, and they move together so that the two
  // triangles still meet.
  d.triangles[0].v[0].x = d.triangles[0].v[2].x = d.triangles[1].v[0].x = fx(10.75);
  ASSERT_EQ(gl_draw_semantic(kA, kB, &d), 0);
  GpuSemanticDraw left = red_quad(0, 8, 4, 4);
  left.offset_x = 5;
  // A negative fraction tells rounding down from rounding towards zero: -0.5 goes to -1 and the
  // edge to column 4, where truncation would give column 5.
  left.triangles[0].v[0].x = left.triangles[0].v[2].x = left.triangles[1].v[0].x = -fx(0.5);
  ASSERT_EQ(gl_draw_semantic(kA, kB, &left), 0);
  ASSERT_EQ(gl_ordering_barrier(kA, kB), 0);
  EXPECT_EQ(target_word(9, 1), 0);
  EXPECT_EQ(target_word(10, 1), rgb15(31, 0, 0));
  EXPECT_EQ(target_word(3, 9), 0);
  EXPECT_EQ(target_word(4, 9), rgb15(31, 0, 0));  // 5 + floor(-0.5)
  EXPECT_EQ(gl_rollback(kA, kB), 0);
  GpuSemanticDraw outside = d;
  // The same fractional draw, accepted above, is refused with 2 once the rollback has closed the
  // transaction.
  EXPECT_EQ(gl_draw_semantic_record(&outside, 1, 0), 2);  // fractions need a transaction
}

TEST_P(GlScaleTest, ASwappedFrameIsOnePresentationRecord) {
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  const GpuSemanticDraw d = red_quad(0, 0, 320, 240);
  ASSERT_EQ(gl_draw_semantic(kA, kB, &d), 0);
  const GrPresentRequest q = request(0, 320);
  ASSERT_EQ(gl_commit_validate(kA, kB, kSerial, &q), 1);
  // While the frame waits, the ordinary presents leave the window alone.
  const uint64_t records = gl_renderer_pres_total();
  // The two presents answer differently here, 0 and 1, yet neither adds a record.
  EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
  EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
  EXPECT_EQ(gl_renderer_pres_total(), records);
  ASSERT_EQ(gl_renderer_swap_ready_transaction(), 1);
  ASSERT_EQ(gl_renderer_pres_total(), records + 1);
  GlPresEvent e;
  ASSERT_EQ(gl_renderer_pres_get(records, &e), 1);
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.swapped, 1);
  EXPECT_EQ(e.src_w, 320);
  // The swap closes the transaction, so a second swap finds no frame and returns 0.
  EXPECT_EQ(gl_transaction_open(), 0);
  EXPECT_EQ(gl_renderer_swap_ready_transaction(), 0);
}

TEST_P(GlScaleTest, ACancelledFrameBlocksBeginsUntilAnOrdinaryPresent) {
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  const GrPresentRequest q = request(0, 320);
  ASSERT_EQ(gl_commit_validate(kA, kB, kSerial, &q), 1);
  EXPECT_EQ(gl_renderer_cancel_ready_transaction(), 1);
  // The frame can be cancelled once; after that there is none to cancel.
  EXPECT_EQ(gl_renderer_cancel_ready_transaction(), 0);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 6);
  // With the frame cancelled this present goes through and returns 1, where a waiting frame makes
  // it return 0. It also lifts the block on the next begin.
  ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
  EXPECT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  EXPECT_EQ(gl_rollback(kA, kB), 0);
}

TEST_P(GlScaleTest, DeferredCandidate) {
  fill_pattern();
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  uint64_t id = 99;
  // A null id is refused before anything is captured, so the valid call after it still succeeds.
  EXPECT_EQ(gl_deferred_candidate_capture(kA, kB, nullptr), 3);
  ASSERT_EQ(gl_deferred_candidate_capture(kA, kB, &id), 0);
  // Ids start at 1, which leaves 0 to be rejected as an argument by the discard at the end.
  EXPECT_GE(id, 1u);
  uint64_t second;
  // A second capture is refused while the first candidate is held.
  EXPECT_EQ(gl_deferred_candidate_capture(kA, kB, &second), 4);
  // The candidate outlives the rollback of the transaction it was captured in.
  ASSERT_EQ(gl_rollback(kA, kB), 0);
  // A wrong identity is refused but does not use the candidate up: the next line begins with the
  // same id.
  EXPECT_EQ(gl_deferred_transaction_begin(kA, kB + 1, kSerial, id), 6);
  ASSERT_EQ(gl_deferred_transaction_begin(kA, kB, kSerial, id), 0);
  const GrPresentRequest q = request(0, 320);
  EXPECT_EQ(gl_commit_validate(kA, kB, kSerial, &q), 1);
  EXPECT_EQ(gl_renderer_swap_ready_transaction(), 1);
  EXPECT_EQ(gl_deferred_candidate_discard(id), 6);  // it went with its transaction
  EXPECT_EQ(gl_deferred_candidate_discard(0), 3);
  // The rest needs a raster that starts at 2, so the scale 1 run ends here.
  if (scale_ != 2) return;
  // Captured at scale 2, then the scale becomes 3.
  ASSERT_EQ(gl_transaction_begin(kA, kB, kSerial), 0);
  ASSERT_EQ(gl_deferred_candidate_capture(kA, kB, &id), 0);
  ASSERT_EQ(gl_rollback(kA, kB), 0);
  gr_set_scale(3);
  gl_raster_rebuild();
  ASSERT_EQ(g_glr.scale, 3);
  // Identity, serial and id all match, so the changed scale alone makes the candidate unusable.
  EXPECT_EQ(gl_deferred_transaction_begin(kA, kB, kSerial, id), 6);
}
