// Host 3D operations: a second, host-side geometry engine for the native
// producers. Each operation takes its inputs from caller records (a
// Host3dState captured from the guest's GTE control registers, vertices,
// matrices) and reproduces the console GTE's integer arithmetic bit for bit:
// 44-bit accumulators, saturation, the reciprocal-table division and the FLAG
// bits. The emulated GTE device is never touched.
//
// Beside the guest-exact result every projection computes a native
// projection in doubles for the host's native view: no truncation of the
// rotate-translate sum, no 16-bit screen clamp, a horizontal margin for wide
// views and a depth for native depth testing. Guest-exact values decide
// culling, ordering and shadow comparisons; native values draw the picture.
//
// FLAG words use the GTE FLAG register's bits: 30/27 MAC1 overflow
// positive/negative, 29/26 MAC2, 28/25 MAC3, 24/23/22 IR1/IR2/IR3 saturated,
// 18 SZ or OTZ saturated, 17 divide overflow, 16/15 MAC0 overflow
// positive/negative, 14/13 SX/SY saturated, 12 IR0 saturated; bit 31 is set
// whenever a bit of 0x7F87E000 is.
//
// Every operation returns 1 on success and 0 when a pointer argument is null
// (nothing written), unless said otherwise. Operations touch only their
// arguments, the division table (a constant) and the native view settings,
// and are re-entrant: the producers call them on the guest's thread, the
// native GPU compile thread reaches the projection through mesh expansion.
// The native view settings are written on the guest's thread between frames.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// One vertex or IR vector: three signed 16-bit values and a zero pad.
typedef struct Host3dVertex {
  int16_t x, y, z, pad;
} Host3dVertex;

// Three 32-bit words; where an operation says so only the low 16 bits of
// each are used, as signed values.
typedef struct Host3dVector {
  int32_t x, y, z;
} Host3dVector;

// A rotation and translation: the first 32 bytes of a Host3dState have this
// layout. rotation is 4.12 fixed point, row-major (R11 ... R33); r33_high is
// the upper half of the console register word that holds R33.
typedef struct Host3dMatrix {
  int16_t rotation[3][3];
  int16_t r33_high;
  int32_t translation[3];
} Host3dMatrix;

typedef struct Host3dState {
  int16_t rotation[3][3];   // R11 ... R33, 4.12
  int16_t r33_high;
  int32_t translation[3];   // TRX, TRY, TRZ
  int32_t screen_offset_x;  // OFX, 16.16
  int32_t screen_offset_y;  // OFY, 16.16
  uint16_t projection_distance;  // H
  int16_t depth_cue_slope;       // DQA, 8.8
  int32_t depth_cue_base;        // DQB, 8.24
  uint32_t average_z_scale;      // ZSF4; the low 16 bits are used, signed
  uint8_t native_transform_enabled;  // 1 after od_host_3d_set_native_transform
  double native_rotation[3][3];      // 4.12 units (4096 = 1.0), row-major
  double native_translation[3];      // view units
} Host3dState;

// A native mesh instance keeps its Host3dState at offset 32.
PSX_STATIC_ASSERT(sizeof(Host3dState) == 152, "Host3dState is 152 bytes");
PSX_STATIC_ASSERT(sizeof(Host3dMatrix) == 32, "Host3dMatrix is 32 bytes");

typedef struct ProjectedPosition {
  int16_t screen_x, screen_y;  // SX, SY saturated to -1024..1023
  uint16_t screen_z;           // SZ saturated to 0..65535
  int32_t screen_x_fixed;      // unsaturated 16.16 screen position (low 32 bits)
  int32_t screen_y_fixed;
  int32_t native_x, native_y;  // native screen position, 16.16, margin included
  uint8_t native_valid;        // 1 when the native projection succeeded
  int32_t native_depth_q12;    // native depth, 20.12
  int32_t view_x, view_y, view_z;  // MAC1..MAC3 of the projection
  int32_t screen_offset_x, screen_offset_y;  // OFX, OFY used
  int32_t native_margin;       // margin (16.16) added to native_x; only when native_valid
  uint32_t reserved;           // zero
  uint16_t projection_distance;  // H used
  uint8_t projection_valid;    // MAC1, MAC2 in int16, 1 <= MAC3 <= 65535 and H < 2 * MAC3
} ProjectedPosition;

