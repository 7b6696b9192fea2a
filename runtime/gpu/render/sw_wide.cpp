// Wide render targets and display readout of the software rasteriser.
//
// A wide target belongs to one display buffer (its key is the buffer's VRAM
// x) and is (wide width * scale) x (512 * scale) pixels: the display plus a
// margin on each side. Four slots are filled in order and only ever emptied
// together (a new wide width or a new scale). Readouts turn 15-bit pixels
// into 0xAARRGGBB with each 5-bit channel c as (c << 3) | (c >> 2).
#include <stdlib.h>
#include <string.h>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_state.h"

namespace psx_sw {

void free_wide_buffers() {
  SwState& s = g_sw;
  for (SwWideSlot& w : s.slots) {
    free(w.buf);
    w = SwWideSlot{-1, nullptr};
  }
  s.wide_cur = nullptr;
}

}  // namespace psx_sw

using namespace psx_sw;

namespace {

inline uint32_t argb(uint16_t p) {
  uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 3) | (g >> 2);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

inline int32_t wide_stride() { return g_sw.wide_width * g_sw.scale; }
inline int32_t wide_rows() { return 512 * g_sw.scale; }

SwWideSlot* find_slot(int key) {
  for (SwWideSlot& w : g_sw.slots)
    if (w.key == key && w.buf) return &w;
  return nullptr;
}

// The key's slot, allocated (black) in the first empty slot when missing;
// null when the width is 0, all slots hold other keys or memory runs out.
SwWideSlot* find_or_allocate(int key) {
  if (g_sw.wide_width <= 0) return nullptr;
  if (SwWideSlot* w = find_slot(key)) return w;
  for (SwWideSlot& w : g_sw.slots) {
    if (w.key != -1) continue;
    w.buf = static_cast<uint16_t*>(calloc(size_t(wide_stride()) * size_t(wide_rows()), sizeof(uint16_t)));
    if (!w.buf) return nullptr;
    w.key = key;
    return &w;
  }
  return nullptr;
}

// Rows of the target that VRAM rows y .. y + h - 1 cover, clamped.
void row_range(int y, int h, int32_t* first, int32_t* end) {
  int32_t k = g_sw.scale, a = y * k, b = (y + h) * k;
  *first = a > 0 ? a : 0;
  *end = b < wide_rows() ? b : wide_rows();
}

void fill_columns(uint16_t* buf, int32_t first, int32_t end, int32_t c0, int32_t c1, uint16_t color) {
  int32_t stride = wide_stride();
  for (int32_t r = first; r < end; ++r) {
    uint16_t* row = buf + size_t(r) * size_t(stride);
    for (int32_t c = c0; c < c1; ++c) row[c] = color;
  }
}

}  // namespace

void sw_wide_configure(int width, int margin) {
  SwState& s = g_sw;
  if (width <= 0) {
    free_wide_buffers();
    s.wide_width = s.wide_margin = 0;
    return;
  }
  if (width != s.wide_width) free_wide_buffers();
  s.wide_width = width;
  s.wide_margin = margin;
}

uint16_t* sw_wide_set_target(int key) {
  SwState& s = g_sw;
  SwWideSlot* w = find_or_allocate(key);
  s.wide_cur = w ? w->buf : nullptr;
  s.wide_key = key;
  return s.wide_cur;
}

void sw_wide_disable_target(void) { g_sw.wide_cur = nullptr; }

void sw_wide_clear(int key, int y, int h, uint16_t color) {
  SwWideSlot* w = find_or_allocate(key);
  if (!w) return;
  int32_t first, end;
  row_range(y, h, &first, &end);
  fill_columns(w->buf, first, end, 0, wide_stride(), color);
}

int sw_wide_clear_margins(int key, int y, int h, uint16_t color, int sides) {
  SwWideSlot* w = find_or_allocate(key);
  if (!w) return 0;
  int32_t m = g_sw.wide_margin * g_sw.scale, stride = wide_stride();
  if (m <= 0 || 2 * m >= stride) return 0;
  int32_t first, end;
  row_range(y, h, &first, &end);
  if (sides & 1) fill_columns(w->buf, first, end, 0, m, color);
  if (sides & 2) fill_columns(w->buf, first, end, stride - m, stride, color);
  return 1;
}

int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h) {
  SwWideSlot* w = g_sw.wide_width > 0 ? find_slot(key) : nullptr;
  if (!w || !dst || h < 1) return 0;
  int32_t k = g_sw.scale, stride = wide_stride(), rows = wide_rows();
  for (int32_t i = 0; i < h * k; ++i) {
    int32_t r = y * k + i;
    r = r < 0 ? 0 : r >= rows ? rows - 1 : r;
    const uint16_t* src = w->buf + size_t(r) * size_t(stride);
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(i) * size_t(pitch_bytes));
    for (int32_t c = 0; c < stride; ++c) out[c] = argb(src[c]);
  }
  return h * k * stride;
}

int sw_wide_dump_full(uint32_t* dst, size_t capacity, int* width_out, int* height_out, int key) {
  SwWideSlot* w = g_sw.wide_width > 0 ? find_slot(key) : nullptr;
  if (!w || !dst) return 0;
  size_t n = size_t(wide_stride()) * size_t(wide_rows());
  if (capacity < n) return 0;
  for (size_t i = 0; i < n; ++i) dst[i] = argb(w->buf[i]);
  if (width_out) *width_out = wide_stride();
  if (height_out) *height_out = wide_rows();
  return int(n);
}

int sw_wide_width(void) { return g_sw.wide_width; }

int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  const SwState& s = g_sw;
  if (!dst || !s.vram || w < 1 || h < 1) return 0;
  for (int j = 0; j < h; ++j) {
    const uint16_t* row = s.vram + (size_t((y + j) & 511) << 10);
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(j) * size_t(pitch_bytes));
    for (int i = 0; i < w; ++i) out[i] = argb(row[(x + i) & 1023]);
  }
  return w * h;
}

int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h) {
  const SwState& s = g_sw;
  if (!s.hires || s.scale <= 1) return sw_render_display(dst, pitch_bytes, x, y, w, h);
  int32_t k = s.scale, W = w * k, H = h * k;
  if (!dst || H < 1 || W < 1) return 0;
  for (int32_t j = 0; j < H; ++j) {
    int32_t r = ((y * k + j) % s.hires_h + s.hires_h) % s.hires_h;
    const uint16_t* row = s.hires + size_t(r) * size_t(s.hires_w);
    uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(j) * size_t(pitch_bytes));
    for (int32_t i = 0; i < W; ++i) out[i] = argb(row[((x * k + i) % s.hires_w + s.hires_w) % s.hires_w]);
  }
  return W * H;
}
