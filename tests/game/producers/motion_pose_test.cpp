// Motion pose arithmetic: the decompositions and their round trips, pose
// interpolation, and both projections, the exact one against the runtime's
// own GTE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fixture/guest_oracle.h"
#include "game/producers/motion/motion_pose.h"

namespace {

// One in 4.12 fixed point, 1 << 12. It has to be a constant expression: -k1 is an int after
// promotion, and a braced int16_t list accepts an int only when it is a constant that fits.
constexpr int16_t k1 = 4096;

// Elements are read row by row, so the sixth value (i = 5) lands in row 1, column 2. The index is
// not checked: a list may hold at most nine values, and a shorter one leaves the rest zero.
// Translations are whole units, not 4.12.
Host3dMatrix guest(std::initializer_list<int16_t> rotation, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
  Host3dMatrix m{};
  int i = 0;
  for (int16_t e : rotation) m.rotation[i / 3][i % 3] = e, ++i;
  m.translation[0] = tx, m.translation[1] = ty, m.translation[2] = tz;
  return m;
}

// A rotation by angle about a unit axis, in 4.12, each element rounded.
Host3dMatrix rotation_about(double ax, double ay, double az, double angle, const double scale[3] = nullptr) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  // Rodrigues' formula, which gives a rotation only for an axis of length 1. The callers divide by
  // the length first or pass axes such as (0.6, 0, 0.8), where 0.36 + 0.64 = 1.
  const double r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                          {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                          {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
  Host3dMatrix m{};
  // scale[k] multiplies the whole of column k, so the stretch acts before the turn and the columns
  // stay orthogonal except for rounding. An int16_t ends just below 8.0 in 4.12, which bounds the
  // scales a caller may pass; a scale of 2 reaches at most 8192.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) m.rotation[i][k] = int16_t(std::lround(r[i][k] * 4096 * (scale ? scale[k] : 1)));
  return m;
}

// The scalar part of the quaternion is element 3; the identity is {0, 0, 0, 1}.
double quat_length(const MotionPose& p) {
  return std::sqrt(p.rotation[0] * p.rotation[0] + p.rotation[1] * p.rotation[1] + p.rotation[2] * p.rotation[2] +
                   p.rotation[3] * p.rotation[3]);
}

// The pose's matrix against the guest matrix it came from, in 4.12 units.
double round_trip_error(const Host3dMatrix& g, const MotionPose& p) {
  // The matrix is rebuilt from the pose alone, so whatever the decomposition lost shows up here.
  MotionMatrix m;
  motion_pose_matrix(&p, &m);
  double worst = 0;
  for (int i = 0; i < 3; ++i) {
    // The guest element is divided by 4096 before the comparison, so one 4.12 step counts as
    // 1/4096, about 0.000244.
    for (int k = 0; k < 3; ++k) worst = std::fmax(worst, std::fabs(m.m[i][k] - g.rotation[i][k] / 4096.0));
    // Translations go into the same maximum in whole units. A tolerance below 1 therefore still
    // catches a translation that is off by one.
    worst = std::fmax(worst, std::fabs(m.m[i][3] - g.translation[i]));
  }
  return worst;
}

// Each row is decomposed and, if accepted, turned back into a matrix. The refused rows have a zero
// column or a negative determinant: exchanging x and y alone gives determinant -1, which no
// rotation with positive scales can produce.
TEST(MotionPose, DecompositionCases) {
  const double stretch[3] = {1.5, 0.5, 2.0};
  // The tolerance follows the path taken. Without shear the rebuilt columns are exactly orthogonal
  // while the rounded input's are not, so up to one 4.12 step may remain. With shear the skew is
  // kept in the pose and only floating-point error is left. In the row "skew", columns 0 and 1
  // have the dot product 1200 / 4096 = 0.29, far more than rounding explains.
  const struct {
    const char* name;
    Host3dMatrix matrix;
    bool ok;
    bool sheared;      // the polar path with a non-zero shear
    double tolerance;  // round trip per element
  } cases[] = {
      {"identity", guest({k1, 0, 0, 0, k1, 0, 0, 0, k1}, 10, -20, 30), true, false, 0},
      {"zero column", guest({k1, 0, 0, 0, 0, 0, 0, 0, k1}), false, false, 0},
      {"column below 1/4096", guest({k1, 0, 0, 0, 0, 0, 0, 0, 0}), false, false, 0},
      {"mirrored", guest({-k1, 0, 0, 0, k1, 0, 0, 0, k1}), false, false, 0},
      {"mirrored rotation", guest({0, k1, 0, k1, 0, 0, 0, 0, k1}), false, false, 0},
      {"rotation with axis scales", rotation_about(0.6, 0.0, 0.8, 1.1, stretch), true, false, 1.0 / 4096},
      {"half turn", rotation_about(0.0, 1.0, 0.0, M_PI), true, false, 1.0 / 4096},
      {"skew", guest({k1, 1200, 0, 0, k1, 0, 0, 0, k1}, 5, 6, 7), true, true, 1e-9},
      {"skew and rotation", guest({3000, -2500, 900, 2600, 3100, -400, -700, 600, 3900}), true, true, 1e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionPose pose;
    // A fill pattern that no result would match, so that a refused decomposition can be shown to
    // leave every byte of the output alone.
    std::memset(&pose, 0x5A, sizeof pose);
    MotionPose untouched = pose;
    // This must be an ASSERT, because the checks below read a pose that is only filled on success.
    ASSERT_EQ(od_render_motion_decompose(&c.matrix, &pose), c.ok ? 1 : 0);
    if (!c.ok) {
      EXPECT_EQ(std::memcmp(&pose, &untouched, sizeof pose), 0);
      continue;
    }
    EXPECT_NEAR(quat_length(pose), 1.0, 1e-12);
    const bool sheared = pose.shear[0] != 0 || pose.shear[1] != 0 || pose.shear[2] != 0;
    EXPECT_EQ(sheared, c.sheared);
    EXPECT_LE(round_trip_error(c.matrix, pose), c.tolerance);
  }
  MotionPose id;
  const Host3dMatrix identity = guest({k1, 0, 0, 0, k1, 0, 0, 0, k1});
  ASSERT_TRUE(od_render_motion_decompose(&identity, &id));
  const MotionPose expected{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  // Comparing bytes is stricter than comparing values: a -0.0 anywhere would fail, and so would w
  // = -1, although that is the same rotation.
  EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0);
}

// Seeded rotations with axis scales and seeded general matrices: every one
// that decomposes gives itself back. The rounded 4.12 columns of a rotation
// are not quite orthogonal, so its pose's matrix can stray a little past
// half a unit; rounded again it is the input within one 4.12 unit.
TEST(MotionPose, RoundTripsOfSeededMatrices) {
  // A fixed seed makes a failing index reproducible. The generator's sequence is set by the
  // standard, but the distributions' results may differ between standard libraries.
  std::mt19937 rng(0x6D6F7469);
  std::uniform_real_distribution<double> unit(-1, 1), scale(0.9, 1.1), angle(-M_PI, M_PI);
  for (int i = 0; i < 2000; ++i) {
    double ax = unit(rng), ay = unit(rng), az = unit(rng);
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    // An axis this short would make the division by n below inaccurate, or undefined at zero.
    if (n < 1e-3) continue;
    const double s[3] = {scale(rng), scale(rng), scale(rng)};
    Host3dMatrix g = rotation_about(ax / n, ay / n, az / n, angle(rng), s);
    // Gives -100000 to 100000 on x only; y and z stay zero.
    g.translation[0] = int32_t(rng() % 200001) - 100000;
    MotionPose p;
    ASSERT_TRUE(od_render_motion_decompose(&g, &p)) << i;
    MotionMatrix m;
    motion_pose_matrix(&p, &m);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(std::lround(m.m[r][k] * 4096) - g.rotation[r][k]), 1) << i;
      // Exact equality is fair here, since every int32_t has an exact double and the translation
      // is not rounded on the way.
      ASSERT_EQ(m.m[r][3], g.translation[r]) << i;
    }
  }
  // Counts the matrices that took the path with shear, so that the second loop cannot pass by
  // skipping everything.
  int polar = 0;
  for (int i = 0; i < 2000; ++i) {
    Host3dMatrix g{};
    for (auto& row : g.rotation)
      for (auto& e : row) e = int16_t(int(rng() % 16001) - 8000);
    MotionPose p;
    // A refusal is expected often: negating one column flips the determinant's sign, so about half
    // of such matrices are mirrored.
    if (!od_render_motion_decompose(&g, &p)) continue;
    polar += p.shear[0] != 0 || p.shear[1] != 0 || p.shear[2] != 0;
    ASSERT_LE(round_trip_error(g, p), 1e-9) << i;
  }
  EXPECT_GT(polar, 100);
}

TEST(MotionPose, CameraFromViewInvertsTheView) {
  const struct {
    double ax, ay, az, angle, s;
    int32_t t[3];
  } cases[] = {
      {0, 0, 1, 0, 1, {0, 0, 0}},
      {0, 1, 0, 0.7, 1, {100, -50, 2000}},
      {0.6, 0.8, 0, -2.0, 2.0, {-300, 40, 900}},
      {0, 0, 1, 2.5, 0.5, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    // The scale is the same on all axes, so the inverse is again a rotation with one scale, 1 / s:
    // a view scaled by 2.0 needs a camera scaled by 0.5.
    const double s3[3] = {c.s, c.s, c.s};
    Host3dMatrix v = rotation_about(c.ax, c.ay, c.az, c.angle, s3);
    std::memcpy(v.translation, c.t, sizeof c.t);
    MotionPose cam;
    ASSERT_TRUE(od_render_motion_camera_from_view(&v, &cam));
    MotionPose view_pose;
    ASSERT_TRUE(od_render_motion_decompose(&v, &view_pose));
    // The inverse rotation: the conjugate (up to the quaternion's sign).
    const double dot = cam.rotation[0] * -view_pose.rotation[0] + cam.rotation[1] * -view_pose.rotation[1] +
                       cam.rotation[2] * -view_pose.rotation[2] + cam.rotation[3] * view_pose.rotation[3];
    // The absolute value is needed because q and -q are the same rotation, so the dot product may
    // come out as 1 or -1.
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6);
    // The tolerance is loose because the scale is measured on columns that were rounded to 4.12.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(cam.scale[k], 1.0 / c.s, 2e-3);
    // camera . view is the identity with no translation left.
    MotionMatrix cm, vm;
    motion_pose_matrix(&cam, &cm);
    for (int i = 0; i < 3; ++i) {
      // The view is taken from the guest's own numbers, not from view_pose, so an error in the
      // decomposition cannot cancel itself out in the product.
      for (int k = 0; k < 3; ++k) vm.m[i][k] = v.rotation[i][k] / 4096.0;
      vm.m[i][3] = v.translation[i];
    }
    MotionMatrix product;
    motion_matrix_compose(&cm, &vm, &product);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(product.m[i][k], i == k ? 1.0 : 0.0, 1e-9);
      // Looser than the rotation check, because translations of up to 2000 units magnify the
      // rounding in the rotation.
      EXPECT_NEAR(product.m[i][3], 0.0, 1e-6);
    }
  }
  const Host3dMatrix mirrored = guest({-k1, 0, 0, 0, k1, 0, 0, 0, k1}), zero = guest({0, 0, 0, 0, 0, 0, 0, 0, 0});
  MotionPose out{};
  EXPECT_FALSE(od_render_motion_camera_from_view(&mirrored, &out));
  EXPECT_FALSE(od_render_motion_camera_from_view(&zero, &out));
}

