// GP0 polygons (0x20-0x3F): flat, gouraud, textured and gouraud-textured
// triangles and quads.
//
// Opcode bits: 2 textured, 3 quad, 4 gouraud; in word 0 bit 24 is the raw
// texture flag and bit 25 semi-transparency. Vertex i is word 1 + i * stride
// (stride 1, plus 1 for gouraud, plus 1 for textured), its texture word the
// next one, its colour the one before (word 0 for vertex 0). A quad is drawn
// as (P0, P1, P2) and (P2, P1, P3), or as one rectangle in three shapes: a
// full-screen flat quad, a semi-transparent axis-aligned flat quad (so that
// its diagonal is not blended twice) and a textured sprite.
//
// A handler's result tells which triangles it drew: 1 the first, 2 the
// second, 3 both or the whole quad.
#include <cmath>

#include "mods/runtime/texture_banks.h"
#include "render/native_gpu/texture_banks.h"
#include "runtime/gpu/gpu_primitives.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {
namespace {

struct Polygon {
  uint8_t op;
  bool textured, quad, gouraud, semi, raw;
  int n, stride;
  int32_t x[4], y[4];        // raw, then final
  uint32_t color[4];         // 24-bit
  int32_t u[4], v[4];
  uint16_t clut_x, clut_y, page;
  int32_t word[4];           // vertex word numbers
};

Polygon decode(const uint32_t* w) {
  Polygon p{};
  p.op = uint8_t(w[0] >> 24);
  p.textured = p.op & 0x04;
  p.quad = p.op & 0x08;
  p.gouraud = p.op & 0x10;
  p.semi = (w[0] >> 25) & 1;
  p.raw = (w[0] >> 24) & 1;
  p.n = p.quad ? 4 : 3;
  p.stride = 1 + (p.gouraud ? 1 : 0) + (p.textured ? 1 : 0);
  for (int i = 0; i < p.n; ++i) {
    int k = 1 + i * p.stride;
    p.word[i] = k;
    p.x[i] = sign_extend11(w[k]);
    p.y[i] = sign_extend11(w[k] >> 16);
    p.color[i] = (p.gouraud && i > 0 ? w[k - 1] : w[0]) & 0xFFFFFF;
    if (p.textured) {
      p.u[i] = int32_t(w[k + 1] & 0xFF);
      p.v[i] = int32_t((w[k + 1] >> 8) & 0xFF);
    }
  }
  if (p.textured) {
    uint32_t t0 = w[2], t1 = w[2 + p.stride];
    p.clut_x = uint16_t(((t0 >> 16) & 0x3F) * 16);
    p.clut_y = uint16_t((t0 >> 22) & 0x1FF);
    p.page = uint16_t((t1 >> 16) & 0x1FF);
  }
  return p;
}

// The console skips triangles wider than 1023 or taller than 511 pixels.
bool span_ok(const Polygon& p, int a, int b, int c) {
  int32_t x[3] = {p.x[a], p.x[b], p.x[c]}, y[3] = {p.y[a], p.y[b], p.y[c]};
  Extent e = extent_of(x, y, 3);
  return e.x_hi - e.x_lo <= 1023 && e.y_hi - e.y_lo <= 511;
}

bool backdrop_stretch_on() { return gpu_ws_nw_backdrop_enabled() && gpu_ws_mode() == 2 && !ws_frame_suppressed(); }

// The widescreen layer's adjustments of the raw vertices.
void widescreen(Polygon& p) {
  if (!p.quad) {
    int32_t out[3];
    gpu_ws_hud_shift_triangle(p.x, out);
    for (int i = 0; i < 3; ++i) p.x[i] = out[i];
    return;
  }
  if (p.textured && !p.gouraud) {
    int32_t a, n, d;
    if (ws_prim_tag_anchor(&a) && ws_squash_ratio(&n, &d) && n > 0) {
      for (int i = 0; i < 4; ++i) {
        int32_t off = (p.x[i] - a) * d;
        p.x[i] = a + (off + (off < 0 ? -(n / 2) : n / 2)) / n;
      }
    }
  }
  if (p.textured) ws_squash_quad_by_item(p.x, p.y);
  if (!(p.textured && p.gouraud) && backdrop_stretch_on()) ws_stretch_backdrop_quad(p.x, p.y);
  int32_t out[4];
  gpu_ws_hud_shift_quad(p.x, out);
  for (int i = 0; i < 4; ++i) p.x[i] = out[i];
}

bool fullscreen_quad(const Polygon& p) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  int32_t h = d.height ? d.height : 240;
  return p.x[0] == p.x[2] && p.x[1] == p.x[3] && p.y[0] == p.y[1] && p.y[2] == p.y[3] && p.x[0] < p.x[1] &&
         p.y[1] < p.y[2] && p.x[0] <= 0 && p.y[0] <= 0 && p.x[1] >= ws_display_width() && p.y[2] >= h;
}

