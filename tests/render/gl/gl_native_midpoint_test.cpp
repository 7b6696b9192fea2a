// Native midpoint frames on a real context: the rate and its targets, the
// reset and suspension bookkeeping, the semantic draws' refusals and the
// phase pictures of a keyed quad that moved between two frames.
#include <SDL3/SDL.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/targets/gl_readback.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "gl_test_picture.h"
#include "runtime/gpu/render/gr_backend.h"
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

// While the native GPU services run, an immediate draw settles nothing of
// its own: the drawing packs and flushes only where something reads it (a
// textured draw of a page GL drew into, a guest read of VRAM), and those
// readers see every draw before them in order.
TEST_F(NativeMidpoint, ServicesDrawsSettleOnlyForTheirReaders) {
  g_glr.native_services_active = 1;
  auto flat = [](double x, double y, int r, int g, int b) {
    GpuSemanticDraw d = quad(x, y, 16, 16);
    d.draw_left = 0, d.draw_right = 1023, d.draw_bottom = 511;
    for (auto& t : d.triangles)
      for (auto& v : t.v) v.r = uint8_t(r), v.g = uint8_t(g), v.b = uint8_t(b);
    return d;
  };
  auto packs_since = [](uint64_t from) {
    int n = 0;
    GlCoherenceRecord r;
    for (uint64_t i = from; i < gl_renderer_coh_total(); ++i) n += gl_renderer_coh_get(i, &r) && r.kind == kCohPack;
    return n;
  };
  const uint64_t from = gl_renderer_coh_total();
  // A red square on page 5 (x 320), a green one added over its right half.
  GpuSemanticDraw base = flat(320, 0, 64, 0, 0);
  ASSERT_EQ(gl_draw_semantic_immediate(&base), 0);
  GpuSemanticDraw add = flat(328, 0, 0, 64, 0);
  add.semi_transparent = 1, add.semi_mode = 1, add.texpage = 1 << 5;
  ASSERT_EQ(gl_draw_semantic_immediate(&add), 0);
  EXPECT_EQ(packs_since(from), 0) << "no draw packed on its own";
  // The page drawn as a 15-bit texture at (100, 100): packed once, first.
  GpuSemanticDraw copy = flat(100, 100, 128, 128, 128);
  copy.textured = 1, copy.raw_texture = 1, copy.texpage = 0x105, copy.page_x = 5, copy.depth = 2;
  for (auto& t : copy.triangles)
    for (auto& v : t.v) v.u = v.x - fx(100), v.v = v.y - fx(100);
  ASSERT_EQ(gl_draw_semantic_immediate(&copy), 0);
  EXPECT_EQ(packs_since(from), 1);
  const uint16_t red = gl_test::rgb15(8, 0, 0), both = gl_test::rgb15(8, 8, 0);
  EXPECT_EQ(gr_vram_read(322, 4), red);
  EXPECT_EQ(gr_vram_read(332, 4), both);
  EXPECT_EQ(gr_vram_read(102, 104), red) << "the texture saw the first draw";
  EXPECT_EQ(gr_vram_read(112, 104), both) << "and the second";
  g_glr.native_services_active = 0;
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
    gl_flush_batches();  // the copies wait in their targets' batch lanes until a flush
    const int phases = (int)c.edges.size() + 1;
    for (size_t i = 0; i < c.edges.size(); ++i) {
      EXPECT_EQ(left_edge(g_glraster.phase_fbo[i], 28), c.edges[i]) << "phase " << i + 1;
      gl_test::write_png("native_midpoint_" + std::to_string(phases) + "_" + std::to_string(i + 1) + ".png", 128, 64,
                         gl_test::framebuffer_rgba(g_glraster.phase_fbo[i], 0, 0, 128, 64));
    }
    EXPECT_EQ(left_edge(g_glraster.vram_fbo, 28), 80);
  }
}

