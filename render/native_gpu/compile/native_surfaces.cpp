// Surface update for VRAM operations (see native_surfaces.h).
#include "render/native_gpu/compile/native_surfaces.h"

#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/compile/native_work_push.h"

namespace {


// Applies one upload, copy or fill to the widened pixel buffers of the full-width targets and
// queues the same change as work ops. For a copy, native_surface_apply_vram_op first settles which
// targets exist and records their pixel pointers. Then update_target handles each touched target,
// giving its surface a private buffer so that the recorded pointers still show the old pixels.
// Whole rows move with their margins where the shapes line up, other pixels go one by one.
// Replaced buffers stay in the shared Pass until the last target is done.
bool display_copy_of(const NativeHistory* h, const SourceCommitNativeOperation& op) {
  return op.kind == OD_RENDER_NATIVE_VRAM_COPY && op.x == 704 && op.y == 256 && op.width == 320 &&
         (op.height == 216 || op.height == 224 || op.height == 240) && !op.set_mask && !op.check_mask &&
         native_target_find_for_rect(h, h->target_count, op.source_x, op.source_y, 320,
                                     op.height < 224 ? op.height : 224) >= 0;
}

// Tests rows and columns apart, each with wraparound: for an operation at x 1000 of width 100,
// target column 0 gives (0 - 1000) & 1023 = 24, which is below 100 and so touched.
bool touches(const NativeTarget& t, const SourceCommitNativeOperation& op) {
  bool row = false, col = false;
  for (uint32_t r = 0; r < t.h && !row; ++r) row = ((t.y + r - op.y) & 511u) < op.height;
  for (uint32_t c = t.x; c < uint32_t(t.x) + t.w && !col; ++c) col = ((c - op.x) & 1023u) < op.width;
  return row && col;
}

uint16_t upload_texel(const NativeUploadPixels* u, uint32_t c, uint32_t r) {
  uint16_t t;
  memcpy(&t, u->data + uint64_t(r) * u->pitch + 2u * c, 2);
  return t;
}

struct Pass {
  NativeHistory* h;
  const SourceCommitNativeOperation& op;
  const NativeUploadPixels* pixels;
  const uint32_t* copy_source;
  uint32_t* before[NATIVE_HISTORY_TARGETS];  // pre-copy pixel pointers
  uint32_t* keep[NATIVE_HISTORY_SURFACES];   // private buffers replaced during the copy
  uint32_t keep_count = 0;
  // One bit per surface index, so targets sharing a surface replace its buffer only once per copy;
  // this also bounds keep_count by the number of surfaces.
  uint64_t made_private = 0;
};

// The pre-copy pixel of the target holding VRAM texel (x, y), with its
// surface's pass target and host column.
bool copy_source_pixel(Pass& p, uint32_t x, uint32_t y, uint32_t* value, uint32_t* pass, uint32_t* column) {
  NativeHistory* h = p.h;
  const int t3 = native_target_find_for_rect(h, h->target_count, x, y, 1, 1);
  // Returning false sends the caller to the source rectangle saved before the copy.
  if (t3 < 0 || !p.before[t3]) return false;
  const NativeTarget& T3 = h->targets[t3];
  const int s = native_surface_find_or_add(h, T3.x, T3.w);
  if (s < 0) return false;
  *column = h->margin + x - T3.x;
  *value = p.before[t3][uint64_t(y - T3.y) * h->wide_width + *column];
  *pass = uint32_t(s) + 1;
  return true;
}

bool update_target(Pass& p, uint32_t ti, const uint32_t* vram32, bool display_copy) {
  NativeHistory* h = p.h;
  const SourceCommitNativeOperation& op = p.op;
  NativeTarget& t = h->targets[ti];
  const bool copy = op.kind == OD_RENDER_NATIVE_VRAM_COPY, fill = op.kind == OD_RENDER_NATIVE_VRAM_FILL;
  const bool plain = !op.set_mask && !op.check_mask;
  const uint32_t W = h->wide_width, M = h->margin;
  // Wrapped distance from the operation's left edge to the target's. Width 1024 needs its own
  // test: with op.x 512 and a target at 320 of width 320, relx is 832, and 832 + 320 exceeds 1024
  // although every column is written.
  const uint32_t relx = (uint32_t(t.x) - op.x) & 1023u;
  const bool covers_w = op.width == 1024 || t.w + relx <= op.width;
  const bool covers_h = op.height == 512 || t.h + ((uint32_t(t.y) - op.y) & 511u) <= op.height;
  // A touched target falls back to state 0 unless a display copy fills it exactly;
  // native_compile_display_op reads state 1 as a picture already in place.
  t.state = display_copy && covers_w && covers_h && t.x == 704 && t.y == 256 && t.w == 320 && t.h == op.height &&
                    !op.check_mask
                ? 1
                : 0;
  const int s = native_surface_find_or_add(h, t.x, t.w);
  if (s < 0) return false;
  // Must come before any row is written: p.before still points at the old pixels, which keeps the
  // source intact when source and destination share a surface.
  if (copy && !(p.made_private & (1ull << s))) {
    uint32_t* previous = nullptr;
    if (!native_vram_bank_make_private(h, uint32_t(s), &previous)) return false;
    if (previous) p.keep[p.keep_count++] = previous;
    p.made_private |= 1ull << s;
  }
  if (!native_texture_rows_acquire(h, ti, vram32)) return false;
  NativeTargetSurface& surface = h->surfaces[s];
  uint32_t* depth_plane = h->depth_plane ? surface.pixels + uint64_t(W) * 512u : nullptr;
  NativeWorkItem* item = h->work_item;
  const uint32_t pass = uint32_t(s) + 1, flags = (op.check_mask ? 2u : 0u) | (op.set_mask ? 1u : 0u);
  const uint32_t fill32 = native_colour32(op.fill);
  for (uint32_t r = 0; r < t.h; ++r) {
    const uint32_t R = (t.y + r - op.y) & 511u;
    if (R >= op.height) continue;
    const uint32_t S = (op.source_y + R) & 511u, row_y = t.y + r;
    uint32_t* row = t.pixels + uint64_t(r) * W;
    uint32_t* depth = depth_plane ? depth_plane + uint64_t(row_y) * W : nullptr;
    // Whole-row route, taken only if a target starts at the source column and has the same width,
    // so that the margins correspond. Copying from source_x 0 to op.x 704, a target at 704 gets sx
    // 0 and needs an equally wide target at 0.
    if (copy && covers_w && plain) {
      const uint32_t sx = (op.source_x + relx) & 1023u;
      const int t2 = native_target_find_for_rect(h, h->target_count, sx, S, t.w, 1);
      if (t2 >= 0 && p.before[t2] && h->targets[t2].x == sx && h->targets[t2].w == t.w) {
        const NativeTarget& T2 = h->targets[t2];
        const int s2 = native_surface_find_or_add(h, T2.x, T2.w);
        if (s2 < 0) return false;
        memmove(row, p.before[t2] + uint64_t(S - T2.y) * W, uint64_t(W) * 4u);
        uint32_t row_flags = 0;
        if (depth) {
          // The pre-copy depth row sits one plane further than its colour row.
          const uint32_t* src_depth = p.before[t2] + uint64_t(S - T2.y) * W + uint64_t(W) * 512u;
          memmove(depth, src_depth, uint64_t(W) * 4u);
          row_flags = 4;
        }
        if (!native_work_push_rect(item, pass, 0, int32_t(row_y), int32_t(W), 1, 0, float(S), float(W), 1,
                                   uint32_t(s2) + 1, 0, row_flags))
          return false;
        continue;
      }
    }
    if (fill && covers_w && plain) {
      for (uint32_t j = 0; j < W; ++j) row[j] = fill32;
      if (depth) memset(depth, 0, uint64_t(W) * 4u);
      if (!native_work_push_rect(item, pass, 0, int32_t(row_y), int32_t(W), 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE,
                                 fill32, 0))
        return false;
      continue;
    }
    // Column by column for masks, uploads and unmatched widths. j counts host pixels and i target
    // columns: with a margin of 40, j 39 gives i -1 in the left margin and j 40 gives i 0.
    for (uint32_t j = 0; j < W; ++j) {
      const int64_t i = int64_t(j) - M;
      uint32_t value = 0;
      bool pushed = true;
      if (i >= 0 && i < t.w) {
        const uint32_t u = (uint32_t(t.x) + uint32_t(i) - op.x) & 1023u;
        if (u >= op.width) continue;
        if (fill) {
          value = fill32;
          pushed = native_work_push_rect(item, pass, int32_t(j), int32_t(row_y), 1, 1, 0, 0, 0, 0,
                                         NATIVE_WORK_SOURCE_NONE, value, flags);
        } else if (!copy) {
          value = native_colour32(upload_texel(p.pixels, u, R));
          pushed = native_work_push_texel_write(item, pass, int32_t(j), int32_t(row_y), value, flags);
        } else {
          const uint32_t sx = (op.source_x + u) & 1023u;
          uint32_t src_pass = 0, column = 0;
          if (copy_source_pixel(p, sx, S, &value, &src_pass, &column)) {
            pushed = native_work_push_rect(item, pass, int32_t(j), int32_t(row_y), 1, 1, float(column), float(S), 1,
                                           1, src_pass, 0, flags);
          } else {
            // No target supplied the source texel, so the saved rectangle does; source pass 0 with
            // VRAM coordinates is the matching op.
            value = p.copy_source[uint64_t(R) * op.width + u];
            pushed = native_work_push_rect(item, pass, int32_t(j), int32_t(row_y), 1, 1, float(sx), float(S), 1, 1,
                                           0, 0, flags);
          }
        }
      } else {
        // Margins have no texels of the operation behind them. They change only when the full
        // width is written, to the fill colour or to 0 for uploads and copies; under a mask check
        // only fills reach them.
        if (!covers_w || (op.check_mask && !fill)) continue;
        value = fill ? fill32 : 0;
        pushed = native_work_push_rect(item, pass, int32_t(j), int32_t(row_y), 1, 1, 0, 0, 0, 0,
                                       NATIVE_WORK_SOURCE_NONE, value, flags);
      }
      if (!pushed) return false;
      // The op above is queued even when this test rejects the pixel, because its flag 2 carries
      // the mask check along.
      if (op.check_mask && (row[j] >> 24) != 0) continue;
      row[j] = op.set_mask ? (value | 0xFF000000u) : value;
      if (depth) depth[j] = 0;
    }
  }
  if (!copy && covers_w && covers_h && !op.check_mask) native_target_clear_wave(&t);
  return true;
}

}  // namespace

