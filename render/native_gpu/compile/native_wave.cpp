// The field wave effect of native draws: wave-tagged 16 x 16 texel quads are
// collected per full-width target in a table of 17 rows by 20 columns; a
// complete table becomes a wave record whose columns the GPU core's wave
// recogniser smooths, and the record is drawn into the target's surface as
// span quads.
#include "render/native_gpu/compile/native_wave.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/raster/native_reference.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Stores each wave-tagged draw in its target's slot until entry 280 or a full count triggers a
// build. The build checks every started row against its middle entry, finds the y the row samples
// from, and pairs the table with the one cached in the history so that spans can be interpolated
// between the two. Rendering turns the rows into quads in the work item's byte buffer. Table, self
// copy and aliases live in the target and are reset after the build has read them; records are
// reference counted.
struct WaveEntry {
  int16_t left, right, top, bottom, block_x, block_y, clip_y0, clip_y1;
  uint8_t self_copy;
};
static_assert(sizeof(WaveEntry) <= sizeof(NativeTarget::wave_entries[0]), "a wave entry fits its slot");
static_assert(sizeof(NativeWaveColumns) == sizeof(NativeHistory::wave_cache), "the wave cache holds one table");

WaveEntry entry_at(const NativeTarget& t, uint32_t e) {
  WaveEntry w;
  memcpy(&w, t.wave_entries[e], sizeof(w));
  return w;
}

// The entries themselves stay, as wave_present decides which of them count. Aliases are not
// touched here; native_wave_draw resets them once a table is finished.
void clear_table(NativeTarget& t) {
  memset(t.wave_present, 0, sizeof(t.wave_present));
  t.wave_count = 0;
  memset(t.self_copy, 0, sizeof(t.self_copy));
  t.self_copy_present = 0;
  t.wave_irregular = 0;
}

// Coordinates are 16.16 fixed point, so a zero low half means a whole number: 0x00100000 (16)
// passes, 0x00108000 (16.5) does not.
bool integral(const RenderVertex& v) {
  return !v.native_valid && !v.projection_valid && !(v.x & 0xFFFF) && !(v.y & 0xFFFF) && !(v.u & 0xFFFF) &&
         !(v.v & 0xFFFF);
}

// The quad's four edges when it is an integral 16 x 16 texel quad.
bool wave_quad(const SourceCommitDraw& d, const NativeTarget& t, uint8_t self_copy, WaveEntry* out) {
  const RenderMaterial& m = d.primitive.material;
  if (d.form != GPU_SEMANTIC_POLYGON || d.primitive.triangle_count != 2 || !m.textured || m.color_depth != 2 ||
      m.raw_texture == 0xFF)
    return false;
  const RenderVertex* v[6];
  int32_t umin = INT32_MAX, umax = INT32_MIN, vmin = INT32_MAX, vmax = INT32_MIN;
  for (int k = 0; k < 6; ++k) {
    v[k] = &d.primitive.triangles[k / 3].vertices[k % 3];
    if (!integral(*v[k])) return false;
    umin = std::min(umin, v[k]->u), umax = std::max(umax, v[k]->u);
    vmin = std::min(vmin, v[k]->v), vmax = std::max(vmax, v[k]->v);
  }
  if (umax - umin != 16 << 16 || vmax - vmin != 16 << 16) return false;
  // Edges are named by texture side, not screen order, so a horizontally mirrored quad ends up
  // with left greater than right.
  int32_t edge[4];  // left, right, top, bottom screen positions
  bool found[4] = {};
  for (int k = 0; k < 6; ++k) {
    const int ex = v[k]->u == umin ? 0 : 1, ey = v[k]->v == vmin ? 2 : 3;
    const int32_t x = v[k]->x >> 16, y = v[k]->y >> 16;
    // Vertices sharing a texture side must share its screen position, which rejects rotated or
    // skewed quads.
    if ((found[ex] && edge[ex] != x) || (found[ey] && edge[ey] != y)) return false;
    edge[ex] = x, edge[ey] = y, found[ex] = found[ey] = true;
  }
  if (!found[0] || !found[1] || !found[2] || !found[3]) return false;
  *out = WaveEntry{int16_t(edge[0] + m.offset_x - t.x), int16_t(edge[1] + m.offset_x - t.x),
                   int16_t(edge[2] + m.offset_y), int16_t(edge[3] + m.offset_y),
                   int16_t(m.page_x * 64 + (umin >> 16)), int16_t(m.page_y * 256 + (vmin >> 16)),
                   int16_t(m.area_top), int16_t(m.area_bottom), self_copy};
  return true;
}

