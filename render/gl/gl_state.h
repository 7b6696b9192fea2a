// The OpenGL renderer's state record: whether the raster is live and at
// which internal scale, the CPU copy of VRAM it keeps coherent with, the
// drawing state mirrored from the GPU core (and forwarded to the software
// rasteriser), the native-wide surface it may draw into, and the queue of
// VRAM areas whose CPU copy is newer than the GL image.
//
// The scaled VRAM target: VRAM pixel (x, y) is the S x S block whose
// top-left sample is (S x, S y), rows unflipped; colour holds each 5-bit
// channel as c << 3, alpha the mask bit, and stencil bit 0 mirrors the mask
// bit wherever stencil_valid is 1.
//
// Main thread only, with the main context current; nothing here locks.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

constexpr int kGlMaxScale = 8;
constexpr int kGlUploadQueueSize = 16;

// One pending upload: inclusive VRAM corners.
struct GlUploadRect {
  int32_t x0, y0, x1, y1;
  int32_t in_use;
};

// An inclusive rectangle with a validity flag.
struct GlRect {
  int32_t valid;
  int32_t x0, y0, x1, y1;
};

// r becomes the union of itself and the rectangle (the rectangle alone when
// r is not valid).
inline void gl_rect_grow(GlRect& r, int x0, int y0, int x1, int y1) {
  if (!r.valid) {
    r = GlRect{1, x0, y0, x1, y1};
    return;
  }
  r.x0 = x0 < r.x0 ? x0 : r.x0, r.y0 = y0 < r.y0 ? y0 : r.y0;
  r.x1 = x1 > r.x1 ? x1 : r.x1, r.y1 = y1 > r.y1 ? y1 : r.y1;
}

struct GlRendererState {
  int32_t raster_ready;     // the pipeline is built and live
  int32_t requested_scale;  // 1..8, what set_scale asked for
  int32_t scale;            // 1..8, the scale of the live targets
  int32_t rebuild_pending;  // a set_scale waits for the next rebuild check
  int32_t native_services_active;
  uint16_t* cpu_vram;  // the GPU core's 1024 x 512 image
  int32_t stencil_valid;
  int32_t phase_count;      // midpoint phase targets in use (1..15)
  uint32_t texture_bank;    // a mod texture bank sampled in place of VRAM (0 none)
  // Drawing area (inclusive) and offset.
  int32_t area_left, area_top, area_right, area_bottom;
  int32_t offset_x, offset_y;
  int32_t semi_enabled, semi_mode;
  int32_t mask_set, mask_check;
  int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;  // 5 bits each, units of 8 texels
  int32_t mod_r, mod_g, mod_b, mod_raw;              // 0..255, 128 neutral
  int32_t dither;
  int32_t texture_filter, sprite_filter;
  // One-shot triangle requests (VRAM pixels / perspective weights).
  int32_t precise_armed;
  float precise_x[3], precise_y[3];
  int32_t perspective_armed;
  float perspective_w[3];
  // The native-wide surface (drawn into instead of VRAM while nw_active).
  int32_t nw_active;
  uint32_t nw_framebuffer;
  int32_t nw_width, nw_source_width, nw_origin_x;
  int32_t nw_mode;  // 0 anchored, 1 scaled, 2 offset
  int32_t nw_offset, nw_full, nw_margin;
  // Uploads the GL image still owes the CPU copy.
  GlUploadRect upload_rects[kGlUploadQueueSize];
  int32_t upload_count;
  // Coherence (gl_coherence.cpp).
  GlRect pack_dirty_rect;  // GL drawing not yet packed into the word texture
  int32_t cpu_auth_dual;   // every primitive also drawn into the CPU copy
  int32_t depth24_staged;  // the display's 24-bit flag last acted on
  GlRect depth24_rect;     // 24-bit display area whose uploads were held back
};

extern GlRendererState g_glr;

// The saved drawing state, 21 fields in this order.
struct DrawStateSnapshot {
  int32_t offset_x, offset_y;
  int32_t area_left, area_top, area_right, area_bottom;
  int32_t semi_enabled, semi_mode;
  int32_t mod_r, mod_g, mod_b, mod_raw;
  int32_t dither, mask_set, mask_check;
  int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
  int32_t texture_filter, sprite_filter;
};
static_assert(sizeof(DrawStateSnapshot) == 21 * 4, "21 fields");

// State slots of the table (1-12).
void gl_init(uint16_t* vram);
void gl_set_scale(int scale);
int gl_scale(void);
void gl_set_texture_filter(int filter);
int gl_texture_filter(void);
void gl_set_semi_transparency(int enabled, int mode);
void gl_set_mask_bits(int set_mask, int check_mask);
void gl_set_texture_window(uint32_t e2_value);
void gl_set_color_modulation(int r, int g, int b, int raw_texture);
int gl_set_dither(int enabled);
int gl_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gl_set_perspective_triangle(int enabled, float w0, float w1, float w2);

// set_mask_bits with its result: mask_set, or a failed replay's status.
int gl_apply_mask_bits(int set_mask, int check_mask);

// Binds the current raster target (a transaction's, the native-wide surface
// or VRAM), its viewport and, with apply_scissor, the draw-area scissor.
void gl_bind_vram_target(int apply_scissor);
// The draw-area scissor in target pixels for the current target.
void gl_draw_area_scissor(int32_t* x, int32_t* y, int32_t* w, int32_t* h);

void gl_draw_state_save(DrawStateSnapshot* out);
void gl_draw_state_restore(const DrawStateSnapshot* in);
// The same from a render transaction's snapshot, rebuilding the mask
// stencil first when asked and needed.
void gl_restore_draw_state(const DrawStateSnapshot* in, int rebuild_stencil);

void gl_rebuild_mask_stencil(void);
void gl_clear_target_rect(uint32_t framebuffer, int x, int y, int w, int h, uint16_t color);
// The clear colour for a 15-bit colour in the encoding drawn pixels have
// (each 5-bit channel c as the 8-bit c << 3), so that blending over a
// cleared pixel equals blending over a drawn one; alpha as given.
void gl_clear_color15(uint16_t color, float alpha);

// The upload queue (inclusive corners; the wrapped form splits at 1024 and
// 512).
void gl_queue_upload_rect(int x0, int y0, int x1, int y1);
void gl_queue_upload_rect_wrapped(int x, int y, int w, int h);

// Whole-VRAM rectangle split at the wrap: up to four pieces of (x, y, w, h)
// with x, y inside VRAM; returns the count (0 for an empty size).
int gl_split_wrapped(int x, int y, int w, int h, int out[4][4]);

// The native-wide scissor columns [x0, x1) for the draw area (testable
// without a context).
void gl_native_wide_columns(int32_t* x0, int32_t* x1);
