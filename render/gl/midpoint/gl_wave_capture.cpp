// The wave background capture (see gl_midpoint.h): the 340 tiles of one
// frame, for the current draw and each phase copy, become the rows whose
// margins the wide slots rebuild when the game scrolls the background.
#include <string.h>

#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/gl_state.h"
#include "render/gl/workload/semantic_fields.h"

GlWaveCapture g_glwavecap;

namespace {

constexpr int kTilesPerRow = 20;

// Whole screen pixels of a 16.16 position under the drawing offset.
int pixel(int offset, int32_t fixed) { return offset + fixed / 65536; }

// The draw as a tile record: an axis-aligned two-triangle quad of exactly
// 16 x 16 direct-colour texels, 8 to 24 pixels wide, whose drawing area
// covers the capture's column. False for anything else.
bool as_tile(const GpuSemanticDraw& d, int base_x, int view_w, GlWaveTile* out) {
  if (d.kind != GPU_SEMANTIC_POLYGON || d.triangle_count != 2 || !d.textured || sd_texture_depth(d) != 2 ||
      d.raw_texture || d.semi_transparent || sd_shaded(d) || d.window_mask_x || d.window_mask_y)
    return false;
  const GpuSemanticVertex *a = d.triangles[0].v, *b = d.triangles[1].v;
  // Triangle 0 is top-left, top-right, bottom-left; triangle 1 reuses the
  // bottom-left and top-right corners and completes the rectangle.
  const GpuSemanticVertex &tl = a[0], &tr = a[1], &bl = a[2];
  if (tl.y != tr.y || tl.x != bl.x || tr.x <= tl.x || bl.y <= tl.y) return false;
  auto same = [](const GpuSemanticVertex& p, const GpuSemanticVertex& q) {
    return p.x == q.x && p.y == q.y && p.u == q.u && p.v == q.v;
  };
  const bool reuses = (same(b[0], bl) && same(b[1], tr)) || (same(b[0], tr) && same(b[1], bl));
  const GpuSemanticVertex& br = b[2];
  if (!reuses || br.x != tr.x || br.y != bl.y) return false;
  const int32_t texel = 16 << 16;
  if (tr.u - tl.u != texel || br.u != tr.u || bl.u != tl.u || bl.v - tl.v != texel || br.v != bl.v || tr.v != tl.v)
    return false;
  const int x0 = pixel(d.offset_x, tl.x), x1 = pixel(d.offset_x, tr.x);
  if (x1 - x0 < 8 || x1 - x0 > 24) return false;
  if (sd_area_x0(d) > base_x || sd_area_x1(d) < base_x + view_w - 1) return false;
  *out = GlWaveTile{x0 - base_x,
                    x1 - base_x,
                    pixel(d.offset_y, tl.y),
                    pixel(d.offset_y, bl.y),
                    int32_t(sd_page_x(d) * 64),
                    int32_t(sd_page_y(d) * 256),
                    tl.u >> 16,
                    tl.v >> 16,
                    sd_area_y0(d),
                    sd_area_y1(d) - sd_area_y0(d) + 1};
  return true;
}

void discard(GlWaveCapture& c) { c.capturing = 0; }

void start(GlWaveCapture& c, int base_x, int slot) {
  memset(c.captured, 0, sizeof c.captured);
  memset(g_glwave.row_count, 0, sizeof g_glwave.row_count);
  for (auto& band : c.offsets)
    for (GlWaveOffset& o : band) o = GlWaveOffset{-1, 0, 0};
  c.tile_count = 0;
  c.base_x = base_x, c.slot = slot;
  c.capturing = 1, c.complete = 0;
  ++c.captures;
}

}  // namespace

int gl_wave_clip_pair(int dst[2], int src[2]) {
  const int64_t dst_len = dst[1] - dst[0], src_len = src[1] - src[0];
  if (dst_len <= 0) return 0;
  if (dst[0] < 0) {
    src[0] += int((-int64_t(dst[0]) * src_len + dst_len - 1) / dst_len);
    dst[0] = 0;
  }
  if (dst[1] > 512) {
    src[1] -= int(((int64_t(dst[1]) - 512) * src_len + dst_len - 1) / dst_len);
    dst[1] = 512;
  }
  return 0 <= src[0] && src[0] < src[1] && src[1] <= 512 && dst[0] < dst[1];
}

