// Texture footprints (see native_footprint.h). Each triangle is set up as the
// reference renderer and the draw program set it up; its u and v planes are
// evaluated over the triangle clipped to its sample window, with margins for
// double rounding and, for planes that are not integer exact, for a
// single-precision evaluation. Columns are gathered into one 16-word mask per
// triangle and ORed into every row it reaches.
#include "render/native_gpu/raster/native_footprint.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/raster/native_raster.h"

namespace {

// 26 words of draw state plus 2 triangles x 3 corners x 7 words; make_key must fill exactly this
// many.
constexpr uint32_t kKeyWords = 68;
// A power of two, because the hash is masked with kEntries - 1 to pick the entry.
constexpr uint32_t kEntries = 2048;

// A cached footprint: its non-zero words and their indexes, apart so that
// a hit copies the index list whole.
struct Entry {
  uint32_t key[kKeyWords];
  uint64_t hash;
  uint32_t valid;
  // Heap arrays owned by the entry. They are replaced only when a longer footprint arrives, and
  // survive invalidation for reuse.
  uint64_t* words;
  uint16_t* index;
  uint32_t length, capacity;
  uint64_t fill;  // which fill of the cache this is, never 0
};

Entry s_cache[kEntries];
// Incremented before use, so the first fill is 1 and 0 stays free to mean "no fill".
uint64_t s_fills = 0;

// Costs one step per listed word instead of 8,192, which works only while `index` names every
// non-zero word. Dropping the fill number stops a later lookup from taking the emptied footprint
// for a cached one.
void clear(NativeTextureFootprint* fp) {
  for (uint32_t i = 0; i < fp->count; ++i) fp->bitmap[fp->index[i]] = 0;
  fp->count = 0;
  fp->fill = 0;
}

// A word joins the index the first time it becomes non-zero. Empty masks must be refused: they
// would list a word that stays zero, and the next mark would list it again.
void mark(NativeTextureFootprint* fp, uint32_t word, uint64_t bits) {
  if (!bits) return;
  if (!fp->bitmap[word]) fp->index[fp->count++] = uint16_t(word);
  fp->bitmap[word] |= bits;
}

// Every word of the key is written (the unused ones 0).
void make_key(const GpuSemanticDraw& d, uint32_t scale, const NativeWideMapping* wide, uint32_t* k) {
  uint32_t n = 0;
  k[n++] = d.textured;
  k[n++] = d.depth;
  k[n++] = uint16_t(d.page_x);
  k[n++] = uint16_t(d.page_y);
  k[n++] = uint16_t(d.clut_x);
  k[n++] = uint16_t(d.clut_y);
  k[n++] = d.window_mask_x;
  k[n++] = d.window_mask_y;
  k[n++] = d.window_offset_x;
  k[n++] = d.window_offset_y;
  k[n++] = d.draw_left;
  k[n++] = d.draw_right;
  k[n++] = d.draw_top;
  k[n++] = d.draw_bottom;
  k[n++] = uint32_t(int32_t(d.offset_x));
  k[n++] = uint32_t(int32_t(d.offset_y));
  k[n++] = 0, k[n++] = 0;
  k[n++] = scale;
  k[n++] = 0;
  k[n++] = d.triangle_count;
  k[n++] = d.classification;
  // No mapping and a mapping with full width 0 give the same key, since both lead to a single
  // pass.
  const bool mapped = wide && wide->full_width;
  k[n++] = mapped ? wide->source_width : 0;
  k[n++] = mapped ? wide->full_width : 0;
  k[n++] = mapped ? wide->margin : 0;
  k[n++] = 0;
  for (uint32_t t = 0; t < 2; ++t)
    for (uint32_t i = 0; i < 3; ++i, n += 7) {
      // Corners past the triangle count are zeroed, so leftover vertex data cannot make equal
      // draws miss.
      if (t >= d.triangle_count) {
        for (uint32_t w = 0; w < 7; ++w) k[n + w] = 0;
        continue;
      }
      const GpuSemanticVertex& v = d.triangles[t].v[i];
      k[n] = uint32_t(v.x), k[n + 1] = uint32_t(v.y), k[n + 2] = uint32_t(v.u), k[n + 3] = uint32_t(v.v);
      k[n + 4] = uint32_t(v.projective_payload[0]), k[n + 5] = uint32_t(v.projective_payload[1]);
      k[n + 6] = v.projective;
    }
}

// The key's hash picks the cache entry; the key itself decides a hit. Four
// independent lanes over 64-bit words keep the multiplies from waiting on
// each other.
uint64_t key_hash(const uint32_t* k) {
  static_assert(kKeyWords % 8 == 0 || kKeyWords % 8 == 4, "the key is hashed in 64-bit words, four lanes");
  uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
  uint32_t i = 0;
  for (; i + 8 <= kKeyWords; i += 8)
    for (uint32_t l = 0; l < 4; ++l) {
      uint64_t w;
      memcpy(&w, k + i + 2 * l, 8);
      lane[l] = (lane[l] ^ w) * 0x100000001b3ull;
    }
  // 68 words leave four after eight rounds of eight; they go into lanes 0 and 1.
  for (uint32_t l = 0; i + 2 * l < kKeyWords; ++l) {
    uint64_t w;
    memcpy(&w, k + i + 2 * l, 8);
    lane[l] = (lane[l] ^ w) * 0x100000001b3ull;
  }
  // The lanes are rotated by different amounts before the XOR, so equal lanes do not cancel out.
  uint64_t h = lane[0] ^ (lane[1] << 17 | lane[1] >> 47) ^ (lane[2] << 31 | lane[2] >> 33) ^ (lane[3] << 47 | lane[3] >> 17);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// keep_below 0 keeps x >= limit, 1 keeps x <= limit. The swap back covers the new count, which may
// differ from the one passed in.
uint32_t clip_x(NativePoint* p, uint32_t n, int keep_below, double limit) {
  // The y clip on the mirrored polygon.
  for (uint32_t i = 0; i < n; ++i) std::swap(p[i].x, p[i].y);
  n = clip_polygon_y(p, n, keep_below, limit);
  for (uint32_t i = 0; i < n; ++i) std::swap(p[i].x, p[i].y);
  return n;
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 gives -1, not 0.
int64_t floor_div_65536(int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }

// One placement of the draw: corners in guest pixels, and an inclusive column range.
struct Pass {
  double X[2][3], Y[2][3];  // per triangle
  int64_t x0, x1;           // clip columns
};

// Texel range of one axis over the clipped polygon.
void axis_range(const NativeAttributePlane& p, double xr, double yr, bool exact, const NativePoint* pts, uint32_t n,
                double mx, double my, int64_t* first, int64_t* length) {
  // A plane is linear, so its extremes over the polygon lie at the corners; evaluating those is
  // enough.
  double lo = INFINITY, hi = -INFINITY;
  const float fb = float(p.base), fgx = float(p.step_x), fgy = float(p.step_y), fxr = float(xr), fyr = float(yr);
  for (uint32_t i = 0; i < n; ++i) {
    const double x = pts[i].x, y = pts[i].y;
    const double value = (y - yr) * p.step_y + (x - xr) * p.step_x + p.base;
    // Bounds the size of the terms summed above. 2^-46 of it allows for double rounding, and the
    // slopes times mx and my allow for the sample position being off.
    const double magnitude = (fabs(y) + fabs(yr) + 1) * fabs(p.step_y) + (fabs(x) + fabs(xr) + 1) * fabs(p.step_x) +
                             fabs(p.base) + 1;
    const double error = ldexp(magnitude, -46) + mx * fabs(p.step_x) + my * fabs(p.step_y);
    lo = std::min(lo, value - error);
    hi = std::max(hi, value + error);
    if (!exact) {
      // The same plane with its coefficients rounded to float; the range must hold both
      // evaluations, so this one gets the wider 2^-19 margin.
      const double alt = (y - double(fyr)) * double(fgy) + (x - double(fxr)) * double(fgx) + double(fb);
      const double wide = ldexp(magnitude, -19) + error;
      lo = std::min(lo, alt - wide);
      hi = std::max(hi, alt + wide);
    }
  }
  if (exact) {
    // Pulls the bounds in to multiples of 1/4096, so the error margin alone does not add a texel:
    // 2.99999 becomes 3 and texel 2 stays out. The bounds may cross here, which gives length 0
    // below.
    lo = ceil(lo * 4096) / 4096;
    hi = floor(hi * 4096) / 4096;
  }
  lo = floor(lo), hi = floor(hi);
  // Fewer than 256 texels give a start and a length; the start may be negative and the caller
  // wraps it. From -3 to 2 gives first -3, length 6, which the caller's mask turns into 253..255
  // and 0..2. Wider or non-finite ranges take all 256.
  if (isfinite(lo) && isfinite(hi) && hi - lo < 255) {
    *first = int64_t(trunc(fmod(lo, 256.0)));
    *length = lo > hi ? 0 : int64_t(hi - lo + 1);
  } else {
    *first = 0;
    *length = 256;
  }
}

// Marks the words one triangle can sample at scale s: clip the triangle to its sample window, take
// the u and v ranges over what is left, then mark their product. That may include words no sample
// reaches, but the ranges are widened so as not to miss one.
void triangle_round(const GpuSemanticDraw& d, const RenderTriangle& tri, const double X[3], const double Y[3],
                    int64_t cx0, int64_t cx1, uint32_t s, NativeTextureFootprint* fp) {
  const double area = (Y[2] - Y[0]) * (X[1] - X[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0.0) return;
  NativeRasterPrimitive p;
  native_raster_setup_triangle(tri, X, Y, s, false, &p);
  NativePoint pts[12];
  double mx = 0, my = 0;
  for (int i = 0; i < 3; ++i) {
    pts[i] = {X[i] - 1.0 / 64, Y[i] - 1.0 / 64};
    // The position margin grows with the coordinates, as rounding error does: a sum of 1024 gives
    // 1/1024 pixel.
    mx = std::max(mx, (fabs(X[i]) + fabs(double(d.offset_x)) + double(cx0) + double(cx1) + 1) * ldexp(1.0, -20));
    my = std::max(my, (fabs(Y[i]) + fabs(double(d.offset_y)) + d.draw_top + d.draw_bottom + 1) * ldexp(1.0, -20));
  }
  double minx = std::min({pts[0].x, pts[1].x, pts[2].x}), maxx = std::max({pts[0].x, pts[1].x, pts[2].x});
  double miny = std::min({pts[0].y, pts[1].y, pts[2].y}), maxy = std::max({pts[0].y, pts[1].y, pts[2].y});
  const double S = s;
  // Window edges snapped to the 1/S sample grid. With S = 4 and cx1 = 319 the last sample column
  // is 319.75.
  const double xlo = std::max(double(cx0), ceil((minx - mx) * S) / S);
  const double xhi = std::min(double(cx1) + 1 - 1 / S, floor((maxx + mx) * S) / S);
  if (xlo > xhi) return;
  const double ylo = std::max(double(d.draw_top), ceil((miny - my) * S) / S);
  const double yhi = std::min(double(d.draw_bottom) + 1 - 1 / S, floor((maxy + my) * S) / S);
  if (yhi < ylo) return;
  // Each clip adds at most one corner to a convex polygon, so four clips leave at most 7 of the 12
  // places used.
  uint32_t n = clip_x(pts, 3, 0, xlo - mx);
  n = clip_x(pts, n, 1, xhi + mx);
  n = clip_polygon_y(pts, n, 0, ylo - my);
  n = clip_polygon_y(pts, n, 1, yhi + my);
  if (n == 0) return;

  int64_t fu, lu, fv, lv;
  const double xr = p.attribute_origin[0], yr = p.attribute_origin[1];
  axis_range(p.attribute_plane[NATIVE_ATTR_U], xr, yr, p.integer_exact, pts, n, mx, my, &fu, &lu);
  axis_range(p.attribute_plane[NATIVE_ATTR_V], xr, yr, p.integer_exact, pts, n, mx, my, &fv, &lv);
  if (lu <= 0 || lv <= 0) return;
  // log2 of the texels per VRAM word: 4 at depth 0, 2 at depth 1, otherwise 1. Texel 100 lies in
  // word column 25, 50 or 100 of its page.
  const uint32_t k = d.depth == 0 ? 2 : (d.depth == 1 ? 1 : 0);
  uint64_t row_mask[16] = {};
  uint8_t groups[16];
  uint32_t group_count = 0;
  for (int64_t t = fu; t < fu + lu; ++t) {
    // The texture window replaces the masked bits with the offset's: mask 1 and offset 1 turn u =
    // 20 into 28. The 255 mask also wraps negative starts.
    const uint32_t u = ((uint32_t(t) & ~(uint32_t(d.window_mask_x) * 8u)) & 255u) |
                       ((uint32_t(d.window_mask_x) & d.window_offset_x) * 8u);
    const uint16_t c = uint16_t((u >> k) + uint32_t(uint16_t(d.page_x)) * 64u);
    // Columns wrap at 1024: page 15 at one texel per word with u = 100 is column 1060, so group 0,
    // bit 36.
    const uint32_t g = (c >> 6) & 15u;
    if (!row_mask[g]) groups[group_count++] = uint8_t(g);
    row_mask[g] |= 1ull << (c & 63);
  }
  for (int64_t t = fv; t < fv + lv; ++t) {
    const uint32_t v = ((uint32_t(t) & ~(uint32_t(d.window_mask_y) * 8u)) & 255u) |
                       ((uint32_t(d.window_mask_y) & d.window_offset_y) * 8u);
    const uint32_t row = (v + uint32_t(uint16_t(d.page_y)) * 256u) & 511u;
    for (uint32_t i = 0; i < group_count; ++i) mark(fp, row * 16u + groups[i], row_mask[groups[i]]);
  }
}

// The corners of a pass: the draw's own, or placed in the wide target.
bool make_pass(const GpuSemanticDraw& d, const NativeWideMapping* wide, int which, Pass* out) {
  out->x0 = d.draw_left;
  out->x1 = d.draw_right;
  int64_t shift = 0;
  const int64_t w = wide ? wide->source_width : 0, F = wide ? wide->full_width : 0, m = wide ? wide->margin : 0;
  // Pass 0 keeps the draw's own corners and clip; pass 1 places them in the wide target.
  const bool widen = which == 1;
  if (widen) {
    if (d.classification == 1) {
      // Class 1 is stretched by F / w. With w = 320 and F = 426, clip columns 160..319 become
      // 213..425.
      out->x0 = std::max<int64_t>(0, int64_t(floor(double(d.draw_left) * F / w)));
      out->x1 = std::min<int64_t>(int64_t(floor(double(F) * (d.draw_right + 1) / w)) - 1, F - 1);
    } else {
      bool anchored = false;
      if (d.classification == 2 && d.triangle_count) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
          for (const GpuSemanticVertex& v : d.triangles[t].v) {
            const int64_t full = int64_t(d.offset_x) * 65536 + v.x;
            lo = std::min(lo, full), hi = std::max(hi, full);
          }
        if (hi >= lo) {
          anchored = true;
          // The centre is compared with half the source width in 16.16. Only the anchor is scaled
          // and the whole draw moves by the same shift, so its width is kept: with w = 320 and F =
          // 426, a span of 288..320 anchors on its right edge, shifts by 106 and lands on
          // 394..426.
          const int64_t c = lo + (hi - lo) / 2;
          int64_t anchor, image;
          if (c < w * 32768) anchor = lo, image = int64_t(floor(double(F) * double(lo) / double(w)));
          else if (c > w * 32768) anchor = hi, image = int64_t(floor(double(F) * double(hi) / double(w)));
          else anchor = c, image = int64_t(trunc(double(F) * double(c) / double(w)));
          shift = image - anchor;
          // A left clip of 0 stays 0, so the draw can reach the widened left border.
          out->x0 = d.draw_left ? std::max<int64_t>(0, floor_div_65536(int64_t(d.draw_left) * 65536 + shift)) : 0;
        }
      }
      if (!anchored) {
        shift = m * 65536;
        out->x0 = d.draw_left ? d.draw_left + m : 0;
      }
      // A clip ending at the last source column opens to the full width. Otherwise the exclusive
      // right edge is shifted and floored, then made inclusive again.
      out->x1 = d.draw_right + 1 == w ? F - 1 : floor_div_65536((int64_t(d.draw_right) + 1) * 65536 + shift) - 1;
      out->x1 = std::min<int64_t>(out->x1, F - 1);
    }
  }
  if (out->x1 < out->x0) return false;
  for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t)
    for (int i = 0; i < 3; ++i) {
      const GpuSemanticVertex& v = d.triangles[t].v[i];
      const int64_t full = int64_t(d.offset_x) * 65536 + v.x;
      double X = double(full) / 65536.0, Y = double(v.y) / 65536.0 + d.offset_y;
      if (widen && v.projective) {
        X = v.projective_payload[0] / 65536.0 + d.offset_x;
        Y = v.projective_payload[1] / 65536.0 + d.offset_y;
      } else if (widen && d.classification == 1) {
        // Floored while still in 16.16 units, before the conversion to pixels.
        X = floor(double(full) * double(F) / double(w)) / 65536.0;
      } else if (widen) {
        X = double(full + shift) / 65536.0;
      }
      out->X[t][i] = X;
      out->Y[t][i] = Y;
    }
  return true;
}

}  // namespace

uint32_t clip_polygon_y(NativePoint* p, uint32_t n, int keep_below, double limit) {
  if (n == 0) return 0;
  // Each of up to 12 points adds at most itself and one crossing, hence 24.
  NativePoint out[24];
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const NativePoint a = p[i], b = p[(i + 1) % n];
    const double da = keep_below ? limit - a.y : a.y - limit, db = keep_below ? limit - b.y : b.y - limit;
    if (da >= 0) out[m++] = a;
    // One end is inside and the other outside, so da - db is never 0. y is set to the limit
    // itself, not interpolated, which keeps the new corner exactly on the line.
    if ((da < 0) != (db < 0)) out[m++] = {a.x + (b.x - a.x) * da / (da - db), limit};
  }
  m = std::min<uint32_t>(m, 12);
  memcpy(p, out, m * sizeof(NativePoint));
  return m;
}

