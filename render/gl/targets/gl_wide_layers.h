// Wide layer targets of the OpenGL renderer: up to four surfaces of the
// configured wide width, one per guest display buffer (keyed by its VRAM
// x), that batches repeat their primitives into while the widescreen layer
// selects one, and that the wide present and the wide readbacks show.
//
// A target is (width x S) by (512 x S): RGBA8 colour (nearest, clamped) with
// a depth24-stencil8 buffer, colour and stencil 0 when made. Its column
// `margin` shows VRAM column `key`, so the console's display span sits
// between a margin on each side. With wide-fast on the batches skip the
// repeat of primitives inside that span, and every readback first refreshes
// the span from the VRAM target.
//
// The wide width is 0 and no target is current until wide targets are
// configured; every operation but the two readbacks does nothing while the
// raster is not ready. Main thread only, main context current.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

constexpr int kGlWideTargets = 4;

struct GlWideTargets {
  int32_t width;   // wide width in VRAM pixels (0 off)
  int32_t margin;  // pixels on each side of the display span
  int32_t key[kGlWideTargets];  // display buffer VRAM x, -1 free
  uint32_t texture[kGlWideTargets], depth_stencil[kGlWideTargets], fbo[kGlWideTargets];
  uint32_t current_fbo;  // 0: wide drawing off
  int32_t current_key;   // VRAM x of the displayed span's left edge
  int32_t wide_fast;
  // Counters, and the time spent in the wide operations.
  uint64_t targets_created, clears, configures, selections;
  double total_ms;
};

extern GlWideTargets g_glwide;

// The fast wide path (primitives inside the displayed span are not
// repeated into the wide target); start-up sets it from game.toml.
PSX_API void gl_renderer_set_wide_fast(int on);
PSX_API int gl_renderer_get_wide_fast(void);

// Table slots 46-50, 52 and 53 (slot 51 is the wide slots').
void gl_wide_configure(int wide_width, int margin);
int gl_wide_set_target(int key);
int gl_wide_disable_target(void);
void gl_wide_clear(int key, int y, int h, uint16_t color);
int gl_wide_clear_margins(int key, int y, int h, uint16_t color, int sides);
// Rows y .. y + h - 1 of the key's target (x S each) as 0xFFRRGGBB, rows
// `pitch_bytes` apart; the pixels written, 0 when the target, the context
// or the rows are missing.
int gl_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h);
// The whole target (or the rows that fit a positive capacity); the pixels
// written, with the width and rows read.
int gl_wide_dump_full(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key);

// The framebuffer of the key's target, made when there is a free entry;
// 0 while the wide width is 0, when all four hold other keys or on failure.
uint32_t gl_wide_layer_target_get(int key);
// The display span of the key's target refreshed from the VRAM target
// (wide-fast only).
void gl_wide_fast_center_refresh(uint32_t framebuffer, int key);
// The layer targets deleted and no target current (raster release).
void gl_wide_release_layer_targets(void);
// The current target, its key, the wide width and the margin cleared
// (pipeline build).
void gl_wide_reset(void);
