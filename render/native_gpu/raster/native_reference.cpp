// The CPU reference renderer (see native_reference.h): validation, the
// per-draw settings, triangles by edge functions over the raster primitive's
// planes, and lines by Bresenham. Texels come straight from the commit's VRAM
// words, which stand for the default texture and CLUT.
#include "render/native_gpu/raster/native_reference.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/raster/native_filter_rule.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/raster/native_reference_filter.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/raster/native_recording.h"

namespace {

const int8_t kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
constexpr double kSample = 1.0 / 64.0;
// The draw program's half-texel shift of perspective samples, 0.5 / scale
// - 1/64, at the only scale the reference draws at: 1.
constexpr double kReferenceScale = 1.0;
constexpr double kPerspectiveShift = 0.5 / kReferenceScale - 1.0 / 64.0;

bool fail(NativeReferenceRenderer* r, uint32_t code, uint32_t index, const ResourceRef* key = nullptr) {
  NativeBlocker* b = r->blocker ? r->blocker : r->copy ? &r->copy->blocker : nullptr;
  return native_blocker_set(b, code, index, key ? key->identity_id : 0,
                            key ? key->generation : 0);
}

bool state_valid(const SourceCommitDraw& d) {
  const RenderMaterial& m = native_draw_material(d);
  if (d.form == 1) {
    const SourceCommitLinePrimitive& l = d.line_primitive;
    if (l.triangle_count != 0 || d.line_count < 1 || d.line_count > 2 || m.textured || m.raw_texture ||
        d.classification || d.indexed || d.index)
      return false;
  } else if (d.form == 0) {
    if (d.primitive.triangle_count < 1 || d.primitive.triangle_count > 2 || d.line_count != 0 ||
        d.classification > 2)
      return false;
    if (!(d.indexed == 0 && d.index == 0) && !(d.indexed == 1 && d.index < 340)) return false;
  } else {
    return false;
  }
  const uint32_t page = m.texture_page;
  if (page > 511 || ((page >> 7) & 3) == 3) return false;
  if (m.page_x != (page & 15) || m.page_y != ((page >> 4) & 1) || m.semi_transparency_mode != ((page >> 5) & 3) ||
      m.color_depth != ((page >> 7) & 3))
    return false;
  if (m.clut_x > 1023 || (m.clut_x & 15) || m.clut_y > 511) return false;
  if (m.area_left > 1023 || m.area_top > 1023 || m.area_right > 1023 || m.area_bottom > 1023) return false;
  if (m.offset_x < -1024 || m.offset_x > 1023 || m.offset_y < -1024 || m.offset_y > 1023) return false;
  if (m.window_mask_x > 31 || m.window_mask_y > 31 || m.window_offset_x > 31 || m.window_offset_y > 31) return false;
  if (m.shading > 1 || (m.raw_texture && !m.textured)) return false;
  return true;
}

// Everything one draw decides once.
struct Draw {
  NativeReferenceRenderer* r;
  NativeReferenceTarget* t;
  const SourceCommitDraw* d;
  const RenderMaterial* m;
  uint32_t draw_index;
  NativeReferenceCounters* counters;
  NativeReferenceCounters scratch;
  bool fast;
  int32_t sub_y;
  bool dither;
  bool textured, direct;
  bool gouraud;
  bool semi;
  bool set_mask, check_mask;
  bool fast_flat;
  uint32_t flat_value;
  // Texels from the VRAM words, or from these resources (null: the VRAM
  // words stand for it).
  bool vram_texels;
  const NativeResourceEntry* tex;
  const NativeResourceEntry* clut;
  // A 15-bit draw's 16-bit image resource, read as native_compositor_texel16
  // reads it: from its view's pixels when it has one, else its words.
  struct {
    bool on;
    const NativeCompositorView* view;
    const uint8_t* data;
    uint64_t pitch;
    int64_t shift_x, shift_y;  // minus the VRAM placement
    int64_t width, height;     // both bounds in one
  } image;
  bool failed;  // a resource fetch failed: the draw fails
  // In history mode, the history target whose pixels replace the texels
  // (null pixels: none).
  NativeHistorySample history;
  // Filtering off the VRAM target: the strength (0..100), bilinear, and the
  // anisotropy level (0: off).
  int strength;
  bool bilinear;
  int anisotropy;
  // Perspective of the current triangle: the edge functions opposite each
  // corner (a x + b y + c), the corners' payloads and texels.
  bool perspective;
  double opposite[3][3];
  // Per corner, the reciprocal of twice the area over its projection
  // distance, and the mapping's constant sums along x and y (anisotropy's
  // derivatives): both fixed for the triangle.
  double weight[3], u[3], v[3];
  double Wx, Wy, Ux, Uy, Vx, Vy;
};

// Where a pixel samples: the texel, its fractional coordinates and, for
// anisotropy, the coordinate gradients along x and y.
struct TexelPosition {
  int32_t u, v;
  double fu, fv;
  double gx[2], gy[2];
};

// The perspective-correct texel at pixel (x, y), with the exact derivatives
// of the mapping when `gradients` (anisotropy needs them); false when the
// pixel has no positive weight.
bool perspective_texel(const Draw& s, int32_t x, int32_t y, bool gradients, TexelPosition* t) {
  double W = 0, U = 0, V = 0;
  for (int i = 0; i < 3; ++i) {
    const double* e = s.opposite[i];
    const double l = (e[0] * x + e[1] * y + e[2]) * s.weight[i];
    W += l, U += s.u[i] * l, V += s.v[i] * l;
  }
  if (!(W > 0)) return false;
  t->fu = U / W / 65536.0, t->fv = V / W / 65536.0;
  auto texel = [](double c) {
    return c >= -2147483648.0 && c <= 2147483647.0 ? int32_t(c) : int32_t(fmod(isfinite(c) ? c : 0.0, 256.0));
  };
  t->u = texel(floor(t->fu + 0.5)), t->v = texel(floor(t->fv + 0.5));
  if (!gradients) return true;
  const double Wx = s.Wx, Wy = s.Wy, Ux = s.Ux, Uy = s.Uy, Vx = s.Vx, Vy = s.Vy;
  const double d = W * W * 65536.0;
  t->gx[0] = (Ux * W - U * Wx) / d, t->gx[1] = (Vx * W - V * Wx) / d;
  t->gy[0] = (Uy * W - U * Wy) / d, t->gy[1] = (Vy * W - V * Wy) / d;
  return true;
}

#define NATIVE_PIXEL_STEP inline __attribute__((always_inline))

// native_reference_blend's rule, inlined into every pixel.
NATIVE_PIXEL_STEP uint32_t blend15(uint32_t dst, int32_t red, int32_t green, int32_t blue, bool mask, bool blend,
                                   uint32_t mode) {
  int32_t f[3] = {red, green, blue};
  if (blend) {
    const int32_t b[3] = {int32_t((dst >> 3) & 31), int32_t((dst >> 11) & 31), int32_t((dst >> 19) & 31)};
    for (int i = 0; i < 3; ++i) {
      switch (mode) {
        case 0: f[i] = (b[i] + f[i]) / 2; break;
        case 1: f[i] = b[i] + f[i]; break;
        case 2: f[i] = b[i] - f[i]; break;
        default: f[i] = b[i] + f[i] / 4; break;
      }
    }
  }
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) out |= uint32_t(std::clamp(f[i], 0, 31)) << (5 * i);
  return out | (mask ? 0x8000u : 0u);
}

NATIVE_PIXEL_STEP uint32_t dither_channel(const Draw& s, int32_t value, int32_t x, int32_t y) {
  if (s.dither) value += kDither[(y + s.r->dither_y) & 3][(x + s.r->dither_x) & 3];
  if (value < 0) return 0;
  if (value > 255) return 31;
  return uint32_t(value) >> 3;
}

void mark_dirty(NativeDirtyBitmap* b, int32_t x, int32_t y) {
  if (x < 0 || x > 1023 || y < 0 || y > 511) return;
  uint64_t& w = b->rows[y][x >> 6];
  if (!w) ++b->nonzero_words;
  w |= 1ull << (x & 63);
}

// Sets bits of one 64-pixel word of row y (0..511, word 0..15).
void native_dirty_bits_or(NativeDirtyBitmap* b, int32_t y, int32_t word, uint64_t bits) {
  uint64_t& w = b->rows[y][word];
  if (!w) ++b->nonzero_words;
  w |= bits;
}

// The span marks a draw's VRAM writes go to (null: none).
uint16_t* span_rows(const NativeReferenceRenderer* r) {
  return r->span_rows ? r->span_rows : r->work_item ? r->work_item->row_marks : nullptr;
}
uint16_t* span_bands(const NativeReferenceRenderer* r) {
  return r->span_rows ? r->span_bands : r->work_item ? r->work_item->band_marks : nullptr;
}

NATIVE_PIXEL_STEP void store(Draw& s, uint32_t* p, int32_t x, int32_t y, uint32_t c15) {
  *p = native_pixel_from_15(c15);
  if (s.t->mirror) {
    s.t->mirror[p - s.t->pixels] = uint16_t(c15);
    // The span now differs from what the work item's VRAM copy last saw.
    if (uint16_t* rows = span_rows(s.r); rows && x >= 0 && x < 1024 && y >= 0 && y < 512) {
      uint16_t* bands = span_bands(s.r);
      rows[y] = uint16_t(rows[y] | 1u << (x >> 6));
      bands[y >> 8] = uint16_t(bands[y >> 8] | 1u << (x >> 6));
    }
  }
  if (!s.r->history_mode && s.r->dirty) mark_dirty(s.r->dirty, x, y);
  ++s.counters->pixels;
}

// Depth test of one pixel; false when it fails.
bool depth_test(Draw& s, const NativeDepthPlane& z, size_t idx, int32_t x, int32_t y, uint32_t* key_out) {
  if (!s.t->depth || !z.test) return true;
  uint32_t Z = uint32_t(z.key) + uint32_t(x - z.origin_x) * uint32_t(z.step_x) +
               uint32_t(y - z.origin_y) * uint32_t(z.step_y);
  int32_t k = int32_t(Z) >> 8;
  uint32_t key = k > 0 ? uint32_t(k) : 1u;
  uint32_t stored = s.t->depth[idx];
  ++s.counters->depth_tests;
  uint32_t lhs = key + (z.bias ? key >> z.bias : 0u);
  if (lhs < stored - (stored >> 10)) {
    ++s.counters->depth_failures;
    return false;
  }
  *key_out = key;
  return true;
}