void native_target_clear_wave(NativeTarget* t) {
  memset(t->wave_present, 0, sizeof(t->wave_present));
  t->wave_count = 0;
  // The entries stay in memory; a count of 0 hides them, as classify_wave_copy searches only below
  // it.
  t->alias_count = 0;
  memset(t->self_copy, 0, sizeof(t->self_copy));
  t->self_copy_present = 0;
  t->wave_irregular = 0;
}

bool native_surface_apply_vram_op(NativeHistory* h, const SourceCommitNativeOperation& op,
                                  const NativeUploadPixels* pixels, const uint32_t* vram32,
                                  const uint32_t* copy_source, NativeSourceCopy* source) {
  Pass p{h, op, pixels, copy_source, {}, {}};
  const bool copy = op.kind == OD_RENDER_NATIVE_VRAM_COPY;
  bool display_copy = false;
  bool ok = true;
  if (copy) {
    display_copy = display_copy_of(h, op);
    if (display_copy && native_target_find_or_add(h, 704, 256, 320, op.height) < 0) return false;
    // Runs before the pointers are recorded, as a null entry in p.before would lose the target as
    // a source of host pixels.
    for (uint32_t i = 0; i < h->target_count; ++i)
      if (native_target_full_width(h, h->targets[i].w) && !h->targets[i].pixels && !native_texture_rows_acquire(h, i, vram32))
        return false;
    for (uint32_t i = 0; i < h->target_count; ++i) p.before[i] = h->targets[i].pixels;
    const uint32_t count = h->target_count;
    for (uint32_t i = 0; i < count; ++i) {
      const NativeTarget& t = h->targets[i];
      const uint32_t rx = (uint32_t(t.x) - op.source_x) & 1023u, ry = (uint32_t(t.y) - op.source_y) & 511u;
      // Only a target wholly inside the source gets a counterpart. Copying 320x240 from (0, 0) to
      // (704, 256), a 320x240 target at (0, 0) maps to one at (704, 256); results that would cross
      // the VRAM edge are skipped.
      if (!(op.width == 1024 || rx + t.w <= op.width) || !(op.height == 512 || ry + t.h <= op.height)) continue;
      const uint32_t mx = (rx + op.x) & 1023u, my = (ry + op.y) & 511u;
      if (mx + t.w > 1024 || my + t.h > 512) continue;
      const uint16_t w = t.w, hh = t.h;
      if (native_target_find_or_add(h, mx, my, w, hh) < 0) return false;
    }
    for (uint32_t i = count; i < h->target_count; ++i) p.before[i] = h->targets[i].pixels;
    if (h->work_item) {
      NativeWorkOp* barrier = native_work_push_op(h->work_item, NATIVE_OP_COPY_TO_HISTORY);
      if (!barrier) return false;
      barrier->target = 0;  // every target up to 64
    }
  } else if (op.width == 1024 && op.height == 512 && !op.check_mask) {
    h->discontinuity = 1;
  }
  for (uint32_t i = 0; i < h->target_count && ok; ++i) {
    const NativeTarget& t = h->targets[i];
    if (!h->wide_width || !native_target_full_width(h, t.w) || t.h == 0 || !touches(t, op)) continue;
    ok = update_target(p, i, vram32, display_copy);
    if (ok && copy && source) ++source->surface_copies;
  }
  // Reached on failure too. The early returns above come before any buffer is replaced, so they
  // have nothing to free.
  for (uint32_t k = 0; k < p.keep_count; ++k) free(p.keep[k]);
  return ok;
}
