// Native midpoint frames on a real context: the rate and its targets, the
// reset and suspension bookkeeping, the semantic draws' refusals and the
// phase pictures of a keyed quad that moved between two frames.
#include <vector>

#include "gl_test_context.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_native_midpoint.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

class NativeMidpoint : public GlTest {
 protected:
  void TearDown() override {
    gl_renderer_set_interpolation(0, 0, 60, 0, 60);
    gl_renderer_native_midpoint_set_suspended(0);
    gl_renderer_set_native_interpolation_fps(60);
    gl_renderer_native_midpoint_reset();
    GlTest::TearDown();
  }
};

GlNativeMidpointDiagnostics diag() {
  GlNativeMidpointDiagnostics d{};
  gl_renderer_native_midpoint_diag(&d);
  return d;
}

// A flat white keyed quad under the whole-VRAM drawing area.
GpuSemanticDraw white_quad(double x, double y, double w, double h) {
  GpuSemanticDraw d = keyed(quad(x, y, w, h), 7, 3, 1);
  d.draw_right = 1023;
  d.draw_bottom = 511;
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.r = v.g = v.b = 255;
  return d;
}

// Leftmost lit column of row y of a VRAM-shaped framebuffer, or -1.
int left_edge(uint32_t fbo, int y) {
  const std::vector<uint16_t> row = gl_test::framebuffer_words(fbo, 0, y, 256, 1);
  for (int x = 0; x < 256; ++x)
    if (row[x] & 0x7FFF) return x;
  return -1;
}

TEST_F(NativeMidpoint, RateTable) {
  struct Case {
    int fps, result, presents, phases;
  } cases[] = {{0, 1, 60, 1}, {90, 1, 90, 2}, {120, 1, 120, 3}, {29, 0, 120, 3}, {241, 0, 120, 3}, {240, 1, 240, 7},
               {60, 1, 60, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    EXPECT_EQ(gl_renderer_set_native_interpolation_fps(c.fps), c.result);
    EXPECT_EQ(gl_renderer_native_interpolation_fps(), c.presents);
    EXPECT_EQ((int)diag().phase_count, c.phases);
    for (int i = 1; i < kGlPhaseTargets; ++i) EXPECT_EQ(g_glraster.phase_fbo[i] != 0, i < c.phases) << i;
  }
  EXPECT_EQ(gl_renderer_native_interpolation_target_fps(), 60);
}

TEST_F(NativeMidpoint, ResetsCountTheirReasons) {
  const GlNativeMidpointDiagnostics before = diag();
  gl_renderer_native_midpoint_reset_for_reason(25);
  gl_renderer_native_midpoint_reset_for_reason(13);
  GlNativeMidpointDiagnostics d = diag();
  EXPECT_EQ(d.resets.reasons[0], before.resets.reasons[0] + 1);
  EXPECT_EQ(d.resets.reasons[13], before.resets.reasons[13] + 1);
  EXPECT_EQ(d.resets.last, 13u);
  // Suspending while a midpoint set is half presented.
  g_glmid.pending = 1;
  gl_renderer_native_midpoint_set_suspended(1);
  d = diag();
  EXPECT_EQ(d.resets.reasons[6], before.resets.reasons[6] + 1);
  EXPECT_EQ(d.resets.with_pending, before.resets.with_pending + 1);
  EXPECT_EQ(d.suspended, 1u);
  EXPECT_EQ(g_glmid.pending, 0);
  // No change, no reset; suspended, no frame opens.
  gl_renderer_native_midpoint_set_suspended(1);
  EXPECT_EQ(diag().resets.total, d.resets.total);
  EXPECT_EQ(gl_renderer_native_midpoint_begin(), 0);
}

TEST_F(NativeMidpoint, FrameInterpolationRefusesBothDraws) {
  gl_renderer_set_interpolation(1, 0, 60, 120, 60);
  const GpuSemanticDraw d = white_quad(10, 10, 20, 20);
  const GlSemanticTemporalCandidate c{};
  EXPECT_EQ(gl_draw_semantic_immediate(&d), 6);
  EXPECT_EQ(gl_draw_semantic_temporal_candidate(&d, &c), 6);
}

TEST_F(NativeMidpoint, DuplicateIdentityCancelsTheFrame) {
  const GpuSemanticDraw d = white_quad(10, 10, 20, 20);
  ASSERT_EQ(gl_draw_semantic_immediate(&d), 0);
  EXPECT_EQ(diag().frame_open, 1u);
  EXPECT_EQ(gl_draw_semantic_immediate(&d), 0);  // still drawn into VRAM
  const GlNativeMidpointDiagnostics x = diag();
  EXPECT_EQ(x.frame_open, 0u);
  EXPECT_EQ(x.last_cancel.reason, 2u);
  EXPECT_EQ(x.last_cancel.status, 5u);
  EXPECT_EQ(x.last_cancel.identity.producer, 3u);
  // A cancelled frame stays cancelled.
  EXPECT_EQ(gl_renderer_native_midpoint_begin(), 0);
}

TEST_F(NativeMidpoint, AnchorArguments) {
  EXPECT_EQ(gl_renderer_record_interpolation_anchors(nullptr, 0), 0);
  EXPECT_EQ(gl_renderer_record_interpolation_anchors(nullptr, 2), 3);
}

// A quad moving 40 pixels right between two frames is drawn 20 pixels on
// in the midpoint target at 2 phases and 10, 20, 30 at 4.
TEST_F(NativeMidpoint, PhaseTargetsHoldTheInterpolatedQuad) {
  struct Case {
    int fps;
    std::vector<int> edges;
  } cases[] = {{60, {60}}, {120, {50, 60, 70}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(gl_renderer_set_native_interpolation_fps(c.fps), 1);
    gl_renderer_native_midpoint_reset();
    const GpuSemanticDraw a = white_quad(40, 20, 16, 16), b = white_quad(80, 20, 16, 16);
    ASSERT_EQ(gl_draw_semantic_immediate(&a), 0);
    ASSERT_EQ(gl_renderer_native_midpoint_seal(), 1);
    gl_test::gp0({0x02000000, 0x00000000, 0x01000100});  // clear the corner
    ASSERT_EQ(gl_draw_semantic_immediate(&b), 0);
    for (size_t i = 0; i < c.edges.size(); ++i)
      EXPECT_EQ(left_edge(g_glraster.phase_fbo[i], 28), c.edges[i]) << "phase " << i + 1;
    EXPECT_EQ(left_edge(g_glraster.vram_fbo, 28), 80);
  }
}

}  // namespace