void depth_after_write(Draw& s, const NativeDepthPlane* z, size_t idx, uint32_t key) {
  if (!s.t->depth) return;
  uint32_t& stored = s.t->depth[idx];
  if (z && z->test && z->mode == 2) {
    stored = key;
    ++s.counters->depth_writes;
    if (s.counters->depth_min == 0 || key < s.counters->depth_min) s.counters->depth_min = key;
    if (key > s.counters->depth_max) s.counters->depth_max = key;
  } else if (stored) {
    stored = 0;
    ++s.counters->depth_clears;
  }
}

// The address of pixel (x, y) when it may be written, else null.
uint32_t* address(const Draw& s, int32_t x, int32_t y) {
  if (s.fast) return s.t->pixels + size_t(y - s.sub_y) * s.t->width + size_t(x);
  uint32_t* p;
  if (!native_reference_pixel_address(s.t, x, y, &p) || !native_reference_in_window(s.r, s.t, p)) return nullptr;
  return p;
}

NATIVE_PIXEL_STEP int32_t attribute(const NativeRasterPrimitive& p, int k, int32_t x, int32_t y, bool clamp) {
  if (p.integer_exact) {
    const NativeAttributeDda& f = p.attribute_dda[k];
    uint32_t q = f.base + f.step_x * uint32_t(x - int32_t(p.attribute_origin[0])) +
                 f.step_y * uint32_t(y - int32_t(p.attribute_origin[1]));
    return int32_t((q >> 12) & 255u);
  }
  const NativeAttributePlane& a = p.attribute_plane[k];
  double v = floor(a.base + a.step_x * (x - p.attribute_origin[0]) + a.step_y * (y - p.attribute_origin[1]));
  if (clamp) return int32_t(std::clamp(v, 0.0, 255.0));
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return int32_t(fmod(isfinite(v) ? v : 0.0, 256.0));
  return int32_t(v);
}

// The fractional texture coordinate of attribute k (u or v) at (x, y) and
// its plane steps along x and y.
double attribute_fraction(const NativeRasterPrimitive& p, int k, int32_t x, int32_t y, double* step_x,
                          double* step_y) {
  if (p.integer_exact) {
    const NativeAttributeDda& f = p.attribute_dda[k];
    const uint32_t q = f.base + f.step_x * uint32_t(x - int32_t(p.attribute_origin[0])) +
                       f.step_y * uint32_t(y - int32_t(p.attribute_origin[1]));
    *step_x = int32_t(f.step_x) / 4096.0, *step_y = int32_t(f.step_y) / 4096.0;
    return (q & 0xFFFFFu) / 4096.0;
  }
  const NativeAttributePlane& a = p.attribute_plane[k];
  *step_x = a.step_x, *step_y = a.step_y;
  return a.base + a.step_x * (x - p.attribute_origin[0]) + a.step_y * (y - p.attribute_origin[1]);
}

uint16_t texel_at(Draw& s, const NativeRasterPrimitive& p, int32_t u, int32_t v) {
  const RenderMaterial& m = *s.m;
  if (m.window_mask_x == 0 && m.window_mask_y == 0) {
    if (uint32_t(u & 255) < p.sample_lim[0]) u = int32_t(p.sample_lim[0]);
    else if (uint32_t(u & 255) >= p.sample_lim[2]) u = int32_t(p.sample_lim[2]);
    if (uint32_t(v & 255) < p.sample_lim[1]) v = int32_t(p.sample_lim[1]);
    else if (uint32_t(v & 255) >= p.sample_lim[3]) v = int32_t(p.sample_lim[3]);
  }
  if (s.vram_texels)
    return native_reference_vram_texel(s.r->vram, m.page_x, m.page_y, m.clut_x, m.clut_y, m.color_depth,
                                       m.window_mask_x, m.window_mask_y, m.window_offset_x, m.window_offset_y, u, v);
  const int32_t uu = int32_t((uint32_t(u) & 255u & ~(m.window_mask_x * 8u)) | ((m.window_mask_x & m.window_offset_x) * 8u));
  const int32_t vv = int32_t((uint32_t(v) & 255u & ~(m.window_mask_y * 8u)) | ((m.window_mask_y & m.window_offset_y) * 8u));
  uint16_t t = 0;
  if (s.image.on) {
    const int64_t x = int64_t(m.page_x) * 64 + uu + s.image.shift_x, y = int64_t(m.page_y) * 256 + vv + s.image.shift_y;
    if (x >= 0 && y >= 0 && x < s.image.width && y < s.image.height) {
      if (const NativeCompositorView* view = s.image.view) {
        const uint32_t c = view->pixels[uint64_t(y) * view->width + uint64_t(x)];
        return uint16_t(((c >> 3) & 31) | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10 | ((c >> 24) ? 0x8000 : 0));
      }
      memcpy(&t, s.image.data + uint64_t(y) * s.image.pitch + uint64_t(x) * 2, 2);
      return t;
    }
  // select_resources found the texture and CLUT usable: not checked again.
  } else if (native_reference_resource_texel_fitted(s.r, *s.d, s.tex, s.clut, uu, vv, &t)) {
    return t;
  }
  {
    if (!s.failed) fail(s.r, NATIVE_BLOCKER_TEXTURE_RESOURCE, s.draw_index, &s.d->texture);
    s.failed = true;
    return 0;
  }
}

struct FilterFetch {
  Draw* s;
  const NativeRasterPrimitive* p;
};
uint16_t filter_fetch(void* context, int32_t u, int32_t v) {
  FilterFetch* f = static_cast<FilterFetch*>(context);
  return texel_at(*f->s, *f->p, u, v);
}

// The filtered 5-bit channels of the texel at `at` into T; true when a
// filter ran (the texel is then never written directly), even when no tap
// was valid and T kept the texel's own channels.
bool filter_texel(Draw& s, const NativeRasterPrimitive& p, const TexelPosition& at, double T[3]) {
  double span[2] = {0, 0};
  const int taps = s.anisotropy ? native_filter_anisotropy_taps(at.gx, at.gy, s.anisotropy, span) : 1;
  if (!s.bilinear && taps < 2) return false;
  const double shift = s.perspective ? kPerspectiveShift : 0.0;
  const double fu = at.fu + shift, fv = at.fv + shift;
  FilterFetch f{&s, &p};
  double F[3];
  const bool filtered = taps >= 2 ? native_filter_anisotropic(filter_fetch, &f, fu, fv, taps, span, s.bilinear, F)
                                  : native_filter_bilinear(filter_fetch, &f, fu, fv, F);
  if (filtered) {
    // Below full strength the bilinear result only pulls the texel its way.
    const double k = s.bilinear && s.strength < 100 ? s.strength / 100.0 : 1.0;
    for (int c = 0; c < 3; ++c) T[c] += (F[c] - T[c]) * k;
  }
  return true;
}

// A texel of a draw that samples a history target: the target's pixel at
// the texture position, mapped across the surface's wide width, with the
// VRAM texel's bit 15.
uint16_t history_texel(const Draw& s, uint16_t vram_texel, double fu, double fv) {
  const NativeHistorySample& h = s.history;
  const double col = floor((double(s.m->page_x) * 64.0 + 0.484375 + fu - h.x) * h.wide / h.width);
  const double row = floor(0.484375 + fv);
  // NaN and out-of-range positions clamp to the target's edges.
  const size_t c = col >= 0 ? (col < double(h.wide) ? size_t(col) : h.wide - 1u) : 0;
  const size_t r = row >= 0 ? (row < double(h.height) ? size_t(row) : h.height - 1u) : 0;
  return uint16_t((native_pixel_to_15(h.pixels[r * h.wide + c]) & 0x7FFFu) | (vram_texel & 0x8000u));
}

void shade_pixel(Draw& s, const NativeRasterPrimitive& p, const RenderVertex& c0, uint32_t* px, int32_t x,
                 int32_t y) {
  if (s.check_mask && (*px & 0x1000000u)) return;
  const size_t idx = size_t(px - s.t->pixels);
  uint32_t key = 0;
  if (!depth_test(s, p.depth, idx, x, y, &key)) return;
  uint32_t out;
  bool blended = false;
  if (s.fast_flat) {
    out = s.flat_value;
  } else {
    int32_t cr = c0.r, cg = c0.g, cb = c0.b;
    if (s.gouraud && !s.direct) {
      cr = attribute(p, NATIVE_ATTR_R, x, y, true);
      cg = attribute(p, NATIVE_ATTR_G, x, y, true);
      cb = attribute(p, NATIVE_ATTR_B, x, y, true);
    }
    if (s.textured) {
      const bool filtering = s.bilinear || s.anisotropy;
      TexelPosition at;
      if (!s.perspective) {
        at.u = attribute(p, NATIVE_ATTR_U, x, y, false);
        at.v = attribute(p, NATIVE_ATTR_V, x, y, false);
        if (filtering || s.history.pixels) {
          at.fu = attribute_fraction(p, NATIVE_ATTR_U, x, y, &at.gx[0], &at.gy[0]);
          at.fv = attribute_fraction(p, NATIVE_ATTR_V, x, y, &at.gx[1], &at.gy[1]);
        }
      } else if (!perspective_texel(s, x, y, s.anisotropy != 0, &at)) {
        return;
      }
      uint16_t t = texel_at(s, p, at.u, at.v);
      if (s.history.pixels) t = history_texel(s, t, at.fu, at.fv);
      if (t == 0) return;
      bool stp = (t & 0x8000u) != 0;
      blended = s.semi && stp;
      bool mask = s.set_mask || stp;
      double T[3];
      bool filtered = false;
      if (filtering) {
        T[0] = double(t & 31), T[1] = double((t >> 5) & 31), T[2] = double((t >> 10) & 31);
        filtered = filter_texel(s, p, at, T);
      }
      if (filtered && s.m->raw_texture) {
        out = blend15(*px, int32_t(T[0]), int32_t(T[1]), int32_t(T[2]), mask, blended, s.m->semi_transparency_mode);
      } else if (filtered) {
        const int32_t r5 = int32_t(dither_channel(s, int32_t(cr * T[0] / 16), x, y));
        const int32_t g5 = int32_t(dither_channel(s, int32_t(cg * T[1] / 16), x, y));
        const int32_t b5 = int32_t(dither_channel(s, int32_t(cb * T[2] / 16), x, y));
        out = blend15(*px, r5, g5, b5, mask, blended, s.m->semi_transparency_mode);
      } else if (s.direct) {
        out = blended ? blend15(*px, t & 31, (t >> 5) & 31, (t >> 10) & 31, mask, true, s.m->semi_transparency_mode)
                      : uint32_t(t) | (s.set_mask ? 0x8000u : 0u);
      } else {
        // Colours and channels are non-negative: the shift is the division by 16.
        uint32_t r5 = dither_channel(s, (cr * (t & 31)) >> 4, x, y);
        uint32_t g5 = dither_channel(s, (cg * ((t >> 5) & 31)) >> 4, x, y);
        uint32_t b5 = dither_channel(s, (cb * ((t >> 10) & 31)) >> 4, x, y);
        out = blend15(*px, int32_t(r5), int32_t(g5), int32_t(b5), mask, blended, s.m->semi_transparency_mode);
      }
    } else {
      blended = s.semi;
      out = blend15(*px, int32_t(dither_channel(s, cr, x, y)), int32_t(dither_channel(s, cg, x, y)),
                    int32_t(dither_channel(s, cb, x, y)), s.set_mask, blended, s.m->semi_transparency_mode);
    }
  }
  store(s, px, x, y, out);
  if (!blended) depth_after_write(s, &p.depth, idx, key);
}