PSX_STATIC_ASSERT(sizeof(ProjectedPosition) == 64, "ProjectedPosition is 64 bytes");

typedef struct Host3dQuadInput {
  Host3dVertex vertices[4];
  Host3dState state;
} Host3dQuadInput;

typedef struct Host3dQuadResult {
  ProjectedPosition positions[4];
  uint16_t depth_cue;          // IR0 after the fourth vertex
  uint16_t order_z;            // SZ of vertex 3 / 4, or the average Z
  uint32_t flags_first_three;  // FLAG after vertices 0-2
  uint32_t flags_fourth;       // FLAG of vertex 3 alone
  uint32_t flags;              // both ORed
  uint32_t average_flags;      // FLAG of the averaging step (od_host_3d_rot_average4)
} Host3dQuadResult;

// The GTE's 257-entry reciprocal table, a constant: entry i =
// max(0, ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101).
PSX_DATA const uint8_t od_host_3d_division_table[257];
// H / SZ in 1.16 by that table and two Newton steps, as the GTE divides:
// 0x1FFFF when H >= 2 * SZ (SZ 0 included), else capped at 0x1FFFF.
PSX_API uint32_t od_host_3d_divide(uint32_t projection_distance, uint16_t sz);

// ---- Guest-exact operations ------------------------------------------------
// Projects one vertex; the depth cue is computed into FLAG but not returned.
PSX_API int od_host_3d_rtps(const Host3dState* state, const Host3dVertex* vertex, ProjectedPosition* out,
                            uint32_t* out_flags);
// Projects one vertex as a vertex of od_host_3d_rot_trans_pers4 would be,
// for callers that project each shared corner once: the FLAG of the
// projection alone (vertices 0 and 1 of a call), the FLAG with the depth cue
// (vertices 2 and 3), both with the summary bit as the GTE sets it, and
// IR0. The FLAG of a call is the OR of its vertices' words.
PSX_API int od_host_3d_rtps_parts(const Host3dState* state, const Host3dVertex* vertex, ProjectedPosition* out,
                                  uint32_t* out_flags, uint32_t* out_cue_flags, uint16_t* out_depth_cue);
// Projects count vertices under one state, each exactly as
// od_host_3d_rtps_parts projects it alone, into out[i] and, where given,
// out_flags[i], out_cue_flags[i] and out_depth_cue[i]; 0 for a null state,
// vertex array or output.
PSX_API int od_host_3d_rtps_batch(const Host3dState* state, const Host3dVertex* vertices, uint32_t count,
                                  ProjectedPosition* out, uint32_t* out_flags, uint32_t* out_cue_flags,
                                  uint16_t* out_depth_cue);
// Projects four vertices with one register set; order_z = SZ of vertex 3 >> 2.
PSX_API int od_host_3d_rot_trans_pers4(const Host3dQuadInput* input, Host3dQuadResult* out);
// The same, then order_z = the average Z of the four depths scaled by ZSF4.
PSX_API int od_host_3d_rot_average4(const Host3dQuadInput* input, Host3dQuadResult* out);
// A quad of four fixed corners under one rotation and projection state,
// placed at many translations (a billboard at each of many positions): the
// corners' rotation products are formed once by prepare, so a placement
// costs its sums and projections alone.
typedef struct Host3dPlacedQuad {
  Host3dState state;            // the prepared state; its translations are the placement's
  int64_t rotated[4][3];        // rotation x corner, 4.12 products summed
  double native_rotated[4][3];  // native rotation x corner, view units (native transform only)
} Host3dPlacedQuad;
PSX_API int od_host_3d_placed_quad_prepare(const Host3dQuadInput* input, Host3dPlacedQuad* out);
// Byte for byte what od_host_3d_rot_trans_pers4 gives for the prepared input
// with its translation replaced by translation and its native translation by
// native_translation (null keeps the prepared one; used only while the
// prepared state's native transform is enabled).
PSX_API int od_host_3d_placed_quad_project(const Host3dPlacedQuad* quad, const int32_t translation[3],
                                           const double native_translation[3], Host3dQuadResult* out);
