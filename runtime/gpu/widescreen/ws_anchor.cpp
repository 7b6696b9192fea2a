// UI anchoring and primitive squash in the squeezed mode, the HUD shift in
// the native-wide mode, and where the drawing area lies.
//
// Squeezed (mode 1): the whole frame is later stretched by the ratio n/d, so
// a 2D element is squashed by d/n around an anchor (the left edge, the centre
// or the right edge of the view) to keep its shape and its edge. The anchor
// comes from the packet's sprite tag, else from the pre-pass's UI item, else
// from the third of the screen the sprite's centre lies in (when sprite
// anchoring is on). Native-wide (mode 2): HUD elements in the left or right
// third move out by the half extra width H, and a full-screen rectangle
// grows by H on each side.
//
// b below is the netplay local viewport's left x (0 when it does not apply)
// and W the display width of ws_frame.cpp. Emulation thread only.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

using gpu_ws::g_aspect;

// Covers the whole view, or is wider than half and taller than a quarter of
// it: a backdrop or a panel, never squashed as a UI item.
bool too_big_for_item(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t b = gpu_ws::viewport_left(), W = ws_display_width(), H = gpu_ws::display_height();
  if (x <= b && x + w >= b + W && y <= 0 && y + h >= H) return true;
  return w > W / 2 && h > H / 4;
}

bool tagged_outside_mode_0() {
  return g_aspect.mode != 0 && gpu_ws::packet_sprite_tag(gpu_ws::current_packet(), nullptr);
}

// The HUD-primitive tag of the current packet: its side's shift.
bool hud_tag_shift(int32_t m, int32_t* shift) {
  const gpu_ws::Packet p = gpu_ws::current_packet();
  int32_t value;
  if (!gpu_ws::packet_in_ram(p) || !gpu_ws::packet_tag_live(gpu_ws::kHudTags, p.source, p.words, p.count, &value))
    return false;
  *shift = value < 0 ? -m : value > 0 ? m : 0;
  return true;
}

bool native_wide_frame() { return g_aspect.mode == 2 && !gpu_ws::suppressed(); }

// The shift of a primitive from its raw x values.
int32_t primitive_shift(const int32_t* x, int n) {
  if (!native_wide_frame()) return 0;
  const int32_t m = ws_native_half_extra();
  int32_t shift;
  if (hud_tag_shift(m, &shift)) return shift;
  if (g_aspect.sprite_anchor) return 0;
  const gpu_ws::Box b = gpu_ws::bounds_of(x, x, n);  // only its x extent counts
  return gpu_ws_hud_shift_for_bounds(b.x0, b.x1 - b.x0);
}

void shift_all(const int32_t* in, int32_t* out, int n) {
  const int32_t s = primitive_shift(in, n);
  for (int i = 0; i < n; ++i) out[i] = in[i] + s;
}

bool rect_by_item(int32_t* x, int32_t y, int32_t* w, int32_t h) {
  if (too_big_for_item(*x, y, *w, h)) return false;
  int32_t anchor;
  if (!gpu_ws::ui_item_anchor(gpu_ws::current_packet(), &anchor)) return false;
  *x = gpu_ws::squash_x(*x, anchor);
  *w = gpu_ws::squash_w(*w);
  gpu_ws::count_ui_squash(false);
  return true;
}

// The squash of ws_anchor_sprite with the item test seeing height h.
int32_t anchor_sprite(int32_t* x, int32_t y, int32_t w, int32_t h) {
  if (!gpu_ws::ratio_active() || !gpu_ws::treatment_on()) return 0;
  int32_t anchor;
  if (ws_prim_tag_anchor(&anchor)) {
    *x = gpu_ws::squash_x(*x, anchor);
    return gpu_ws::squash_w(w);
  }
  if (!tagged_outside_mode_0()) {
    int32_t width = w;
    if (rect_by_item(x, y, &width, h)) return width;
  }
  if (!g_aspect.sprite_anchoring) return 0;
  const int32_t b = gpu_ws::viewport_left(), W = ws_display_width();
  const int64_t s = 6 * int64_t(*x - b) + 3 * int64_t(w);
  anchor = b + (s > 4 * int64_t(W) ? W : s >= 2 * int64_t(W) ? W / 2 : 0);
  *x = gpu_ws::squash_x(*x, anchor);
  return gpu_ws::squash_w(w);
}

