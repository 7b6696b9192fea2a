// Surface edges: a rectangle of a source resource moved into the running
// pass's target by a plain copy, a scaled sample of a texture (texture
// window, wrap modes, 4- and 8-bit palettes, nearest or bilinear), a copy
// between pass targets or a movie frame, written under the console's mask
// and semi-transparency rules. The whole destination is sampled into
// private buffers before anything is written, so an edge may read its own
// target.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "render/native_gpu/compositor/native_compositor_context.h"
#include "render/native_gpu/compositor/native_compositor_sampler.h"

namespace {

// Runs one surface edge: looks up its source and palette, checks the layout, samples the whole
// destination into a colour and a transparency buffer, then blends the clipped part into the
// running pass's target. Sampling first tries the per-edge sampler and falls back to one call per
// destination pixel, where bilinear goes through the single-texel sampler four times. That sampler
// applies the texture window, the wrap mode and the source origin, in that order. The context
// remembers the last sampled view, which is reset at the start of an edge. A sampling failure
// drops both buffers with no target pixel written.
enum : uint32_t { kCopy = 0, kSample = 1, kTargetCopy = 2, kMovie = 3 };
enum : uint32_t { kNearest = 1, kBilinear = 2 };

bool is_target(uint32_t kind) { return kind == OD_RENDER_RESOURCE_SURFACE || kind == OD_RENDER_RESOURCE_SURFACE_SHARED; }

uint32_t edge_blocker(const SurfaceEdge& e) { return e.mode == kMovie ? NATIVE_BLOCKER_MOVIE_LAYOUT : NATIVE_BLOCKER_EDGE_LAYOUT; }

// Step 1's layout rules.
bool layout_valid(const SurfaceEdge& e, const NativeResourceEntry* src, const NativeCompositorView* target) {
  // The palette reference must be entirely zero or have both parts set. The caller tests
  // identity_id alone, so a half-filled reference has to be stopped here.
  const bool palette_zero = e.auxiliary.identity_id == 0 && e.auxiliary.generation == 0;
  const bool palette_whole = e.auxiliary.identity_id != 0 && e.auxiliary.generation != 0;
  if (!src || !src->view_valid || !target || !target->valid) return false;
  // The signed casts refuse values with the top bit set, which would otherwise pass as huge sizes
  // or offsets.
  if (!e.source_width || !e.source_height || !e.destination_width || !e.destination_height ||
      int32_t(e.destination_height) <= 0 || int32_t(e.source_x) < 0 || int32_t(e.source_y) < 0)
    return false;
  if (e.mode > 3 || (e.layout[0] != kNearest && e.layout[0] != kBilinear) || e.layout[1] < 1 || e.layout[1] > 3 ||
      e.layout[2] < 1 || e.layout[2] > 3 || e.code_b > 3 || e.code_a > 2 || (!palette_zero && !palette_whole))
    return false;
  // Without slots the slot must be 0; with slots it must be below the count.
  if (e.slot_count ? e.slot >= e.slot_count : e.slot != 0) return false;
  const ResourceDescriptor& d = src->view.descriptor;
  return uint64_t(e.source_x) + e.source_width <= d.width && uint64_t(e.source_y) + e.source_height <= d.height;
}

// The top five bits of the byte at shift: for 0xB0 at shift 0 this is 22.
uint8_t channel5(uint32_t p, int shift) { return uint8_t((p >> shift >> 3) & 31u); }

// Step 5: one sample written over the target pixel.
void write_pixel(uint32_t* t, uint32_t colour, const SurfaceEdge& e, bool console, bool console_source) {
  const bool check_mask = e.flags[3] != 0, force_mask = e.flags[2] != 0, semi = e.flags[1] != 0;
  const bool indexed = e.flags[0] != 0;
  // With the mask check on, a target pixel with nonzero alpha keeps both its colour and its alpha.
  if (check_mask && (*t >> 24) != 0) return;
  const uint32_t alpha = colour >> 24;
  // Bilinear mixing leaves partial alpha, so console sources count the mask bit as set from half
  // up: an opaque texel at weight 0.5 gives 127.5, rounded to 128, which is set. Other sources
  // take any nonzero alpha.
  const bool r = console ? alpha >= 128 : alpha != 0;
  const bool mask = force_mask || ((indexed || console_source) && r);
  const uint32_t a = mask ? 0xFF000000u : 0u;
  // Console texels blend just where their mask bit is set, others blend throughout.
  if (semi && (r || !console)) {
    uint32_t out = a;
    for (int shift = 0; shift < 24; shift += 8) {
      const int f = channel5(colour, shift), b = channel5(*t, shift);
      int v = 0;
      // Works on 5-bit channels and then clamps. With target b = 20 and source f = 24 the four
      // cases give 22, 44 clamped to 31, -4 clamped to 0, and 20 + 6 = 26.
      switch (e.code_b) {
        case 0: v = (b + f) >> 1; break;
        case 1: v = b + f; break;
        case 2: v = b - f; break;
        default: v = b + (f >> 2); break;
      }
      v = v < 0 ? 0 : v > 31 ? 31 : v;
      out |= uint32_t(v << 3) << shift;
    }
    *t = out;
  } else {
    *t = (colour & 0xFFFFFFu) | a;
  }
}

}  // namespace

