// Motion pose and projection arithmetic (see motion_pose.h).
//
// All of it is double precision over 3 x 3 matrices held as plain arrays.
// The exact projection stays bit-exact with the console because every
// intermediate is an integer below 2^53 and the division is the GTE's own,
// through the geometry's constant reciprocal table. No state: any thread.
#include "game/producers/motion/motion_pose.h"

#include <cmath>
#include <cstring>

namespace {

using M3 = double[3][3];

// The weight of one unit of a 4.12 element, so 4096 reads as 1.0. It doubles as the smallest
// length accepted for a model matrix's column or diagonal stretch, and for a view matrix's mean
// scale.
constexpr double kElement = 1.0 / 4096.0;
constexpr double kFactorLimit = double(0x1FFFF) / double(0x10000);

void read_guest(const Host3dMatrix& g, M3 m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = g.rotation[r][c] * kElement;
}

double det3(const M3 m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The cofactor matrix: the inverse transpose times the determinant.
void cofactors(const M3 m, M3 out) {
  // The minus signs of the odd positions are folded into the order of the products, so no separate
  // sign step follows.
  out[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  out[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  out[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  out[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  out[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  out[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  out[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  out[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  out[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

// The inverse, from cofactors; det must be usable.
void inverse(const M3 m, double det, M3 out) {
  // The cofactors go to a local first, so out may be m itself. Swapping the indices below turns
  // the cofactor matrix into the adjugate.
  M3 c;
  cofactors(m, c);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out[r][k] = c[k][r] / det;
}

// One step of the polar iteration Q <- (Q + Q^-T) / 2; false when det Q is
// not finite or below min_det (as a magnitude when signed is false).
bool polar_step(M3 q, double min_det, bool magnitude, M3 next) {
  // With magnitude set, a negative determinant passes here and the caller must reject mirrored
  // matrices itself; without it, a determinant that is not above min_det ends the iteration.
  const double d = det3(q);
  if (!std::isfinite(d) || (magnitude ? std::fabs(d) < min_det : !(d > min_det))) return false;
  M3 c;
  cofactors(q, c);
  // A rotation equals its own inverse transpose and so is a fixed point. A uniform scale of 2 goes
  // to (2 + 0.5) / 2 = 1.25, then to 1.025, closing in on 1.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) next[r][k] = (q[r][k] + c[r][k] / d) * 0.5;
  return true;
}

// Quaternion (x, y, z, w) of a rotation matrix, unnormalised.
void quaternion_of(const M3 r, double q[4]) {
  const double t = r[0][0] + r[1][1] + r[2][2];
  // Each branch divides by four times the component it takes from the diagonal, and the tests
  // choose one that is well away from zero. A half turn about z has the diagonal (-1, -1, 1): the
  // trace is -1, the next branch gets s = 4, and the result is z = 1, w = 0.
  if (t > 0) {
    const double s = 2.0 * std::sqrt(t + 1.0);
    q[3] = s / 4;
    q[0] = (r[2][1] - r[1][2]) / s;
    q[1] = (r[0][2] - r[2][0]) / s;
    q[2] = (r[1][0] - r[0][1]) / s;
  } else if (r[2][2] > std::fmax(r[0][0], r[1][1])) {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q[2] = s / 4;
    q[0] = (r[0][2] + r[2][0]) / s;
    q[1] = (r[1][2] + r[2][1]) / s;
    q[3] = (r[1][0] - r[0][1]) / s;
  } else if (r[1][1] > r[0][0]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q[1] = s / 4;
    q[0] = (r[0][1] + r[1][0]) / s;
    q[2] = (r[1][2] + r[2][1]) / s;
    q[3] = (r[0][2] - r[2][0]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q[0] = s / 4;
    q[1] = (r[0][1] + r[1][0]) / s;
    q[2] = (r[0][2] + r[2][0]) / s;
    q[3] = (r[2][1] - r[1][2]) / s;
  }
}

bool normalise(double q[4]) {
  const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // A refused quaternion is left as it was, which motion_pose_interpolate relies on when it
  // ignores the result.
  if (!std::isfinite(n) || n < 1e-20) return false;
  const double inv = 1.0 / std::sqrt(n);
  for (int i = 0; i < 4; ++i) q[i] *= inv;
  return true;
}

// Signed 32-bit wrap of a coordinate, as a register would hold it.
double wrap32(double v) {
  constexpr double k32 = 4294967296.0, k31 = 2147483648.0;
  if (v >= -k31 && v < k31) return v;
  double w = std::fmod(v + k31, k32);
  // fmod keeps the sign of its dividend, so values below the range need one more period:
  // -2147483649 gives -1, then 4294967295, and returns as 2147483647.
  if (w < 0) w += k32;
  return w - k31;
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

uint8_t motion_matrix_invert(const MotionMatrix* c, MotionMatrix* out) {
  M3 m, cof;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m[r][k] = c->m[r][k];
  cofactors(m, cof);
  // Expansion along the first row reuses the cofactors already computed. Nothing has been written
  // to out yet, so a refusal leaves it untouched.
  const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-24) return 0;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out->m[r][k] = cof[k][r] / det;
  // The inverse translation is the inverted 3 x 3 part applied to the negated translation. This
  // loop still reads c's translation after out's has begun to change, so out must not be c.
  for (int r = 0; r < 3; ++r)
    out->m[r][3] = -(out->m[r][0] * c->m[0][3] + out->m[r][1] * c->m[1][3] + out->m[r][2] * c->m[2][3]);
  return 1;
}

// Going through unsigned types keeps just the low half before the sign is applied: 40000 becomes
// -25536, while -5 stays -5.
int32_t od_render_motion_s16_translation(int32_t value) { return int16_t(uint16_t(uint32_t(value))); }

uint8_t od_render_motion_decompose(const Host3dMatrix* g, MotionPose* out) {
  if (!g || !out) return 0;
  M3 m;
  read_guest(*g, m);
  double norm[3];
  // Axis scales multiply a rotation from the right, so they appear as the lengths of the columns,
  // not of the rows. The lower bound also keeps the divisions below away from zero.
  for (int c = 0; c < 3; ++c) {
    norm[c] = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
    if (!(norm[c] >= kElement)) return 0;
  }
  M3 r;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) r[row][c] = m[row][c] / norm[c];
  // The tolerance for elements rounded to 1/4096 grows as the shortest column shrinks, because the
  // same rounding then turns the column further: about 0.0015 at length 1, but 0.015 at length
  // 0.1.
  const double tau = 6.0 / (4096.0 * std::fmin(norm[0], std::fmin(norm[1], norm[2])));
  auto dot = [&](int a, int b) { return r[0][a] * r[0][b] + r[1][a] * r[1][b] + r[2][a] * r[2][b]; };

  MotionPose p{};
  double q[4];
  if (std::fabs(dot(0, 1)) <= tau + 0.002 && std::fabs(dot(0, 2)) <= tau + 0.002 &&
      std::fabs(dot(1, 2)) <= tau + 0.002 && std::fabs(det3(r) - 1.0) <= 0.002 + 1.5 * tau) {
    // A rotation with axis scales: the closed form.
    quaternion_of(r, q);
    for (int k = 0; k < 3; ++k) p.scale[k] = norm[k];
  } else {
    // Polar decomposition M = Q . S.
    const double dm = det3(m);
    // This must come before the iteration, whose steps test the determinant's magnitude and would
    // carry a mirrored matrix through to a mirrored result.
    if (!std::isfinite(dm) || dm < 1e-9) return 0;
    M3 cur, next;
    std::memcpy(cur, m, sizeof cur);
    for (int step = 0; step < 32; ++step) {
      if (!polar_step(cur, 1e-12, true, next)) return 0;
      double change = 0;
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) change += std::fabs(next[i][k] - cur[i][k]);
      std::memcpy(cur, next, sizeof cur);
      if (change < 1e-13) break;
    }
    // The loop may also end by running out of steps, so the result is accepted by its determinant
    // and not by how the loop ended.
    if (!(std::fabs(det3(cur) - 1.0) <= 1e-6)) return 0;
    M3 s;  // Q^T . M
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) s[i][k] = cur[0][i] * m[0][k] + cur[1][i] * m[1][k] + cur[2][i] * m[2][k];
    for (int k = 0; k < 3; ++k) {
      if (!(s[k][k] > kElement)) return 0;
      p.scale[k] = s[k][k];
    }
    // Rounding leaves the two halves of S slightly different; averaging each pair restores the
    // symmetry that MotionPose can store.
    p.shear[0] = (s[0][1] + s[1][0]) / 2;
    p.shear[1] = (s[0][2] + s[2][0]) / 2;
    p.shear[2] = (s[1][2] + s[2][1]) / 2;
    quaternion_of(cur, q);
  }
  if (!normalise(q)) return 0;
  // Translations are plain integers and are not scaled by kElement as the rotation elements were.
  for (int k = 0; k < 3; ++k) p.translation[k] = g->translation[k];
  std::memcpy(p.rotation, q, sizeof q);
  *out = p;
  return 1;
}

uint8_t od_render_motion_camera_from_view(const Host3dMatrix* g, MotionPose* out) {
  if (!g || !out) return 0;
  M3 v;
  read_guest(*g, v);
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) sum += v[i][k] * v[i][k];
  // The nine squares of a rotation sum to 3, so this is the uniform scale: a rotation halved sums
  // to 0.75 and gives 0.5. Dividing by it starts the iteration close to its answer without
  // changing the rotation found.
  const double m = std::sqrt(sum / 3);
  if (!std::isfinite(m) || m < kElement) return 0;

  M3 q, next;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) q[i][k] = v[i][k] / m;
  bool converged = false;
  for (int step = 0; step < 32 && !converged; ++step) {
    // The signed test refuses a mirrored view at the first step, so no separate determinant check
    // is needed before the loop.
    if (!polar_step(q, 1e-12, false, next)) return 0;
    double change = 0;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) change = std::fmax(change, std::fabs(next[i][k] - q[i][k]));
    std::memcpy(q, next, sizeof q);
    converged = change < 1e-12;
  }
  if (!converged) return 0;

  // The mean diagonal of Q^T . V, the view's average stretch. Its inverse stands in below for an
  // unusable axis scale of the camera.
  double s = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) s += q[i][k] * v[i][k];
  s /= 3;
  if (!std::isfinite(s) || s < 1e-8) return 0;

  double rot[4];
  quaternion_of(q, rot);
  if (!normalise(rot)) return 0;
  // Negating x, y and z gives the conjugate, which is the inverse rotation for a unit quaternion.
  for (int k = 0; k < 3; ++k) rot[k] = -rot[k];  // the camera turns by Q^T

  const double dv = det3(v);
  if (!std::isfinite(dv) || std::fabs(dv) < 1e-24) return 0;
  M3 inv;
  inverse(v, dv, inv);

  MotionPose p{};
  // The view maps the camera's own position to zero, so that position is -V^-1 . t.
  for (int i = 0; i < 3; ++i)
    p.translation[i] = -(inv[i][0] * g->translation[0] + inv[i][1] * g->translation[1] + inv[i][2] * g->translation[2]);
  // The pose must rebuild V^-1 as Q^T . S, hence S = Q . V^-1. A view scaled by 0.5 gives 2 on
  // this diagonal.
  M3 stretch;  // Q . V^-1
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) stretch[i][k] = q[i][0] * inv[0][k] + q[i][1] * inv[1][k] + q[i][2] * inv[2][k];
  for (int k = 0; k < 3; ++k) {
    const double d = stretch[k][k];
    p.scale[k] = std::isfinite(d) && d >= 1e-8 ? d : 1.0 / s;
  }
  p.shear[0] = (stretch[0][1] + stretch[1][0]) / 2;
  p.shear[1] = (stretch[0][2] + stretch[2][0]) / 2;
  p.shear[2] = (stretch[1][2] + stretch[2][1]) / 2;
  for (double sh : p.shear)
    if (!std::isfinite(sh)) return 0;
  std::memcpy(p.rotation, rot, sizeof rot);
  *out = p;
  return 1;
}

void motion_pose_interpolate(const MotionPose* a, const MotionPose* b, double x, MotionPose* out) {
  if (x == 0.0) {
    if (out != a) *out = *a;
    return;
  }
  // The comparison is by bytes, so 0.0 and -0.0 count as different and such poses go through the
  // blend.
  if (x == 1.0 || std::memcmp(a, b, sizeof *a) == 0) {
    if (out != b) *out = *b;
    return;
  }
  // The blend is built in a local because out may be either input.
  MotionPose p;
  if (std::memcmp(a->rotation, b->rotation, sizeof a->rotation) == 0) {
    std::memcpy(p.rotation, b->rotation, sizeof p.rotation);
  } else {
    const double d = a->rotation[0] * b->rotation[0] + a->rotation[1] * b->rotation[1] +
                     a->rotation[2] * b->rotation[2] + a->rotation[3] * b->rotation[3];
    const double c = std::fmin(std::fabs(d), 1.0);
    // q and -q are the same rotation, so a negative dot product flips b and the blend takes the
    // shorter arc.
    const double sign = d < 0 ? -1.0 : 1.0;
    double wa, wb;
    // Near 1 the sine in the divisor approaches zero. From 0.9995, an angle of about 0.032 radians
    // between the quaternions, linear weights are close enough once the result is normalised.
    if (c < 0.9995) {
      const double theta = std::acos(c), st = std::sin(theta);
      wa = std::sin((1 - x) * theta) / st;
      wb = std::sin(x * theta) / st;
    } else {
      wa = 1 - x;
      wb = x;
    }
    for (int k = 0; k < 4; ++k) p.rotation[k] = wa * a->rotation[k] + sign * wb * b->rotation[k];
    normalise(p.rotation);  // left as blended when degenerate
  }
  for (int k = 0; k < 3; ++k) {
    // This is a straight blend with no wrap periods; motion_evaluate_poses replaces it for a
    // chain's parentless entry.
    p.translation[k] = a->translation[k] + (b->translation[k] - a->translation[k]) * x;
    p.scale[k] = a->scale[k] + (b->scale[k] - a->scale[k]) * x;
    p.shear[k] = a->shear[k] + (b->shear[k] - a->shear[k]) * x;
  }
  *out = p;
}

void motion_pose_matrix(const MotionPose* pose, MotionMatrix* out) {
  // The formula assumes a unit quaternion; any other length would add a scale of its own. A
  // quarter turn about z, z = w = 0.7071, gives a first row of (0, -1, 0).
  const double x = pose->rotation[0], y = pose->rotation[1], z = pose->rotation[2], w = pose->rotation[3];
  const M3 r = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const M3 s = {{pose->scale[0], pose->shear[0], pose->shear[1]},
                {pose->shear[0], pose->scale[1], pose->shear[2]},
                {pose->shear[1], pose->shear[2], pose->scale[2]}};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) out->m[i][k] = r[i][0] * s[0][k] + r[i][1] * s[1][k] + r[i][2] * s[2][k];
    out->m[i][3] = pose->translation[i];
  }
}

void motion_matrix_compose(const MotionMatrix* p, const MotionMatrix* k, MotionMatrix* out) {
  // The product is finished in a local because motion_evaluate_poses passes the child as the
  // output too.
  MotionMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = p->m[i][0] * k->m[0][j] + p->m[i][1] * k->m[1][j] + p->m[i][2] * k->m[2][j];
    r.m[i][3] = p->m[i][0] * k->m[0][3] + p->m[i][1] * k->m[1][3] + p->m[i][2] * k->m[2][3] + p->m[i][3];
  }
  *out = r;
}

void motion_project_native(const double position[3], double offset_x, double offset_y, double h, double* out_x,
                           double* out_y) {
  const double x = wrap32(position[0]), y = wrap32(position[1]), z = wrap32(position[2]);
  // With h 320, a depth of 640 gives 0.5, while a depth of 100 would give 3.2 and is held just
  // under 2. Testing z first avoids dividing by zero or a negative depth.
  const double f = z <= 0 ? kFactorLimit : std::fmin(h / std::fmin(z, 65535.0), kFactorLimit);
  *out_x = clamp(x, -32768, 32767) * f + offset_x;
  *out_y = clamp(y, -32768, 32767) * f + offset_y;
}

void motion_project_exact(const MotionProjection* p, const int16_t v[3], double* exact_x, double* exact_y,
                          double* native_x, double* native_y) {
  const Host3dMatrix& g = p->matrix;
  double view[3], ir[3];
  for (int r = 0; r < 3; ++r) {
    const double mac = double(g.translation[r]) * 4096.0 + double(g.rotation[r][0]) * v[0] +
                       double(g.rotation[r][1]) * v[1] + double(g.rotation[r][2]) * v[2];
    view[r] = mac / 4096.0;
    // Floor matches an arithmetic right shift by 12, so -1/4096 becomes -1 and not 0. The
    // unrounded value is kept for the native projection.
    ir[r] = std::floor(view[r]);
  }
  if (native_x || native_y) {
    double nx, ny;
    motion_project_native(view, p->screen_offset_x / 65536.0, p->screen_offset_y / 65536.0, p->projection_distance,
                          &nx, &ny);
    if (native_x) *native_x = nx;
    if (native_y) *native_y = ny;
  }
  if (exact_x || exact_y) {
    // SZ below 0 divides like 0 (always the overflow quotient), above 65535
    // like the saturated 65535.
    const uint32_t sz = uint32_t(clamp(ir[2], 0, 65535));
    const double n = od_host_3d_divide(p->projection_distance, sz);
    // The quotient and the offset are both 16.16, so one floor after the sum drops the fraction.
    // With n 32768, ir 101 and an offset of 160 pixels the sum is 210.5 and the result 210, where
    // the native path keeps the half. The final clamp is absent from the native path, so far off
    // screen the two can differ by more than rounding.
    if (exact_x) *exact_x = clamp(std::floor((n * clamp(ir[0], -32768, 32767) + p->screen_offset_x) / 65536.0), -1024, 1023);
    if (exact_y) *exact_y = clamp(std::floor((n * clamp(ir[1], -32768, 32767) + p->screen_offset_y) / 65536.0), -1024, 1023);
  }
}
