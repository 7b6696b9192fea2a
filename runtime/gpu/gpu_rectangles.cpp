// GP0 fills (0x02), single lines (0x40-0x47 flat, 0x50-0x57 shaded),
// rectangles (0x60-0x7F) and VRAM copies (0x80-0x9F). Polylines belong to
// the port.
//
// Fills and copies ignore the drawing offset and area and report what they
// changed through the pending VRAM event (kind 3 fill, kind 2 copy); their
// staging copies are made only for the hooks that are installed. Event
// fields: fill detail32 = colour, detail64 = words 1 | 2 << 32, data0 = the
// opcode; copy x, y = destination, detail32 = source x | y << 16, detail64 =
// words 1 | 2 << 32, data0 = word 3 | opcode << 32, data1 = set-mask |
// check-mask << 1.
//
// Rectangles carry no texture page: textured ones use the drawing state's,
// with its flip bits (E1 bits 12 and 13). A squashed rectangle is drawn
// scaled, from its first texel towards the far one in the flipped direction.
#include "runtime/gpu/gpu_primitives.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/gr_front_state.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {
namespace {

inline bool native_wide() { return gpu_ws_mode() == 2 && !ws_frame_suppressed(); }

bool is_display_buffer(uint32_t x) {
  uint32_t buffers[4];
  uint32_t n = gpu_get_display_buffers(buffers, 4);
  for (uint32_t i = 0; i < n && i < 4; ++i)
    if (buffers[i] == x) return true;
  return false;
}

void prepare_event(uint32_t kind, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels) {
  GpuVramEvent& e = g_gpu.pending_event;
  e = GpuVramEvent{};
  e.kind = kind;
  e.x = uint16_t(x);
  e.y = uint16_t(y);
  e.w = uint16_t(w);
  e.h = uint16_t(h);
  e.pixels = pixels;
  e.count = uint64_t(w) * h;
  attribute_event(&e);
  g_gpu.vram_event_pending = 1;
}

void textured_modulation(uint32_t w0) {
  gr_set_color_modulation(int(w0 & 0xFF), int((w0 >> 8) & 0xFF), int((w0 >> 16) & 0xFF), int((w0 >> 24) & 1));
}

void set_semi(uint32_t w0) { gr_set_semi_transparency(int((w0 >> 25) & 1), int(g_gpu.st.semi_transparency)); }

// A textured rectangle of w x h texels from (u, v), drawn `drawn` pixels
// wide: a sprite, or, squashed, scaled over the sprite's texture corners
// (backwards along a flipped axis).
void draw_textured(int32_t x, int32_t y, int32_t drawn, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t clut_x,
                   uint16_t clut_y, uint16_t page) {
  if (drawn == w) {
    gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    return;
  }
  const GrSpriteTexture t = gr_sprite_texture(u, v, w, h, page);
  gr_draw_textured_rect_scaled(x, y, drawn, h, t.u0, t.v0, t.u1, t.v1, clut_x, clut_y, page);
}

inline bool outside(int32_t x, int32_t y, int32_t w, int32_t h) {
  return outside_draw_area(x, x + w - 1, y, y + h - 1);
}

// The packet's guest address when it is a word inside RAM.
bool ram_packet(uint32_t* address) {
  uint32_t a = g_gpu.st.gp0_cmd_source_addr;
  if (a == kNoAddress) return false;
  a &= 0x1FFFFFFF;
  *address = a;
  return (a & 3) == 0 && a < 0x200000;
}

// A tagged black-reveal rectangle also blacks out the native-wide margins
// of its rows.
void black_reveal(const uint32_t* words, int32_t y, int32_t h) {
  const GpuState& s = g_gpu.st;
  uint32_t address;
  if (gpu_ws_mode() != 2 || h == 0 || ws_frame_suppressed() || !ram_packet(&address)) return;
  if (!ws_black_reveal_tag_live(address, words, 4)) return;
  int32_t target;
  if (!ws_draw_area_in_local_viewport(&target)) {
    if (gpu_ws_netplay_local_viewport_enabled()) return;
    if (!ws_draw_area_in_display(&target)) {
      if (!is_display_buffer(s.draw_area_left)) return;
      target = int32_t(s.draw_area_left);
    }
  }
  int32_t top = y + s.draw_offset_y;
  int32_t first = top > int32_t(s.draw_area_top) ? top : int32_t(s.draw_area_top);
  int32_t end = top + h < int32_t(s.draw_area_bottom) + 1 ? top + h : int32_t(s.draw_area_bottom) + 1;
  if (end > first) gr_wide_clear_margins(target, first, end - first, 0, 3);
}

GpuPrimitiveResult flat_variable(const uint32_t* w) {
  const GpuState& s = g_gpu.st;
  int32_t x = sign_extend11(w[1]), y = sign_extend11(w[1] >> 16);
  uint32_t size = w[2];
  int32_t width = (size & 0xFC00) ? 1023 : int32_t(size & 0xFFFF);
  int32_t height = size >= 0x2000000 ? 511 : int32_t(size >> 16);
  gpu_ws_widen_fullscreen_rect(&x, y, &width, height);
  int32_t n, d;
  if (ws_squash_ratio(&n, &d) && gpu_ws_mode() == 1 && ws_frame_wide() && width > 0 && !psx_ws_prim_is_tagged())
    ws_squash_rect_by_item(&x, y, &width, height);
  if (native_wide()) x += gpu_ws_hud_shift_for_bounds(x, width);
  x += s.draw_offset_x;
  y += s.draw_offset_y;
  if (height == 0 || width <= 0 || outside(x, y, width, height)) return {};
  set_semi(w[0]);
  gr_draw_flat_rect(x, y, width, height, bgr555(w[0]));
  return {1, 0};
}

GpuPrimitiveResult textured_variable(const uint32_t* w) {
  const GpuState& s = g_gpu.st;
  int32_t x = sign_extend11(w[1]), y = sign_extend11(w[1] >> 16);
  int32_t u = int32_t(w[2] & 0xFF), v = int32_t((w[2] >> 8) & 0xFF);
  uint16_t clut_x = uint16_t(((w[2] >> 16) & 0x3F) * 16), clut_y = uint16_t((w[2] >> 22) & 0x1FF);
  int32_t width = int32_t(w[3] & 0x3FF), height = int32_t((w[3] >> 16) & 0x1FF);
  uint16_t page = uint16_t(rect_texpage_bits(s));
  black_reveal(w, y, height);
  int32_t squashed = width, n, d;
  if (ws_squash_ratio(&n, &d) && !ws_frame_suppressed() && width != 0) {
    int32_t r = ws_anchor_rect(&x, y, width, height);
    if (r > 0) squashed = r;
  }
  if (native_wide()) x += gpu_ws_hud_shift_for_bounds(x, width);
  x += s.draw_offset_x;
  y += s.draw_offset_y;
  if (squashed == 0 || height == 0 || outside(x, y, squashed, height)) return {};
  textured_modulation(w[0]);
  set_semi(w[0]);
  draw_textured(x, y, squashed, width, height, u, v, clut_x, clut_y, page);
  ws_draw_repeat_rect(x, y, width, height, u, v, clut_x, clut_y, page);
  return {1, 0};
}

GpuPrimitiveResult fixed_size(const uint32_t* w, int32_t size, bool textured) {
  const GpuState& s = g_gpu.st;
  int32_t x = sign_extend11(w[1]), y = sign_extend11(w[1] >> 16);
  int32_t r = ws_anchor_sprite(&x, y, size), width = (r == 0 || r == size) ? size : r;
  if (native_wide()) x += gpu_ws_hud_shift_for_bounds(x, size);
  x += s.draw_offset_x;
  y += s.draw_offset_y;
  if (size == 1) width = 1;
  // The textured 1 x 1 and the flat 16 x 16 rectangles always reach the
  // renderer, which clips them.
  bool always = (textured && size == 1) || (!textured && size == 16);
  if (!always && outside(x, y, width, size)) return {};
  if (!textured) {
    set_semi(w[0]);
    gr_draw_flat_rect(x, y, width, size, bgr555(w[0]));
    return {1, 0};
  }
  int32_t u = int32_t(w[2] & 0xFF), v = int32_t((w[2] >> 8) & 0xFF);
  uint16_t clut_x = uint16_t(((w[2] >> 16) & 0x3F) * 16), clut_y = uint16_t((w[2] >> 22) & 0x1FF);
  uint16_t page = uint16_t(rect_texpage_bits(s));
  textured_modulation(w[0]);
  set_semi(w[0]);
  draw_textured(x, y, width, size, size, u, v, clut_x, clut_y, page);
  return {1, 0};
}

}  // namespace

