// Host 3D operations, the guest-exact half: projection, matrix and vector
// operations with the console GTE's fixed-point rules (see host_3d.h).
//
// A call keeps the GTE registers it models (FLAG, IR0; its Z FIFO is the
// screen depths of its own vertices) in locals, so the operations share
// nothing but the constant division table and the read-mostly native view
// settings; they are re-entrant and take no lock. Fixed-point "floor-shifts" are arithmetic
// right shifts of signed 64-bit values; products of 16-bit values are formed
// in 64 bits. The one-vertex projection core is host_3d_core.h's, shared
// with the batched projection.
#include "game/native_render/geometry/host_3d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "game/native_render/geometry/host_3d_core.h"
#include "game/native_render/geometry/host_3d_native.h"
#include "runtime/devices/gte/gte_arith.h"

// The FLAG bits, the 44-bit accumulator checks and the flagged clamp are the
// GTE's own; only its registers are not used.
using Corvane::GTE::clamp_flag;
using Corvane::GTE::kFlagIr;
using Corvane::GTE::kFlagMac0Neg;
using Corvane::GTE::kFlagMac0Pos;
using Corvane::GTE::kFlagSzOtz;

namespace {

using od_host_3d::divide;
using od_host_3d::project;
using od_host_3d::project_sums;
using od_host_3d::summarised;

// Rotation (and translation) with the accumulator's 44-bit checks and wraps
// after every term: MAC = accumulator >> 12, IR = MAC saturated. A base from
// which no partial sum can leave 44 bits (every translation but the
// largest) takes the sums straight.
[[gnu::always_inline]] inline void rotate(const int16_t (*rot)[3], const int32_t* translation, const int16_t v[3],
                                          int32_t mac[3], int16_t ir[3], uint32_t& flag) {
  for (int k = 0; k < 3; ++k) {
    const int64_t base = translation ? int64_t(translation[k]) * 4096 : 0;
    const int64_t acc = Corvane::GTE::mac_row(flag, k, base, rot[k], v[0], v[1], v[2]);
    mac[k] = int32_t(acc >> 12);
    ir[k] = int16_t(clamp_flag(flag, mac[k], -32768, 32767, kFlagIr(k)));
  }
}

// Vertices 0-2 as one RTPT (the depth cue from vertex 2), vertex 3 as an
// RTPS after it; vertex(k, ir0, out) projects vertex k.
template <typename Vertex>
[[gnu::always_inline]] inline void project_quad_with(Vertex vertex, Host3dQuadResult& out) {
  int16_t ir0 = 0;
  uint32_t f = vertex(0, nullptr, out.positions[0]);
  f |= vertex(1, nullptr, out.positions[1]);
  f |= vertex(2, &ir0, out.positions[2]);
  out.flags_first_three = summarised(f);
  out.flags_fourth = summarised(vertex(3, &ir0, out.positions[3]));
  out.flags = out.flags_first_three | out.flags_fourth;
  out.depth_cue = uint16_t(ir0);
  out.order_z = out.positions[3].screen_z >> 2;
  out.average_flags = 0;
}

void project_quad(const Host3dQuadInput& in, Host3dQuadResult& out) {
  const od_host_3d::View view = od_host_3d::view();
  project_quad_with(
      [&](int k, int16_t* ir0, ProjectedPosition& p) __attribute__((always_inline)) {
        return project(in.state, in.vertices[k], view, ir0, p);
      },
      out);
}

int outer_product(const Host3dVector* a, const Host3dVector* b, Host3dVector* out, uint32_t* out_flags, int shift) {
  if (!a || !b || !out || !out_flags) return 0;
  const int64_t ax = int16_t(a->x), ay = int16_t(a->y), az = int16_t(a->z);
  const int64_t bx = int16_t(b->x), by = int16_t(b->y), bz = int16_t(b->z);
  const int64_t p[3] = {(ay * bz - az * by) >> shift, (az * bx - ax * bz) >> shift, (ax * by - ay * bx) >> shift};
  uint32_t f = 0;
  for (int k = 0; k < 3; ++k)
    if (p[k] < -32768 || p[k] > 32767) f |= kFlagIr(k);
  *out = Host3dVector{int32_t(p[0]), int32_t(p[1]), int32_t(p[2])};
  *out_flags = summarised(f);
  return 1;
}

}  // namespace