// The part of row y's run x0..x1 whose pixels may be written, as columns
// lo..hi, with the address of column lo:
// the target's and its sub-rectangle's bounds and the renderer's window, as
// native_reference_pixel_address and native_reference_in_window test them
// pixel by pixel. False when a pixel would fall past the end of its row (a
// descriptor wider than the pixel rows), where only the per-pixel test holds.
bool row_run(const Draw& s, int64_t y, int64_t x0, int64_t x1, uint32_t** first, int64_t* lo, int64_t* hi) {
  const NativeReferenceTarget* t = s.t;
  if (s.fast) {
    *first = t->pixels + size_t(y - s.sub_y) * t->width + size_t(x0);
    *lo = x0, *hi = x1;
    return true;
  }
  *lo = x0, *hi = x1;
  if (!t->valid || !t->pixels || t->desc.width == 0 || t->desc.height == 0 || !t->width) {
    *hi = *lo - 1;
    *first = nullptr;
    return true;
  }
  int64_t sx = 0, sy = 0;
  if (t->desc.flags & 1u) {
    sx = t->desc.sub_x, sy = t->desc.sub_y;
    *lo = std::max<int64_t>(*lo, sx), *hi = std::min<int64_t>(*hi, sx + int64_t(t->desc.sub_width) - 1);
    if (y - sy < 0 || y - sy >= int64_t(t->desc.sub_height)) *hi = *lo - 1;
  }
  const int64_t row = y - sy;
  *lo = std::max<int64_t>(*lo, sx), *hi = std::min<int64_t>(*hi, sx + int64_t(t->desc.width) - 1);
  if (row < 0 || row >= int64_t(t->desc.height)) *hi = *lo - 1;
  if (*hi < *lo) {
    *first = nullptr;
    return true;
  }
  // Columns past the pixel row wrap into the next row: per pixel only.
  if (*hi - sx >= int64_t(t->width)) return false;
  const NativeReferenceRenderer* r = s.r;
  if (row >= int64_t(t->height) || uint64_t(row) < r->window_y || uint64_t(row) - r->window_y >= r->window_height) {
    *hi = *lo - 1;
  } else {
    *lo = std::max<int64_t>(*lo, sx + int64_t(r->window_x));
    *hi = std::min<int64_t>(*hi, sx + int64_t(r->window_x) + int64_t(r->window_width) - 1);
  }
  *first = *hi < *lo ? nullptr : t->pixels + size_t(row) * t->width + size_t(*lo - sx);
  return true;
}

// The window's columns (or rows) a texel read can reach: the window's
// range, or without a window the texel clamp's.
void texel_reach(uint32_t mask, uint32_t offset, uint32_t lim_lo, uint32_t lim_hi, bool window, int64_t* lo,
                 int64_t* hi) {
  if (window) {
    *lo = (mask & offset) * 8u, *hi = (255u & ~(mask * 8u)) | ((mask & offset) * 8u);
  } else {
    *lo = std::min(lim_lo, lim_hi), *hi = std::max(lim_lo, lim_hi);
  }
}

// Whether every texel a triangle can read of its 16-bit image lies inside
// the image, so that no read of the straight run can fail.
bool image_reach_inside(const Draw& s, const NativeRasterPrimitive& p) {
  const RenderMaterial& m = *s.m;
  const bool window = m.window_mask_x != 0 || m.window_mask_y != 0;
  int64_t u0, u1, v0, v1;
  texel_reach(m.window_mask_x, m.window_offset_x, p.sample_lim[0], p.sample_lim[2], window, &u0, &u1);
  texel_reach(m.window_mask_y, m.window_offset_y, p.sample_lim[1], p.sample_lim[3], window, &v0, &v1);
  const int64_t x = int64_t(m.page_x) * 64 + s.image.shift_x, y = int64_t(m.page_y) * 256 + s.image.shift_y;
  return x + u0 >= 0 && x + u1 < s.image.width && y + v0 >= 0 && y + v1 < s.image.height;
}

// The anisotropic taps of an integer-exact triangle, which has the same
// texture coordinate gradients (its plane steps) at every pixel.
int triangle_taps(const Draw& s, const NativeRasterPrimitive& p) {
  if (!s.anisotropy) return 1;
  const NativeAttributeDda &u = p.attribute_dda[NATIVE_ATTR_U], &v = p.attribute_dda[NATIVE_ATTR_V];
  const double gx[2] = {int32_t(u.step_x) / 4096.0, int32_t(v.step_x) / 4096.0};
  const double gy[2] = {int32_t(u.step_y) / 4096.0, int32_t(v.step_y) / 4096.0};
  double span[2];
  return native_filter_anisotropy_taps(gx, gy, s.anisotropy, span);
}

// Whether a triangle's pixels can take the straight run below: no depth
// keys, colours and texels from 32-bit DDA steps, texels straight from the
// VRAM words or from a 16-bit image that every read stays inside, nearest
// or bilinear (no anisotropic taps), without a history target.
bool straight_run(const Draw& s, const NativeRasterPrimitive& p) {
  if (s.t->depth || s.failed) return false;
  if (s.fast_flat) return true;
  if (s.gouraud && !s.direct && !p.integer_exact) return false;
  if (!s.textured) return true;
  if (s.perspective || !p.integer_exact || s.history.pixels || triangle_taps(s, p) >= 2) return false;
  return s.vram_texels || (s.image.on && image_reach_inside(s, p));
}

// Where a straight run's texels come from: the VRAM words, or a 16-bit
// image's CPU view or its own words.
enum class TexelFrom { kVram, kView, kWords };

// A texel as texel_at reads it, with the draw's page, CLUT, window and image
// held in locals.
struct VramTexels {
  const uint16_t* vram;
  uint32_t page_x64, page_y256, clut_row, clut_x, depth;
  uint32_t keep_u, set_u, keep_v, set_v;
  // The image's texel of window column 0, row 0, and its rows.
  const uint32_t* view;
  const uint8_t* words;
  uint64_t row_stride;  // pixels of the view, bytes of the words
  int64_t image_x, image_y;
  // The view's 32-bit pixel at window coordinates (u, v).
  uint32_t pixel(uint32_t u, uint32_t v) const {
    const uint32_t uu = (u & keep_u) | set_u, vv = (v & keep_v) | set_v;
    return view[uint64_t(image_y + vv) * row_stride + uint64_t(image_x + uu)];
  }
  template <TexelFrom kFrom = TexelFrom::kVram>
  uint16_t at(uint32_t u, uint32_t v) const {
    const uint32_t uu = (u & keep_u) | set_u, vv = (v & keep_v) | set_v;
    if constexpr (kFrom == TexelFrom::kView) {
      const uint32_t c = view[uint64_t(image_y + vv) * row_stride + uint64_t(image_x + uu)];
      return uint16_t(((c >> 3) & 31) | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10 | ((c >> 24) ? 0x8000 : 0));
    } else if constexpr (kFrom == TexelFrom::kWords) {
      uint16_t t;
      memcpy(&t, words + uint64_t(image_y + vv) * row_stride + uint64_t(image_x + uu) * 2, 2);
      return t;
    } else {
      const uint16_t* line = vram + size_t((page_y256 + vv) & 511u) * 1024u;
      if (depth == 2) return line[(page_x64 + uu) & 1023u];
      uint32_t index;
      if (depth == 1) index = (line[(page_x64 + uu / 2u) & 1023u] >> ((uu & 1u) * 8u)) & 0xFFu;
      else index = (line[(page_x64 + uu / 4u) & 1023u] >> ((u & 3u) * 4u)) & 15u;
      return vram[clut_row + ((clut_x + index) & 1023u)];
    }
  }
};

// The locals of one straight run: everything the pixel loop reads, copied
// out of the draw so that the pixel stores cannot make the compiler read it
// again.
struct StraightRun {
  uint32_t* pixels;
  uint16_t* mirror;
  uint32_t mode, set_bit, flat_value;
  bool textured, direct, fast_flat, semi, check_mask, set_mask, dither, modulate, window;
  uint32_t lim[4];
  VramTexels tex;
  TexelFrom from;
  const int8_t* dither_row;
  uint32_t dither_x;
  uint32_t c0[3];
  // A flat-coloured texture without dithering or blending: each 5-bit
  // texel channel's written channel, in place in the 15-bit value.
  bool table;
  uint16_t channel[3][32];
  uint32_t pixel_of[3][32];  // the same channels in place in the 32-bit pixel
  // Bilinear texels, pulled toward their filtered value by `pull` (1 at
  // full strength); raw ones are written unmodulated.
  bool filtered, raw;
  double pull;
  uint32_t dither_y;
  // The integer-exact planes: origin and the 12-bit DDA per attribute.
  int32_t ox, oy;
  NativeAttributeDda dda[NATIVE_ATTRS];
  // Where the written spans are noted: the span marks (with a mirror; null:
  // none), the dirty bitmap (null: none) and the pixel counter.
  uint16_t *span_rows, *span_bands;
  NativeDirtyBitmap* dirty;
  NativeReferenceCounters* counters;
};

