// Raster setup edge cases: fixed-point bases, texel clamps, line quads, line
// limits, depth planes and failing plans.
#include <math.h>

#include <gtest/gtest.h>

#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/raster/native_raster.h"

namespace {

// Converts the first triangle's corners from 16.16 fixed point to pixels as doubles: a stored x of
// 32768 becomes 0.5. Setup takes these next to the triangle itself, so both must come from the
// same draw.
void corners_of(const SourceCommitDraw& d, double X[3], double Y[3]) {
  for (int i = 0; i < 3; ++i) {
    X[i] = d.primitive.triangles[0].vertices[i].x / 65536.0;
    Y[i] = d.primitive.triangles[0].vertices[i].y / 65536.0;
  }
}

// Runs triangle setup alone, without a plan, on a draw made from three corners. The result starts
// zeroed, so a field that setup leaves untouched reads as 0 in the tests.
NativeRasterPrimitive setup(const FixtureCorner c[3], uint32_t scale) {
  SourceCommitDraw d = fixture_triangle_draw(c, false, true);
  double X[3], Y[3];
  corners_of(d, X, Y);
  NativeRasterPrimitive p{};
  native_raster_setup_triangle(d.primitive.triangles[0], X, Y, scale, false, &p);
  return p;
}

// One triangle and the u values expected from it. The base is compared only where exact is 1, so
// the 0 in the half-pixel row is not an expectation.
struct TexelCase {
  const char* name;
  FixtureCorner c[3];
  uint32_t scale;
  uint32_t exact;
  // In 1/4096 of a texel: 1024 is 0.25, the centre of the first sample at scale 2, and 250 * 4096
  // + 2048 is 250.5.
  uint32_t u_base_fixed;  // of the u plane
  // Lowest and highest texel a sample may reach. An exact edge from 0 to 16 leaves out its far
  // end: 0 to 15 rightwards, 1 to 16 leftwards. A range that crosses a 256-texel block, 250 to
  // 260, opens to 0 to 255, and the inexact triangle keeps both ends, 0 to 16.
  uint32_t u_lim[2];
};

TEST(NativeRasterSetup, TexelPlanesAndClamps) {
  const TexelCase cases[] = {
      {"u rightwards at S=2", {{0, 0, 0, 0}, {16, 0, 16, 0}, {0, 16, 0, 16}}, 2, 1, 1024, {0, 15}},
      {"u leftwards at S=2 (flipped)", {{0, 0, 16, 0}, {16, 0, 0, 0}, {0, 16, 16, 16}}, 2, 1, 16 * 4096 + 1024 + 2048,
       {1, 16}},
      {"flipped at S=1 is unflipped", {{0, 0, 16, 0}, {16, 0, 0, 0}, {0, 16, 16, 16}}, 1, 1, 16 * 4096 + 2048, {1, 16}},
      {"u over two 256-texel blocks", {{0, 0, 250, 0}, {10, 0, 260, 0}, {0, 10, 250, 10}}, 1, 1, 250 * 4096 + 2048,
       {0, 255}},
      {"half-pixel corner is not exact", {{0.5, 0, 0, 0}, {16, 0, 16, 0}, {0, 16, 0, 16}}, 1, 0, 0, {0, 16}},
  };
  for (const TexelCase& t : cases) {
    SCOPED_TRACE(t.name);
    NativeRasterPrimitive p = setup(t.c, t.scale);
    EXPECT_EQ(p.integer_exact, t.exact);
    if (t.exact) {
      EXPECT_EQ(p.attribute_dda[NATIVE_ATTR_U].base, t.u_base_fixed);
      // The double plane must hold the same value as the fixed-point one. Dividing by 4096, a
      // power of two, loses nothing, so plain equality is enough.
      EXPECT_DOUBLE_EQ(p.attribute_plane[NATIVE_ATTR_U].base, t.u_base_fixed / 4096.0);
    }
    EXPECT_EQ(p.sample_lim[0], t.u_lim[0]);
    EXPECT_EQ(p.sample_lim[2], t.u_lim[1]);
  }
}

TEST(NativeRasterSetup, ExactStepsFollowTheConsoleIntegerRule) {
  // u from 0 to 10 over 3 pixels: 10/3 per pixel, truncated in 12 bits.
  const FixtureCorner c[3] = {{0, 0, 0, 0}, {3, 0, 10, 0}, {0, 3, 0, 0}};
  NativeRasterPrimitive p = setup(c, 1);
  // The u difference times the other edge's height, over the doubled area 3 * 3: 122880 / 9 is
  // 13653 in whole numbers, the fraction dropped.
  EXPECT_EQ(p.attribute_dda[NATIVE_ATTR_U].step_x, uint32_t(10 * 3 * 4096 / 9));
  EXPECT_EQ(p.attribute_dda[NATIVE_ATTR_U].step_y, 0u);
  // Flat colour: base c0 + 0.5, no steps.
  EXPECT_EQ(p.attribute_dda[NATIVE_ATTR_R].base, 2048u);
  EXPECT_DOUBLE_EQ(p.attribute_plane[NATIVE_ATTR_R].step_x, 0.0);
}

TEST(NativeRasterSetup, ZeroAreaKeepsZeroPlanes) {
  // All three corners lie on y = 0, so the doubled area that the steps are divided by is 0. The
  // triangle still counts as exact because its corners are whole pixels.
  const FixtureCorner c[3] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {16, 0, 16, 0}};
  NativeRasterPrimitive p = setup(c, 1);
  EXPECT_EQ(p.attribute_dda[NATIVE_ATTR_U].base, 0u);
  EXPECT_DOUBLE_EQ(p.attribute_plane[NATIVE_ATTR_U].base, 0.0);
  EXPECT_EQ(p.integer_exact, 1u);
}