TEST(MotionPose, InterpolationCases) {
  MotionPose a{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  // The quaternion holds the sine and cosine of half the angle, so this is a turn of 1 radian
  // about y. Halfway is 0.5 radian, which is why sin(0.25) is expected below.
  MotionPose b{{10, -20, 40}, {0, std::sin(0.5), 0, std::cos(0.5)}, {2, 1, 0.5}, {0.25, 0, 0}};
  MotionPose out;

  // Phase 0 gives A bit for bit even with an invalid B.
  MotionPose bad;
  // All bits set is a NaN in every double. Arithmetic on this pose would spoil the result even
  // with a weight of 0, so B must not enter the result at phase 0.
  std::memset(&bad, 0xFF, sizeof bad);
  motion_pose_interpolate(&a, &bad, 0.0, &out);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
  // The far end must be exact as well; a formula like a + (b - a) * 1 could be off in the last
  // bit.
  motion_pose_interpolate(&a, &b, 1.0, &out);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);

  motion_pose_interpolate(&a, &b, 0.5, &out);
  EXPECT_DOUBLE_EQ(out.translation[2], 20);
  EXPECT_DOUBLE_EQ(out.scale[0], 1.5);
  EXPECT_DOUBLE_EQ(out.shear[0], 0.125);
  EXPECT_NEAR(out.rotation[1], std::sin(0.25), 1e-12);  // half the angle
  EXPECT_NEAR(quat_length(out), 1.0, 1e-12);

  // q against -q: the same rotation, so the shorter arc goes nowhere.
  MotionPose neg = b;
  for (double& e : neg.rotation) e = -e;
  // The dot product of the two is -1. Blending the components as they stand would give (1 - 2 *
  // 0.37) = 0.26 times b, far from unit length.
  motion_pose_interpolate(&b, &neg, 0.37, &out);
  EXPECT_NEAR(quat_length(out), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(out.rotation[1]), std::sin(0.5), 1e-12);
  EXPECT_NEAR(std::fabs(out.rotation[3]), std::cos(0.5), 1e-12);
  // A rotation of 0.5 rad against the negated one of 1.5 rad: the short way
  // stays between the two, never through the long side.
  MotionPose c = a, d = a;
  c.rotation[2] = std::sin(0.25), c.rotation[3] = std::cos(0.25);
  d.rotation[2] = -std::sin(0.75), d.rotation[3] = -std::cos(0.75);
  // The dot product is -cos(0.5), about -0.88, so one end has to be negated first. The middle of
  // 0.5 and 1.5 radians is then 1 radian, whose half-angle sine is sin(0.5).
  motion_pose_interpolate(&c, &d, 0.5, &out);
  EXPECT_NEAR(std::fabs(out.rotation[2]), std::sin(0.5), 1e-12);
  EXPECT_NEAR(quat_length(out), 1.0, 1e-12);
}