GpuPrimitiveResult gp0_rectangle(const uint32_t* w) {
  uint8_t op = uint8_t(w[0] >> 24);
  bool textured = op & 0x04;
  switch ((op >> 3) & 3) {
    case 0: return textured ? textured_variable(w) : flat_variable(w);
    case 1: return fixed_size(w, 1, textured);
    case 2: return fixed_size(w, 8, textured);
    default: return fixed_size(w, 16, textured);
  }
}

GpuPrimitiveResult gp0_line(const uint32_t* w) {
  const GpuState& s = g_gpu.st;
  bool shaded = (w[0] >> 24) & 0x10;
  uint32_t p1 = shaded ? w[3] : w[2];
  int32_t x[2] = {sign_extend11(w[1]), sign_extend11(p1)}, y[2] = {sign_extend11(w[1] >> 16), sign_extend11(p1 >> 16)};
  int32_t dx = x[1] - x[0], dy = y[1] - y[0];
  if (dx <= -1024 || dx >= 1024 || dy <= -512 || dy >= 512) return {};
  int32_t shifted[2];
  gpu_ws_hud_shift_line(x, shifted);
  for (int i = 0; i < 2; ++i) {
    x[i] = shifted[i] + s.draw_offset_x;
    y[i] += s.draw_offset_y;
  }
  Extent e = extent_of(x, y, 2);
  if (outside_draw_area(e.x_lo, e.x_hi, e.y_lo, e.y_hi)) return {};
  set_semi(w[0]);
  if (shaded) gr_draw_shaded_line(x[0], y[0], bgr555(w[0]), x[1], y[1], bgr555(w[2]));
  else gr_draw_line(x[0], y[0], x[1], y[1], bgr555(w[0]));
  return {1, 0};
}