// IR = rotation x vector (no translation), saturated; the pad is written 0.
PSX_API int od_host_3d_rtir(const Host3dState* state, const Host3dVertex* vector, Host3dVertex* out_ir,
                            uint32_t* out_flags);
// MAC = (translation x 4096 + rotation x vector) >> 12 (low 16 bits of each
// vector word).
PSX_API int od_host_3d_rt(const Host3dState* state, const Host3dVector* vector, Host3dVector* out_mac,
                          uint32_t* out_flags);
// Outer products a x b of the low 16 bits of each word: unshifted, and >> 12.
PSX_API int od_host_3d_op0(const Host3dVector* a, const Host3dVector* b, Host3dVector* out, uint32_t* out_flags);
PSX_API int od_host_3d_op12(const Host3dVector* a, const Host3dVector* b, Host3dVector* out, uint32_t* out_flags);
// out = a . b; 0 also when a translation sum leaves the signed 32-bit range
// (out untouched). out may be a or b.
PSX_API int od_host_3d_comp_matrix(const Host3dMatrix* a, const Host3dMatrix* b, Host3dMatrix* out);
// Column j of the rotation scaled by scale j (32-bit products >> 12).
PSX_API int od_host_3d_scale_matrix(Host3dMatrix* matrix, const Host3dVector* scale);
// The unit vector in 4.12; 0 when the squared length is 0 or above 0x7FFFFFFF.
PSX_API int od_host_3d_vector_normal(const Host3dVector* vector, Host3dVector* out);
// The winding of three consecutive positions: the guest value, with its sign
// decided by the native positions when all three have them (0 for null).
PSX_API int32_t od_host_3d_nclip(const ProjectedPosition* positions);

// ---- Native projection -----------------------------------------------------
// The 20.12 native depth of a view depth for projection distance h.
PSX_API int32_t od_host_3d_native_depth_q12(uint32_t projection_distance, double depth);
// Native x, y (16.16, margin included) and, when out_depth_q12 is given, the
// native depth; 0 when the native view is off or the projection fails.
PSX_API int od_host_3d_native_project(const Host3dState* state, const Host3dVertex* vertex, int32_t* out_x,
                                      int32_t* out_y, int32_t* out_depth_q12);
// (R x p) / 4096 + T in doubles from the integer rotation and translation;
// returns the z result (0 for a null argument).
PSX_API double od_host_3d_native_transform_point(const Host3dState* state, const double point[3], double out[3]);
// (R x m) / 4096 in doubles.
PSX_API int od_host_3d_native_compose_rotation(const Host3dState* state, const int16_t m[3][3], double out[3][3]);
// Stores the rotation (or, when null, the integer rotation converted) and the
// translation as the native transform, and enables it.
PSX_API int od_host_3d_set_native_transform(Host3dState* state, const double rotation[3][3],
                                            const double translation[3]);

// ---- Native view settings (start disabled, aspect 4:3) ---------------------
// margin_fixed is 16.16 and added to native x; a numerator or denominator of
// 0 means 4 or 3. Disabled: both margins 0 and the aspect 4:3.
PSX_API void od_host_3d_configure_native_view_aspect(int enabled, int32_t margin_fixed, uint16_t numerator,
                                                     uint16_t denominator);
PSX_API void od_host_3d_configure_native_view(int enabled, int32_t margin_fixed);
// The margin in pixels; ignored (kept 0) while the view is off.
PSX_API void od_host_3d_configure_native_view_margin(int32_t margin_pixels);
// The margin in pixels while the view is on and it is not negative, else 0.
PSX_API int32_t od_host_3d_native_view_margin(void);
// What the native view settings give a projection (the switch and the 16.16
// margin): under equal keys the same state projects the same vertex alike.
PSX_API uint64_t od_host_3d_native_view_key(void);
// A depth limit widened for an aspect wider than 4:3 while the view is on.
PSX_API uint32_t od_host_3d_native_view_depth_limit(uint32_t limit);