TEST(MotionPose, NativeProjectionCases) {
  // The largest H / z quotient in 16.16, 131071 / 65536 = 1.99998. It takes over once z is at or
  // below H / 2.
  const double limit = 0x1FFFF / 65536.0;
  // The first row is plain: 500 / 1000 = 0.5, so x is 50 + 160. At z 249 the quotient would be
  // 2.008 and is limited. At z 131070 the depth is held at 65535, so the quotient is 1 and x stays
  // 10 rather than 5. In the last row x wraps to 32 bits before it is clamped; the other order
  // would give 32767 instead of 8.
  const struct {
    double p[3], h;
    double x, y;
  } cases[] = {
      {{100, -50, 1000}, 500, 50 + 160, -25 + 120},
      {{100, 50, 0}, 500, 100 * limit + 160, 50 * limit + 120},        // z 0
      {{100, 50, -30}, 500, 100 * limit + 160, 50 * limit + 120},      // behind
      {{100, 50, 249}, 500, 100 * limit + 160, 50 * limit + 120},      // z below H / 2
      {{10, 10, 131070}, 65535, 10 + 160, 10 + 120},                    // z above 65535
      {{40000, -40000, 1000}, 1000, 32767 + 160, -32768 + 120},        // clamped
      {{4294967296.0 + 8, 0, 1000}, 1000, 8 + 160, 120},                // wraps
  };
  for (const auto& c : cases) {
    double x, y;
    motion_project_native(c.p, 160, 120, c.h, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.x) << c.p[0] << " " << c.p[2];
    EXPECT_DOUBLE_EQ(y, c.y) << c.p[1] << " " << c.p[2];
  }
}