int16_t clamp16(int32_t v, int32_t lo, int32_t hi) { return int16_t(std::min(std::max(v, lo), hi)); }

// The row's source y through the target's aliases and self copy; false when
// the entries disagree or none resolves.
bool row_source(const NativeTarget& t, const WaveEntry* row, int32_t* out) {
  bool have = false;
  int32_t value = 0;
  for (int k = 0; k < 20; ++k) {
    const WaveEntry& e = row[k];
    bool resolved = false;
    int32_t y = 0;
    // The first matching alias wins and takes precedence over the self copy. With source y 8 and
    // destination y 256, a block at y 272 resolves to 272 - 256 + 8 = 24.
    for (int32_t a = 0; a < t.alias_count && !resolved; ++a) {
      const uint16_t* al = t.aliases[a];  // source x, y, destination x, y, width, height
      if (e.block_x >= al[2] && e.block_x < al[2] + al[4] && e.block_y >= al[3] && e.block_y < al[3] + al[5])
        y = e.block_y - al[3] + al[1], resolved = true;
    }
    if (!resolved && e.self_copy && t.self_copy_present && e.block_x >= t.x && e.block_x < t.x + t.w &&
        e.block_y >= t.y && e.block_y < t.y + t.h && e.block_y >= t.self_copy[3] &&
        e.block_y < t.self_copy[3] + t.self_copy[5])
      y = e.block_y - t.self_copy[3] + t.self_copy[1], resolved = true;
    // Unresolved columns are ignored, so a single resolved one is enough to give the row its
    // source.
    if (!resolved) continue;
    if (have && y != value) return false;
    value = y, have = true;
  }
  *out = value;
  return have;
}

}  // namespace