// Depth inputs and the plane they should give. The key and the step are compared only where test
// is 1.
struct DepthCase {
  const char* name;
  uint32_t mode;
  int32_t depth[3];
  uint32_t test, status;
  int32_t key;  // -1: not checked
  int32_t step_x;
};

TEST(NativeRasterSetup, DepthPlanes) {
  // The key is 2^40 / depth * 256, so a depth of 1 << 20 gives 1 << 28. In the steep row the
  // second corner's inverse depth is twice the others', a rise of 2^20 over 16 pixels, or
  // 16,777,216 per pixel in key units. The fallback takes the key of the largest depth and no
  // slope.
  const DepthCase cases[] = {
      {"no depth mode", 0, {1 << 20, 1 << 20, 1 << 20}, 0, 0, 0, 0},
      {"no depth word nor payload", 2, {0, 0, 0}, 0, 3, 0, 0},
      {"flat plane", 2, {1 << 20, 1 << 20, 1 << 20}, 1, 2, 1 << 28, 0},
      {"test-only mode", 1, {1 << 20, 1 << 20, 1 << 20}, 1, 1, 1 << 28, 0},
      // Steps far past 4,194,304: the constant plane at the farthest corner.
      {"steep plane falls back", 2, {1 << 20, 1 << 19, 1 << 20}, 1, 2, 1 << 28, 0},
  };
  const FixtureCorner c[3] = {{0, 0, 0, 0}, {16, 0, 0, 0}, {0, 16, 0, 0}};
  for (const DepthCase& t : cases) {
    SCOPED_TRACE(t.name);
    SourceCommitDraw d = fixture_triangle_draw(c);
    // The mode sits in the low bits and the bias starts at bit 8, which is why 2 is expected back
    // as the bias below.
    d.primitive.reserved = t.mode | (2u << 8);
    for (int i = 0; i < 3; ++i) d.primitive.triangles[0].vertices[i].native_depth_q12 = t.depth[i];
    double X[3], Y[3];
    corners_of(d, X, Y);
    NativeDepthPlane z{};
    native_raster_setup_depth(&z, d, d.primitive.triangles[0], X, Y);
    EXPECT_EQ(z.test, t.test);
    EXPECT_EQ(z.status, t.status);
    // Without a depth test the mode reads 1, whatever the draw asked for.
    EXPECT_EQ(z.mode, t.test ? t.mode : 1u);
    if (t.test) {
      EXPECT_EQ(z.key, t.key);
      EXPECT_EQ(z.step_x, t.step_x);
      EXPECT_EQ(z.bias, 2u);
    }
  }
}

