// Wide layer targets of the OpenGL renderer: surfaces wider than the
// console's display, one per display buffer, that batches repeat their
// primitives into while the widescreen layer selects one.
//
// The wide width is 0 and no target is current until wide targets are
// configured: the table's wide operations then answer as for a backend
// without them and draw nothing, so the batches' repeat draw never runs.
//
// Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

constexpr int kGlWideTargets = 4;

struct GlWideTargets {
  int32_t width;   // wide width in VRAM pixels (0 off)
  int32_t margin;  // pixels on each side of the 4:3 span
  int32_t key[kGlWideTargets];  // display buffer VRAM x, -1 free
  uint32_t texture[kGlWideTargets], depth_stencil[kGlWideTargets], fbo[kGlWideTargets];
  uint32_t current_fbo;  // 0: wide drawing off
  int32_t current_key;   // VRAM x of the displayed span's left edge
  int32_t wide_fast;
};

extern GlWideTargets g_glwide;

// The fast wide path (primitives inside the displayed span are not
// repeated into the wide target); start-up sets it from game.toml.
PSX_API void gl_renderer_set_wide_fast(int on);
PSX_API int gl_renderer_get_wide_fast(void);

// Table slots 46-53.
void gl_wide_configure(int wide_width, int margin);
int gl_wide_set_target(int key);
int gl_wide_disable_target(void);
void gl_wide_clear(int key, int y, int h, uint16_t color);
int gl_wide_clear_margins(int key, int y, int h, uint16_t color, int sides);
void gl_native_view_clear_margins(int key, int y, int h, uint16_t color);
int gl_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h);
int gl_wide_dump_full(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key);

// Stencil bit 0 of a framebuffer set from its colour's alpha (the mask
// bit), over width x height VRAM pixels.
void gl_stencil_from_alpha(uint32_t framebuffer, int width, int height);
// The layer targets deleted and no target current (raster release).
void gl_wide_release_layer_targets(void);
// The current target, its key, the wide width and the margin cleared
// (pipeline build).
void gl_wide_reset(void);
