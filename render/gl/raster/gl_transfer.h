// VRAM transfers, fills and copies of the OpenGL table, the drawing area
// and offset, the display readouts, the canonical framebuffer digest and
// the stream barrier. Reads bring the CPU copy up to date from GL first;
// writes go to the CPU copy and are queued for upload; GL fills and copies
// mark what they change as GL-ahead.
//
// Main thread only; coordinates are VRAM words.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Table slots.
void gl_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gl_native_fill_rect(int x, int y, int w, int h, uint16_t color);
void gl_native_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// 9 without the context, the raster or the CPU copy; 6 while frame
// interpolation is on or holds a frame; 8 when a GL error was pending; else 0.
int gl_stream_barrier(void);
int gl_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
int gl_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
int gl_canonical_framebuffer_digest(int x, int y, int w, int h, uint64_t* out_digest);
// The digest's read-back memory freed (shutdown).
void gl_transfer_release_digest(void);
void gl_vram_write(int x, int y, uint16_t value);
void gl_vram_prepare_read(int x, int y, int w, int h);
uint16_t gl_vram_read(int x, int y);
void gl_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words);
void gl_vram_transfer_out(int x, int y, int w, int h, uint16_t* words);
void gl_set_draw_area(int left, int top, int right, int bottom);
void gl_get_draw_area(int* left, int* top, int* right, int* bottom);
void gl_set_draw_offset(int x, int y);

// The GL fill of a rectangle (wrapping at 1024 and 512): colour as given,
// mask bit and stencil 0, the mask state ignored.
void gl_fill_vram_rect_wrapped(int x, int y, int w, int h, uint16_t color);
// The GL copy through the scratch target, honouring the mask state.
void gl_copy_vram_rect(int sx, int sy, int dx, int dy, int w, int h);

// Where a GL copy reads and writes: a VRAM-shaped source (columns wrap at
// 1024) and a destination of target_width columns, whose columns wrap at
// 1024 unless it is a wide surface (they clip there); only the VRAM target
// notes its writes.
struct GlCopyRoute {
  uint32_t source_fbo, target_fbo;
  int32_t target_width;
  int32_t wide;
  int32_t vram;
};
// The copy along a route; the caller has replayed, flushed and uploaded.
void gl_copy_rect_routed(const GlCopyRoute& route, int sx, int sy, int dx, int dy, int w, int h);
// Reads back the wrap pieces of a rectangle.
void gl_readback_wrapped(int x, int y, int w, int h);