// `fp` must arrive zeroed or as an earlier call left it: clearing relies on its index, and a
// matching fill number returns it untouched, so words changed by hand would survive.
void native_texture_footprint(const GpuSemanticDraw& d, NativeTextureFootprint* fp, uint32_t scale,
                              const NativeWideMapping* wide) {
  if (scale == 0) scale = 1;
  if (!d.textured || d.kind == GPU_SEMANTIC_LINE || d.draw_right < d.draw_left || d.draw_bottom < d.draw_top) {
    clear(fp);
    return;
  }
  uint32_t key[kKeyWords];
  make_key(d, scale, wide, key);
  const uint64_t h = key_hash(key);
  Entry& e = s_cache[(h ^ (h >> 32)) & (kEntries - 1)];
  const bool hit = e.valid && e.hash == h && memcmp(e.key, key, sizeof(key)) == 0;
  if (hit && fp->fill == e.fill) return;  // it holds this footprint already
  clear(fp);
  if (hit) {
    memcpy(fp->index, e.index, e.length * sizeof(uint16_t));
    for (uint32_t i = 0; i < e.length; ++i) fp->bitmap[e.index[i]] = e.words[i];
    fp->count = e.length;
    fp->fill = e.fill;
    return;
  }
  // The results of both passes are merged. The source width must be non-zero because make_pass
  // divides by it.
  const int passes = wide && wide->full_width && wide->source_width ? 2 : 1;
  for (int which = 0; which < passes; ++which) {
    Pass pass;
    if (!make_pass(d, wide, which, &pass)) continue;
    for (uint32_t t = 0; t < d.triangle_count && t < 2; ++t) {
      // Only u and v are filled in, as those are the two planes read; positions travel separately
      // in the pass.
      RenderTriangle tri{};
      for (int i = 0; i < 3; ++i) {
        tri.vertices[i].u = d.triangles[t].v[i].u;
        tri.vertices[i].v = d.triangles[t].v[i].v;
      }
      triangle_round(d, tri, pass.X[t], pass.Y[t], pass.x0, pass.x1, 1, fp);
      if (scale >= 2) triangle_round(d, tri, pass.X[t], pass.Y[t], pass.x0, pass.x1, scale, fp);
    }
  }
  // The palette counts only if some texel was reached. Its columns wrap within the row: 16 entries
  // from column 1020 cover 1020..1023 and 0..11.
  if ((d.depth == 0 || d.depth == 1) && fp->count) {
    const uint32_t n = d.depth == 0 ? 16 : 256, row = uint32_t(uint16_t(d.clut_y)) & 511u;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t c = (uint32_t(uint16_t(d.clut_x)) + i) & 1023u;
      mark(fp, row * 16u + c / 64u, 1ull << (c & 63));
    }
  }
  if (e.capacity < fp->count) {
    auto* words = static_cast<uint64_t*>(malloc(fp->count * sizeof(uint64_t)));
    auto* index = static_cast<uint16_t*>(malloc(fp->count * sizeof(uint16_t)));
    // On failure `fp` still holds the complete footprint with fill 0; it is just not cached. The
    // entry keeps its old arrays and capacity.
    if (!words || !index) {
      free(words), free(index);
      e.valid = 0;
      return;
    }
    free(e.words), free(e.index);
    e.words = words, e.index = index;
    e.capacity = fp->count;
  }
  memcpy(e.index, fp->index, fp->count * sizeof(uint16_t));
  for (uint32_t i = 0; i < fp->count; ++i) e.words[i] = fp->bitmap[fp->index[i]];
  memcpy(e.key, key, sizeof(key));
  e.hash = h;
  e.length = fp->count;
  e.valid = 1;
  // A new number per fill means a footprint copied before this entry was overwritten no longer
  // matches it.
  e.fill = fp->fill = ++s_fills;
}

void native_texture_footprint_cache_clear(void) {
  // s_fills is not reset: a reused number could make an old footprint look current.
  for (Entry& e : s_cache) e.valid = 0, e.fill = 0;
}
