// The drawing slots of the OpenGL table: fills, triangles, rectangles and
// lines. Each keeps the CPU copy right when it is authoritative (the
// software rasteriser draws first under dual raster, and alone while the
// raster is not ready), then hands its vertices to the batches; lines and
// fills draw at once.
//
// Textured primitives get texel limits that make GL's sampling match the
// console's stepping, and the VRAM word texture is packed first when GL
// drew into the page or CLUT they sample.
//
// Main thread only.
#pragma once

#include <stdint.h>

// Table slots 13 and 15-25.
void gl_fill_rect(int x, int y, int w, int h, uint16_t color);
void gl_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void gl_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void gl_draw_flat_triangle_rgb888(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t color);
void gl_draw_gouraud_triangle_rgb888(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                     uint32_t c2);
void gl_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gl_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture);
void gl_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void gl_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gl_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gl_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void gl_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// Texel limits of one axis (inclusive, 0..255) ---------------------------

// A rectangle's axis from its left/top coordinate a to its right/bottom
// coordinate b: mirrored (b < a) coordinates shift by one, returned in
// *a and *b.
void gl_uv_limits_rect(int* a, int* b, int* out_min, int* out_max);
// A triangle's axis with coordinates c[3] and the plane gradients of the
// coordinate along x and y: one-directional gradients trim the far limit
// (and shift decreasing coordinates by one, in c). Returns 1 when adjusted.
int gl_uv_limits_triangle(int c[3], float ddx, float ddy, int* out_min, int* out_max);
// The plane gradients of a coordinate over a triangle (0 when degenerate).
void gl_plane_gradients(const float x[3], const float y[3], const int c[3], float* ddx, float* ddy);

// Texture page word decoded: page x, page y, depth (0 4-bit, 1 8-bit, 2
// 15-bit).
void gl_decode_texpage(uint16_t texpage, int* page_x, int* page_y, int* depth);
