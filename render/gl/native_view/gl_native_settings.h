// The OpenGL renderer's settings of the native view: its aspect on a base
// size and its depth test (the presentation rate is the midpoint frames'). The native view itself
// comes with the native GPU services; until then these keep what they were
// given so the host's settings read back. Main thread only.
#pragma once

#include "render/gl/midpoint/gl_native_midpoint.h"
#include "runtime/core/export.h"

// The native view on or off for num:den over base_w x base_h; 1 when kept
// (0 for a non-positive term while on).
PSX_API int gl_renderer_configure_native_view(int on, int num, int den, int base_w, int base_h);
PSX_API int gl_renderer_native_view_configured(int* num, int* den);
// The guest picture height of the configured view (0 while off), and
// whether a re-present shows the current image once.
int gl_native_view_height(void);
int gl_native_view_single_present(void);
PSX_API void gl_renderer_set_native_depth_test(int on);
PSX_API int gl_renderer_native_depth_test(void);
