// The widescreen layer's mode and display aspect as the host applies them,
// and what the host's presentation asks of the layer.
//
// Mode 0 is off, 1 squeezed (the 3D scene rendered wider into the 320-pixel
// frame and 2D squashed back, the whole frame then stretched), 2
// native-wide (drawn into a target wider by the half extra width on each
// side). Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Display aspect width:height (4:3 when a term is 0 or less), the sprite
// anchor address and the sprite anchoring switch, and the mode. In mode 1
// the squash ratio becomes (3 x width)/(4 x height) reduced, else 1/1.
PSX_API void gpu_ws_configure(int32_t aspect_w, int32_t aspect_h, uint32_t sprite_anchor, int32_t sprite_anchoring,
                              int32_t mode);
// Culling of the native view: enable with aspect aw:ah over a bw x bh base
// (callers pass 320 x 240). Impossible requests leave it off.
PSX_API void gpu_ws_configure_native_cull(int32_t enable, int32_t aw, int32_t ah, int32_t bw, int32_t bh);
// The cull margin's override in pixels; negative means computed.
PSX_API void gpu_ws_set_margin_override(int32_t pixels);
// What gpu_ws_configure stored (each pointer may be null).
PSX_API void gpu_ws_configured(int32_t* aspect_w, int32_t* aspect_h, int32_t* sprite_anchor,
                               int32_t* sprite_anchoring, int32_t* mode);
// The native-cull half extra width (0 while native cull is off).
PSX_API int32_t gpu_ws_native_cull_extra(void);
// 1 when the host must present this frame at 4:3 (mode not 0 and the frame
// suppressed).
PSX_API int gpu_ws_present_native_43(void);
// Mode 2 on a frame that is not suppressed, and then 2 x the half extra
// width (else 0).
PSX_API int ws_native_wide_active(void);
PSX_API int32_t ws_nw_extra(void);
// Every widescreen record to its start-up value: configuration, frame
// state, tags, pre-pass, cone, backdrop.
PSX_API void gpu_ws_init(void);