NativeWaveRecord* native_wave_record_build(NativeHistory* h, uint32_t ti, uint64_t vblank) {
  const NativeTarget& t = h->targets[ti];
  NativeWaveColumns table{};
  table.rows = NATIVE_WAVE_ROWS;
  int16_t edges[21] = {};
  bool have_edges = false, any = false;
  for (uint32_t r = 0; r < NATIVE_WAVE_ROWS; ++r) {
    uint32_t present = 0;
    for (uint32_t k = 0; k < 20; ++k) present += t.wave_present[r * 20 + k];
    // A row is either wholly absent or complete. When entry 280 ends the table early, rows not yet
    // started are therefore accepted, but one with 19 entries discards everything.
    if (present == 0) continue;
    if (present < 20) return nullptr;
    WaveEntry row[20];
    for (uint32_t k = 0; k < 20; ++k) row[k] = entry_at(t, r * 20 + k);
    const WaveEntry& ref = row[10];
    // The reference row must have positive height and touch the clip band, whose clip_y1 is
    // inclusive.
    if (!(ref.top < ref.bottom && ref.top <= ref.clip_y1 && ref.clip_y0 < ref.bottom)) return nullptr;
    // Columns are compared after clipping, so they may differ where nothing shows: with clip_y1 at
    // 239, bottoms of 244 and 250 both become 240 and agree.
    const int16_t top = clamp16(ref.top, ref.clip_y0, ref.clip_y1 + 1), bottom = clamp16(ref.bottom, ref.clip_y0, ref.clip_y1 + 1);
    for (uint32_t k = 0; k < 20; ++k) {
      const WaveEntry& e = row[k];
      if (e.clip_y0 != ref.clip_y0 || e.clip_y1 != ref.clip_y1 || e.self_copy != ref.self_copy ||
          clamp16(e.top, e.clip_y0, e.clip_y1 + 1) != top || clamp16(e.bottom, e.clip_y0, e.clip_y1 + 1) != bottom ||
          (k > 0 && e.left != row[k - 1].right))
        return nullptr;
    }
    int32_t source_y = 0;
    if (!row_source(t, row, &source_y)) return nullptr;
    // One set of 21 edges serves the whole table: the 20 left edges of the first present row and
    // its last right edge.
    if (!have_edges) {
      for (uint32_t k = 0; k < 20; ++k) edges[k] = row[k].left;
      edges[20] = row[19].right;
      have_edges = true;
    }
    // The unclamped top and bottom are kept, since native_wave_row_spans applies the clip after
    // interpolating. Entries hold absolute y, whereas wave_quad already made x relative to the
    // target, so only y is shifted here.
    table.row[r] = NativeWaveRow{int16_t(ref.top - t.y), int16_t(ref.bottom - t.y), int16_t(source_y - t.y),
                                 int16_t(ref.clip_y0 - t.y), int16_t(ref.clip_y1 - t.y), ref.self_copy, 1};
    any = true;
  }
  if (!any) return nullptr;
  // k is the margin in whole columns, rounded up. A margin of 53 gives k = 4 and 31 columns,
  // numbered -5 to 25, which reach past the margin on both sides of the 20 measured ones.
  const int32_t k = (h->margin + 15) / 16, count = 2 * k + 23;
  if (count > NATIVE_WAVE_COLUMNS) return nullptr;
  table.first = int16_t(-(k + 1)), table.count = int16_t(count);
  // Without a recognised wave the measured edges are used as they are, and columns outside 0 to 20
  // fall on the plain 16 pixel grid, such as -16 for column -1.
  if (!gpu_native_field_wave_columns(edges, table.first, uint32_t(count), table.x))
    for (int32_t i = 0; i < count; ++i) {
      const int32_t c = table.first + i;
      table.x[i] = c >= 0 && c <= 20 ? edges[c] : int16_t(16 * c);
    }
  auto* w = static_cast<NativeWaveRecord*>(calloc(1, sizeof(NativeWaveRecord)));
  if (!w) return nullptr;
  // This one reference belongs to the caller, who must release it.
  w->references = 1;
  w->wide_width = h->wide_width, w->margin = h->margin, w->target_y = t.y;
  memcpy(w->self_copy, t.self_copy, sizeof(w->self_copy));
  w->self_copy_present = t.self_copy_present;
  w->current = table;
  NativeWaveColumns cache;
  memcpy(&cache, h->wave_cache, sizeof(cache));
  // The cached table becomes the previous one only if it has the same column layout and is 1 to 8
  // vblanks older. Testing for a later vblank first keeps the unsigned subtraction from wrapping.
  if (cache.first == table.first && cache.count == table.count && cache.rows == table.rows &&
      vblank > h->wave_cache_vblank && vblank - h->wave_cache_vblank <= 8) {
    w->previous = cache;
    w->previous_present = 1;
  }
  // The cache is replaced even when it did not match, so the next build compares against this
  // table.
  memcpy(h->wave_cache, &table, sizeof(table));
  h->wave_cache_vblank = vblank;
  return w;
}