GpuPrimitiveResult gp0_fill(const uint32_t* w) {
  uint32_t x = w[1] & 0x3F0, y = (w[1] >> 16) & 0x1FF;
  uint32_t width = ((w[2] & 0x3FF) + 15) & ~15u, height = (w[2] >> 16) & 0x1FF;
  uint16_t color = bgr555(w[0]);
  gr_fill_rect(int(x), int(y), int(width), int(height), color);
  if (!psx_gr::suppression_active() && width && height) {
    uint64_t n = uint64_t(width) * height;
    if (g_hooks.vram_clear_complete) {
      for (uint64_t i = 0; i < n; ++i) g_staging[i] = color;
      g_hooks.vram_clear_complete(x, y, width, height, g_staging, n);
    }
    if (g_hooks.vram_event && !g_hooks.vram_clear_complete)
      for (uint64_t i = 0; i < n; ++i) g_staging[i] = color;
    prepare_event(GPU_VRAM_EVENT_FILL, x, y, width, height, g_staging);
    GpuVramEvent& e = g_gpu.pending_event;
    e.detail32 = color;
    e.detail64 = uint64_t(w[1]) | uint64_t(w[2]) << 32;
    e.data0 = w[0] >> 24;
    e.data1 = w[0];
  }
  if (gpu_ws_mode() == 2 && ws_frame_wide()) {
    int32_t left;
    bool viewport = ws_draw_area_in_local_viewport(&left) && uint32_t(left) == x;
    if (is_display_buffer(x) || viewport) gr_wide_clear(int(x), int(y), int(height), color);
  }
  return {1, 0};
}

GpuPrimitiveResult gp0_copy(const uint32_t* w) {
  const GpuState& s = g_gpu.st;
  uint32_t sx = w[1] & 0x3FF, sy = (w[1] >> 16) & 0x1FF, dx = w[2] & 0x3FF, dy = (w[2] >> 16) & 0x1FF;
  uint32_t width = w[3] & 0x3FF, height = (w[3] >> 16) & 0x1FF;
  width = width ? width : 1024;
  height = height ? height : 512;
  gr_copy_rect(int(sx), int(sy), int(dx), int(dy), int(width), int(height));
  if (psx_gr::suppression_active()) return {1, 0};
  uint64_t n = uint64_t(width) * height;
  bool staged = false;
  if (g_hooks.vram_move_complete) {
    gr_vram_transfer_out(int(dx), int(dy), int(width), int(height), g_staging);
    staged = true;
    g_hooks.vram_move_complete(dx, dy, width, height, g_staging, n);
  }
  if (g_hooks.vram_event && !staged) {
    gr_vram_transfer_out(int(dx), int(dy), int(width), int(height), g_staging);
    staged = true;
  }
  prepare_event(GPU_VRAM_EVENT_COPY, dx, dy, width, height, staged ? g_staging : nullptr);
  GpuVramEvent& e = g_gpu.pending_event;
  e.detail32 = sx | sy << 16;
  e.detail64 = uint64_t(w[1]) | uint64_t(w[2]) << 32;
  e.data0 = uint64_t(w[3]) | uint64_t(w[0] >> 24) << 32;
  e.data1 = (s.set_mask_bit ? 1u : 0u) | (s.check_mask_bit ? 2u : 0u);
  return {1, 0};
}

}  // namespace psx_gpu
