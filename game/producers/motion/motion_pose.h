/* Motion pose and projection arithmetic: the shared numbers of model motion.
 *
 * Interpolating guest matrices element by element shrinks and shears a
 * rotating model, so each guest matrix is turned once, at capture, into a
 * MotionPose (translation, unit rotation quaternion, symmetric stretch);
 * poses are blended with a spherical blend of the rotations and turned back
 * into matrices at evaluation. Beside that: the console's exact integer
 * projection (RTPS with the 12-bit shift) and a native-precision one, which
 * the motion layer compares to keep the guest's own screen positions at the
 * frame ends.
 *
 * Nothing here keeps state: the GTE division uses the geometry's constant
 * reciprocal table, so every function may run on any thread at once (the
 * guest thread binds and refines, the native GPU services' workers project).
 *
 * A guest matrix is the console's 32-byte rotation-translation record, a
 * Host3dMatrix: rotation in 4.12 read as value / 4096, translation as plain
 * integers.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/export.h"

/* The matrix R(q) . S plus the translation, S symmetric with the scales on
 * its diagonal and shear xy at (0,1) and (1,0), xz at (0,2) and (2,0), yz at
 * (1,2) and (2,1). 13 doubles. */
typedef struct MotionPose {
  double translation[3];  /* guest units */
  double rotation[4];     /* quaternion x, y, z, w; unit length */
  double scale[3];
  double shear[3];        /* xy, xz, yz */
} MotionPose;

/* A 3 x 4 matrix, row by row: three rotation-scale elements, then the
 * row's translation component. */
typedef struct MotionMatrix {
  double m[3][4];
} MotionMatrix;

/* The exact projection of one entry: the guest matrix it was drawn with,
 * the screen offsets in 16.16 (pixels x 65536) and H. */
typedef struct MotionProjection {
  Host3dMatrix matrix;
  int32_t screen_offset_x, screen_offset_y;
  uint16_t projection_distance;
  uint16_t pad;
} MotionProjection;

PSX_STATIC_ASSERT(sizeof(MotionPose) == 13 * 8, "MotionPose is 13 doubles");
PSX_STATIC_ASSERT(sizeof(MotionMatrix) == 12 * 8, "MotionMatrix is 12 doubles");
PSX_STATIC_ASSERT(sizeof(MotionProjection) == 44, "MotionProjection layout");

/* A model's rotation-translation matrix as a pose: 1 on success (out
 * written), 0 for a column shorter than 1/4096, a mirrored or degenerate
 * matrix or a stretch that does not converge (out untouched). Rotations
 * with axis scales take a closed form; anything else the polar
 * decomposition. */
PSX_API uint8_t od_render_motion_decompose(const Host3dMatrix* matrix, MotionPose* out);
/* The camera's world transform (the inverse of the world-to-camera view
 * matrix) as a pose: 1 on success, 0 (out untouched) otherwise. */
PSX_API uint8_t od_render_motion_camera_from_view(const Host3dMatrix* view, MotionPose* out);
/* The low 16 bits of value, sign-extended: a translation fits 16 bits when
 * it equals this. */
PSX_API int32_t od_render_motion_s16_translation(int32_t value);

/* A at phase 0, B at phase 1; exactly A at phase 0 (B is then not read),
 * exactly B at phase 1 or when the poses are equal byte for byte. out may be
 * a or b. */
PSX_API void motion_pose_interpolate(const MotionPose* a, const MotionPose* b, double phase, MotionPose* out);
PSX_API void motion_pose_matrix(const MotionPose* pose, MotionMatrix* out);
/* parent . child (rotation P.R x K.R, translation P.R x K.t + P.t); out may
 * be the child. */
PSX_API void motion_matrix_compose(const MotionMatrix* parent, const MotionMatrix* child, MotionMatrix* out);
/* The inverse of an affine matrix, by cofactors; 0 (out untouched) for a
 * determinant that is not finite or below 1e-24 in magnitude. */
PSX_API uint8_t motion_matrix_invert(const MotionMatrix* m, MotionMatrix* out);
/* A view-space position to screen pixels with the native parameters: the
 * GTE's perspective without integer rounding (coordinates wrap as 32-bit
 * registers, the factor saturates at 0x1FFFF / 0x10000). */
PSX_API void motion_project_native(const double position[3], double screen_offset_x, double screen_offset_y,
                                   double projection_distance, double* out_x, double* out_y);
/* The console's RTPS (sf 1) of a model vertex through the entry's guest
 * matrix: the integer screen x and y into exact_x/exact_y, and the native
 * projection of the unrounded view position into native_x/native_y. Any of
 * the four outputs may be null. */
PSX_API void motion_project_exact(const MotionProjection* projection, const int16_t vertex[3], double* exact_x,
                                  double* exact_y, double* native_x, double* native_y);