// The keyed draws of a frame wait in one batch for the VRAM target and one
// for each midpoint target: eight quads moving 40 pixels right take one
// textured flush a target, and each target holds every quad where a flush
// per draw put it.
TEST_F(NativeMidpoint, AFramesKeyedDrawsShareOneFlushATarget) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(90), 1);
  gl_renderer_native_midpoint_reset();
  auto draw_row = [](double x) {
    for (int i = 0; i < 8; ++i) {
      // The same texels in both frames: only the position moves.
      GpuSemanticDraw d = textured(white_quad(0, 20 + 20 * i, 16, 16));
      for (auto& t : d.triangles)
        for (auto& v : t.v) v.x += fx(x);
      d.interpolation_index = (uint32_t)i + 1;
      ASSERT_EQ(gl_draw_semantic_immediate(&d), 0) << i;
    }
  };
  draw_row(40);
  ASSERT_EQ(gl_renderer_native_midpoint_seal(), 1);
  gl_test::gp0({0x02000000, 0x00000000, 0x01000100});  // clear the corner
  // White texels: the 4-bit page at x 320 and its CLUT at (0, 0).
  gl_test::gp0({0x02FFFFFF, 0x00000140, 0x01000040});
  gl_test::gp0({0x02FFFFFF, 0x00000000, 0x00010010});
  const uint64_t flushes = g_glbatch.diag.flushes;
  draw_row(100);
  gl_flush_batches();
  EXPECT_EQ(g_glbatch.diag.flushes - flushes, 3u);  // VRAM and two midpoint targets
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const int y = 28 + 20 * i;
    EXPECT_EQ(left_edge(g_glraster.phase_fbo[0], y), 60);
    EXPECT_EQ(left_edge(g_glraster.phase_fbo[1], y), 80);
    EXPECT_EQ(left_edge(g_glraster.vram_fbo, y), 100);
  }
}

TEST_F(NativeMidpoint, NativeViewWidthFollowsTheAspect) {
  struct Case {
    int num, den, result, width, margin;
  } cases[] = {{16, 9, 1, 426, 53}, {21, 9, 1, 560, 120}, {4, 3, 1, 320, 0}, {3, 4, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num);
    EXPECT_EQ(gl_renderer_configure_native_view(1, c.num, c.den, 320, 240), c.result);
    EXPECT_EQ(gl_renderer_native_view_width(), c.width);
    if (c.result) {
      EXPECT_EQ(g_glr.nw_margin, c.margin);
    }
  }
  EXPECT_EQ(gl_renderer_configure_native_view(0, 0, 0, 0, 0), 1);
  EXPECT_EQ(gl_renderer_native_view_width(), 0);
}

// One VBlank of a scene: the frame's draws (a keyed quad at x, or none)
// then the present, as the host frame calls it.
struct Present {
  uint8_t kind, phase, code;
};

std::vector<Present> vblank(int quad_x, int display_y = 0) {
  if (quad_x >= 0) {
    const GpuSemanticDraw d = white_quad(quad_x, 20, 16, 16);
    EXPECT_EQ(gl_draw_semantic_immediate(&d), 0);
  }
  const uint64_t first = gl_renderer_pres_total();
  EXPECT_EQ(gl_renderer_present_native_midpoint(0, display_y, 320, 240, 0, 0), 1);
  std::vector<Present> out;
  for (uint64_t i = first; i < gl_renderer_pres_total(); ++i) {
    GlPresEvent e{};
    if (gl_renderer_pres_get(i, &e)) out.push_back({e.kind, e.phase, e.present_code});
  }
  return out;
}

constexpr uint8_t M = kPresNativeMidpoint, C = kPresNativeCurrent;

bool operator==(const Present& a, const Present& b) {
  return a.kind == b.kind && a.phase == b.phase && a.code == b.code;
}
std::ostream& operator<<(std::ostream& o, const Present& p) {
  return o << "{" << int(p.kind) << "," << int(p.phase) << "," << int(p.code) << "}";
}