void set_semi(const Polygon& p) { gr_set_semi_transparency(p.semi, int(g_gpu.st.semi_transparency)); }

// The precision and perspective set-up of triangle (a, b, c).
void setup_triangle(const Polygon& p, int a, int b, int c) {
  int32_t words[3] = {p.word[a], p.word[b], p.word[c]};
  int32_t x[3] = {p.x[a], p.x[b], p.x[c]}, y[3] = {p.y[a], p.y[b], p.y[c]};
  gpu_precise_triangle_setup(words, x, y);
  if (p.textured) gpu_perspective_triangle_setup(words);
}

void render_triangle(const Polygon& p, int a, int b, int c) {
  const int32_t *x = p.x, *y = p.y;
  if (!p.textured && !p.gouraud) {
    gr_draw_flat_triangle_rgb888(x[a], y[a], x[b], y[b], x[c], y[c], p.color[0]);
  } else if (!p.textured) {
    gr_draw_gouraud_triangle_rgb888(x[a], y[a], p.color[a], x[b], y[b], p.color[b], x[c], y[c], p.color[c]);
  } else if (!p.gouraud) {
    gr_draw_textured_triangle(x[a], y[a], p.u[a], p.v[a], x[b], y[b], p.u[b], p.v[b], x[c], y[c], p.u[c], p.v[c],
                              p.clut_x, p.clut_y, p.page);
  } else {
    gr_draw_shaded_textured_triangle(x[a], y[a], p.u[a], p.v[a], p.color[a], x[b], y[b], p.u[b], p.v[b], p.color[b],
                                     x[c], y[c], p.u[c], p.v[c], p.color[c], p.clut_x, p.clut_y, p.page, p.raw);
  }
}

void draw_triangle(const Polygon& p, int a, int b, int c) {
  setup_triangle(p, a, b, c);
  render_triangle(p, a, b, c);
}

// Textured quads with the shape of a sprite become one rectangle.
bool sprite_quad(const Polygon& p) {
  const int32_t *x = p.x, *y = p.y, *u = p.u, *v = p.v;
  if (!(y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3] && u[0] == u[2] && u[1] == u[3] &&
        v[0] == v[1] && v[2] == v[3]))
    return false;
  int32_t w = x[1] > x[0] ? x[1] - x[0] : x[0] - x[1], h = y[2] > y[0] ? y[2] - y[0] : y[0] - y[2];
  if (w <= 0 || h <= 0) return false;
  bool left0 = x[0] < x[1], top0 = y[0] < y[2];
  int32_t rx = left0 ? x[0] : x[1], ry = top0 ? y[0] : y[2];
  int32_t su = left0 ? u[0] : u[1], eu = left0 ? u[1] : u[0];
  int32_t sv = top0 ? v[0] : v[2], ev = top0 ? v[2] : v[0];
  if (eu - su == w && ev - sv == h) gr_draw_textured_rect(rx, ry, w, h, su, sv, p.clut_x, p.clut_y, p.page);
  else gr_draw_textured_rect_scaled(rx, ry, w, h, su, sv, eu, ev, p.clut_x, p.clut_y, p.page);
  return true;
}