const uint8_t od_host_3d_division_table[257] = {
    0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xF1, 0xEF, 0xEE, 0xEC, 0xEA, 0xE8, 0xE6, 0xE4, 0xE3,
    0xE1, 0xDF, 0xDD, 0xDC, 0xDA, 0xD8, 0xD6, 0xD5, 0xD3, 0xD1, 0xD0, 0xCE, 0xCD, 0xCB, 0xC9, 0xC8,
    0xC6, 0xC5, 0xC3, 0xC1, 0xC0, 0xBE, 0xBD, 0xBB, 0xBA, 0xB8, 0xB7, 0xB5, 0xB4, 0xB2, 0xB1, 0xB0,
    0xAE, 0xAD, 0xAB, 0xAA, 0xA9, 0xA7, 0xA6, 0xA4, 0xA3, 0xA2, 0xA0, 0x9F, 0x9E, 0x9C, 0x9B, 0x9A,
    0x99, 0x97, 0x96, 0x95, 0x94, 0x92, 0x91, 0x90, 0x8F, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x87, 0x86,
    0x85, 0x84, 0x83, 0x82, 0x81, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x7A, 0x79, 0x78, 0x77, 0x75, 0x74,
    0x73, 0x72, 0x71, 0x70, 0x6F, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x68, 0x67, 0x66, 0x65, 0x64,
    0x63, 0x62, 0x61, 0x60, 0x5F, 0x5E, 0x5D, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58, 0x57, 0x56, 0x55,
    0x54, 0x53, 0x53, 0x52, 0x51, 0x50, 0x4F, 0x4E, 0x4D, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x48, 0x48,
    0x47, 0x46, 0x45, 0x44, 0x43, 0x43, 0x42, 0x41, 0x40, 0x3F, 0x3F, 0x3E, 0x3D, 0x3C, 0x3C, 0x3B,
    0x3A, 0x39, 0x39, 0x38, 0x37, 0x36, 0x36, 0x35, 0x34, 0x33, 0x33, 0x32, 0x31, 0x31, 0x30, 0x2F,
    0x2E, 0x2E, 0x2D, 0x2C, 0x2C, 0x2B, 0x2A, 0x2A, 0x29, 0x28, 0x28, 0x27, 0x26, 0x26, 0x25, 0x24,
    0x24, 0x23, 0x22, 0x22, 0x21, 0x20, 0x20, 0x1F, 0x1E, 0x1E, 0x1D, 0x1D, 0x1C, 0x1B, 0x1B, 0x1A,
    0x19, 0x19, 0x18, 0x18, 0x17, 0x16, 0x16, 0x15, 0x15, 0x14, 0x14, 0x13, 0x12, 0x12, 0x11, 0x11,
    0x10, 0x0F, 0x0F, 0x0E, 0x0E, 0x0D, 0x0D, 0x0C, 0x0C, 0x0B, 0x0A, 0x0A, 0x09, 0x09, 0x08, 0x08,
    0x07, 0x07, 0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02, 0x02, 0x01, 0x01, 0x00, 0x00,
    0x00,
};

uint32_t od_host_3d_divide(uint32_t projection_distance, uint16_t sz) {
  uint32_t flag = 0;
  return divide(flag, projection_distance, sz);
}

int od_host_3d_rtps(const Host3dState* state, const Host3dVertex* vertex, ProjectedPosition* out,
                    uint32_t* out_flags) {
  if (!state || !vertex || !out || !out_flags) return 0;
  int16_t ir0;
  *out_flags = summarised(project(*state, *vertex, od_host_3d::view(), &ir0, *out));
  return 1;
}

int od_host_3d_rtps_parts(const Host3dState* state, const Host3dVertex* vertex, ProjectedPosition* out,
                          uint32_t* out_flags, uint32_t* out_cue_flags, uint16_t* out_depth_cue) {
  if (!state || !vertex || !out || !out_flags || !out_cue_flags || !out_depth_cue) return 0;
  int16_t ir0 = 0;
  uint32_t position = 0;
  *out_cue_flags = summarised(project(*state, *vertex, od_host_3d::view(), &ir0, *out, &position));
  *out_flags = summarised(position);
  *out_depth_cue = uint16_t(ir0);
  return 1;
}

int od_host_3d_rot_trans_pers4(const Host3dQuadInput* input, Host3dQuadResult* out) {
  if (!input || !out) return 0;
  project_quad(*input, *out);
  return 1;
}