// A bilinear pixel of a straight run, as shade_pixel filters it: the
// centre texel at the texel coordinates a (u, v) and its three neighbours
// toward the sample's fractions in qu and qv (the 12 bits below them). The
// weights are exact multiples of 2^-24 and the sums of weighted 5-bit
// channels stay below 2^53, so the integer sums divide to the same doubles
// as native_filter_bilinear's.
template <TexelFrom kFrom>
inline __attribute__((always_inline)) bool filtered_pixel(const StraightRun& k, const uint32_t a[NATIVE_ATTRS],
                                                          uint32_t qu, uint32_t qv, uint32_t dst, int32_t x,
                                                          uint32_t* out) {
  if (k.check_mask && (dst & 0x1000000u)) return false;
  auto at_u = [&](uint32_t c) {
    c &= 255u;
    return k.window ? c : c < k.lim[0] ? k.lim[0] : c >= k.lim[2] ? k.lim[2] : c;
  };
  auto at_v = [&](uint32_t c) {
    c &= 255u;
    return k.window ? c : c < k.lim[1] ? k.lim[1] : c >= k.lim[3] ? k.lim[3] : c;
  };
  const uint32_t cu = a[NATIVE_ATTR_U], cv = a[NATIVE_ATTR_V];
  const uint32_t u0 = at_u(cu), v0 = at_v(cv);
  const uint32_t texel = k.tex.at<kFrom>(u0, v0);
  if (texel == 0) return false;
  const uint32_t fx = qu & 0xFFFu, fy = qv & 0xFFFu;
  const uint32_t ax = fx < 2048 ? 2048 - fx : fx - 2048, ay = fy < 2048 ? 2048 - fy : fy - 2048;
  const uint32_t u1 = at_u(fx < 2048 ? cu - 1 : cu + 1), v1 = at_v(fy < 2048 ? cv - 1 : cv + 1);
  uint64_t sum[3] = {0, 0, 0}, total = 0;
  auto add = [&](uint32_t t, uint64_t w) {
    if (t == 0) return;  // transparent texels drop out
    sum[0] += w * (t & 31u), sum[1] += w * ((t >> 5) & 31u), sum[2] += w * ((t >> 10) & 31u);
    total += w;
  };
  add(texel, uint64_t(4096 - ax) * (4096 - ay));
  if (ax) add(k.tex.at<kFrom>(u1, v0), uint64_t(ax) * (4096 - ay));
  if (ay) add(k.tex.at<kFrom>(u0, v1), uint64_t(4096 - ax) * ay);
  if (ax && ay) add(k.tex.at<kFrom>(u1, v1), uint64_t(ax) * ay);
  double T[3] = {double(texel & 31u), double((texel >> 5) & 31u), double((texel >> 10) & 31u)};
  for (int c = 0; c < 3; ++c) T[c] += (double(sum[c]) / double(total) - T[c]) * k.pull;
  const bool stp = (texel & 0x8000u) != 0, blended = k.semi && stp, mask = k.set_mask || stp;
  if (k.raw) {
    *out = blend15(dst, int32_t(T[0]), int32_t(T[1]), int32_t(T[2]), mask, blended, k.mode);
    return true;
  }
  auto channel = [&](int32_t value) -> uint32_t {
    if (k.dither) value += k.dither_row[(uint32_t(x) + k.dither_x) & 3];
    if (value < 0) return 0;
    if (value > 255) return 31;
    return uint32_t(value) >> 3;
  };
  const int32_t cr = int32_t(k.modulate ? a[NATIVE_ATTR_R] : k.c0[0]);
  const int32_t cg = int32_t(k.modulate ? a[NATIVE_ATTR_G] : k.c0[1]);
  const int32_t cb = int32_t(k.modulate ? a[NATIVE_ATTR_B] : k.c0[2]);
  *out = blend15(dst, int32_t(channel(int32_t(cr * T[0] / 16))), int32_t(channel(int32_t(cg * T[1] / 16))),
                 int32_t(channel(int32_t(cb * T[2] / 16))), mask, blended, k.mode);
  return true;
}

// One pixel of a straight run at *px with attributes a (u, v, r, g, b):
// false when it writes nothing, else the 15-bit value in *out.
template <TexelFrom kFrom>
inline __attribute__((always_inline)) bool straight_pixel(const StraightRun& k, const uint32_t a[NATIVE_ATTRS],
                                                          uint32_t dst, int32_t x, uint32_t* out) {
  if (k.check_mask && (dst & 0x1000000u)) return false;
  auto channel = [&](int32_t value) -> uint32_t {
    if (k.dither) value += k.dither_row[(uint32_t(x) + k.dither_x) & 3];
    if (value < 0) return 0;
    if (value > 255) return 31;
    return uint32_t(value) >> 3;
  };
  const uint32_t cr = k.modulate ? a[NATIVE_ATTR_R] : k.c0[0], cg = k.modulate ? a[NATIVE_ATTR_G] : k.c0[1],
                 cb = k.modulate ? a[NATIVE_ATTR_B] : k.c0[2];
  if (k.fast_flat) {
    *out = k.flat_value;
    return true;
  }
  if (!k.textured) {
    *out = blend15(dst, int32_t(channel(int32_t(cr))), int32_t(channel(int32_t(cg))), int32_t(channel(int32_t(cb))),
                   k.set_mask, k.semi, k.mode);
    return true;
  }
  uint32_t u = a[NATIVE_ATTR_U], v = a[NATIVE_ATTR_V];
  if (!k.window) {
    u = u < k.lim[0] ? k.lim[0] : u >= k.lim[2] ? k.lim[2] : u;
    v = v < k.lim[1] ? k.lim[1] : v >= k.lim[3] ? k.lim[3] : v;
  }
  const uint32_t texel = k.tex.at<kFrom>(u, v);
  if (texel == 0) return false;
  const bool stp = (texel & 0x8000u) != 0, blended = k.semi && stp, mask = k.set_mask || stp;
  if (k.direct) {
    *out = blended ? blend15(dst, texel & 31, (texel >> 5) & 31, (texel >> 10) & 31, mask, true, k.mode)
                   : texel | k.set_bit;
    return true;
  }
  const uint32_t r5 = channel(int32_t((cr * (texel & 31)) >> 4));
  const uint32_t g5 = channel(int32_t((cg * ((texel >> 5) & 31)) >> 4));
  const uint32_t b5 = channel(int32_t((cb * ((texel >> 10) & 31)) >> 4));
  *out = blend15(dst, int32_t(r5), int32_t(g5), int32_t(b5), mask, blended, k.mode);
  return true;
}

// native_pixel_from_15 by two table reads: every bit of the 32-bit pixel
// comes from one bit of the 15-bit value, so the two bytes convert apart.
struct PixelTables {
  uint32_t low[256], high[256];
  PixelTables() {
    for (uint32_t b = 0; b < 256; ++b) low[b] = native_pixel_from_15(b), high[b] = native_pixel_from_15(b << 8);
  }
  uint32_t operator()(uint32_t c) const { return low[c & 255u] | high[(c >> 8) & 255u]; }
};
const PixelTables kPixel;

// Whether the coordinate (q >> 12) & 255 of a 12-bit DDA, stepped n times
// by step from q, stays within lo..hi, so that clamping it to them changes
// nothing: true when q never crosses a 2^20 boundary on the way (the value
// then moves monotonically between its two ends) and both ends lie inside.
bool dda_within(uint32_t q, uint32_t step, int64_t n, uint32_t lo, uint32_t hi) {
  const int64_t q0 = int64_t(q), q1 = q0 + n * int64_t(int32_t(step));
  if (q1 < 0 || q1 > int64_t(0xFFFFFFFFu) || (q0 >> 20) != (q1 >> 20)) return false;
  const uint32_t a = uint32_t(q0 >> 12) & 255u, b = uint32_t(q1 >> 12) & 255u;
  return std::min(a, b) >= lo && std::max(a, b) <= hi;
}

// One row of a triangle's straight run: columns lo..hi of row y, the
// first at `first`. A triangle's rows are shaded together, a batch at a time.
struct StraightRow {
  uint32_t* first;
  int32_t lo, hi, y;
};
constexpr uint32_t kStraightRows = 64;

// How a straight run writes its pixels: kGeneral shades each pixel in
// full; kDirect writes opaque direct texels (textured, neither
// semi-transparent nor mask-checked, without a texture window) and kBlended
// semi-transparent ones, blended where their bit 15 is set; kFill writes one
// value over the whole run (an untextured flat draw that checks no mask);
// kTable modulates texels by the channel tables (see StraightRun::table);
// kFiltered filters them bilinearly (see filtered_pixel).
enum StraightMode { kGeneral, kDirect, kFill, kTable, kBlended, kFiltered };