TEST(NativeRasterSetup, GentleDepthPlaneKeepsItsSlope) {
  const FixtureCorner c[3] = {{0, 0, 0, 0}, {16, 0, 0, 0}, {0, 16, 0, 0}};
  SourceCommitDraw d = fixture_triangle_draw(c);
  d.primitive.reserved = 2;
  // The second corner's inverse depth is 16384 higher over 16 pixels: 1024 per pixel, or 262144 in
  // key units, well below the fallback limit. Rounding the depth to a whole number shifts the
  // slope a little, hence the tolerance.
  const double z0 = 1048576.0, z1 = z0 + 16 * 1024.0;  // inverse depths
  int32_t depth[3] = {1 << 20, int32_t(lround(1099511627776.0 / z1)), 1 << 20};
  for (int i = 0; i < 3; ++i) d.primitive.triangles[0].vertices[i].native_depth_q12 = depth[i];
  double X[3], Y[3];
  corners_of(d, X, Y);
  NativeDepthPlane z{};
  native_raster_setup_depth(&z, d, d.primitive.triangles[0], X, Y);
  EXPECT_EQ(z.test, 1u);
  EXPECT_NEAR(z.step_x, 256 * 1024, 16);
  EXPECT_EQ(z.step_y, 0);
  EXPECT_EQ(z.key, 1 << 28);
}

// A line without length still gets two triangles, reaching half a pixel to each side of its point.
// The colour is the first endpoint's; the second one is black, so any blending would show.
TEST(NativeRasterVertices, EqualEndpointLineIsTheUnitSquareOnIt) {
  FixtureItem f(1);
  const FixtureCorner c[2] = {{10, 20, 0, 0, 200, 100, 50}, {10, 20, 0, 0, 0, 0, 0}};
  f.add_draw(fixture_line_draw(c, true), 1);
  NativeRasterPlan plan{};
  uint32_t n = 0;
  ASSERT_TRUE(native_raster_build_vertices(f.item, f.item.ops, f.item.bytes, 0, 1, &plan, &n));
  ASSERT_EQ(n, 6u);
  float mnx = 1e9f, mxx = -1e9f, mny = 1e9f, mxy = -1e9f;
  for (uint32_t j = 0; j < 6; ++j) {
    const NativeRasterVertex& v = plan.vertices[j];
    mnx = fminf(mnx, v.x), mxx = fmaxf(mxx, v.x), mny = fminf(mny, v.y), mxy = fmaxf(mxy, v.y);
    EXPECT_EQ(v.r, 200.0f);
    EXPECT_EQ(v.b, 50.0f);
  }
  EXPECT_EQ(mnx, 9.5f);
  EXPECT_EQ(mxx, 10.5f);
  EXPECT_EQ(mny, 19.5f);
  EXPECT_EQ(mxy, 20.5f);
  // The plan itself is on the stack here, so only its vertex array is freed. Plans from
  // native_raster_plan_build go to native_raster_plan_free instead.
  free(plan.vertices);
}