int od_host_3d_rot_average4(const Host3dQuadInput* input, Host3dQuadResult* out) {
  if (!input || !out) return 0;
  project_quad(*input, *out);
  int64_t sum = 0;
  for (const ProjectedPosition& p : out->positions) sum += p.screen_z;
  const int64_t mac0 = sum * int16_t(input->state.average_z_scale);
  uint32_t f = 0;
  if (mac0 > INT32_MAX) {
    f = kFlagMac0Pos | kFlagSzOtz;
    out->order_z = 0xFFFF;
  } else if (mac0 < INT32_MIN) {
    f = kFlagMac0Neg | kFlagSzOtz;
    out->order_z = 0;
  } else if (mac0 < 0) {
    f = kFlagSzOtz;
    out->order_z = 0;
  } else {
    out->order_z = uint16_t(clamp_flag(f, mac0 >> 12, 0, 0xFFFF, kFlagSzOtz));
  }
  out->average_flags = summarised(f);
  return 1;
}

int od_host_3d_placed_quad_prepare(const Host3dQuadInput* input, Host3dPlacedQuad* out) {
  if (!input || !out) return 0;
  *out = Host3dPlacedQuad{};
  out->state = input->state;
  const Host3dState& s = input->state;
  for (int q = 0; q < 4; ++q) {
    const Host3dVertex& v = input->vertices[q];
    for (int k = 0; k < 3; ++k)
      out->rotated[q][k] =
          int64_t(s.rotation[k][0]) * v.x + int64_t(s.rotation[k][1]) * v.y + int64_t(s.rotation[k][2]) * v.z;
    if (s.native_transform_enabled) od_host_3d::native_rotated(s, v, out->native_rotated[q]);
  }
  return 1;
}

// The sums are the same integers in another order, and each native position
// the same rounded product plus the same translation, so every corner is
// the one od_host_3d_rot_trans_pers4 gives for the placed state.
int od_host_3d_placed_quad_project(const Host3dPlacedQuad* quad, const int32_t translation[3],
                                   const double native_translation[3], Host3dQuadResult* out) {
  if (!quad || !translation || !out) return 0;
  const Host3dState& s = quad->state;
  const double* native_base = native_translation ? native_translation : s.native_translation;
  const int64_t base[3] = {int64_t(translation[0]) * 4096, int64_t(translation[1]) * 4096,
                           int64_t(translation[2]) * 4096};
  const od_host_3d::View view = od_host_3d::view();
  project_quad_with(
      [&](int q, int16_t* ir0, ProjectedPosition& p) __attribute__((always_inline)) {
        const int64_t sum[3] = {base[0] + quad->rotated[q][0], base[1] + quad->rotated[q][1],
                                base[2] + quad->rotated[q][2]};
        const auto native_position = [&](double position[3]) __attribute__((always_inline)) {
          if (!s.native_transform_enabled) {
            od_host_3d::integer_view(sum, position);
            return true;
          }
          return od_host_3d::native_translate(quad->native_rotated[q], native_base, position);
        };
        return project_sums(s, sum, native_position, view, ir0, p);
      },
      *out);
  return 1;
}

int od_host_3d_rtir(const Host3dState* state, const Host3dVertex* vector, Host3dVertex* out_ir, uint32_t* out_flags) {
  if (!state || !vector || !out_ir || !out_flags) return 0;
  const int16_t v[3] = {vector->x, vector->y, vector->z};
  int32_t mac[3];
  int16_t ir[3];
  uint32_t f = 0;
  rotate(state->rotation, nullptr, v, mac, ir, f);
  *out_ir = Host3dVertex{ir[0], ir[1], ir[2], 0};
  *out_flags = summarised(f);
  return 1;
}

int od_host_3d_rt(const Host3dState* state, const Host3dVector* vector, Host3dVector* out_mac, uint32_t* out_flags) {
  if (!state || !vector || !out_mac || !out_flags) return 0;
  const int16_t v[3] = {int16_t(vector->x), int16_t(vector->y), int16_t(vector->z)};
  int32_t mac[3];
  int16_t ir[3];
  uint32_t f = 0;
  rotate(state->rotation, state->translation, v, mac, ir, f);
  *out_mac = Host3dVector{mac[0], mac[1], mac[2]};
  *out_flags = summarised(f);
  return 1;
}