// The rows' pixels as shade_pixel shades them, for a triangle that
// straight_run accepts: the attributes step along the row, the texel is read
// from the VRAM words or the image directly, and the work item's span marks
// and the dirty bitmap are set once per 64-pixel span. kDirect, kBlended and
// kTable step only u and v; from the VRAM words they read texels by colour
// depth kDepth, skip the texel clamp when no texel of the row reaches past
// it (kClamp false) and read one texel row when v does not change along the
// row (kFixedRow). kMirror: the target has a 16-bit mirror. Kept out of
// line, with what the loop reads in locals, so that the pixel stores cannot
// make the compiler read it again; one call for a triangle's rows.
template <StraightMode kMode, int kDepth, TexelFrom kFrom, bool kMirror, bool kClamp, bool kFixedRow>
__attribute__((noinline)) void shade_straight_as(const StraightRun& k, const StraightRow* rows, uint32_t row_count) {
  constexpr bool kTexels = kMode == kDirect || kMode == kTable || kMode == kBlended;
  const uint32_t lim0 = k.lim[0], lim1 = k.lim[1], lim2 = k.lim[2], lim3 = k.lim[3], set_bit = k.set_bit;
  const uint32_t mode = k.mode;
  const uint16_t* const vram = k.tex.vram;
  // Only texel runs from the VRAM words have the words (and their CLUT row).
  const uint16_t* const clut = kTexels && kFrom == TexelFrom::kVram ? vram + k.tex.clut_row : nullptr;
  const uint32_t page_x64 = k.tex.page_x64, page_y256 = k.tex.page_y256, clut_x = k.tex.clut_x;
  // A texel of texel row `line` of the VRAM words, as VramTexels::at reads
  // it without a texture window.
  auto fetch = [&](const uint16_t* line, uint32_t u) -> uint32_t {
    if constexpr (kDepth == 2) {
      return line[(page_x64 + u) & 1023u];
    } else if constexpr (kDepth == 1) {
      const uint32_t index = (line[(page_x64 + u / 2u) & 1023u] >> ((u & 1u) * 8u)) & 0xFFu;
      return clut[(clut_x + index) & 1023u];
    } else {
      const uint32_t index = (line[(page_x64 + u / 4u) & 1023u] >> ((u & 3u) * 4u)) & 15u;
      return clut[(clut_x + index) & 1023u];
    }
  };
  auto texel_row = [&](uint32_t v) {
    if constexpr (kClamp) v = v < lim1 ? lim1 : v >= lim3 ? lim3 : v;
    return vram + size_t((page_y256 + v) & 511u) * 1024u;
  };
  // The general and filtered runs read the whole record per pixel: from a
  // copy of it.
  constexpr bool kWhole = kMode == kGeneral || kMode == kFiltered;
  using Record = std::conditional_t<kWhole, StraightRun, const StraightRun&>;
  Record kk = k;
  uint64_t count = 0;
  for (uint32_t row = 0; row < row_count; ++row) {
    const int32_t lo = rows[row].lo, hi = rows[row].hi, y = rows[row].y;
    if constexpr (kWhole) kk.dither_row = kDither[(uint32_t(y) + k.dither_y) & 3];
    uint32_t q[NATIVE_ATTRS], step[NATIVE_ATTRS], a[NATIVE_ATTRS] = {};
    const int32_t kinds = kTexels ? 2 : NATIVE_ATTRS;
    for (int i = 0; i < kinds; ++i) {
      q[i] = k.dda[i].base + k.dda[i].step_x * uint32_t(lo - k.ox) + k.dda[i].step_y * uint32_t(y - k.oy);
      step[i] = k.dda[i].step_x;
    }
    const bool in_vram = y >= 0 && y < 512;
    NativeDirtyBitmap* const dirty = in_vram ? k.dirty : nullptr;
    uint32_t spans = 0;
    uint32_t* px = rows[row].first;
    uint16_t* mp = kMirror ? k.mirror + (px - k.pixels) : nullptr;
    uint32_t qu = q[NATIVE_ATTR_U], qv = q[NATIVE_ATTR_V];
    const uint32_t su = step[NATIVE_ATTR_U], sv = step[NATIVE_ATTR_V];
    const uint16_t* const fixed_line = kFixedRow && kFrom == TexelFrom::kVram ? texel_row((qv >> 12) & 255u) : nullptr;
    // A view's one line when v does not change along the row.
    const uint32_t* view_line = nullptr;
    if constexpr (kFixedRow && kFrom == TexelFrom::kView) {
      uint32_t v = (qv >> 12) & 255u;
      v = v < lim1 ? lim1 : v >= lim3 ? lim3 : v;
      view_line = k.tex.view + uint64_t(k.tex.image_y + ((v & k.tex.keep_v) | k.tex.set_v)) * k.tex.row_stride +
                  uint64_t(k.tex.image_x);
    }
    for (int32_t x = lo; x <= hi;) {
      // One 64-pixel span of the row at a time: every pixel of it written (and
      // counted) but the transparent ones.
      const int32_t end = std::min<int32_t>(hi, (x | 63));
      const int32_t n = end - x + 1;
      uint64_t written = (n == 64 ? ~0ull : ((1ull << n) - 1)) << (x & 63);
      count += uint64_t(n);
      if constexpr (kMode == kFill) {
        std::fill(px, px + n, kPixel(k.flat_value));
        if constexpr (kMirror) {
          std::fill(mp, mp + n, uint16_t(k.flat_value));
          mp += n;
        }
        px += n, x = end + 1;
      }
      for (; x <= end; ++x, ++px) {
        uint32_t out;
        if constexpr (kTexels) {
          uint32_t u = (qu >> 12) & 255u;
          qu += su;
          uint32_t texel;
          if constexpr (kFrom == TexelFrom::kVram) {
            const uint16_t* line = fixed_line;
            if constexpr (!kFixedRow) {
              line = texel_row((qv >> 12) & 255u);
              qv += sv;
            }
            if constexpr (kClamp) u = u < lim0 ? lim0 : u >= lim2 ? lim2 : u;
            texel = fetch(line, u);
          } else {
            u = u < lim0 ? lim0 : u >= lim2 ? lim2 : u;
            uint32_t v = 0;
            if constexpr (!kFixedRow) {
              v = (qv >> 12) & 255u;
              qv += sv;
              v = v < lim1 ? lim1 : v >= lim3 ? lim3 : v;
            }
            if constexpr (kFrom == TexelFrom::kView) {
              // The view's pixel holds the texel's channels and mask bit as
              // they are: no 15-bit value in between.
              const uint32_t c = kFixedRow ? view_line[(u & k.tex.keep_u) | k.tex.set_u] : k.tex.pixel(u, v);
              if ((c & 0xFFF8F8F8u) == 0) {
                written &= ~(1ull << (x & 63));
                --count;
                if constexpr (kMirror) ++mp;
                continue;
              }
              const uint32_t mask = (c > 0xFFFFFFu ? 0x8000u : 0u) | set_bit;
              if constexpr (kMode == kTable) {
                out =
                    k.channel[0][(c >> 3) & 31u] | k.channel[1][(c >> 11) & 31u] | k.channel[2][(c >> 19) & 31u] | mask;
                *px = k.pixel_of[0][(c >> 3) & 31u] | k.pixel_of[1][(c >> 11) & 31u] | k.pixel_of[2][(c >> 19) & 31u] |
                      mask << 9;
              } else {
                *px = (c & 0xF8F8F8u) | mask << 9;
                if constexpr (kMirror) out = native_pixel_to_15(*px);
              }
              if constexpr (kMirror) *mp++ = uint16_t(out);
              continue;
            }
            texel = k.tex.at<kFrom>(u, v);
          }
          if (texel == 0) {
            written &= ~(1ull << (x & 63));
            --count;
            if constexpr (kMirror) ++mp;
            continue;
          }
          if constexpr (kMode == kTable)
            out = k.channel[0][texel & 31u] | k.channel[1][(texel >> 5) & 31u] | k.channel[2][(texel >> 10) & 31u] |
                  (texel & 0x8000u) | set_bit;
          else if constexpr (kMode == kBlended)
            out = (texel & 0x8000u) ? blend15(*px, texel & 31, (texel >> 5) & 31, (texel >> 10) & 31, true, true, mode)
                                    : texel | set_bit;
          else
            out = texel | set_bit;
        } else if constexpr (kMode == kFiltered) {
          const uint32_t qu_now = q[NATIVE_ATTR_U], qv_now = q[NATIVE_ATTR_V];
          for (int i = 0; i < NATIVE_ATTRS; ++i) a[i] = (q[i] >> 12) & 255u, q[i] += step[i];
          if (!filtered_pixel<kFrom>(kk, a, qu_now, qv_now, *px, x, &out)) {
            written &= ~(1ull << (x & 63));
            --count;
            if constexpr (kMirror) ++mp;
            continue;
          }
        } else {
          for (int i = 0; i < NATIVE_ATTRS; ++i) a[i] = (q[i] >> 12) & 255u, q[i] += step[i];
          if (!straight_pixel<kFrom>(kk, a, *px, x, &out)) {
            written &= ~(1ull << (x & 63));
            --count;
            if constexpr (kMirror) ++mp;
            continue;
          }
        }
        *px = kPixel(out);
        if constexpr (kMirror) *mp++ = uint16_t(out);
      }
      if (!written) continue;
      const int32_t word = (end >> 6);
      if (end >= 0 && end < 1024) {
        spans |= 1u << word;
        if (dirty) native_dirty_bits_or(dirty, y, word, written);
      }
    }
    if (kMirror && k.span_rows && in_vram && spans) {
      k.span_rows[y] = uint16_t(k.span_rows[y] | spans);
      k.span_bands[y >> 8] = uint16_t(k.span_bands[y >> 8] | spans);
    }
  }
  k.counters->pixels += count;
}