// Whether the drawing area [left, right] x [top, bottom] overlaps the VRAM
// rectangle at (x, y) of w x h.
bool area_overlaps(int32_t x, int32_t y, int32_t w, int32_t h) {
  const psx_gpu::GpuState& s = psx_gpu::g_gpu.st;
  return int32_t(s.draw_area_right) >= x && int32_t(s.draw_area_left) < x + w && int32_t(s.draw_area_bottom) >= y &&
         int32_t(s.draw_area_top) < y + h;
}

}  // namespace

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t screen_width) {
  const int64_t s = 6 * int64_t(x) + 3 * int64_t(width), W = screen_width;
  return s < 2 * W ? 0 : s > 4 * W ? screen_width : screen_width / 2;
}

int32_t ws_anchor_sprite(int32_t* x, int32_t y, int32_t width) { return anchor_sprite(x, y, width, width); }

int32_t ws_anchor_rect(int32_t* x, int32_t y, int32_t width, int32_t height) {
  return anchor_sprite(x, y, width, height);
}

int ws_squash_rect_by_item(int32_t* x, int32_t y, int32_t* width, int32_t height) {
  return rect_by_item(x, y, width, height) ? 1 : 0;
}

void ws_squash_quad_by_item(int32_t x[4], const int32_t y[4]) {
  if (!gpu_ws::ratio_active() || !gpu_ws::config().auto_ui_squash || tagged_outside_mode_0()) return;
  if (!gpu_quad_is_axis_rect(x, y)) return;
  const gpu_ws::Box b = gpu_ws::bounds_of(x, y, 4);
  int32_t anchor;
  if (too_big_for_item(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0)) return;
  if (!gpu_ws::ui_item_anchor(gpu_ws::current_packet(), &anchor)) return;
  for (int i = 0; i < 4; ++i) x[i] = gpu_ws::squash_x(x[i], anchor);
  gpu_ws::count_ui_squash(true);
}

int ws_draw_area_in_local_viewport(int32_t* x) {
  gpu_ws::LocalViewport v;
  GpuDisplayInfo d;
  if (!gpu_ws::local_viewport(&v) || v.width <= 0) return 0;
  gpu_get_display_info(&d);
  if (d.height <= 0 || !area_overlaps(v.left, d.vram_y, v.width, d.height)) return 0;
  if (x) *x = v.left;
  return 1;
}

int ws_draw_area_in_display(int32_t* x) {
  if (!native_wide_frame()) return 0;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (d.display_disabled || d.is_24bit || d.width <= 0 || d.height <= 0) return 0;
  if (!area_overlaps(d.vram_x, d.vram_y, d.width, d.height)) return 0;
  if (x) *x = d.vram_x;
  return 1;
}

int32_t gpu_ws_hud_shift_for_bounds(int32_t x, int32_t width) {
  if (!native_wide_frame()) return 0;
  const int32_t m = ws_native_half_extra();
  if (m <= 0) return 0;
  int32_t shift;
  if (hud_tag_shift(m, &shift)) return shift;
  const gpu_ws::Config& c = gpu_ws::config();
  const gpu_ws::Packet p = gpu_ws::current_packet();
  const uint32_t source = p.source & gpu_ws::kPhysicalMask;
  const bool left_range = p.has_source() && c.nw_left_hud_packet_lo < c.nw_left_hud_packet_hi &&
                          source >= c.nw_left_hud_packet_lo && source < c.nw_left_hud_packet_hi;
  if (!left_range && !c.nw_hud_corners) return 0;
  if (g_aspect.sprite_anchor && !c.nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
  gpu_ws::LocalViewport v;
  if (gpu_ws::local_viewport(&v)) x -= v.left;
  const int64_t s = 6 * int64_t(x) + 3 * int64_t(width), W = ws_display_width();
  return s < 2 * W ? -m : s > 4 * W ? m : 0;
}

void gpu_ws_hud_shift_triangle(const int32_t in[3], int32_t out[3]) { shift_all(in, out, 3); }
void gpu_ws_hud_shift_quad(const int32_t in[4], int32_t out[4]) { shift_all(in, out, 4); }
void gpu_ws_hud_shift_line(const int32_t in[2], int32_t out[2]) { shift_all(in, out, 2); }

void gpu_ws_widen_fullscreen_rect(int32_t* x, int32_t y, int32_t* width, int32_t height) {
  if (!native_wide_frame()) return;
  const int32_t b = gpu_ws::viewport_left(), W = ws_display_width(), H = gpu_ws::display_height();
  if (*x > b || *x + *width < b + W || y > 0 || y + height < H) return;
  const int32_t m = ws_native_half_extra();
  *x -= m;
  *width += 2 * m;
}
