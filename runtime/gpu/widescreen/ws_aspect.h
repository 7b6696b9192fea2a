// The widescreen layer's display aspect and mode as the host applies them,
// and what the host's presentation asks of the layer. The layer keeps the
// configuration; it widens no picture yet, so every picture is presented as
// a plain 4:3 picture and none is drawn natively wide.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Display aspect n:m (4:3 when a term is 0 or less), the widescreen margin
// and flag, mode 0 (off), 1 (squeezed) or 2 (native-wide).
PSX_API void gpu_ws_configure(int32_t n, int32_t m, int32_t margin, int32_t flag, int32_t mode);
// Culling of the native view: wide and n:m on a base_w x base_h base.
PSX_API void gpu_ws_configure_native_cull(int32_t wide, int32_t n, int32_t m, int32_t base_w, int32_t base_h);
// What gpu_ws_configure stored (each pointer may be null).
PSX_API void gpu_ws_configured(int32_t* n, int32_t* m, int32_t* margin, int32_t* flag, int32_t* mode);
// The extra width per side of the native view's culling (0: 4:3).
PSX_API int32_t gpu_ws_native_cull_extra(void);
// Non-zero when the current picture is shown as a plain 4:3 picture.
PSX_API int gpu_ws_present_native_43(void);
// The layer draws this picture natively wide, and its extra width.
PSX_API int ws_native_wide_active(void);
PSX_API int32_t ws_nw_extra(void);