TEST(MotionPose, ExactProjectionCases) {
  // The products are floored to whole pixels: 160 + 19.99 gives 179, not 180. In the clamped rows
  // 30000 * 500 / 600 = 25000, far beyond the screen range of -1024 to 1023.
  const struct {
    int32_t tz, tx;
    int16_t vz;
    double x, y;
  } cases[] = {
      {0, 10, 0, 160 + 19, 120},      // depth 0: n = 0x1FFFF, 10 * 1.99998 = 19.99
      {-500, 10, 0, 160 + 19, 120},   // negative depth
      {1000, 100, 0, 160 + 50, 120},  // H 500 / 1000
      {600, 30000, 0, 1023, 120},     // far right clamps
      {600, -30000, 0, -1024, 120},   // far left clamps
  };
  for (const auto& c : cases) {
    MotionProjection p{};
    p.matrix = guest({k1, 0, 0, 0, k1, 0, 0, 0, k1}, c.tx, 0, c.tz);
    p.screen_offset_x = 160 << 16, p.screen_offset_y = 120 << 16, p.projection_distance = 500;
    // vz is zero in every row, so the vertex is the origin and the projected point is the
    // translation itself.
    const int16_t v[3] = {0, 0, c.vz};
    double x = 0, y = 0;
    motion_project_exact(&p, v, &x, &y, nullptr, nullptr);
    EXPECT_EQ(x, c.x) << c.tz << " " << c.tx;
    EXPECT_EQ(y, c.y);
  }
}