// What a straight run of one triangle reads, gathered once per triangle.
StraightRun straight_setup(const Draw& s, const NativeRasterPrimitive& p, const RenderVertex& c0) {
  const RenderMaterial& m = *s.m;
  StraightRun k;
  k.pixels = s.t->pixels;
  k.mirror = s.t->mirror;
  k.mode = m.semi_transparency_mode;
  k.set_bit = s.set_mask ? 0x8000u : 0u;
  k.flat_value = s.flat_value;
  k.textured = s.textured, k.direct = s.direct, k.fast_flat = s.fast_flat, k.semi = s.semi;
  k.check_mask = s.check_mask, k.set_mask = s.set_mask, k.dither = s.dither;
  k.modulate = s.gouraud && !s.direct;
  k.window = m.window_mask_x != 0 || m.window_mask_y != 0;
  for (int i = 0; i < 4; ++i) k.lim[i] = p.sample_lim[i];
  k.tex = VramTexels{s.r->vram,
                     uint32_t(m.page_x) * 64u,
                     uint32_t(m.page_y) * 256u,
                     (uint32_t(m.clut_y) & 511u) * 1024u,
                     m.clut_x,
                     m.color_depth,
                     255u & ~(uint32_t(m.window_mask_x) * 8u),
                     (uint32_t(m.window_mask_x) & m.window_offset_x) * 8u,
                     255u & ~(uint32_t(m.window_mask_y) * 8u),
                     (uint32_t(m.window_mask_y) & m.window_offset_y) * 8u,
                     nullptr,
                     nullptr,
                     0,
                     0,
                     0};
  k.from = TexelFrom::kVram;
  if (s.textured && !s.vram_texels && s.image.on) {
    k.tex.image_x = int64_t(m.page_x) * 64 + s.image.shift_x, k.tex.image_y = int64_t(m.page_y) * 256 + s.image.shift_y;
    if (s.image.view) {
      k.from = TexelFrom::kView;
      k.tex.view = s.image.view->pixels, k.tex.row_stride = s.image.view->width;
    } else {
      k.from = TexelFrom::kWords;
      k.tex.words = s.image.data, k.tex.row_stride = s.image.pitch;
    }
  }
  k.dither_row = kDither[0];
  k.dither_x = s.r->dither_x;
  k.dither_y = s.r->dither_y;
  k.c0[0] = c0.r, k.c0[1] = c0.g, k.c0[2] = c0.b;
  k.ox = int32_t(p.attribute_origin[0]), k.oy = int32_t(p.attribute_origin[1]);
  for (int i = 0; i < NATIVE_ATTRS; ++i) k.dda[i] = p.attribute_dda[i];
  k.span_rows = span_rows(s.r), k.span_bands = span_bands(s.r);
  k.dirty = s.r->history_mode ? nullptr : s.r->dirty;
  k.counters = s.counters;
  // Without dithering or blending a flat colour's channel depends on the
  // texel's channel alone: one table per channel.
  k.filtered = s.textured && s.bilinear, k.raw = m.raw_texture != 0;
  k.pull = s.bilinear && s.strength < 100 ? s.strength / 100.0 : 1.0;
  k.table = k.textured && !k.filtered && !k.direct && !k.modulate && !k.dither && !k.semi && !k.check_mask &&
            !k.window;
  if (k.table)
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t t = 0; t < 32; ++t) {
        const uint32_t v = (k.c0[c] * t) >> 4;
        k.channel[c][t] = uint16_t((v > 255 ? 31u : v >> 3) << (5 * c));
        k.pixel_of[c][t] = native_pixel_from_15(k.channel[c][t]);
      }
  return k;
}

// The rows' run with or without the mirror, and for the texel runs from
// the VRAM words with or without the clamp and on one texel row or many.
template <StraightMode kMode, int kDepth, TexelFrom kFrom>
void shade_rows(const StraightRun& k, const StraightRow* rows, uint32_t n, bool clamp, bool fixed) {
  constexpr bool kChosen = kFrom == TexelFrom::kVram && (kMode == kDirect || kMode == kTable || kMode == kBlended);
  constexpr bool kViewLine = kFrom == TexelFrom::kView && (kMode == kDirect || kMode == kTable);
  auto run = [&]<bool kMirror>() {
    if constexpr (kViewLine) {
      if (fixed) shade_straight_as<kMode, kDepth, kFrom, kMirror, true, true>(k, rows, n);
      else shade_straight_as<kMode, kDepth, kFrom, kMirror, true, false>(k, rows, n);
    } else if constexpr (kChosen) {
      if (clamp && fixed) shade_straight_as<kMode, kDepth, kFrom, kMirror, true, true>(k, rows, n);
      else if (clamp) shade_straight_as<kMode, kDepth, kFrom, kMirror, true, false>(k, rows, n);
      else if (fixed) shade_straight_as<kMode, kDepth, kFrom, kMirror, false, true>(k, rows, n);
      else shade_straight_as<kMode, kDepth, kFrom, kMirror, false, false>(k, rows, n);
    } else {
      shade_straight_as<kMode, kDepth, kFrom, kMirror, true, false>(k, rows, n);
    }
  };
  if (k.mirror) run.template operator()<true>();
  else run.template operator()<false>();
}

// A texel run from the VRAM words by the draw's colour depth.
template <StraightMode kMode>
void shade_vram_rows(const StraightRun& k, const StraightRow* rows, uint32_t n, bool clamp, bool fixed) {
  switch (k.tex.depth) {
    case 0: shade_rows<kMode, 0, TexelFrom::kVram>(k, rows, n, clamp, fixed); break;
    case 1: shade_rows<kMode, 1, TexelFrom::kVram>(k, rows, n, clamp, fixed); break;
    default: shade_rows<kMode, 2, TexelFrom::kVram>(k, rows, n, clamp, fixed); break;
  }
}

// Whether the texel clamp changes anything on one of the rows: not when both
// coordinates stay inside the limits from one end of each row to the other.
bool rows_clamp(const StraightRun& k, const StraightRow* rows, uint32_t n) {
  const NativeAttributeDda& fu = k.dda[NATIVE_ATTR_U];
  const NativeAttributeDda& fv = k.dda[NATIVE_ATTR_V];
  for (uint32_t i = 0; i < n; ++i) {
    const StraightRow& r = rows[i];
    const uint32_t qu = fu.base + fu.step_x * uint32_t(r.lo - k.ox) + fu.step_y * uint32_t(r.y - k.oy);
    const uint32_t qv = fv.base + fv.step_x * uint32_t(r.lo - k.ox) + fv.step_y * uint32_t(r.y - k.oy);
    if (!dda_within(qu, fu.step_x, r.hi - r.lo, k.lim[0], k.lim[2]) ||
        !dda_within(qv, fv.step_x, r.hi - r.lo, k.lim[1], k.lim[3]))
      return true;
  }
  return false;
}

void shade_straight(const StraightRun& k, const StraightRow* rows, uint32_t n) {
  if (k.fast_flat) {
    if (k.check_mask) shade_rows<kGeneral, -1, TexelFrom::kVram>(k, rows, n, true, false);
    else shade_rows<kFill, -1, TexelFrom::kVram>(k, rows, n, true, false);
    return;
  }
  if (k.filtered) {
    switch (k.from) {
      case TexelFrom::kView: shade_rows<kFiltered, -1, TexelFrom::kView>(k, rows, n, true, false); break;
      case TexelFrom::kWords: shade_rows<kFiltered, -1, TexelFrom::kWords>(k, rows, n, true, false); break;
      default: shade_rows<kFiltered, -1, TexelFrom::kVram>(k, rows, n, true, false); break;
    }
    return;
  }
  const bool plain = k.textured && k.direct && !k.check_mask && !k.window;
  const bool direct = plain && !k.semi, blended = plain && k.semi;
  switch (k.from) {
    case TexelFrom::kView: {
      const bool fixed = k.dda[NATIVE_ATTR_V].step_x == 0;
      if (direct) shade_rows<kDirect, -1, TexelFrom::kView>(k, rows, n, true, fixed);
      else if (k.table) shade_rows<kTable, -1, TexelFrom::kView>(k, rows, n, true, fixed);
      else shade_rows<kGeneral, -1, TexelFrom::kView>(k, rows, n, true, false);
      break;
    }
    case TexelFrom::kWords:
      if (direct) shade_rows<kDirect, -1, TexelFrom::kWords>(k, rows, n, true, false);
      else if (k.table) shade_rows<kTable, -1, TexelFrom::kWords>(k, rows, n, true, false);
      else shade_rows<kGeneral, -1, TexelFrom::kWords>(k, rows, n, true, false);
      break;
    default: {
      if (!direct && !blended && !k.table) {
        shade_rows<kGeneral, -1, TexelFrom::kVram>(k, rows, n, true, false);
        break;
      }
      const bool clamp = rows_clamp(k, rows, n), fixed = k.dda[NATIVE_ATTR_V].step_x == 0;
      if (direct) shade_vram_rows<kDirect>(k, rows, n, clamp, fixed);
      else if (blended) shade_vram_rows<kBlended>(k, rows, n, clamp, fixed);
      else shade_vram_rows<kTable>(k, rows, n, clamp, fixed);
      break;
    }
  }
}

// The texture and CLUT a textured polygon samples: the commit's VRAM words
// when the renderer has them, else the draw's resources, which must fit the
// draw's colour depth. False with blocker 14 and the offending pair.
bool select_resources(Draw* s, const SourceCommitDraw& draw, uint32_t index) {
  NativeReferenceRenderer* r = s->r;
  const uint32_t depth = draw.primitive.material.color_depth;
  const NativeResourceEntry* tex = nullptr;
  uint32_t format = 4;  // the VRAM words
  if (!r->vram) {
    tex = native_copy_find_resource(r->copy, draw.texture.identity_id, draw.texture.generation);
    if (!tex || !tex->view_valid || !native_resource_descriptor_fits(tex))
      return fail(r, NATIVE_BLOCKER_TEXTURE_RESOURCE, index, &draw.texture);
    const uint32_t kind = tex->view.kind;
    format = tex->view.descriptor.kind;
    if ((kind != OD_RENDER_RESOURCE_VRAM_IMAGE && kind != OD_RENDER_RESOURCE_SURFACE &&
         kind != OD_RENDER_RESOURCE_SURFACE_SHARED && kind != OD_RENDER_RESOURCE_SURFACE_ATTACHED) ||
        (format == 5 && depth != 0) || (format == 6 && depth != 1))
      return fail(r, NATIVE_BLOCKER_TEXTURE_RESOURCE, index, &draw.texture);
  }
  const NativeResourceEntry* clut = nullptr;
  const bool needs_clut = !(depth == 2 && format != 5 && format != 6);
  if (needs_clut && !r->vram) {
    clut = native_copy_find_resource(r->copy, draw.palette.identity_id, draw.palette.generation);
    if (!clut || !clut->view_valid || !native_resource_descriptor_fits(clut) ||
        clut->view.kind != OD_RENDER_RESOURCE_VRAM_PALETTE || clut->view.descriptor.kind != 7)
      return fail(r, NATIVE_BLOCKER_TEXTURE_RESOURCE, index, &draw.palette);
  }
  s->tex = tex;
  s->clut = clut;
  s->vram_texels = tex == nullptr && (depth == 2 || clut == nullptr);
  // A 15-bit draw from a 16-bit image that is no pass target: its texel
  // reads fold into two bounds and one load.
  const uint32_t kind = tex ? tex->view.kind : 0;
  if (tex && depth == 2 && format == 4 && kind != OD_RENDER_RESOURCE_SURFACE &&
      kind != OD_RENDER_RESOURCE_SURFACE_SHARED) {
    const ResourceDescriptor& d = tex->view.descriptor;
    auto& im = s->image;
    im.on = true;
    im.view = native_compositor_view_filled(r, tex);
    im.data = tex->view.data, im.pitch = d.pitch;
    im.width = d.width, im.height = d.height;
    if (d.flags & 1u) {
      im.shift_x = -int64_t(d.vram_x), im.shift_y = -int64_t(d.vram_y);
      im.width = std::min<int64_t>(im.width, d.vram_width), im.height = std::min<int64_t>(im.height, d.vram_height);
    }
  }
  return true;
}