TEST(NativeRasterPlan, LinesTrianglesAndTheirTable) {
  struct Case {
    const char* name;
    double x1;
    uint32_t target;
    uint32_t valid;
  } cases[] = {
      {"1024-wide line on target 0 is dropped", 1024, 0, 0},
      {"1024-wide line elsewhere is kept", 1024, 1, 1},
      {"1023-wide line on target 0 is kept", 1023, 0, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    FixtureItem f(2);
    const FixtureCorner line[2] = {{0, 5, 0, 0}, {t.x1, 5, 0, 0}};
    const FixtureCorner tri[3] = {{0, 0, 0, 0}, {8, 0, 0, 0}, {0, 8, 0, 0}};
    f.add_draw(fixture_triangle_draw(tri), 1);
    f.add_draw(fixture_line_draw(line), t.target);
    NativeRasterPlan* plan = native_raster_plan_build(f.item);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->op_table[1], 3ull | (1ull << 32));
    EXPECT_EQ(plan->op_table[2], 9ull | (2ull << 32));
    EXPECT_EQ(plan->primitives[0].valid, 1u);
    EXPECT_EQ(plan->primitives[1].valid, t.valid);
    native_raster_plan_free(plan);
  }
}

TEST(NativeRasterPlan, ScissorAndBounds) {
  FixtureItem f(1);
  const FixtureCorner tri[3] = {{2, 2, 0, 0}, {8, 2, 0, 0}, {2, 8, 0, 0}};
  SourceCommitDraw d = fixture_triangle_draw(tri);
  d.primitive.material.area_left = 4;
  d.primitive.material.area_top = 0;
  NativeWorkOp& op = f.add_draw(d, 1);
  op.y = 1;  // row origin
  NativeRasterPlan* plan = native_raster_plan_build(f.item);
  ASSERT_NE(plan, nullptr);
  const NativeRasterPrimitive& p = plan->primitives[0];
  EXPECT_EQ(p.scissor[0], 4u);
  EXPECT_EQ(p.scissor[1], 0u);
  EXPECT_EQ(p.scissor[2], 1020u);
  EXPECT_EQ(p.scissor[3], 511u);
  // The triangle's box grown by one pixel, moved up by the row origin and cut by the scissor. Left
  // is 2 - 1, raised to 4; top is 2 - 1 - 1 = 0; right is 8 + 1 = 9; bottom is 8 - 1 + 1 = 8.
  EXPECT_EQ(p.bounds[0], 4);
  EXPECT_EQ(p.bounds[1], 0);
  EXPECT_EQ(p.bounds[2], 9);
  EXPECT_EQ(p.bounds[3], 8);
  native_raster_plan_free(plan);
}

// A refused build returns null for the whole item: one copy from a source without a size is
// enough, even after a good triangle.
TEST(NativeRasterPlan, RefusedBuilds) {
  FixtureItem zero(0);
  const FixtureCorner tri[3] = {{0, 0, 0, 0}, {8, 0, 0, 0}, {0, 8, 0, 0}};
  zero.add_draw(fixture_triangle_draw(tri), 1);
  EXPECT_EQ(native_raster_plan_build(zero.item), nullptr);

  FixtureItem f(2);
  f.add_draw(fixture_triangle_draw(tri), 1);
  NativeWorkOp copy{};
  copy.kind = NATIVE_OP_COPY_QUAD;
  copy.target = 1;
  copy.source = 5;  // an unused target: no size at all
  copy.w = copy.h = 4;
  f.ops.push_back(copy);
  f.sync();
  EXPECT_EQ(native_raster_plan_build(f.item), nullptr);

  f.ops.back().source = 2;  // a sized source maps its rectangle into 0..1
  f.ops.back().sw = 512;
  f.ops.back().sh = 256;
  f.sync();
  NativeRasterPlan* plan = native_raster_plan_build(f.item);
  ASSERT_NE(plan, nullptr);
  // The triangle takes vertices 0 to 2, so 3 + 5 is the last vertex of the copy's quad, at the far
  // corner of the source rectangle. 512 and 256 both map to 0.5, half the source's width and
  // height.
  EXPECT_FLOAT_EQ(plan->vertices[3 + 5].u, 0.5f);
  EXPECT_FLOAT_EQ(plan->vertices[3 + 5].v, 0.5f);
  native_raster_plan_free(plan);
}

}  // namespace