uint32_t native_wave_draw(NativeHistory* h, uint32_t ti, const SourceCommitDraw& d, NativeSourceCopy* source,
                          NativeReferenceRenderer* reference) {
  NativeTarget& t = h->targets[ti];
  const uint32_t e = d.wave_entry;
  if (e >= 340) {
    t.wave_irregular = 1;
    return 0;
  }
  // A repeated entry means a new table has begun, so the unfinished one is dropped, along with its
  // self copy and irregular mark.
  if (t.wave_present[e]) clear_table(t);
  t.wave_present[e] = 1;
  ++t.wave_count;
  WaveEntry entry;
  // An unsuitable quad still counts towards completion but spoils the table, which is then dropped
  // when it finishes.
  if (wave_quad(d, t, uint8_t(t.self_copy_present ? 1 : 0), &entry)) memcpy(t.wave_entries[e], &entry, sizeof(entry));
  else t.wave_irregular = 1;
  if (e != 280 && t.wave_count < 340) return 0;
  // The surfaces' queued draws finish before the record reads the table.
  if (reference && reference->pool && !native_reference_pool_wait_rect(reference->pool, 0, 0, 1023, 511))
    return NATIVE_BLOCKER_ALLOCATION;
  NativeWaveRecord* w = t.wave_irregular || t.wave_count == 0
                            ? nullptr
                            : native_wave_record_build(h, ti, source->header.identity.guest_vblank);
  const int s = native_surface_find_or_add(h, t.x, t.w);
  // Reset only after the build, which reads the entries, self copy and aliases, and before the
  // early returns, so that a dropped table leaves nothing behind for the next.
  clear_table(t);
  t.alias_count = 0;
  if (s < 0 || !w) {
    ++source->wave_tables_dropped;
    native_wave_record_release(w);
    return 0;
  }
  if (!native_wave_render(h->work_item, uint32_t(s) + 1, w, 1.0f)) {
    native_wave_record_release(w);
    return NATIVE_BLOCKER_ALLOCATION;
  }
  source->wave_rows += NATIVE_WAVE_ROWS;
  if (t.recipe && native_recipe_make_private(h, ti)) {
    // A recipe holds one wave, with its own reference and the draw count at which it came. A
    // second wave marks the recipe failed and retires the slot's commit.
    if (!t.recipe->wave) {
      native_wave_record_retain(w);
      t.recipe->wave = w;
      t.recipe->wave_draw_count = t.recipe->draw_count;
    } else {
      native_recipe_failure_set("second_wave", 0);
      native_slot_retire_commit(&t, __LINE__, "native_wave_finish");
    }
  }
  native_wave_record_release(w);
  return 0;
}

// `out` needs room for one quad per column, at most NATIVE_WAVE_COLUMNS.
uint32_t native_wave_row_spans(const NativeWaveRecord* w, uint32_t row, float t, NativeCopyRect* out) {
  const NativeWaveColumns& c = w->current;
  const NativeWaveRow& r = c.row[row];
  if (!r.present) return 0;
  // Written as a negated range test so that NaN also becomes 1.
  if (!(t > 0.f && t < 1.f)) t = 1.f;
  // Without a previous table, or a previous version of this row, the current values stand in for
  // it and the interpolation yields them unchanged.
  const NativeWaveColumns& p = w->previous_present ? w->previous : c;
  const NativeWaveRow& pr = p.row[row].present ? p.row[row] : r;
  const float top = std::max<float>(pr.top + (r.top - pr.top) * t, r.clip_y0);
  const float bottom = std::min<float>(pr.bottom + (r.bottom - pr.bottom) * t, float(r.clip_y1) + 1);
  if (bottom <= top) return 0;
  uint32_t n = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    const float x0 = p.x[i] + (c.x[i] - p.x[i]) * t;
    // The last column has no right neighbour and takes the nominal 16 pixels.
    const float x1 = i + 1 < c.count ? p.x[i + 1] + (c.x[i + 1] - p.x[i + 1]) * t : x0 + 16.f;
    const float u = float(w->margin) + 16.f * float(c.first + i);
    // Only the destination is distorted across: edges at 18 and 33 draw a 16 wide source column 15
    // wide. Vertically the scale is 1:1, so rows clipped off the top also advance the source y.
    out[n++] = NativeCopyRect{float(w->margin) + x0, float(w->target_y) + top, x1 - x0, bottom - top,
                              u, float(w->target_y) + float(r.source_y) + (top - float(r.top)), 16.f, bottom - top};
  }
  return n;
}