// Gouraud textured triangles may carry a mod's texture bank, which only the
// OpenGL renderer can draw; a refused bank drops the triangle rather than
// drawing it with the wrong textures.
GpuPrimitiveResult banked_triangle(const Polygon& p, const uint32_t* w) {
  uint32_t address = g_gpu.st.gp0_cmd_source_addr;
  uint32_t bank = mod_texture_packet_bank(address, w, 9) & 0xFFFF;
  if (bank && (gr_backend() != GR_BACKEND_OPENGL || !gl_renderer_select_texture_bank(int(bank)))) return {};
  set_semi(p);
  setup_triangle(p, 0, 1, 2);
  if (bank) {
    const GpuState& s = g_gpu.st;
    float weights[3], pos[6];
    if (mod_texture_packet_precision(address, weights, pos)) {
      // Pixels before the drawing offset, to the renderer's 16.16 positions.
      int32_t v[6];
      for (int i = 0; i < 6; ++i)
        v[i] = int32_t(std::lround(double(pos[i]) * 65536.0)) + (i & 1 ? s.draw_offset_y : s.draw_offset_x) * 65536;
      gr_set_precise_triangle(1, v[0], v[1], v[2], v[3], v[4], v[5]);
      gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
    }
  }
  render_triangle(p, 0, 1, 2);
  if (bank) gl_renderer_select_texture_bank(0);
  return {1, 1};
}

}  // namespace

GpuPrimitiveResult gp0_polygon(const uint32_t* w) {
  GpuState& s = g_gpu.st;
  Polygon p = decode(w);

  if (p.textured) {
    uint32_t t1 = w[2 + p.stride];
    s.texpage_x = (t1 >> 16) & 0xF;
    s.texpage_y = (t1 >> 20) & 1;
    s.semi_transparency = (t1 >> 21) & 3;
    s.texpage_colors = (t1 >> 23) & 3;
  }

  bool first = span_ok(p, 0, 1, 2), second = p.quad && span_ok(p, 2, 1, 3);
  if (!first && !second) return {};

  if (p.quad && !p.textured && !p.gouraud && fullscreen_quad(p)) {
    int32_t x = p.x[0], y = p.y[0], width = p.x[1] - p.x[0], height = p.y[2] - p.y[0];
    gpu_ws_widen_fullscreen_rect(&x, y, &width, height);
    set_semi(p);
    gr_draw_flat_rect(x + s.draw_offset_x, y + s.draw_offset_y, width, height, bgr555(w[0]));
    return {1, 3};
  }

  widescreen(p);
  for (int i = 0; i < p.n; ++i) {
    p.x[i] += s.draw_offset_x;
    p.y[i] += s.draw_offset_y;
  }
  Extent e = extent_of(p.x, p.y, p.n);
  if (outside_draw_area(e.x_lo, e.x_hi, e.y_lo, e.y_hi)) return {};

  if (p.quad && p.gouraud && !p.textured) capture_shaded_quad(p.x, p.y, p.color);

  if (p.quad && !p.textured && !p.gouraud && p.semi && gpu_quad_is_axis_rect(p.x, p.y) && e.x_hi > e.x_lo &&
      e.y_hi > e.y_lo) {
    set_semi(p);
    gr_draw_flat_rect(e.x_lo, e.y_lo, e.x_hi - e.x_lo, e.y_hi - e.y_lo, bgr555(w[0]));
    return {1, 3};
  }

  if (p.textured && p.gouraud && !p.quad) return banked_triangle(p, w);

  set_semi(p);
  if (p.textured && !p.gouraud) gr_set_color_modulation(int(w[0] & 0xFF), int((w[0] >> 8) & 0xFF),
                                                         int((w[0] >> 16) & 0xFF), p.raw);
  if (p.quad && p.textured && !p.gouraud && sprite_quad(p)) return {1, 3};

  uint8_t drawn = 0;
  if (first) {
    draw_triangle(p, 0, 1, 2);
    drawn |= 1;
  }
  if (second) {
    draw_triangle(p, 2, 1, 3);
    drawn |= 2;
  }
  return {1, drawn};
}

}  // namespace psx_gpu