int gl_wave_build_rows(const GlWaveTile* tiles, int band, int base_x, int view_w) {
  GlWaveCapture& c = g_glwavecap;
  GlWaveTracker& w = g_glwave;
  GlWaveTile sorted[kGlWaveRows][kTilesPerRow];
  for (int r = 0; r < kGlWaveRows; ++r) {
    GlWaveTile* row = sorted[r];
    for (int i = 0; i < kTilesPerRow; ++i) {
      // Stable insertion by x0.
      const GlWaveTile t = tiles[r * kTilesPerRow + i];
      int j = i;
      for (; j > 0 && row[j - 1].x0 > t.x0; --j) row[j] = row[j - 1];
      row[j] = t;
    }
  }
  int count = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int r = 0; r < kGlWaveRows; ++r) {
      const GlWaveTile* row = sorted[r];
      const int source_x = row[0].page_x + row[0].u;
      const bool inside = source_x >= base_x && source_x <= base_x + view_w - 1;
      if (inside != (pass == 0)) continue;
      int left = -1, right = -1;
      for (int i = 0; i < kTilesPerRow; ++i)
        if (row[i].y0 < row[i].y1) {
          if (left < 0) left = i;
          right = i;
        }
      if (left < 0) continue;
      const GlWaveTile &L = row[left], &R = row[right];
      GlWaveOffset& o = c.offsets[band][row[0].area_top < 256 ? 0 : 1];
      int src, rd[2], ld[2];
      if (inside) {
        src = row[0].page_y + row[0].v;
        rd[0] = R.y0 - 32, rd[1] = R.y1 - 32;
        ld[0] = L.y0 - 32, ld[1] = L.y1 - 32;
        if (src > o.src) o = GlWaveOffset{src, R.y0 - 32 - src, L.y0 - 32 - src};
      } else {
        const int v = row[0].v;
        if (v != 0 && v != 80 && v != 160) return 0;
        src = row[0].area_top + row[0].area_height + (v / 80) * 16 - 48;
        if (o.src >= 0) {
          rd[0] = src + o.right, rd[1] = src + 16 + o.right;
          ld[0] = src + o.left, ld[1] = src + 16 + o.left;
        } else {
          rd[0] = R.y0, rd[1] = R.y1;
          ld[0] = L.y0, ld[1] = L.y1;
        }
      }
      if (src < 0 || src + 16 > 512) return 0;
      int rs[2] = {src, src + 16}, ls[2] = {src, src + 16};
      if (!gl_wave_clip_pair(rd, rs) || !gl_wave_clip_pair(ld, ls)) return 0;
      GlWaveRow& out = w.rows[band][count++];
      out.x[0] = row[0].x0;
      for (int i = 0; i < kTilesPerRow; ++i) out.x[1 + i] = row[i].x1;
      out.right_src0 = rs[0], out.right_src1 = rs[1], out.left_src0 = ls[0], out.left_src1 = ls[1];
      out.right_dst0 = rd[0], out.right_dst1 = rd[1], out.left_dst0 = ld[0], out.left_dst1 = ld[1];
    }
  w.row_count[band] = count;
  return 1;
}

void gl_wave_capture_offer(const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count, int base_x,
                           int slot) {
  if (!draw || sd_bg_tile(*draw) != 1) return;
  GlWaveCapture& c = g_glwavecap;
  GlWaveTracker& w = g_glwave;
  // Every background tile arms the next scroll's refill.
  w.armed = 1;
  w.key = base_x, w.slot = slot;
  const int copies = phases ? (phase_count < 15 ? phase_count : 15) : 0;
  if (!c.capturing || c.complete) {
    start(c, base_x, slot);
    c.phase_count = copies;
  } else if (c.base_x != base_x || c.slot != slot) {
    ++c.column_changes;
    discard(c);
    return;
  }
  // The tile of the current draw (band 15) and of each phase copy. Every
  // tile of a capture brings the same phases, or the rows would mix in
  // another capture's phase tiles.
  const int index = sd_bg_tile_index(*draw);
  const int view_w = g_glr.nw_source_width > 0 ? g_glr.nw_source_width : 320;
  bool ok = copies == c.phase_count && index < kGlWaveTiles && !c.captured[index] &&
            as_tile(*draw, base_x, view_w, &c.tiles[15][index]);
  for (int p = 0; ok && p < copies; ++p) ok = as_tile(phases[p], base_x, view_w, &c.tiles[p][index]);
  if (!ok) {
    ++c.rejections;
    discard(c);
    return;
  }
  c.captured[index] = 1;
  ++c.tiles_accepted;
  // The last tile builds the rows: the phases, then the current frame.
  if (++c.tile_count < kGlWaveTiles) return;
  for (int p = 0; p <= c.phase_count; ++p) {
    const int band = p < c.phase_count ? p : 15;
    if (!gl_wave_build_rows(c.tiles[band], band, base_x, view_w)) {
      ++c.rejections;
      memset(w.row_count, 0, sizeof w.row_count);
      discard(c);
      return;
    }
  }
  ++c.builds;
  c.complete = 1;
}