int od_host_3d_op0(const Host3dVector* a, const Host3dVector* b, Host3dVector* out, uint32_t* out_flags) {
  return outer_product(a, b, out, out_flags, 0);
}

int od_host_3d_op12(const Host3dVector* a, const Host3dVector* b, Host3dVector* out, uint32_t* out_flags) {
  return outer_product(a, b, out, out_flags, 12);
}

int od_host_3d_comp_matrix(const Host3dMatrix* a, const Host3dMatrix* b, Host3dMatrix* out) {
  if (!a || !b || !out) return 0;
  Host3dMatrix m{};
  uint32_t f = 0;
  int32_t mac[3];
  int16_t ir[3];
  for (int j = 0; j < 3; ++j) {
    const int16_t column[3] = {b->rotation[0][j], b->rotation[1][j], b->rotation[2][j]};
    rotate(a->rotation, nullptr, column, mac, ir, f);
    for (int i = 0; i < 3; ++i) m.rotation[i][j] = ir[i];
  }
  m.r33_high = m.rotation[2][2] < 0 ? -1 : 0;
  const int16_t t[3] = {int16_t(b->translation[0]), int16_t(b->translation[1]), int16_t(b->translation[2])};
  rotate(a->rotation, nullptr, t, mac, ir, f);
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = int64_t(mac[i]) + a->translation[i];
    if (sum < INT32_MIN || sum > INT32_MAX) return 0;
    m.translation[i] = int32_t(sum);
  }
  *out = m;
  return 1;
}

int od_host_3d_scale_matrix(Host3dMatrix* matrix, const Host3dVector* scale) {
  if (!matrix || !scale) return 0;
  const int32_t s[3] = {scale->x, scale->y, scale->z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t product = int32_t(uint32_t(matrix->rotation[i][j]) * uint32_t(s[j]));
      const int32_t scaled = product >> 12;
      matrix->rotation[i][j] = int16_t(scaled);
      if (i == 2 && j == 2) matrix->r33_high = int16_t(scaled >> 16);
    }
  return 1;
}

int od_host_3d_vector_normal(const Host3dVector* vector, Host3dVector* out) {
  if (!vector || !out) return 0;
  const int64_t c[3] = {int16_t(vector->x), int16_t(vector->y), int16_t(vector->z)};
  const int64_t s = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  if (s < 1 || s > 0x7FFFFFFF) return 0;
  const int z = std::countl_zero(uint32_t(s)) & ~1;
  const uint32_t e = z <= 23 ? uint32_t(s) >> (24 - z) : uint32_t(s) << (z - 24);
  // floor(sqrt(0x40000000 / e)), 2052..4096 for 64 <= e <= 255; the double
  // root is exact to within one, and the two steps settle it.
  const uint32_t q = 0x40000000u / e;
  uint32_t r = uint32_t(std::sqrt(double(q)));
  while (r * r > q) --r;
  while ((r + 1) * (r + 1) <= q) ++r;
  const int shift = (31 - z) >> 1;
  *out = Host3dVector{int32_t((c[0] * r) >> shift), int32_t((c[1] * r) >> shift), int32_t((c[2] * r) >> shift)};
  return 1;
}

int32_t od_host_3d_nclip(const ProjectedPosition* p) {
  if (!p) return 0;
  const int64_t sx0 = p[0].screen_x, sy0 = p[0].screen_y, sx1 = p[1].screen_x, sy1 = p[1].screen_y;
  const int64_t sx2 = p[2].screen_x, sy2 = p[2].screen_y;
  // The low 32 bits, as the GTE's MAC0 keeps them for any 16-bit positions.
  const int32_t w = int32_t(uint32_t(uint64_t(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1)));
  if (!p[0].native_valid || !p[1].native_valid || !p[2].native_valid) return w;
  const int64_t d[4] = {int64_t(p[1].native_x) - p[0].native_x, int64_t(p[1].native_y) - p[0].native_y,
                        int64_t(p[2].native_x) - p[0].native_x, int64_t(p[2].native_y) - p[0].native_y};
  for (int64_t x : d)
    if (x > INT32_MAX || x < -int64_t(INT32_MAX)) return w;
  // Each product is below 2^62 in magnitude, so the difference fits in 64 bits.
  const int64_t c = d[0] * d[3] - d[1] * d[2];
  if (c == 0) return 0;
  if (c > 0) return w > 0 ? w : 1;
  return w < 0 ? w : -1;
}