// RTPS (sf 1) on the runtime's GTE against the exact projection: seeded
// matrices, translations, vertices, offsets and H, with depths below 0,
// above 65535 and H >= 2 SZ among them.
TEST(MotionPose, ExactProjectionEqualsTheGte) {
  std::mt19937 rng(0x47544531);
  // Both ends are included. The span is computed in 64 bits, since the translations' 2^31 + 1
  // values would overflow an int32_t. It must stay below 2^32, or the cast would make the divisor
  // zero.
  auto range = [&](int32_t lo, int32_t hi) { return int32_t(lo + int64_t(rng() % uint32_t(int64_t(hi) - lo + 1))); };
  int behind = 0, beyond = 0, overflow = 0;
  for (int i = 0; i < 50000; ++i) {
    MotionProjection p{};
    // Shifts of 0, 2, 4 or 6 mix full-range elements with small ones, so that not every result
    // ends up clamped.
    for (auto& row : p.matrix.rotation)
      for (auto& e : row) e = int16_t(range(-32768, 32767) >> (rng() % 4 * 2));
    // Translations up to 2^30: the 44-bit sums never wrap.
    for (auto& t : p.matrix.translation) t = range(-(1 << 30), 1 << 30) >> (rng() % 24);
    p.screen_offset_x = range(INT32_MIN / 2, INT32_MAX / 2) >> (rng() % 12);
    p.screen_offset_y = range(INT32_MIN / 2, INT32_MAX / 2) >> (rng() % 12);
    p.projection_distance = uint16_t(range(0, 65535) >> (rng() % 8));
    const int16_t v[3] = {int16_t(range(-32768, 32767)), int16_t(range(-32768, 32767)),
                          int16_t(range(-32768, 32767))};

    // A new GTE for each case, so no register carries over from the one before.
    producer_fixture::ScratchGte gte;
    gte.matrix(p.matrix.rotation, p.matrix.translation);
    // Control registers 24, 25 and 26 are the screen offsets OFX and OFY and the projection
    // distance H. The cast keeps the bits of a negative offset.
    gte.ctrl(24, uint32_t(p.screen_offset_x));
    gte.ctrl(25, uint32_t(p.screen_offset_y));
    gte.ctrl(26, p.projection_distance);
    const uint32_t sxy = gte.rtps({v[0], v[1], v[2]});
    // MAC3 is the depth before it is limited to 0..65535, so it still shows which limit applied.
    const int32_t mac3 = int32_t(gte.get("MAC3"));
    behind += mac3 < 0;
    beyond += mac3 > 65535;
    // The range test comes first, so 2 * mac3 cannot overflow. With H 500 a depth of 250 counts
    // and 251 does not.
    overflow += mac3 >= 0 && mac3 <= 65535 && p.projection_distance >= 2 * mac3;

    double x, y;
    motion_project_exact(&p, v, &x, &y, nullptr, nullptr);
    // Each half goes through int16_t to get its sign back: 0xFC00 is -1024, not 64512.
    ASSERT_EQ(x, double(int16_t(sxy & 0xFFFF))) << "case " << i;
    ASSERT_EQ(y, double(int16_t(sxy >> 16))) << "case " << i;
  }
  // Guards the ranges chosen above: a change to them that starves one of the special depths fails
  // here instead of weakening the comparison.
  EXPECT_GT(behind, 1000);
  EXPECT_GT(beyond, 1000);
  EXPECT_GT(overflow, 1000);
}

// The low 16 bits are kept and read as signed: 0x12345 loses its top digit, 65535 becomes -1, and
// so does -65537, whose low half is 0xFFFF.
TEST(MotionPose, S16Translation) {
  const struct {
    int32_t in, out;
  } cases[] = {{0, 0}, {32767, 32767}, {-32768, -32768}, {32768, -32768}, {65535, -1}, {0x12345, 0x2345}, {-65537, -1}};
  for (const auto& c : cases) EXPECT_EQ(od_render_motion_s16_translation(c.in), c.out) << c.in;
}

}  // namespace