// Mode 1 clamps, 2 repeats and 3 mirrors. For size 4, u = 5 becomes 3, 1 and 2, and u = -1 becomes
// 0, 3 and 0. Size 0 returns u unchanged; an unknown mode clears ok.
int64_t native_compositor_wrap(int64_t u, uint32_t size, uint32_t mode, bool* ok) {
  *ok = true;
  if (size < 1) return u;
  const int64_t w = size;
  switch (mode) {
    case 1: return u < 0 ? 0 : (u < w - 1 ? u : w - 1);
    // Coordinates already inside the source come back as they are, without
    // the divisions.
    case 2: return u >= 0 && u < w ? u : ((u % w) + w) % w;
    case 3: {
      // Larger sizes leave the switch and fail, so the doubled period stays below 2^31.
      if (w > (int64_t(1) << 30) - 1) break;
      if (u >= 0 && u < w) return u;
      // The second modulo brings negative remainders into 0 to 2w - 1; the upper half then runs
      // backwards, repeating the border texel.
      const int64_t m = ((u % (2 * w)) + 2 * w) % (2 * w);
      return m >= w ? 2 * w - 1 - m : m;
    }
    default: break;
  }
  *ok = false;
  return 0;
}

// Takes u and v relative to the edge's source rectangle. False means the edge cannot be sampled
// and fails as a whole; a see-through texel is a success with transparent set.
bool native_compositor_sample(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                              const NativeResourceEntry* palette, int64_t u, int64_t v, uint32_t index,
                              NativeSample* out) {
  const uint8_t* win = e.carried_bytes;  // mask x, mask y, offset x, offset y
  // The window replaces the masked bits of the coordinate with the offset, in units of 8 texels.
  // Mask 3 and offset 1 turn u = 29 into 5 and then 13. It has to come before the wrap, which
  // works on the windowed coordinate.
  if (win[0] || win[2]) u = ((u & 255) & ~int64_t(win[0] * 8)) | int64_t((win[2] & win[0]) * 8);
  if (win[1] || win[3]) v = ((v & 255) & ~int64_t(win[1] * 8)) | int64_t((win[3] & win[1]) * 8);
  bool ok = true;
  u = native_compositor_wrap(u, e.source_width, e.layout[1], &ok);
  if (!ok) return false;
  v = native_compositor_wrap(v, e.source_height, e.layout[2], &ok);
  if (!ok) return false;
  u += e.source_x, v += e.source_y;
  const ResourceDescriptor& d = src->view.descriptor;
  const bool indexed = e.flags[0] != 0;
  *out = NativeSample{};
  if (d.kind != 5 && d.kind != 6) {
    if (indexed) return false;
    // Reuses the view of the previous sample and acquires again once it has lost its validity or
    // pixels.
    NativeCompositorView* view = c->sampled_entry == src ? c->sampled_view : nullptr;
    if (!view || !view->valid || !view->pixels) {
      if (!native_compositor_view_acquire(&c->r, src, edge_blocker(e), index, true, &view)) return false;
      c->sampled_entry = src, c->sampled_view = view;
    }
    if (u < 0 || v < 0 || u >= view->width || v >= view->height) return false;
    out->colour = view->pixels[uint64_t(v) * view->width + uint64_t(u)];
    const bool console_source = d.kind == 4 || d.kind == 7;
    // The low three bits of each channel are ignored, so 0x00070707 is still transparent black,
    // while set alpha makes black opaque.
    out->transparent = (e.mode == kSample || e.mode == kTargetCopy) && console_source && (out->colour >> 24) == 0 &&
                       (out->colour & 0xF8F8F8u) == 0;
    return true;
  }
  if (!indexed || !palette || !palette->view_valid || !native_resource_descriptor_fits(palette) ||
      palette->view.kind != OD_RENDER_RESOURCE_VRAM_PALETTE || palette->view.descriptor.kind != 7)
    return false;
  if (u < 0 || v < 0 || u >= d.width || v >= d.height) return false;
  const uint8_t* row = src->view.data + uint64_t(v) * d.pitch;
  uint32_t entry = 0;
  if (d.kind == 5) {
    if (e.code_a != 0) return false;
    // The even texel sits in the low nibble: byte 0xA3 holds entry 3, then entry 10.
    entry = (u & 1) ? row[u / 2] >> 4 : row[u / 2] & 15u;
  } else {
    if (e.code_a != 1) return false;
    entry = row[u];
  }
  uint16_t colour = 0;
  // The two carried halves are the palette's origin, so entry 10 with a first half of 16 reads
  // column 26 of the row given by the second.
  const int64_t px = int64_t(entry) + e.carried_halves[0], py = e.carried_halves[1];
  const bool read = (palette->view.descriptor.flags & 1u)
                        ? native_compositor_texel16(&c->r, palette, px, py, &colour)
                        : native_compositor_texel16_validated(&c->r, palette, px, py, &colour);
  if (!read) return false;
  out->colour = native_colour_from_console(colour);
  // The whole word must be zero: 0x8000, black with the mask bit, is drawn.
  out->transparent = colour == 0;
  return true;
}