// floor and ceil of a finite value well inside the int64 range, without
// the library call.
inline int64_t floor_to_int(double v) {
  const int64_t i = int64_t(v);
  return double(i) > v ? i - 1 : i;
}
inline int64_t ceil_to_int(double v) {
  const int64_t i = int64_t(v);
  return double(i) < v ? i + 1 : i;
}

struct Edge {
  double a, b, c;  // e(x, y) = a x + b y + c
  bool inclusive;
  double at(double x, double y) const { return a * x + b * y + c; }
};

bool draw_triangle(Draw& s, const RenderTriangle& tri) {
  const RenderMaterial& m = *s.m;
  NativeReferenceRenderer* r = s.r;
  double X[3], Y[3];
  int64_t ix0 = INT64_MAX, ix1 = INT64_MIN, iy0 = INT64_MAX, iy1 = INT64_MIN;
  for (int i = 0; i < 3; ++i) {
    const RenderVertex& v = tri.vertices[i];
    const bool native = !r->vram_target && v.native_valid;
    X[i] = native ? v.native_x / 65536.0 : v.x / 65536.0 + m.offset_x;
    Y[i] = native ? v.native_y / 65536.0 : v.y / 65536.0 + m.offset_y;
    int64_t fx = m.offset_x + (v.x >> 16), fy = m.offset_y + (v.y >> 16);
    ix0 = std::min(ix0, fx), ix1 = std::max(ix1, fx), iy0 = std::min(iy0, fy), iy1 = std::max(iy1, fy);
  }
  // Perspective: textured draws into a target other than the VRAM target
  // whose three corners carry a payload. Without a VRAM target every
  // corner's flag must agree with that decision.
  bool perspective = s.textured && s.t != r->vram_target;
  for (const RenderVertex& v : tri.vertices)
    perspective = perspective && v.projection_valid && v.projection_distance >= 1;
  if (!r->vram_target)
    for (const RenderVertex& v : tri.vertices)
      if ((v.projection_valid != 0) != perspective) return fail(r, NATIVE_BLOCKER_INVALID_RECORD, s.draw_index);
  s.perspective = perspective;
  ix0 = std::max<int64_t>(ix0, m.area_left), ix1 = std::min<int64_t>(ix1, m.area_right);
  iy0 = std::max<int64_t>(iy0, m.area_top), iy1 = std::min<int64_t>(iy1, m.area_bottom);
  if (s.fast) {
    ix1 = std::min<int64_t>(ix1, int64_t(std::min(s.t->width, r->window_width)) - 1);
    iy0 = std::max<int64_t>(iy0, s.sub_y);
    iy1 = std::min<int64_t>(iy1, int64_t(s.sub_y) + std::min(s.t->height, r->window_height) - 1);
  }
  if (r->band_clip) iy0 = std::max<int64_t>(iy0, r->band_first), iy1 = std::min<int64_t>(iy1, r->band_last);
  if (ix1 < ix0 || iy1 < iy0) return true;
  // Queued history draws may still read the VRAM words this one writes.
  if (s.t->mirror && r->pool &&
      !native_reference_pool_wait_rect(r->pool, int32_t(ix0), int32_t(iy0), int32_t(ix1), int32_t(iy1)))
    return fail(r, NATIVE_BLOCKER_VRAM_OPERATION, s.draw_index);
  const double A = (Y[2] - Y[0]) * (X[1] - X[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (A == 0.0) return true;

  // The GPU draws the same triangle from its own copy of the draw.
  if (r->work_item && !native_reference_record_triangle(r, *s.d, tri, s.fast ? s.sub_y : 0)) return false;
  if (r->record_only) return true;

  NativeRasterPrimitive p;
  native_raster_setup_triangle(tri, X, Y, 1, s.gouraud, &p);
  memset(&p.depth, 0, sizeof(p.depth));
  p.depth.mode = 1;
  if (s.t->depth) native_raster_setup_depth(&p.depth, *s.d, tri, X, Y);
  const double c = A < 0 ? -1.0 : 1.0;
  Edge e[3];
  for (int j = 1; j <= 3; ++j) {
    const int a = j % 3, b = (j + 1) % 3;
    Edge& E = e[j - 1];
    E.a = c * (Y[a] - Y[b]);
    E.b = c * (X[b] - X[a]);
    E.c = c * (X[a] * Y[b] - X[b] * Y[a]);
    E.inclusive = E.a > 0 || (E.a == 0 && E.b > 0);
  }
  if (perspective) {
    const double inv_area = 1.0 / fabs(A);
    s.Wx = s.Wy = s.Ux = s.Uy = s.Vx = s.Vy = 0;
    for (int i = 0; i < 3; ++i) {
      s.opposite[i][0] = e[i].a, s.opposite[i][1] = e[i].b, s.opposite[i][2] = e[i].c;
      s.weight[i] = inv_area / tri.vertices[i].projection_distance;
      s.u[i] = tri.vertices[i].u, s.v[i] = tri.vertices[i].v;
      const double k = s.weight[i];
      s.Wx += e[i].a * k, s.Wy += e[i].b * k;
      s.Ux += s.u[i] * e[i].a * k, s.Uy += s.u[i] * e[i].b * k;
      s.Vx += s.v[i] * e[i].a * k, s.Vy += s.v[i] * e[i].b * k;
    }
  }
  const RenderVertex& c0 = tri.vertices[0];
  const bool narrow = ix1 - ix0 + 1 > 15;
  const bool straight = straight_run(s, p);
  StraightRun run{};
  if (straight) run = straight_setup(s, p, tri.vertices[0]);
  // Along a row an edge function is monotone in x (the same expression at
  // every x): a rising edge (a > 0) passes from some column on, a falling one
  // (a < 0) up to some column, a flat one (a == 0) everywhere or nowhere.
  // The covered run is where all three pass: each end is found by walking
  // only the edges that can move it, from the narrowed span inwards.
  int rising[3], falling[3], flat[3];
  int nr = 0, nf = 0, nz = 0;
  double inverse[3] = {0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    if (e[j].a > 0) rising[nr++] = j;
    else if (e[j].a < 0) falling[nf++] = j;
    else flat[nz++] = j;
    if (e[j].a != 0) inverse[j] = 1.0 / e[j].a;
  }
  StraightRow rows[kStraightRows];
  uint32_t pending = 0;
  auto flush = [&] {
    if (pending) shade_straight(run, rows, pending);
    pending = 0;
  };
  for (int64_t y = iy0; y <= iy1; ++y) {
    const double sy = double(y) + kSample;
    // b y of each edge, as the edge function sums it: (a x + b y) + c.
    const double by[3] = {e[0].b * sy, e[1].b * sy, e[2].b * sy};
    auto passes = [&](int j, int64_t x) {
      const double v = e[j].a * (double(x) + kSample) + by[j] + e[j].c;
      return !(v < 0 || (v == 0 && !e[j].inclusive));
    };
    int64_t x0 = ix0, x1 = ix1;
    if (narrow) {
      // Each sloped edge's crossing of the row, by the edge's reciprocal
      // rather than a division: a rounding away from the quotient cannot move
      // the span's ends past a covered column (a column passes within far
      // less than a column of its crossing), and the walk below decides.
      bool empty = false;
      for (int j = 0; j < 3; ++j) {
        if (e[j].a == 0) continue;
        const double xc = -(by[j] + e[j].c) * inverse[j] - kSample;
        if (e[j].a > 0) {
          if (xc > double(x1) + 1) empty = true;
          else if (xc > double(x0)) x0 = floor_to_int(xc);
        } else {
          if (xc < double(x0) - 1) empty = true;
          else if (xc < double(x1)) x1 = ceil_to_int(xc);
        }
      }
      if (empty) continue;
    }
    // The first covered column: past every rising edge's start, where the
    // falling and flat edges must pass too; else the row is empty.
    if (x0 <= x1) {
      for (int i = 0; i < nr; ++i)
        while (x0 <= x1 && !passes(rising[i], x0)) ++x0;
      bool open = x0 <= x1;
      for (int i = 0; i < nf && open; ++i) open = passes(falling[i], x0);
      for (int i = 0; i < nz && open; ++i) open = passes(flat[i], x0);
      if (!open) x0 = x1 + 1;
      // The last covered column: before every falling edge's end.
      for (int i = 0; i < nf && open; ++i)
        while (x1 > x0 && !passes(falling[i], x1)) --x1;
    }
    uint32_t* first;
    int64_t lo, hi;
    if (!row_run(s, y, x0, x1, &first, &lo, &hi)) {
      // Its pixels may wrap into the next row's: the rows before it first.
      flush();
      for (int64_t x = x0; x <= x1; ++x) {
        uint32_t* px = address(s, int32_t(x), int32_t(y));
        if (px) shade_pixel(s, p, c0, px, int32_t(x), int32_t(y));
      }
    } else if (straight && lo <= hi) {
      rows[pending++] = {first, int32_t(lo), int32_t(hi), int32_t(y)};
      if (pending == kStraightRows) flush();
    } else {
      for (int64_t x = lo; x <= hi; ++x) shade_pixel(s, p, c0, first + (x - lo), int32_t(x), int32_t(y));
    }
  }
  flush();
  return true;
}

void draw_line(Draw& s, const SourceCommitLine& line) {
  const RenderMaterial& m = *s.m;
  NativeReferenceRenderer* r = s.r;
  int32_t px[2], py[2];
  for (int i = 0; i < 2; ++i) {
    const RenderVertex& v = line.vertices[i];
    const bool native = !r->vram_target && v.native_valid;
    px[i] = native ? (v.native_x >> 16) : m.offset_x + (v.x >> 16);
    py[i] = native ? (v.native_y >> 16) : m.offset_y + (v.y >> 16);
  }
  const int32_t dx = abs(px[1] - px[0]), dy = abs(py[1] - py[0]);
  if ((dx > 1023 || dy > 511) && r->vram_target && !r->history_mode) return;
  const int32_t stepx = px[1] >= px[0] ? 1 : -1, stepy = py[1] >= py[0] ? 1 : -1;
  const int32_t n = std::max(dx, dy);
  const RenderVertex& a = line.vertices[0];
  const RenderVertex& b = line.vertices[s.gouraud ? 1 : 0];
  int32_t x = px[0], y = py[0], err = dx - dy;
  for (int32_t i = 0;; ++i) {
    bool inside = x >= m.area_left && x <= m.area_right && y >= m.area_top && y <= m.area_bottom &&
                  (!r->band_clip || (y >= r->band_first && y <= r->band_last));
    uint32_t* p = nullptr;
    if (inside && native_reference_pixel_address(s.t, x, y, &p) && native_reference_in_window(r, s.t, p) &&
        !(s.check_mask && (*p & 0x1000000u))) {
      int32_t cr = a.r, cg = a.g, cb = a.b;
      if (s.gouraud && n > 0) {
        cr = a.r + (b.r - a.r) * i / n;
        cg = a.g + (b.g - a.g) * i / n;
        cb = a.b + (b.b - a.b) * i / n;
      }
      uint32_t out = blend15(*p, int32_t(dither_channel(s, cr, x, y)), int32_t(dither_channel(s, cg, x, y)),
                             int32_t(dither_channel(s, cb, x, y)), s.set_mask, s.semi, m.semi_transparency_mode);
      store(s, p, x, y, out);
      if (!s.semi) depth_after_write(s, nullptr, size_t(p - s.t->pixels), 0);
    }
    if (x == px[1] && y == py[1]) break;
    const int32_t e2 = 2 * err;
    if (e2 < -dy) {
      y += stepy;
      err += dx;
    } else {
      x += stepx;
      err -= dy;
      if (dx >= e2) {
        y += stepy;
        err += dx;
      }
    }
  }
}

}  // namespace

void native_reference_target_init(NativeReferenceTarget* t, uint32_t* pixels, uint16_t* mirror, uint32_t* depth,
                                  uint32_t width, uint32_t height) {
  memset(t, 0, sizeof(*t));
  t->desc.width = t->width = width;
  t->desc.height = t->height = height;
  t->pixels = pixels;
  t->mirror = mirror;
  t->depth = depth;
  t->valid = 1;
}

void native_reference_init(NativeReferenceRenderer* r, NativeSourceCopy* copy, NativeReferenceTarget* vram_target,
                           const uint16_t* vram) {
  memset(r, 0, sizeof(*r));
  r->copy = copy;
  r->vram_target = vram_target;
  r->vram = vram;
  r->window_width = vram_target ? vram_target->width : 0xFFFFFFFFu;
  r->window_height = vram_target ? vram_target->height : 0xFFFFFFFFu;
  r->band_first = INT_MIN;
  r->band_last = INT_MAX;
}

bool native_reference_draw(NativeReferenceRenderer* r, NativeReferenceTarget* target, const SourceCommitDraw& draw,
                           uint32_t draw_index) {
  if (!target || !target->valid || !state_valid(draw)) return fail(r, NATIVE_BLOCKER_INVALID_RECORD, draw_index);
  NativeReferenceCounters* const counters = r->counters ? r->counters : r->copy ? &r->copy->reference : nullptr;
  const RenderMaterial& m = native_draw_material(draw);
  if (m.area_right < m.area_left || m.area_bottom < m.area_top) {
    if (counters) ++counters->draws;
    return true;
  }
  const bool line = draw.form == 1;
  const auto& d = target->desc;
  const bool sub = (d.flags & 1u) != 0;
  if (r->work_item && (line || r->gpu_only)) {
    const int32_t origin = sub && r->work_target < 65 ? int32_t(d.sub_y) : 0;
    if (!native_reference_record_draw(r, draw, origin, nullptr, 0)) return false;
    if (r->gpu_only) return true;
  }
  // What the CPU draws with, set up only when it draws.
  Draw s{};
  s.r = r;
  s.t = target;
  s.d = &draw;
  s.m = &m;
  s.draw_index = draw_index;
  s.counters = counters ? counters : &s.scratch;
  if (!line && m.textured && !select_resources(&s, draw, draw_index)) return false;
  s.fast = r->vram_target && target->pixels && r->window_x == 0 && target->width <= 1024 && target->height <= 512 &&
           target->width == d.width && target->height == d.height &&
           (!sub || (d.sub_x == 0 && d.sub_width == target->width && d.sub_height == target->height));
  s.sub_y = sub ? int32_t(d.sub_y) : 0;
  s.dither = m.dither && !r->dither_off;
  s.textured = !line && m.textured;
  s.gouraud = m.shading == 1;
  s.semi = m.semi_transparent != 0;
  s.set_mask = m.set_mask != 0;
  s.check_mask = m.check_mask != 0;
  // Filtering never applies to the guest-resolution VRAM target. Settings
  // are read once per draw.
  if (s.textured && target != r->vram_target) {
    const NativeDrawFiltering f = native_draw_filtering(draw, true, line);
    s.strength = f.strength, s.bilinear = f.bilinear, s.anisotropy = f.anisotropy;
  }
  // A history-mode draw may sample a history target; it is never filtered.
  if (r->history_mode && s.textured) {
    s.history = r->history_sample ? *r->history_sample : native_reference_history_sample(r->history, draw);
    if (s.history.pixels) s.bilinear = false, s.anisotropy = 0;
  }
  if (line) {
    if (target->mirror && r->pool && !native_reference_pool_wait_rect(r->pool, 0, 0, 1023, 511))
      return fail(r, NATIVE_BLOCKER_VRAM_OPERATION, draw_index);
    for (uint32_t k = 0; k < draw.line_count; ++k) draw_line(s, draw.line_primitive.lines[k]);
  } else {
    const RenderVertex& c0 = draw.primitive.triangles[0].vertices[0];
    const bool neutral = c0.r == 0x80 && c0.g == 0x80 && c0.b == 0x80;
    s.direct = s.textured && (m.raw_texture || (!s.gouraud && !s.dither && neutral));
    for (uint32_t k = 0; k < draw.primitive.triangle_count; ++k) {
      const RenderVertex& tc = draw.primitive.triangles[k].vertices[0];
      s.fast_flat = !s.textured && !s.gouraud && !s.dither && !s.semi;
      s.flat_value = uint32_t(tc.r >> 3) | uint32_t(tc.g >> 3) << 5 | uint32_t(tc.b >> 3) << 10 |
                     (s.set_mask ? 0x8000u : 0u);
      if (!draw_triangle(s, draw.primitive.triangles[k]) || s.failed) return false;
    }
  }
  if (s.failed) return false;
  ++s.counters->draws;
  return true;
}

bool native_reference_pixel_address(const NativeReferenceTarget* t, int64_t x, int64_t y, uint32_t** out) {
  if (!t || !t->valid || !t->pixels || t->desc.width == 0 || t->desc.height == 0) return false;
  if (t->desc.flags & 1u) {
    x -= t->desc.sub_x;
    y -= t->desc.sub_y;
    if (x < 0 || y < 0 || x >= t->desc.sub_width || y >= t->desc.sub_height) return false;
  }
  if (x < 0 || y < 0 || x >= t->desc.width || y >= t->desc.height) return false;
  *out = t->pixels + uint64_t(y) * t->width + uint64_t(x);
  return true;
}

bool native_reference_in_window(const NativeReferenceRenderer* r, const NativeReferenceTarget* t,
                                const uint32_t* pixel) {
  if (!t->width) return false;
  const uint64_t index = uint64_t(pixel - t->pixels);
  if (index >= uint64_t(t->width) * t->height) return false;
  const uint64_t col = index % t->width, row = index / t->width;
  return col >= r->window_x && row >= r->window_y && col - r->window_x < r->window_width &&
         row - r->window_y < r->window_height;
}

uint32_t native_reference_blend(uint32_t dst, int32_t red, int32_t green, int32_t blue, bool mask, bool blend,
                                uint32_t mode) {
  return blend15(dst, red, green, blue, mask, blend, mode);
}

uint16_t native_reference_vram_texel(const uint16_t* vram, uint32_t page_x, uint32_t page_y, uint32_t clut_x,
                                     uint32_t clut_y, uint32_t depth, uint32_t mask_x, uint32_t mask_y,
                                     uint32_t offset_x, uint32_t offset_y, int32_t u, int32_t v) {
  const uint32_t uu = (uint32_t(u) & 255u & ~(mask_x * 8u)) | ((mask_x & offset_x) * 8u);
  const uint32_t vv = (uint32_t(v) & 255u & ~(mask_y * 8u)) | ((mask_y & offset_y) * 8u);
  const uint32_t row = (page_y * 256u + vv) & 511u;
  const uint16_t* line = vram + size_t(row) * 1024u;
  if (depth == 2) return line[(page_x * 64u + uu) & 1023u];
  uint32_t index;
  if (depth == 1) index = (line[(page_x * 64u + uu / 2u) & 1023u] >> ((uu & 1u) * 8u)) & 0xFFu;
  else index = (line[(page_x * 64u + uu / 4u) & 1023u] >> ((uint32_t(u) & 3u) * 4u)) & 15u;
  return vram[size_t(clut_y & 511u) * 1024u + ((clut_x + index) & 1023u)];
}

void native_dirty_bitmap_mark(NativeDirtyBitmap* b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
  if (x1 < x0) return;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t w = x0 >> 6; w <= x1 >> 6; ++w) {
      const int32_t lo = std::max(x0, w * 64) - w * 64, hi = std::min(x1, w * 64 + 63) - w * 64;
      const uint64_t bits = (hi == 63 ? ~0ull : ((1ull << (hi + 1)) - 1)) & ~((1ull << lo) - 1);
      if (!b->rows[y][w]) ++b->nonzero_words;
      b->rows[y][w] |= bits;
    }
}
