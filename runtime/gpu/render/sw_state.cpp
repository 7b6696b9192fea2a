// The software rasteriser's state: initialisation, scale and the
// high-resolution buffer, the drawing-state setters, the one-shot precise
// and perspective requests, and the render targets every primitive draws
// into. Also the texture-page decoding and the bilinear sampler that
// triangles and rectangles share.
//
// Invariants: vram is the GPU's image (never freed here); hires is null
// exactly when scale is 1; the drawing area is always inside VRAM.
#include <math.h>
#include <stdlib.h>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_state.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_sw {

// Runs before any call, so a primitive drawn before sw_renderer_init finds vram null and gets no
// targets. Fields not set here start at zero or null.
SwState g_sw = [] {
  SwState s{};
  s.scale = 1;
  s.hires_w = 1024;
  s.hires_h = 512;
  s.right = 1023;
  s.bottom = 511;
  s.mod_r = s.mod_g = s.mod_b = 128;
  s.box_u_max = s.box_v_max = 255;
  // A zeroed slot would look like one held for key 0, so empty slots need -1.
  for (SwWideSlot& w : s.slots) w.key = -1;
  s.wide_key = -1;
  return s;
}();

void free_wide_buffers();  // sw_wide.cpp

// The wide target, when present, is the last entry: sw_wide_emit_tile picks it as targets(ts) - 1,
// so a new target must not be appended after it.
int targets(SwTarget out[3]) {
  const SwState& s = g_sw;
  if (!s.vram) return 0;
  int n = 0;
  bool tracking = g_psx_vram_dirty_tracking != 0;
  out[n++] = SwTarget{s.vram, 1024, 512, 1, s.left, s.top, s.right, s.bottom, kTargetBase, tracking};
  int32_t k = s.scale;
  if (s.hires) {
    // The inclusive edge scales to the last pixel of its block: right = 319 at scale 2 gives 2 *
    // 319 + 1 = 639, where 2 * 319 alone would lose a column.
    int32_t r = k * s.right + k - 1, b = k * s.bottom + k - 1;
    out[n++] = SwTarget{s.hires, s.hires_w, s.hires_h, k, k * s.left, k * s.top,
                        r < s.hires_w ? r : s.hires_w - 1, b < s.hires_h ? b : s.hires_h - 1, kTargetHires, false};
  }
  if (s.wide_cur) {
    // Only the top and bottom of the drawing area clip here. The horizontal clip is the whole
    // buffer, so primitives can reach into the side margins.
    int32_t w = s.wide_width * k, h = 512 * k, b = k * (s.bottom + 1) - 1;
    out[n++] = SwTarget{s.wide_cur, w, h, k, 0, k * s.top, w - 1, b < h ? b : h - 1, kTargetWide, false};
  }
  return n;
}

SwStretch backdrop_stretch() {
  SwStretch st{false, 0, 1};
  const SwState& s = g_sw;
  if (!g_ws_bd_stretch_on || s.wide_width <= 0) return st;
  int32_t inner = s.wide_width - 2 * s.wide_margin;
  if (inner <= 0 || !psx_ws_prim_in_backdrop()) return st;
  st.on = true;
  // With wide_width 428, margin 54 and key 0, inner is 320, the centre 160 and the factor 1.3375.
  // stretch_x then takes 0 to -54 and 320 to 374, which wide_x moves to 0 and 428, the full width.
  // A positive percentage setting replaces that factor.
  st.centre = double(s.wide_key) + double(inner / 2);
  st.factor = g_ws_bd_stretch_pct > 0 ? double(g_ws_bd_stretch_pct) / 100.0 : double(s.wide_width) / inner;
  return st;
}

int32_t stretch_x(const SwStretch& s, int32_t x) { return int32_t(lround((x - s.centre) * s.factor + s.centre)); }