bool native_compositor_run_edge(NativeCompositor* c, uint32_t index) {
  const SurfaceEdge& e = c->copy->surface_edge[index];
  NativeCompositorView* target = c->target;
  const NativeResourceEntry* src = native_copy_find_resource(c->copy, e.source.identity_id, e.source.generation);
  const bool has_palette = e.auxiliary.identity_id != 0;
  const NativeResourceEntry* palette =
      has_palette ? native_copy_find_resource(c->copy, e.auxiliary.identity_id, e.auxiliary.generation) : nullptr;
  c->sampled_entry = nullptr, c->sampled_view = nullptr;
  // 1.
  if (!layout_valid(e, src, target)) return native_compositor_fail(c, NATIVE_BLOCKER_EDGE_LAYOUT, index, &e.source);
  // 2.
  const bool indexed = e.flags[0] != 0, semi = e.flags[1] != 0;
  const ResourceDescriptor& d = src->view.descriptor;
  // A plain copy must be the same size and nearest, so the scale is 1 and each destination pixel
  // lands on its own source texel.
  if (e.mode == kCopy && (e.destination_width != e.source_width || e.destination_height != e.source_height ||
                          e.layout[0] != kNearest || indexed || semi))
    return native_compositor_fail(c, NATIVE_BLOCKER_EDGE_LAYOUT, index, &e.source);
  if (e.mode == kMovie) {
    // A source of kind 3 is accepted just when the display is 24-bit, and other kinds just when it
    // is not.
    const bool rgb = d.kind == 3;
    if (src->view.kind != OD_RENDER_RESOURCE_SURFACE_ATTACHED || rgb != (c->copy->header.display.is_24bit != 0) ||
        indexed || has_palette)
      return native_compositor_fail(c, NATIVE_BLOCKER_MOVIE_LAYOUT, index, &e.source);
  } else {
    const uint32_t k = src->view.kind;
    const bool kind_ok = is_target(k) || (e.mode != kTargetCopy && k == OD_RENDER_RESOURCE_VRAM_IMAGE);
    if (!kind_ok || indexed != has_palette) return native_compositor_fail(c, NATIVE_BLOCKER_EDGE_LAYOUT, index, &e.source);
  }
  // 3.
  const bool console_source = d.kind == 4 || d.kind == 7;
  const bool console = (e.mode == kSample || e.mode == kTargetCopy) && (indexed || console_source);
  // 4.
  const uint32_t W = e.destination_width, H = e.destination_height;
  const uint64_t n = uint64_t(W) * H;
  auto* colours = static_cast<uint32_t*>(malloc(n * 4));
  auto* clear = static_cast<uint8_t*>(malloc(n));
  if (!colours || !clear) {
    free(colours), free(clear);
    return native_compositor_fail(c, NATIVE_BLOCKER_ALLOCATION, index, &e.source);
  }
  // 1 means both buffers are full, -1 that the view could not be acquired, and 0 that the edge is
  // left to the loop below. The loop starts over from the first pixel, so partial results do not
  // matter.
  const int direct = native_compositor_sample_edge(c, e, src, edge_blocker(e), index, colours, clear);
  const double sx = double(e.source_width) / W, sy = double(e.source_height) / H;
  bool ok = direct >= 0;
  for (uint32_t r = 0; r < H && ok && direct == 0; ++r) {
    const double v = (r + 0.5) * sy - 0.5;
    for (uint32_t col = 0; col < W && ok; ++col) {
      // Maps pixel centres. A source 2 wide drawn 4 wide gives u = -0.25, 0.25, 0.75 and 1.25, and
      // nearest reads texels 0, 0, 1 and 1.
      const double u = (col + 0.5) * sx - 0.5;
      NativeSample s{};
      if (e.layout[0] == kNearest) {
        ok = native_compositor_sample(c, e, src, palette, int64_t(u + 0.5), int64_t(v + 0.5), index, &s);
      } else {
        ok = native_compositor_bilinear(c, e, src, palette, u, v, index, &s);
      }
      colours[uint64_t(r) * W + col] = s.colour;
      clear[uint64_t(r) * W + col] = s.transparent;
    }
  }
  if (!ok) {
    free(colours), free(clear);
    return native_compositor_fail(c, edge_blocker(e), index, &e.source);
  }
  // 5. The columns and rows inside both the target and the pass rectangle.
  const NativeReferenceRenderer& w = c->r;
  const int64_t x0 = std::max<int64_t>(0, w.window_x), x1 = std::min<int64_t>(target->width, int64_t(w.window_x) + w.window_width);
  const int64_t y0 = std::max<int64_t>(0, w.window_y), y1 = std::min<int64_t>(target->height, int64_t(w.window_y) + w.window_height);
  // Clipping is done on column numbers so that the buffers keep their full-width stride: a window
  // starting at 32 and a destination at 20 start the loop at column 12.
  const int64_t col0 = std::max<int64_t>(0, x0 - e.destination_x), col1 = std::min<int64_t>(W, x1 - e.destination_x);
  for (uint32_t r = 0; r < H; ++r) {
    const int64_t y = int64_t(e.destination_y) + r;
    if (y < y0 || y >= y1) continue;
    uint32_t* line = target->pixels + uint64_t(y) * target->width;
    for (int64_t col = col0; col < col1; ++col) {
      // Transparent samples leave the target's colour and mask bit alone, even when the edge
      // forces the mask.
      if (clear[uint64_t(r) * W + col]) continue;
      write_pixel(line + (e.destination_x + col), colours[uint64_t(r) * W + col], e, console,
                  console_source || indexed);
    }
  }
  free(colours), free(clear);
  // 6.
  ++c->copy->edges_run;
  if (e.mode == kMovie) {
    c->copy->movie = 1;
    c->copy->no_temporal_result = 1;
    if (d.kind == 3) c->copy->display_24bit = 1;
  }
  return true;
}

