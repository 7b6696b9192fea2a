// Semantic draw records on the raster without a context: the validation
// codes in their order, the full-display tests and the x mapping onto the
// native-wide surface.
#include <gtest/gtest.h>

#include <functional>

#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// A minimal line record that validates with code 0. Everything not set here stays zero, so the
// line runs from (0, 0) to x = 10, is unshaded, and has two equal colours; the failing line cases
// each break one of those properties.
GpuSemanticDraw line() {
  GpuSemanticDraw d{};
  d.kind = GPU_SEMANTIC_LINE;
  d.draw_right = 319;
  d.draw_bottom = 239;
  d.line_count = 1;
  d.lines[0].v[1].x = fx(10);
  return d;
}

// Every case starts from a record that passes and breaks a single rule, so the code can be traced
// to that rule. Where a case sets two fields, the first makes the second matter: field_wave is set
// to 1 so that column 340 fails for its range and not for a missing tile.
TEST(GlSemanticDraw, ValidationCodes) {
  struct Case {
    const char* name;
    std::function<void(GpuSemanticDraw&)> change;
    bool is_line;
    int code;
  } cases[] = {
      {"well formed polygon", [](GpuSemanticDraw&) {}, false, 0},
      {"well formed line", [](GpuSemanticDraw&) {}, true, 0},
      {"placement 3", [](GpuSemanticDraw& d) { d.classification = 3; }, false, 7},
      {"tile index without tile", [](GpuSemanticDraw& d) { d.field_wave_column = 4; }, false, 7},
      {"tile index 340", [](GpuSemanticDraw& d) { d.field_wave = 1, d.field_wave_column = 340; }, false, 7},
      {"texture depth 3", [](GpuSemanticDraw& d) { d.depth = 3; }, false, 2},
      {"shaded 2", [](GpuSemanticDraw& d) { d.gouraud = 2; }, false, 2},
      {"page x disagrees with the page word", [](GpuSemanticDraw& d) { d.texpage = 3; }, false, 7},
      {"page word depth bits 3", [](GpuSemanticDraw& d) { d.texpage = 0x180; }, false, 7},
      {"CLUT x not a multiple of 16", [](GpuSemanticDraw& d) { d.clut_x = 8; }, false, 7},
      {"area inverted", [](GpuSemanticDraw& d) { d.draw_left = 400; }, false, 7},
      {"offset 1024", [](GpuSemanticDraw& d) { d.offset_x = 1024; }, false, 7},
      {"window byte 32", [](GpuSemanticDraw& d) { d.window_mask_x = 32; }, false, 7},
      {"dither 2", [](GpuSemanticDraw& d) { d.dither = 2; }, false, 7},
      {"raw texture untextured", [](GpuSemanticDraw& d) { d.raw_texture = 1; }, false, 7},
      {"three triangles", [](GpuSemanticDraw& d) { d.triangle_count = 3; }, false, 7},
      {"triangle count disagrees", [](GpuSemanticDraw& d) { d.triangles[1].count = 1; }, false, 7},
      {"fractional x", [](GpuSemanticDraw& d) { d.triangles[0].v[1].x += 0x8000; }, false, 2},
      {"u of 10.5", [](GpuSemanticDraw& d) { d.triangles[0].v[0].u = 0xA8000; }, false, 2},
      {"second position with placement 1",
       [](GpuSemanticDraw& d) { d.classification = 1, d.triangles[0].v[0].projective = 1; }, false, 7},
      {"second position without its flag", [](GpuSemanticDraw& d) { d.triangles[0].v[0].projective_payload[0] = 5; },
       false, 7},
      {"unshaded with another colour", [](GpuSemanticDraw& d) { d.triangles[1].v[2].g = 1; }, false, 7},
      {"line_count 3", [](GpuSemanticDraw& d) { d.line_count = 3; }, true, 7},
      {"textured line", [](GpuSemanticDraw& d) { d.textured = 1; }, true, 7},
      {"line with placement", [](GpuSemanticDraw& d) { d.classification = 2; }, true, 7},
      {"unshaded line with two colours", [](GpuSemanticDraw& d) { d.lines[0].v[1].r = 9; }, true, 7},
      {"kind 2", [](GpuSemanticDraw& d) { d.kind = 2; }, true, 7},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, since change() edits the record in place and an earlier fault
    // would otherwise carry over.
    GpuSemanticDraw d = c.is_line ? line() : quad(0, 0, 16, 16);
    c.change(d);
    EXPECT_EQ(gl_semantic_validate(&d), c.code) << c.name;
  }
  // A null record has its own code, 3, and the draw entry point returns it too, with no GL context
  // set up by this test.
  EXPECT_EQ(gl_semantic_validate(nullptr), 3);
  EXPECT_EQ(gl_draw_semantic_record(nullptr, 1, 0), 3);
}

