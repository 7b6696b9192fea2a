// Host 3D operations: the division table, the projection's edge cases, the
// native projection and view settings, winding and the matrix and vector
// operations.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "game/native_render/geometry/host_3d.h"

namespace {

constexpr uint32_t bit(int n) { return 1u << n; }
constexpr double kMaxFactor = 1.9999847412109375;

Host3dState identity_state(uint16_t h, int32_t z) {
  Host3dState s{};
  s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 4096;
  s.translation[2] = z;
  s.projection_distance = h;
  return s;
}

class Host3d : public ::testing::Test {
 protected:
  void TearDown() override { od_host_3d_configure_native_view(0, 0); }
};

TEST(Host3dTable, EqualsTheClosedFormulaAndTheNewtonIteration) {
  for (int i = 0; i <= 256; ++i) {
    const int closed = std::max(0, ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101);
    EXPECT_EQ(od_host_3d_division_table[i], closed) << i;
  }
  for (uint32_t d = 256; d < 512; ++d) {
    uint32_t r = 1024 - d;
    for (int n = 0; n < 3; ++n) r = ((0x80000 - d * r) * r) >> 18;
    EXPECT_EQ(od_host_3d_division_table[d - 256], uint8_t(((r + 1) >> 1) - 1)) << d;
  }
  EXPECT_EQ(od_host_3d_division_table[256], od_host_3d_division_table[255]);
}

TEST_F(Host3d, ProjectionEdgeCases) {
  struct Case {
    const char* name;
    uint16_t h;
    int32_t tz, tx;  // translation
    Host3dVertex v;
    bool view;
    int16_t sx;
    uint16_t sz;
    int32_t sx_fixed;
    uint32_t flags;  // exactly
    uint8_t projection_valid, native_valid;
    int32_t native_x;
  } cases[] = {
      // MAC3 = 0: SZ 0, the largest quotient, and the native factor at its largest.
      {"on the eye plane", 100, 0, 0, {10, 0, 0, 0}, true, 19, 0, 10 * 0x1FFFF, bit(31) | bit(17), 0, 1,
       int32_t(std::llround(10 * kMaxFactor * 65536))},
      // H = 2 SZ: divide overflow.
      {"H twice the depth", 200, 100, 0, {10, 0, 0, 0}, true, 19, 100, 10 * 0x1FFFF, bit(31) | bit(17), 0, 1,
       int32_t(std::llround(10 * kMaxFactor * 65536))},
      // H = SZ = 256 gives the quotient 0x10000 exactly; SX saturates, the
      // fixed position and the native one do not.
      {"past the right edge", 256, 256, 0, {2000, 0, 0, 0}, true, 1023, 256, 2000 << 16, bit(31) | bit(14), 1, 1,
       2000 << 16},
      // Beyond 32767 view units IR1 saturates, and so does the native view x.
      {"beyond the view range", 256, 256, 40000, {0, 0, 0, 0}, true, 1023, 256, 32767 << 16,
       bit(31) | bit(24) | bit(14), 0, 1, 32767 << 16},
      {"native view off", 256, 256, 0, {100, 0, 0, 0}, false, 100, 256, 100 << 16, 0, 1, 0, 0},
      // Behind the eye: SZ saturates at 0, the native factor is the largest.
      {"behind the eye", 256, -500, 0, {10, 0, 0, 0}, true, 19, 0, 10 * 0x1FFFF, bit(31) | bit(18) | bit(17), 0, 1,
       int32_t(std::llround(10 * kMaxFactor * 65536))},
  };
  for (const Case& c : cases) {
    od_host_3d_configure_native_view(c.view, 0);
    Host3dState s = identity_state(c.h, c.tz);
    s.translation[0] = c.tx;
    ProjectedPosition p;
    uint32_t flags = 0;
    ASSERT_EQ(od_host_3d_rtps(&s, &c.v, &p, &flags), 1) << c.name;
    EXPECT_EQ(p.screen_x, c.sx) << c.name;
    EXPECT_EQ(p.screen_z, c.sz) << c.name;
    EXPECT_EQ(p.screen_x_fixed, c.sx_fixed) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
    EXPECT_EQ(p.projection_valid, c.projection_valid) << c.name;
    EXPECT_EQ(p.native_valid, c.native_valid) << c.name;
    EXPECT_EQ(p.native_x, c.native_x) << c.name;
    EXPECT_EQ(p.native_margin, 0) << c.name;
    EXPECT_EQ(p.projection_distance, c.h) << c.name;
    EXPECT_EQ(p.reserved, 0u) << c.name;
  }
}

TEST_F(Host3d, DepthCue) {
  struct Case {
    int16_t dqa;
    int32_t dqb;
    uint16_t ir0;
    uint32_t flags;
  } cases[] = {
      {1, 0, 16, 0},                                      // q = 0x10000: 0x10000 >> 12
      {-1, 0, 0, bit(12)},                                // negative; bit 12 alone is no error
      {0, 0x1000FFF, 4096, 0},                            // the largest unclamped value
      {0, 0x1001000, 4096, bit(12)},                      // above 0x1000FFF
      {1, 0x7FFFFFFF, 4096, bit(31) | bit(16) | bit(12)},  // beyond 32 bits
      {-1, INT32_MIN, 0, bit(31) | bit(15) | bit(12)},
  };
  for (const auto& c : cases) {
    Host3dQuadInput in{};
    in.state = identity_state(256, 256);
    in.state.depth_cue_slope = c.dqa;
    in.state.depth_cue_base = c.dqb;
    Host3dQuadResult r;
    ASSERT_EQ(od_host_3d_rot_trans_pers4(&in, &r), 1);
    EXPECT_EQ(r.depth_cue, c.ir0) << c.dqa << " " << c.dqb;
    EXPECT_EQ(r.flags_fourth, c.flags) << c.dqa << " " << c.dqb;
    EXPECT_EQ(r.flags_first_three, c.flags) << c.dqa << " " << c.dqb;  // vertex 2 carries the cue too
    EXPECT_EQ(r.order_z, 256 >> 2);
  }
}

// One vertex at a time gives what the four-vertex call gives its vertices:
// positions byte for byte, the call's FLAG words as ORs of the vertices'
// words (vertices 2 and 3 with the depth cue) and IR0. The cases mix an
// error bit of the projection (SX) with one of the depth cue (MAC0).
TEST_F(Host3d, OneVertexAtATimeGivesTheQuadsResult) {
  const Host3dVertex quads[][4] = {
      {{10, 20, 0, 0}, {-30, 5, 40, 0}, {2000, 0, 0, 0}, {0, -7, 3, 0}},
      {{2000, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {-2000, 9, 0, 0}},
  };
  for (bool view : {false, true}) {
    od_host_3d_configure_native_view(view, 0);
    for (const auto& q : quads) {
      Host3dQuadInput in{};
      in.state = identity_state(256, 256);
      in.state.depth_cue_slope = 1;
      in.state.depth_cue_base = 0x7FFFFFFF;
      std::copy(q, q + 4, in.vertices);
      Host3dQuadResult whole;
      ASSERT_EQ(od_host_3d_rot_trans_pers4(&in, &whole), 1);
      ProjectedPosition p[4];
      uint32_t flags[4], cue[4];
      uint16_t ir0[4];
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(od_host_3d_rtps_parts(&in.state, &q[k], &p[k], &flags[k], &cue[k], &ir0[k]), 1);
        EXPECT_EQ(std::memcmp(&p[k], &whole.positions[k], sizeof p[k]), 0) << k;
      }
      EXPECT_EQ(flags[0] | flags[1] | cue[2], whole.flags_first_three);
      EXPECT_EQ(cue[3], whole.flags_fourth);
      EXPECT_EQ(ir0[3], whole.depth_cue);
      EXPECT_NE(flags[0], cue[0]) << "the depth cue's MAC0 bit is the cue word's alone";
    }
  }
  ProjectedPosition p;
  uint32_t f, c;
  uint16_t ir0;
  const Host3dState s = identity_state(256, 256);
  EXPECT_EQ(od_host_3d_rtps_parts(&s, nullptr, &p, &f, &c, &ir0), 0);
}

// A placed quad projects every placement byte for byte as the four-vertex
// call does with the placement's translations put into its state: with the
// native view off and on, the native transform off, on with the integer
// rotation and on with a rotation of its own; placements near the eye,
// behind it, saturating, at the 32-bit extremes and with a native
// translation that is not finite.
TEST_F(Host3d, APlacedQuadProjectsAsTheQuadWithItsTranslation) {
  struct Translation {
    int32_t t[3];
    double native[3];
  } const placements[] = {
      {{0, 0, 300}, {0.5, -0.25, 300.125}},
      {{-700, 120, 40}, {-700, 120, 40}},
      {{10, 10, -500}, {10, 10, -500}},
      {{40000, -40000, 256}, {40000, -40000, 256}},
      {{INT32_MAX, INT32_MIN, INT32_MAX}, {1e300, -1e300, 1e300}},
      {{5, 5, 0x7FFF0}, {5, 5, 1e308 * 10}},  // infinite native z
  };
  const double own_rotation[3][3] = {{4000.5, 120, -7}, {-3.25, 4096, 64}, {11, -900, 3999}};
  enum NativeTransform { off, integer_rotation, own };
  for (bool view : {false, true})
    for (NativeTransform native : {off, integer_rotation, own}) {
      od_host_3d_configure_native_view(view, 0x8000);
      Host3dQuadInput in{};
      in.state.rotation[0][0] = 3000, in.state.rotation[0][1] = -2000, in.state.rotation[0][2] = 700;
      in.state.rotation[1][0] = 1500, in.state.rotation[1][1] = 3500, in.state.rotation[1][2] = -900;
      in.state.rotation[2][0] = -800, in.state.rotation[2][1] = 1200, in.state.rotation[2][2] = 3900;
      in.state.screen_offset_x = 160 << 16;
      in.state.screen_offset_y = 120 << 16;
      in.state.projection_distance = 300;
      in.state.depth_cue_slope = -1200;
      in.state.depth_cue_base = 0x23B1000;
      const Host3dVertex corners[4] = {{-24, -72, 0, 0}, {24, -72, 0, 0}, {-24, 0, 0, 0}, {32767, -32768, 9, 0}};
      std::copy(corners, corners + 4, in.vertices);
      const double zero[3] = {0, 0, 0};
      if (native != off) od_host_3d_set_native_transform(&in.state, native == own ? own_rotation : nullptr, zero);
      Host3dPlacedQuad placed;
      ASSERT_EQ(od_host_3d_placed_quad_prepare(&in, &placed), 1);
      for (const Translation& p : placements) {
        Host3dQuadInput whole = in;
        std::copy(p.t, p.t + 3, whole.state.translation);
        std::copy(p.native, p.native + 3, whole.state.native_translation);
        Host3dQuadResult expected, got;
        std::memset(&expected, 0xA5, sizeof expected);
        std::memset(&got, 0x5A, sizeof got);
        ASSERT_EQ(od_host_3d_rot_trans_pers4(&whole, &expected), 1);
        ASSERT_EQ(od_host_3d_placed_quad_project(&placed, p.t, p.native, &got), 1);
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(std::memcmp(&got.positions[k], &expected.positions[k], sizeof got.positions[k]), 0)
              << view << " " << native << " " << p.t[2] << " corner " << k;
        EXPECT_EQ(got.depth_cue, expected.depth_cue);
        EXPECT_EQ(got.order_z, expected.order_z);
        EXPECT_EQ(got.flags_first_three, expected.flags_first_three);
        EXPECT_EQ(got.flags_fourth, expected.flags_fourth);
        EXPECT_EQ(got.flags, expected.flags);
        EXPECT_EQ(got.average_flags, expected.average_flags);
        if (view && native != off && p.t[2] == 300) {
          EXPECT_EQ(got.positions[0].native_valid, 1);
        }
      }
      // A null native translation keeps the prepared one.
      Host3dQuadResult kept, zero_translation;
      ASSERT_EQ(od_host_3d_placed_quad_project(&placed, placements[0].t, nullptr, &kept), 1);
      ASSERT_EQ(od_host_3d_placed_quad_project(&placed, placements[0].t, zero, &zero_translation), 1);
      EXPECT_EQ(std::memcmp(&kept, &zero_translation, sizeof kept), 0);
    }
  Host3dPlacedQuad placed{};
  Host3dQuadResult r;
  const int32_t t[3] = {0, 0, 0};
  EXPECT_EQ(od_host_3d_placed_quad_prepare(nullptr, &placed) |
                od_host_3d_placed_quad_project(&placed, nullptr, nullptr, &r) |
                od_host_3d_placed_quad_project(&placed, t, nullptr, nullptr) |
                od_host_3d_placed_quad_project(nullptr, t, nullptr, &r),
            0);
}

TEST_F(Host3d, NativeViewMarginAndAspect) {
  // A margin of 1.5 pixels goes into native x and rounds up to 2 pixels.
  od_host_3d_configure_native_view(1, 0x18000);
  EXPECT_EQ(od_host_3d_native_view_margin(), 2);
  const Host3dState s = identity_state(256, 256);
  const Host3dVertex v{100, -50, 0, 0};
  ProjectedPosition p;
  uint32_t flags;
  od_host_3d_rtps(&s, &v, &p, &flags);
  EXPECT_EQ(p.native_valid, 1);
  EXPECT_EQ(p.native_margin, 0x18000);
  EXPECT_EQ(p.native_x, (100 << 16) + 0x18000);
  EXPECT_EQ(p.native_y, -50 << 16);
  EXPECT_EQ(p.screen_x_fixed, 100 << 16);  // the guest position has no margin
  EXPECT_EQ(p.native_depth_q12, 256 * 4096);
  int32_t x, y, depth;
  EXPECT_EQ(od_host_3d_native_project(&s, &v, &x, &y, &depth), 1);
  EXPECT_EQ(x, p.native_x);
  EXPECT_EQ(depth, p.native_depth_q12);

  od_host_3d_configure_native_view_margin(-4);
  EXPECT_EQ(od_host_3d_native_view_margin(), 0);
  od_host_3d_configure_native_view_margin(24);
  EXPECT_EQ(od_host_3d_native_view_margin(), 24);

  struct Case {
    int enabled;
    uint16_t num, den;
    uint32_t limit, widened;
  } cases[] = {
      {1, 16, 9, 1000, 1333}, {1, 4, 3, 1000, 1000},          {1, 1, 1, 1000, 1000},
      {0, 16, 9, 1000, 1000}, {1, 0, 0, 1000, 1000},          // 0 means 4:3
      {1, 16, 9, 0xFFFFFFFF, 0xFFFFFFFF},                     // capped
  };
  for (const auto& c : cases) {
    od_host_3d_configure_native_view_aspect(c.enabled, 0, c.num, c.den);
    EXPECT_EQ(od_host_3d_native_view_depth_limit(c.limit), c.widened) << c.num << ":" << c.den;
  }

  od_host_3d_configure_native_view(0, 0x18000);
  od_host_3d_configure_native_view_margin(24);
  EXPECT_EQ(od_host_3d_native_view_margin(), 0);
  EXPECT_EQ(od_host_3d_native_project(&s, &v, &x, &y, nullptr), 0);
}

TEST_F(Host3d, NativeTransformReplacesTheIntegerOne) {
  od_host_3d_configure_native_view(1, 0);
  Host3dState s = identity_state(256, 0);
  const double rotation[3][3] = {{2048, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};  // half x
  const double translation[3] = {0.25, 0, 256};
  ASSERT_EQ(od_host_3d_set_native_transform(&s, rotation, translation), 1);
  const Host3dVertex v{100, 0, 0, 0};
  int32_t x, y;
  ASSERT_EQ(od_host_3d_native_project(&s, &v, &x, &y, nullptr), 1);
  EXPECT_EQ(x, std::lround(50.25 * 65536));
  // Without a rotation the integer one is taken as it stands.
  ASSERT_EQ(od_host_3d_set_native_transform(&s, nullptr, translation), 1);
  EXPECT_EQ(s.native_rotation[0][0], 4096.0);
  EXPECT_EQ(s.native_transform_enabled, 1);

  const double point[3] = {1.5, 2, 3};
  double out[3];
  s.translation[2] = 7;
  EXPECT_EQ(od_host_3d_native_transform_point(&s, point, out), 10.0);
  EXPECT_EQ(out[0], 1.5);
  const int16_t m[3][3] = {{0, 4096, 0}, {4096, 0, 0}, {0, 0, 2048}};
  double composed[3][3];
  ASSERT_EQ(od_host_3d_native_compose_rotation(&s, m, composed), 1);
  EXPECT_EQ(composed[0][1], 4096.0);
  EXPECT_EQ(composed[2][2], 2048.0);
}

TEST(Host3dNative, Depth) {
  struct Case {
    uint32_t h;
    double depth;
    int32_t q12;
  } cases[] = {
      {0, 0, 0},          {0, -3, 0},           {0, NAN, 0},          {0, INFINITY, 0},
      {0, 0.5, 0},        {0, 1, 4096},         {0, 1000.5, 4098048}, {0, 70000, 65535 * 4096},
      {131071, 10, 65535 * 4096},  // the floor (65536) lies above 65535
      {1000, 10, int32_t(std::llround(1000 * 65536.0 / 131071.0 * 4096))},
  };
  for (const auto& c : cases) EXPECT_EQ(od_host_3d_native_depth_q12(c.h, c.depth), c.q12) << c.h << " " << c.depth;

  // Around the floor, and around the bound above which the floor is not
  // computed, the result is the plain formula's.
  auto plain = [](uint32_t h, double depth) {
    const double b = std::max(h * 65536.0 / 131071.0, depth);
    return b > 65535 ? 65535 * 4096 : b < 1 ? 0 : int32_t(std::llround(b * 4096));
  };
  for (uint32_t h : {1u, 2u, 3u, 255u, 300u, 4095u, 31337u, 65534u, 65535u}) {
    for (double centre : {h * 65536.0 / 131071.0, h * 0.5000039}) {
      double d = centre;
      for (int i = 0; i < 64; ++i) d = std::nextafter(d, 0.0);
      for (int i = 0; i < 128; ++i, d = std::nextafter(d, 1e9))
        ASSERT_EQ(od_host_3d_native_depth_q12(h, d), plain(h, d)) << h << " " << d;
    }
    for (int i = 0; i <= 1000; ++i) {
      const double d = h * (0.45 + 0.0001 * i);
      ASSERT_EQ(od_host_3d_native_depth_q12(h, d), plain(h, d)) << h << " " << d;
    }
  }
}

TEST(Host3dNclip, NativeSignDecides) {
  auto at = [](int16_t sx, int16_t sy, int32_t nx, int32_t ny, uint8_t valid) {
    ProjectedPosition p{};
    p.screen_x = sx, p.screen_y = sy, p.native_x = nx, p.native_y = ny, p.native_valid = valid;
    return p;
  };
  struct Case {
    const char* name;
    ProjectedPosition p[3];
    int32_t w;
  } cases[] = {
      // guest winding 0*1 + 1*0 ... = -1 x 5: w = -5 for these points
      {"guest only", {at(0, 0, 0, 0, 0), at(0, 1, 0, 0, 0), at(5, 0, 0, 0, 0)}, -5},
      {"collinear natively", {at(0, 0, 0, 0, 1), at(0, 1, 1, 1, 1), at(5, 0, 2, 2, 1)}, 0},
      {"native positive, guest -5", {at(0, 0, 0, 0, 1), at(0, 1, 10, 0, 1), at(5, 0, 0, 10, 1)}, 1},
      {"native negative, guest -5", {at(0, 0, 0, 0, 1), at(0, 1, 0, 10, 1), at(5, 0, 10, 0, 1)}, -5},
      {"one without native", {at(0, 0, 0, 0, 1), at(0, 1, 10, 0, 0), at(5, 0, 0, 10, 1)}, -5},
      {"native spread too wide",
       {at(0, 0, INT32_MIN, 0, 1), at(0, 1, INT32_MAX, 0, 1), at(5, 0, 0, 10, 1)}, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(od_host_3d_nclip(c.p), c.w) << c.name;
  EXPECT_EQ(od_host_3d_nclip(nullptr), 0);
}

TEST(Host3dMatrix, NormalCompositionAndScale) {
  Host3dVector n;
  const Host3dVector zero{0, 0, 0}, unit_z{0, 0, 1}, three_four{3, 4, 0}, high_bits{0x70000, 0, 0x10002};
  EXPECT_EQ(od_host_3d_vector_normal(&zero, &n), 0);
  ASSERT_EQ(od_host_3d_vector_normal(&unit_z, &n), 1);
  EXPECT_EQ(n.x, 0); EXPECT_EQ(n.y, 0); EXPECT_EQ(n.z, 4096);
  ASSERT_EQ(od_host_3d_vector_normal(&three_four, &n), 1);
  EXPECT_EQ(n.x, 2457); EXPECT_EQ(n.y, 3276);
  ASSERT_EQ(od_host_3d_vector_normal(&high_bits, &n), 1);  // only the low halves: (0, 0, 2)
  EXPECT_EQ(n.z, 4096);
  const Host3dVector too_long{32767, 32767, 32767};  // 3 x 32767^2 > 0x7FFFFFFF
  EXPECT_EQ(od_host_3d_vector_normal(&too_long, &n), 0);

  Host3dMatrix a{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {100, 200, 300}};
  Host3dMatrix b{{{0, -4096, 0}, {4096, 0, 0}, {0, 0, -4096}}, 0, {10, 20, 30}};
  Host3dMatrix out;
  ASSERT_EQ(od_host_3d_comp_matrix(&a, &b, &out), 1);
  EXPECT_EQ(out.rotation[0][1], -4096);
  EXPECT_EQ(out.rotation[2][2], -4096);
  EXPECT_EQ(out.r33_high, -1);
  EXPECT_EQ(out.translation[0], 110);
  EXPECT_EQ(out.translation[2], 330);
  // A translation sum beyond 32 bits leaves the output as it was.
  a.translation[1] = INT32_MAX;
  const Host3dMatrix before = out;
  EXPECT_EQ(od_host_3d_comp_matrix(&a, &b, &out), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  // In place: out = a . b with out being a.
  a.translation[1] = 200;
  ASSERT_EQ(od_host_3d_comp_matrix(&a, &b, &a), 1);
  EXPECT_EQ(a.rotation[1][0], 4096);

  Host3dMatrix m{{{4096, 4096, 4096}, {4096, 4096, 4096}, {4096, 4096, -4096}}, 0, {0, 0, 0}};
  const Host3dVector scale{2048, 8192, 0x20000};
  ASSERT_EQ(od_host_3d_scale_matrix(&m, &scale), 1);
  EXPECT_EQ(m.rotation[0][0], 2048);
  EXPECT_EQ(m.rotation[0][1], 8192);
  EXPECT_EQ(m.rotation[0][2], 0);          // 0x20000 does not fit 16 bits: low half
  EXPECT_EQ(m.rotation[2][2], 0);          // -0x20000: low half 0 ...
  EXPECT_EQ(m.r33_high, -2);               // ... and the upper half in r33_high
}

TEST(Host3dArguments, NullPointersWriteNothing) {
  Host3dState s{};
  Host3dVertex v{};
  Host3dVector a{}, b{};
  ProjectedPosition p;
  uint32_t f;
  Host3dQuadInput in{};
  Host3dQuadResult r;
  Host3dMatrix m{};
  EXPECT_EQ(od_host_3d_rtps(nullptr, &v, &p, &f) | od_host_3d_rtps(&s, &v, nullptr, &f), 0);
  EXPECT_EQ(od_host_3d_rot_trans_pers4(&in, nullptr) | od_host_3d_rot_average4(nullptr, &r), 0);
  EXPECT_EQ(od_host_3d_rtir(&s, &v, nullptr, &f) | od_host_3d_rt(&s, &a, &b, nullptr), 0);
  EXPECT_EQ(od_host_3d_op0(nullptr, &b, &a, &f) | od_host_3d_op12(&a, &b, &a, nullptr), 0);
  EXPECT_EQ(od_host_3d_comp_matrix(&m, nullptr, &m) | od_host_3d_scale_matrix(&m, nullptr), 0);
  EXPECT_EQ(od_host_3d_vector_normal(nullptr, &a) | od_host_3d_set_native_transform(&s, nullptr, nullptr), 0);
  EXPECT_EQ(od_host_3d_native_transform_point(&s, nullptr, nullptr), 0.0);
}

}  // namespace