// All four taps must have a texel, including those of weight 0. The per-edge sampler repeats these
// weights and sums in the same order, so a change here has to be made there too.
bool native_compositor_bilinear(NativeCompositor* c, const SurfaceEdge& e, const NativeResourceEntry* src,
                                const NativeResourceEntry* palette, double u, double v, uint32_t index,
                                NativeSample* out) {
  const double x0 = floor(u), y0 = floor(v), fu = u - x0, fv = v - y0;
  const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
  const int64_t xs[4] = {int64_t(x0), int64_t(x0) + 1, int64_t(x0), int64_t(x0) + 1};
  const int64_t ys[4] = {int64_t(y0), int64_t(y0), int64_t(y0) + 1, int64_t(y0) + 1};
  double sum[4] = {0, 0, 0, 0};
  bool transparent = true;
  for (int k = 0; k < 4; ++k) {
    NativeSample s{};
    if (!native_compositor_sample(c, e, src, palette, xs[k], ys[k], index, &s)) return false;
    // A skipped tap adds nothing and the weights are not rescaled, so one opaque tap of weight
    // 0.25 gives alpha 64, below the console threshold of 128.
    if (s.transparent) continue;
    if (w[k] > 0) transparent = false;
    for (int b = 0; b < 4; ++b) sum[b] += w[k] * double((s.colour >> (8 * b)) & 255u);
  }
  // A sample of weight 0 that is opaque does not make the result opaque.
  uint32_t colour = 0;
  // The weights add up to 1, so a sum stays near 255 at most and rounding does not carry into the
  // next byte.
  for (int b = 0; b < 4; ++b) colour |= uint32_t(sum[b] + 0.5) << (8 * b);
  *out = NativeSample{colour, transparent};
  return true;
}