// Puts a native-wide layout into the global renderer state: a 320-pixel source centred on a
// 428-pixel surface, leaving (428 - 320) / 2 = 54 columns on each side.
class GlSemanticMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole state is copied, not just the five fields, so TearDown can put back whatever other
    // tests in the same process rely on.
    saved_ = g_glr;
    g_glr.nw_width = 428;
    g_glr.nw_source_width = 320;
    g_glr.nw_margin = 54;
    g_glr.nw_origin_x = 0;
    g_glr.nw_offset = 54;
  }
  void TearDown() override { g_glr = saved_; }
  GlRendererState saved_;
};

// One source x can land in three places. At x = 320 the full-display backdrop stretches to the
// surface edge, 428; an ordinary quad is only shifted, to 374; and without native-wide it stays at
// 320. Placement 1 scales by 428 / 320 and rounds down: -1 gives -1.34 and so -2, where truncation
// would give -1, and 9 gives 12.04 and so 12.
TEST_F(GlSemanticMapping, VertexX) {
  const GpuSemanticDraw backdrop = quad(0, 0, 320, 240);
  const GpuSemanticDraw ordinary = quad(100, 50, 220, 40);
  GpuSemanticDraw scaled = quad(-1, 0, 10, 10);
  scaled.classification = 1;
  GpuSemanticDraw offset = quad(10, 0, 10, 10);
  offset.classification = 2;
  struct Case {
    const char* name;
    const GpuSemanticDraw* d;
    int vertex;  // triangle 1, in its order (v[1] is the top right corner)
    int native_wide;
    int expect;
  } cases[] = {
      {"backdrop right edge", &backdrop, 1, 1, 428},
      {"backdrop left edge", &backdrop, 0, 1, 0},
      {"ordinary right edge at d = w", &ordinary, 1, 1, 54 + 320},
      {"ordinary inside", &ordinary, 0, 1, 54 + 100},
      {"scaled at d = -1", &scaled, 0, 1, -2},
      {"scaled at d = 9", &scaled, 1, 1, 12},
      {"offset placement", &offset, 0, 1, 10 + 54},
      {"not native-wide", &ordinary, 1, 0, 320},
  };
  for (const Case& c : cases) {
    // Taken from the record itself, because this flag is what selects stretching over shifting for
    // the backdrop.
    const int full = gl_semantic_covers_display(c.d);
    const int x = gl_semantic_vertex_x(c.d, &c.d->triangles[1].v[c.vertex], c.native_wide, full);
    EXPECT_EQ(x, c.expect) << c.name;
  }
  EXPECT_EQ(gl_semantic_covers_display(&backdrop), 1);
  EXPECT_EQ(gl_semantic_covers_display(&ordinary), 0);
  EXPECT_EQ(gl_semantic_nearly_covers_display(&backdrop), 1);
  // Both quads are 290 wide, so width alone cannot tell them apart: the one spanning x 20 to 310
  // passes, while the one spanning 30 to 320 starts too far from the left edge.
  const GpuSemanticDraw near = quad(20, 10, 290, 200), short_of = quad(30, 10, 290, 200);
  EXPECT_EQ(gl_semantic_nearly_covers_display(&near), 1);
  EXPECT_EQ(gl_semantic_nearly_covers_display(&short_of), 0);
}

// The right edge is 10 + 363 = 373, which the margin shifts to 373 + 54 = 427. Left there, the
// surface's last column would stay uncovered, as a right edge is exclusive, so the result is 428.
TEST_F(GlSemanticMapping, EvenlySplitSurfaceMovesTheLastColumnOntoTheEdge) {
  // d = w + margin - 1 is the last column of the surface.
  const GpuSemanticDraw d = quad(10, 0, 363, 10);
  EXPECT_EQ(gl_semantic_vertex_x(&d, &d.triangles[1].v[1], 1, 0), 428);
  // A copy with the second position filled in, leaving d as it was. The vertex keeps its ordinary
  // x of 373, and v must point into alt so that the record and vertex passed belong together.
  GpuSemanticDraw alt = d;
  GpuSemanticVertex& v = alt.triangles[1].v[1];
  v.projective = 1;
  v.projective_payload[0] = fx(427);
  EXPECT_EQ(gl_semantic_vertex_x(&alt, &v, 1, 0), 428);  // W - 1 on the second position becomes W
}

}  // namespace
