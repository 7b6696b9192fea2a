// Lines of the software rasteriser: a Bresenham walk that plots both end
// points. Each point is one pixel of the base target (inside the drawing
// area) and an s x s block of the high-resolution and wide targets, each
// block pixel clipped to its target. Shaded lines step each 5-bit channel
// from the first colour to the second over max(dx, dy) steps.
#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/sw_raster.h"

using namespace psx_sw;

namespace {

struct LinePen {
  SwTarget targets[3];
  int count;
  int32_t blend;
  uint16_t set;
  bool check;
};

LinePen pen() {
  const SwState& s = g_sw;
  LinePen p;
  p.count = targets(p.targets);
  p.blend = s.semi_enabled ? s.semi_mode : -1;
  p.set = s.set_mask ? 0x8000 : 0;
  p.check = s.check_mask != 0;
  return p;
}

inline void put(const LinePen& p, const SwTarget& t, int32_t x, int32_t y, uint16_t color) {
  if (x < t.clip_l || x > t.clip_r || y < t.clip_t || y > t.clip_b) return;
  uint16_t* d = t.buf + size_t(y) * size_t(t.stride) + size_t(x);
  if (p.check && (*d & 0x8000)) return;
  *d = uint16_t((p.blend >= 0 ? blend_mode(p.blend, *d, color) : color) | p.set);
  mark_row(t, y);
}

void plot(const LinePen& p, int32_t x, int32_t y, uint16_t color) {
  for (int i = 0; i < p.count; ++i) {
    const SwTarget& t = p.targets[i];
    if (t.kind == kTargetBase) {
      put(p, t, x, y, color);
      continue;
    }
    int32_t k = t.scale, bx = k * (t.kind == kTargetWide ? wide_x(x) : x), by = k * y;
    for (int32_t j = 0; j < k; ++j)
      for (int32_t c = 0; c < k; ++c) put(p, t, bx + c, by + j, color);
  }
}

inline int32_t channel(uint16_t c, int shift) { return (c >> shift) & 31; }

template <bool Shaded>
void walk(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  LinePen p = pen();
  if (!p.count) return;
  int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx - dy;
  int32_t n = dx > dy ? dx : dy;
  if (n < 1) n = 1;
  int32_t r0 = channel(c0, 0), g0 = channel(c0, 5), b0 = channel(c0, 10);
  int32_t dr = channel(c1, 0) - r0, dg = channel(c1, 5) - g0, db = channel(c1, 10) - b0;
  int32_t x = x0, y = y0;
  for (int32_t k = 0;; ++k) {
    uint16_t color = c0;
    if (Shaded) color = uint16_t((r0 + k * dr / n) | (g0 + k * dg / n) << 5 | (b0 + k * db / n) << 10);
    plot(p, x, y, color);
    if (x == x1 && y == y1) break;
    int32_t e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color) { walk<false>(x0, y0, color, x1, y1, color); }

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  walk<true>(x0, y0, c0, x1, y1, c1);
}