SwTexture texture(uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  const SwState& s = g_sw;
  SwTexture t;
  t.vram = s.vram;
  // Page word 0x105 gives x_base 5 * 64 = 320, y_base 0 and depth 2. Depth value 3 is read as 2 as
  // well.
  t.x_base = uint32_t(texpage & 15) * 64;
  t.y_base = (texpage & 0x10) ? 256 : 0;
  uint32_t depth = (texpage >> 7) & 3;
  t.depth = depth > 2 ? 2 : depth;
  t.clut = s.vram + (uint32_t(clut_y & 511) << 10);
  t.clut_x = clut_x & 1023;
  t.window = s.win_mask_x || s.win_mask_y;
  // With mask 3 and offset 1, and_u is 231 and or_u is 8, so u = 30 becomes 6 | 8 = 14. Zero masks
  // give 255 and 0, which leave u unchanged.
  t.and_u = ~(s.win_mask_x * 8) & 255;
  t.or_u = (s.win_off_x & s.win_mask_x) * 8;
  t.and_v = ~(s.win_mask_y * 8) & 255;
  t.or_v = (s.win_off_y & s.win_mask_y) * 8;
  return t;
}

void sampling_box_axis(int32_t lo, int32_t hi, int g, int32_t* out_min, int32_t* out_max) {
  // The end the texture runs towards is exclusive: 16 to 32 samples 16..31 when increasing and
  // 17..32 when decreasing.
  if (g > 0 && lo < hi) --hi;
  if (g < 0 && lo < hi) ++lo;
  // A range that crosses a multiple of 256 wraps into two pieces, which one min and max cannot
  // describe (240..271 would become 240..15), so the box opens to the whole page.
  if ((lo >> 8) != (hi >> 8)) {
    *out_min = 0;
    *out_max = 255;
  } else {
    *out_min = lo & 255;
    *out_max = hi & 255;
  }
}

bool bilinear(const SwTexture& t, float u, float v, uint16_t* out) {
  const SwState& s = g_sw;
  // floorf keeps the fraction non-negative for coordinates below zero: -0.25 is texel -1 with
  // fraction 192, where a plain cast would give texel 0.
  float fu0 = floorf(u), fv0 = floorf(v);
  int32_t u0 = int32_t(fu0), v0 = int32_t(fv0);
  int32_t fu = int32_t((u - fu0) * 256.0f), fv = int32_t((v - fv0) * 256.0f);
  int32_t nu, nv, a, b;
  // Texel centres lie at fraction 128, so the second sample is the neighbour on the nearer side.
  // Fraction 192 takes u0 + 1 with a = 64, a quarter of the weight; fraction 64 takes u0 - 1 with
  // the same weight.
  if (fu >= 128) nu = u0 + 1, a = fu - 128;
  else nu = u0 - 1, a = 128 - fu;
  if (fv >= 128) nv = v0 + 1, b = fv - 128;
  else nv = v0 - 1, b = 128 - fv;
  a = a > 128 ? 128 : a;
  b = b > 128 ? 128 : b;
  u0 &= 255, v0 &= 255, nu &= 255, nv &= 255;
  // The box keeps neighbours from bringing in texels outside the primitive's own texture area.
  // Under a texture window it is skipped, and the window's AND and OR in fetch confine the
  // samples.
  if (!t.window) {
    auto clamp = [](int32_t c, int32_t lo, int32_t hi) { return c < lo ? lo : c > hi ? hi : c; };
    u0 = clamp(u0, s.box_u_min, s.box_u_max);
    nu = clamp(nu, s.box_u_min, s.box_u_max);
    v0 = clamp(v0, s.box_v_min, s.box_v_max);
    nv = clamp(nv, s.box_v_min, s.box_v_max);
  }
  uint16_t base = fetch_any(t, uint32_t(u0), uint32_t(v0));
  // The base texel alone decides transparency, so outlines follow it. As a and b are at most 128,
  // its weight is at least 128 * 128, which keeps total above zero for the divisions below.
  if (base == 0) return false;
  uint16_t texel[4] = {base, fetch_any(t, uint32_t(nu), uint32_t(v0)), fetch_any(t, uint32_t(u0), uint32_t(nv)),
                       fetch_any(t, uint32_t(nu), uint32_t(nv))};
  int32_t weight[4] = {(256 - a) * (256 - b), a * (256 - b), (256 - a) * b, a * b};
  int32_t total = 0, masked = 0, r = 0, g = 0, bl = 0;
  for (int i = 0; i < 4; ++i) {
    // Transparent neighbours are left out of total too, so edges are averaged over opaque texels
    // and do not darken.
    if (texel[i] == 0) continue;
    int32_t w = weight[i];
    total += w;
    if (texel[i] & 0x8000) masked += w;
    r += (texel[i] & 31) * w;
    g += ((texel[i] >> 5) & 31) * w;
    bl += ((texel[i] >> 10) & 31) * w;
  }
  *out = uint16_t(r / total | (g / total) << 5 | (bl / total) << 10 | (2 * masked >= total ? 0x8000 : 0));
  return true;
}

}  // namespace psx_sw

