// The software rasteriser: the backend table named "software", the one the
// front layer starts on and falls back to.
//
// It draws straight into the GPU's VRAM image (given to sw_renderer_init)
// and, with the same primitive, into a high-resolution copy of VRAM when the
// scale is above 1 and into the widescreen layer's current wide target.
// Coordinates reach it with the drawing offset already added; colours are
// VRAM colours unless called 24-bit. Emulation thread only; no locks.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/render/gr_backend.h"

PSX_API const GrBackendOps* sw_backend_get(void);

// State and setters.
PSX_API void sw_renderer_init(uint16_t* vram);
PSX_API void sw_renderer_set_scale(int scale);  // 1..4; frees the high-resolution and wide buffers
PSX_API int sw_renderer_scale(void);
PSX_API int sw_set_texture_filter(int filter);  // 0 nearest, 1 bilinear; returns the stored value
PSX_API int sw_texture_filter(void);
PSX_API void sw_set_semi_transparency(int enabled, int mode);
PSX_API void sw_set_mask_bits(int set_mask, int check_mask);
PSX_API void sw_set_texture_window(uint32_t e2_value);
PSX_API void sw_set_color_modulation(int r, int g, int b, int raw_texture);  // 8-bit, 128 neutral
// Requests for the next triangle only (16.16 positions; positive weights).
PSX_API int sw_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2);
PSX_API int sw_set_perspective_triangle(int enabled, float w0, float w1, float w2);
PSX_API uint32_t sw_perspective_triangle_count(void);  // armed perspective requests so far
PSX_API void sw_set_draw_area(int left, int top, int right, int bottom);  // clamped to VRAM
PSX_API void sw_get_draw_area(int* left, int* top, int* right, int* bottom);
PSX_API void sw_set_draw_offset(int x, int y);  // the GPU core adds the offset itself

// VRAM: fills, copies, single pixels and CPU transfers (coordinates wrap).
PSX_API void sw_fill_rect(int x, int y, int w, int h, uint16_t color);
PSX_API void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
PSX_API void sw_vram_write(int x, int y, uint16_t value);
PSX_API uint16_t sw_vram_read(int x, int y);
PSX_API void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words);
PSX_API void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* words);

// Triangles.
PSX_API void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
PSX_API void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                      uint16_t c2);
PSX_API void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                       int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
PSX_API void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t rgb0, int x1, int y1, int u1,
                                              int v1, uint32_t rgb1, int x2, int y2, int u2, int v2, uint32_t rgb2,
                                              uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);

// Rectangles and lines.
PSX_API void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
PSX_API void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t texpage);
PSX_API void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
PSX_API void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
PSX_API void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
// One 16 x 16 sprite into the current wide target only, clipped to the 240
// rows from top; its colour, raw flag and blending replace the backend's.
PSX_API void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage, uint32_t rgb, int semi_enabled, int semi_mode, int raw);

// Wide render targets: one per display buffer (keyed by its VRAM x), wider
// than the display by a margin on each side; at most four.
PSX_API void sw_wide_configure(int width, int margin);
PSX_API uint16_t* sw_wide_set_target(int key);  // null: no current target
PSX_API void sw_wide_disable_target(void);
PSX_API void sw_wide_clear(int key, int y, int h, uint16_t color);
PSX_API int sw_wide_clear_margins(int key, int y, int h, uint16_t color, int sides);  // 1 when filled
PSX_API int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h);
PSX_API int sw_wide_dump_full(uint32_t* dst, size_t capacity, int* width_out, int* height_out, int key);
PSX_API int sw_wide_width(void);

// Display readout into 0xAARRGGBB pixels.
PSX_API int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
PSX_API int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