// A 30 fps scene: new geometry every second VBlank. Two VBlanks warm the
// history (the first frame has no previous one, the second is empty).
TEST_F(NativeMidpoint, ThirtyFramesASecondShowTheirMidpoints) {
  struct Case {
    int fps;
    std::vector<Present> drawn, next;
  } cases[] = {
      {60, {{M, 1, 1}}, {{C, 0, 2}}},
      {90, {{M, 1, 1}}, {{M, 2, 2}}},
      {120, {{M, 1, 1}, {M, 2, 1}}, {{M, 3, 2}, {C, 0, 2}}},
  };
  static int clock_reads;
  const GlMidpointClock counting{[] {
                                   ++clock_reads;
                                   return (uint64_t)SDL_GetPerformanceCounter();
                                 },
                                 [] { return (uint64_t)SDL_GetPerformanceFrequency(); },
                                 [](uint32_t ms) { SDL_Delay(ms); }};
  gl_native_midpoint_set_clock(&counting);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(gl_renderer_set_native_interpolation_fps(c.fps), 1);
    gl_renderer_native_midpoint_reset();
    clock_reads = 0;
    vblank(40);
    vblank(-1);
    for (int frame = 1; frame <= 2; ++frame) {
      EXPECT_EQ(vblank(40 + 40 * frame), c.drawn) << frame;
      EXPECT_EQ(vblank(-1), c.next) << frame;
    }
    // Two phases leave the pacing to the swap.
    EXPECT_EQ(clock_reads == 0, c.fps == 60);
  }
  gl_native_midpoint_set_clock(nullptr);
}

// The native view's centre comparison reads the rectangle a native
// present leaves behind.
TEST_F(NativeMidpoint, APresentStoresItsRectangle) {
  gl_renderer_native_midpoint_reset();
  g_glpresent.last_rect_y = 0;
  vblank(-1, 256);
  EXPECT_EQ(g_glpresent.last_present_kind, kPresNativeCurrent);
  EXPECT_EQ(g_glpresent.last_rect_x, 0);
  EXPECT_EQ(g_glpresent.last_rect_y, 256);
  EXPECT_EQ(g_glpresent.last_rect_w, 320);
  EXPECT_EQ(g_glpresent.last_rect_h, 240);
}

TEST_F(NativeMidpoint, SixtyFramesASecondShowTheVramTarget) {
  ASSERT_EQ(gl_renderer_set_native_interpolation_fps(120), 1);
  gl_renderer_native_midpoint_reset();
  vblank(40);
  const uint64_t eligible = diag().eligible_without_duplicate_frames;
  for (int i = 1; i <= 3; ++i) {
    const std::vector<Present> want{{C, 0, 8}, {C, 0, 8}};
    EXPECT_EQ(vblank(40 + 4 * i), want) << i;
  }
  EXPECT_EQ(diag().eligible_without_duplicate_frames, eligible + 3);
}

// After a midpoint set, a scene drawing every VBlank shows the VBlank
// before's picture until a VBlank without draws.
TEST_F(NativeMidpoint, DrawsAfterAMidpointSetShowTheSnapshot) {
  gl_renderer_native_midpoint_reset();
  vblank(40);
  vblank(-1);
  const std::vector<Present> midpoint{{M, 1, 1}}, snapshot{{C, 0, 2}};
  EXPECT_EQ(vblank(80), midpoint);
  EXPECT_EQ(vblank(84), snapshot);
  EXPECT_EQ(vblank(88), snapshot);
  const uint64_t empty = diag().duplicate_empty_frames;
  EXPECT_EQ(vblank(-1), snapshot);
  EXPECT_EQ(diag().duplicate_empty_frames, empty + 1);
  EXPECT_EQ(vblank(-1), (std::vector<Present>{{C, 0, 5}}));
}

TEST_F(NativeMidpoint, DisplayChangeBetweenTheHalvesResets) {
  gl_renderer_native_midpoint_reset();
  vblank(40);
  vblank(-1);
  EXPECT_EQ(vblank(80), (std::vector<Present>{{M, 1, 1}}));
  const uint64_t resets = diag().resets.reasons[8];
  EXPECT_EQ(vblank(-1, 16), (std::vector<Present>{{C, 0, 4}}));
  EXPECT_EQ(diag().resets.reasons[8], resets + 1);
}

}  // namespace