using namespace psx_sw;

// Resets the drawing state only. The scale, the high-resolution buffer and the wide slots keep
// their values.
void sw_renderer_init(uint16_t* vram) {
  SwState& s = g_sw;
  s.vram = vram;
  s.left = s.top = 0;
  s.right = 1023;
  s.bottom = 511;
  s.win_mask_x = s.win_mask_y = s.win_off_x = s.win_off_y = 0;
  s.semi_enabled = s.semi_mode = 0;
  s.set_mask = s.check_mask = 0;
  s.mod_r = s.mod_g = s.mod_b = 128;
  s.raw = 0;
  s.filter = 0;
}

void sw_renderer_set_scale(int n) {
  SwState& s = g_sw;
  free(s.hires);
  s.hires = nullptr;
  // Wide buffers are sized by the scale, so they must go before it changes.
  free_wide_buffers();
  s.scale = n <= 0 ? 1 : n > 4 ? 4 : n;
  s.hires_w = 1024;
  s.hires_h = 512;
  if (s.scale == 1) return;
  size_t words = size_t(1024 * s.scale) * size_t(512 * s.scale);
  // The new buffer starts at zero and takes nothing from VRAM here.
  s.hires = static_cast<uint16_t*>(calloc(words, sizeof(uint16_t)));
  // Falling back to scale 1 keeps hires null exactly when scale is 1, which code that multiplies
  // by scale relies on.
  if (!s.hires) {
    s.scale = 1;
    return;
  }
  s.hires_w = 1024 * s.scale;
  s.hires_h = 512 * s.scale;
}

int sw_renderer_scale(void) { return g_sw.scale; }

int sw_set_texture_filter(int filter) {
  g_sw.filter = filter ? 1 : 0;
  return g_sw.filter;
}
int sw_texture_filter(void) { return g_sw.filter; }

void sw_set_semi_transparency(int enabled, int mode) {
  g_sw.semi_enabled = enabled ? 1 : 0;
  g_sw.semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask, int check_mask) {
  g_sw.set_mask = set_mask ? 1 : 0;
  g_sw.check_mask = check_mask ? 1 : 0;
}

// Four 5-bit fields, masks first and then offsets, in units of 8 texels; texture() does the
// multiplication.
void sw_set_texture_window(uint32_t value) {
  SwState& s = g_sw;
  s.win_mask_x = value & 31;
  s.win_mask_y = (value >> 5) & 31;
  s.win_off_x = (value >> 10) & 31;
  s.win_off_y = (value >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
  g_sw.mod_r = r & 0xFF;
  g_sw.mod_g = g & 0xFF;
  g_sw.mod_b = b & 0xFF;
  g_sw.raw = raw;
}

int sw_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SwState& s = g_sw;
  s.precise_on = enabled ? 1 : 0;
  s.px[0] = x0, s.py[0] = y0, s.px[1] = x1, s.py[1] = y1, s.px[2] = x2, s.py[2] = y2;
  return 0;
}

int sw_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
  SwState& s = g_sw;
  s.pw[0] = w0, s.pw[1] = w1, s.pw[2] = w2;
  // general_span divides by the interpolated w, so one zero, negative or NaN value turns the
  // request off, and it is not counted.
  s.persp_on = enabled && w0 > 0 && w1 > 0 && w2 > 0;
  if (s.persp_on) ++s.persp_count;
  return 0;
}

uint32_t sw_perspective_triangle_count(void) { return g_sw.persp_count; }

void sw_set_draw_area(int left, int top, int right, int bottom) {
  // Each edge is clamped by itself and the edges are not reordered. With left above right,
  // rectangles draw nothing on the base target.
  auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  g_sw.left = clamp(left, 1023);
  g_sw.top = clamp(top, 511);
  g_sw.right = clamp(right, 1023);
  g_sw.bottom = clamp(bottom, 511);
}

void sw_get_draw_area(int* left, int* top, int* right, int* bottom) {
  if (left) *left = g_sw.left;
  if (top) *top = g_sw.top;
  if (right) *right = g_sw.right;
  if (bottom) *bottom = g_sw.bottom;
}

// The offset is ignored; rectangles use their coordinates as passed.
void sw_set_draw_offset(int, int) {}