uint32_t native_wave_cut_window(const NativeWaveRecord* w, NativeCopyRect* spans, uint32_t n) {
  if (!w->self_copy_present || w->self_copy[5] == 0) return n;
  const float cut[2] = {float(w->self_copy[3]), float(w->self_copy[3]) + float(w->self_copy[5])};
  uint32_t out = n;
  // The bound grows with the appended pieces, because the second cut may fall in one of them. A
  // span over y 224 to 240 with a window of 228 to 236 first splits at 228, and the appended 228
  // to 240 part is split at 236 when reached.
  for (uint32_t i = 0; i < out; ++i)
    for (const float c : cut) {
      NativeCopyRect& q = spans[i];
      if (!(c > q.y && c < q.y + q.h)) continue;
      // The part below the cut becomes a span of its own at the end.
      const float above = c - q.y;
      spans[out++] = NativeCopyRect{q.x, c, q.w, q.h - above, q.sx, q.sy + above, q.sw, q.sh - above};
      q.h = above, q.sh = above;
    }
  return out;
}

bool native_wave_render(NativeWorkItem* item, uint32_t slot, const NativeWaveRecord* w, float t) {
  if (!item) return true;
  // The quads below read and write the same slot, so this operation has to come before them.
  NativeWorkOp* barrier = native_work_push_op(item, NATIVE_OP_COPY_TO_HISTORY);
  if (!barrier) return false;
  barrier->target = slot;
  static thread_local NativeCopyRect quads[1024];
  uint32_t n = 0;
  auto flush = [&]() {
    if (n == 0) return true;
    // Zero padding starts the quads on a multiple of 8 bytes; a byte count of 13 gets 3.
    const uint32_t pad = uint32_t((8 - item->byte_count % 8) % 8);
    if (pad && !native_byte_buffer_append(item, nullptr, pad, nullptr)) return false;
    uint32_t offset = 0;
    if (!native_byte_buffer_append(item, quads, uint64_t(n) * sizeof(NativeCopyRect), &offset)) return false;
    NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_COPY_QUADS);
    if (!op) return false;
    float x0 = quads[0].x, y0 = quads[0].y, x1 = x0, y1 = y0;
    for (uint32_t i = 0; i < n; ++i) {
      x0 = std::min(x0, quads[i].x), y0 = std::min(y0, quads[i].y);
      x1 = std::max(x1, quads[i].x + quads[i].w), y1 = std::max(y1, quads[i].y + quads[i].h);
    }
    op->target = slot, op->source = slot, op->byte_offset = offset, op->count = n;
    // The bounds are widened to whole pixels: for x from 10.5 to 101.25, x is 10 and w is 102 - 10
    // = 92.
    op->x = int32_t(x0), op->y = int32_t(y0), op->w = int32_t(x1 + 0.999f) - op->x, op->h = int32_t(y1 + 0.999f) - op->y;
    n = 0;
    return true;
  };
  for (uint8_t pass = 0; pass < 2; ++pass)
    for (uint32_t r = 0; r < NATIVE_WAVE_ROWS; ++r) {
      if (!w->current.row[r].present || w->current.row[r].self_copy != pass) continue;
      // Flushes unless a full row still fits with each of its 96 spans cut in three, 288 quads, so
      // a row cannot overrun the buffer.
      if (n + 3 * NATIVE_WAVE_COLUMNS > 1024 && !flush()) return false;
      const uint32_t spans = native_wave_row_spans(w, r, t, quads + n);
      n += pass == 0 ? native_wave_cut_window(w, quads + n, spans) : spans;
    }
  return flush();
}
