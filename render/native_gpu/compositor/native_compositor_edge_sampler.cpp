// The per-edge sampler (see native_compositor_sampler.h). A surface edge's
// source position depends on the destination column alone for u and on the
// row alone for v, and the texture window and wrap modes act on each axis
// apart, so every column's and row's texel addresses and fractions are found
// once; each destination pixel then reads its texels straight from the
// source view and mixes them by the same double weights as
// native_compositor_bilinear.
#include <emmintrin.h>
#include <math.h>
#include <stdlib.h>

#include "render/native_gpu/compositor/native_compositor_sampler.h"

namespace {

enum : uint32_t { kSample = 1, kTargetCopy = 2 };
enum : uint32_t { kNearest = 1 };

// One axis position: the texel indices of its two taps (the first alone
// when nearest) and the fraction toward the second.
struct AxisTap {
  uint64_t at[2];
  double fraction;
};

// The source index of texel coordinate t along one axis, as
// native_compositor_sample places it: the window (mask, offset), the wrap
// against size, then the rectangle's origin; false when there is no texel.
bool place(int64_t t, uint8_t mask, uint8_t offset, uint32_t size, uint32_t mode, uint32_t origin, uint32_t bound,
           uint64_t* out) {
  if (mask || offset) t = ((t & 255) & ~int64_t(mask * 8)) | int64_t((offset & mask) * 8);
  bool ok = true;
  t = native_compositor_wrap(t, size, mode, &ok);
  if (!ok) return false;
  t += origin;
  if (t < 0 || t >= int64_t(bound)) return false;
  *out = uint64_t(t);
  return true;
}

// The taps of every destination position along one axis; false when one of
// them has no texel.
bool axis_taps(uint32_t n, uint32_t source, bool nearest, uint8_t mask, uint8_t offset, uint32_t mode, uint32_t origin,
               uint32_t bound, AxisTap* out) {
  const double scale = double(source) / n;
  for (uint32_t i = 0; i < n; ++i) {
    const double s = (i + 0.5) * scale - 0.5;
    AxisTap& a = out[i];
    if (nearest) {
      a.fraction = 0;
      if (!place(int64_t(s + 0.5), mask, offset, source, mode, origin, bound, &a.at[0])) return false;
      a.at[1] = a.at[0];
    } else {
      const double s0 = floor(s);
      a.fraction = s - s0;
      if (!place(int64_t(s0), mask, offset, source, mode, origin, bound, &a.at[0]) ||
          !place(int64_t(s0) + 1, mask, offset, source, mode, origin, bound, &a.at[1]))
        return false;
    }
  }
  return true;
}

template <bool kNearest, bool kClear>
void sample_all(const NativeCompositorView* view, const AxisTap* cols, uint32_t W, const AxisTap* rows, uint32_t H,
                uint32_t* colours, uint8_t* clear) {
  const uint32_t* pixels = view->pixels;
  const uint64_t stride = view->width;
  const __m128i zero = _mm_setzero_si128();
  const __m128d half = _mm_set1_pd(0.5);
  // A console-colour texel that is transparent black.
  auto transparent = [](uint32_t c) { return kClear && (c >> 24) == 0 && (c & 0xF8F8F8u) == 0; };
  for (uint32_t r = 0; r < H; ++r) {
    const AxisTap& row = rows[r];
    const uint32_t* line[2] = {pixels + row.at[0] * stride, pixels + row.at[1] * stride};
    const double fv = row.fraction;
    uint32_t* out = colours + uint64_t(r) * W;
    uint8_t* out_clear = clear + uint64_t(r) * W;
    for (uint32_t col = 0; col < W; ++col) {
      const AxisTap& c = cols[col];
      if constexpr (kNearest) {
        const uint32_t t = line[0][c.at[0]];
        out[col] = t, out_clear[col] = transparent(t);
        continue;
      }
      const double fu = c.fraction;
      const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
      const uint32_t t[4] = {line[0][c.at[0]], line[0][c.at[1]], line[1][c.at[0]], line[1][c.at[1]]};
      // The four bytes' sums two to a register: the same products and
      // additions, in the same order, as one byte at a time.
      __m128d sum_lo = _mm_setzero_pd(), sum_hi = _mm_setzero_pd();
      bool is_clear = true;
      for (int k = 0; k < 4; ++k) {
        if (transparent(t[k])) continue;
        if (w[k] > 0) is_clear = false;
        const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(t[k])), zero), zero);
        const __m128d weight = _mm_set1_pd(w[k]);
        sum_lo = _mm_add_pd(sum_lo, _mm_mul_pd(weight, _mm_cvtepi32_pd(bytes)));
        sum_hi = _mm_add_pd(sum_hi, _mm_mul_pd(weight, _mm_cvtepi32_pd(_mm_shuffle_epi32(bytes, 0xEE))));
      }
      const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(sum_lo, half)), hi = _mm_cvttpd_epi32(_mm_add_pd(sum_hi, half));
      const __m128i all = _mm_unpacklo_epi64(lo, hi);  // the four bytes as 32-bit lanes
      out[col] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(all, zero), zero)));
      out_clear[col] = is_clear;
    }
  }
}

}  // namespace

int native_compositor_sample_edge(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                                  uint32_t blocker, uint32_t index, uint32_t* colours, uint8_t* clear) {
  const ResourceDescriptor& d = src->view.descriptor;
  if (d.kind == 5 || d.kind == 6 || e.flags[0]) return 0;
  NativeCompositorView* view = nullptr;
  if (!native_compositor_view_acquire(&c->r, src, blocker, index, true, &view)) return -1;
  const bool nearest = e.layout[0] == kNearest;
  const uint8_t* win = e.carried_bytes;  // mask x, mask y, offset x, offset y
  const uint32_t W = e.destination_width, H = e.destination_height;
  auto* cols = static_cast<AxisTap*>(malloc((uint64_t(W) + H) * sizeof(AxisTap)));
  AxisTap* rows = cols ? cols + W : nullptr;
  if (!cols ||
      !axis_taps(W, e.source_width, nearest, win[0], win[2], e.layout[1], e.source_x, view->width, cols) ||
      !axis_taps(H, e.source_height, nearest, win[1], win[3], e.layout[2], e.source_y, view->height, rows)) {
    free(cols);
    return 0;
  }
  const bool console_source = d.kind == 4 || d.kind == 7;
  const bool clears = (e.mode == kSample || e.mode == kTargetCopy) && console_source;
  if (nearest) {
    if (clears) sample_all<true, true>(view, cols, W, rows, H, colours, clear);
    else sample_all<true, false>(view, cols, W, rows, H, colours, clear);
  } else {
    if (clears) sample_all<false, true>(view, cols, W, rows, H, colours, clear);
    else sample_all<false, false>(view, cols, W, rows, H, colours, clear);
  }
  free(cols);
  return 1;
}
