// The native projection and the native view settings as the guest-exact
// projection of host_3d.cpp uses them. C++ only, internal to the geometry
// group.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"

namespace od_host_3d {

// The view's switch and margin, read together so that one projection never
// mixes two configurations.
struct View {
  bool enabled;
  int32_t margin_fixed;  // 16.16
};
View view();

// The native projection in two steps. The view position of a vertex in
// doubles: from the native transform when it is enabled (false when a value
// is not finite), else exactly from the integer rotate-translate sums, which
// integer_view converts when the caller has them already.
bool native_view(const Host3dState& state, const Host3dVertex& vertex, double view[3]);
// The native transform's two halves, whose sum native_view is: the vertex
// rotated by the native rotation (in view units), and a rotated vertex
// translated (false when a value is not finite). Each value is rounded once
// per step in both, so a rotation kept for many translations gives the same
// positions; the build must not fuse the multiply and the add.
void native_rotated(const Host3dState& state, const Host3dVertex& vertex, double out[3]);
bool native_translate(const double rotated[3], const double translation[3], double view[3]);
void integer_view(const int64_t sum[3], double view[3]);
// The screen position (16.16, margin included) and the native depth of a view
// position; false when the position leaves 32 bits.
bool native_screen(const Host3dState& state, const double view[3], int32_t margin_fixed, int32_t* out_x,
                   int32_t* out_y, int32_t* out_depth_q12);

}  // namespace od_host_3d
