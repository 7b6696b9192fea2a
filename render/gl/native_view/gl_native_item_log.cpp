// The native view's item log (see gl_native_view.h): what each drawn entry
// of a present was, how it matched the previous frame and how far its
// first phase moved it, in a ring allocated once.
#include <stdlib.h>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/workload/semantic_fields.h"
#include "render/gl/workload/semantic_workload.h"

namespace {

// The write position is total modulo the capacity, so total keeps growing after the ring wraps and
// tells a reader how many records were overwritten.
struct ItemLog {
  GlNativeItemRecord* records;  // kGlNativeItemLogRecords, or null
  uint64_t total;               // records written since the start
};
ItemLog s_log;

// Bounds as x0, y0, x1, y1 of positions in 16.16.
struct Bounds {
  int32_t b[4];
  bool any;
  void add(int32_t x, int32_t y) {
    // The first point sets all four bounds. Starting from the zeroed array would pull the origin
    // into every box.
    if (!any) b[0] = b[2] = x, b[1] = b[3] = y, any = true;
    b[0] = x < b[0] ? x : b[0], b[1] = y < b[1] ? y : b[1];
    b[2] = x > b[2] ? x : b[2], b[3] = y > b[3] ? y : b[3];
  }
  // Bounds without a point are stored as zeros, which is what midpoint_bounds gets when there is
  // no phase copy.
  void store(int32_t out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = any ? b[i] : 0;
  }
};

// Each vertex of a draw (two per line segment, three per triangle).
template <class F>
void each_vertex(const GpuSemanticDraw& d, F f) {
  if (sd_is_line(d)) {
    // The limit of two segments or two triangles means at most six calls, and record_of sizes its
    // vertex array by that.
    for (int s = 0; s < d.line_count && s < 2; ++s)
      for (int k = 0; k < 2; ++k) f(d.lines[s].v[k]);
  } else {
    for (int t = 0; t < d.triangle_count && t < 2; ++t)
      for (int k = 0; k < 3; ++k) f(d.triangles[t].v[k]);
  }
}

// The position a vertex is drawn at: its second position where set.
int32_t drawn_x(const GpuSemanticVertex& v) { return sv_has_alt(v) ? sv_alt_x(v) : v.x; }
int32_t drawn_y(const GpuSemanticVertex& v) { return sv_has_alt(v) ? sv_alt_y(v) : v.y; }

// Differences of two 32-bit positions are taken in 64 bits, so neither the subtraction nor this
// negation can overflow.
uint64_t magnitude(int64_t v) { return uint64_t(v < 0 ? -v : v); }

int64_t area_of(const GpuSemanticDraw& d) {
  // Only the first triangle is measured, so a quad reports part of its area. Lines and empty draws
  // report 0.
  return sd_is_line(d) || d.triangle_count == 0 ? 0 : gl_native_signed_area(d.triangles[0].v);
}

GlNativeItemRecord record_of(int index, const GlPendingItem& item, const GpuSemanticDraw& cur,
                             const GpuSemanticDraw* first) {
  // The record starts zeroed, and fields that do not apply to the draw stay 0.
  GlNativeItemRecord r{};
  r.frame = g_glnview.calls;
  r.scene = sd_scene(cur);
  r.temporal = uint8_t(item.temporal ? 1 : 0);
  GlSemanticProducerItem& it = r.item;
  it.scene = r.frame;
  it.producer = sd_producer(cur);
  it.primitive = sd_primitive(cur);
  it.identity_valid = sd_keyed(cur) ? 1 : 0;
  it.subprimitive = sd_is_line(cur) || cur.triangle_count == 0 ? 0 : cur.triangles[0].index;
  it.queue_order = uint32_t(index);
  it.base_x = item.base_x;
  it.slot = uint32_t(item.slot);
  // Bit 0x10 separates lines from triangles: two segments give 0x12, a two-triangle quad gives 2.
  it.topology = sd_is_line(cur) ? 0x10u | cur.line_count : cur.triangle_count;
  bool projective = false;
  // One projective vertex is enough to stop the draw from counting as screen space.
  each_vertex(cur, [&](const GpuSemanticVertex& v) { projective = projective || sv_projective(v); });
  it.screen_space_2d = projective ? 0 : 1;
  const GpuSemanticVertex& v0 = sd_is_line(cur) ? cur.lines[0].v[0] : cur.triangles[0].v[0];
  it.world_model = sv_has_anchor(v0) && sv_anchor_a(v0) >> 24 == 0x64 ? 1 : 0;
  it.material.tpage = cur.texpage;
  it.material.clut[0] = uint32_t(cur.clut_x), it.material.clut[1] = uint32_t(cur.clut_y);
  it.material.draw_offset[0] = cur.offset_x, it.material.draw_offset[1] = cur.offset_y;
  it.material.draw_area[0] = sd_area_x0(cur), it.material.draw_area[1] = sd_area_y0(cur);
  it.material.draw_area[2] = sd_area_x1(cur), it.material.draw_area[3] = sd_area_y1(cur);
  it.material.textured = cur.textured, it.material.raw_texture = cur.raw_texture;
  it.material.semi_transparent = cur.semi_transparent;
  if (sd_keyed(cur)) {
    const GpuSemanticDrawKey key{sd_scene(cur), sd_producer(cur), sd_primitive(cur), 1};
    GpuSemanticMatchInfo info{};
    // A result of 0 means the key was found. Otherwise current_order_valid stays 0, which tells a
    // missing match from a draw at index 0.
    if (gpu_semantic_workload_match_info(&key, &info) == 0) {
      r.current_order_valid = 1;
      it.current_order = uint32_t(info.current_index);
      it.previous_order = uint32_t(info.previous_index);
      it.previous_order_valid = info.has_previous;
      it.match = info.match;
      it.fallback = info.fallback;
    }
  }
  // raw takes the stored positions and now the drawn ones, so the two differ only where a vertex
  // has a second position.
  Bounds raw{}, uv{}, now{}, mid{};
  each_vertex(cur, [&](const GpuSemanticVertex& v) {
    raw.add(v.x, v.y);
    uv.add(v.u, v.v);
    now.add(drawn_x(v), drawn_y(v));
  });
  raw.store(it.raw_bounds), uv.store(it.uv_bounds), now.store(it.current_bounds);
  it.current_area = area_of(cur);
  if (first) {
    // The copy's vertices in the draw's order, against the draw's own.
    const GpuSemanticVertex* a[6];
    int n = 0;
    each_vertex(cur, [&](const GpuSemanticVertex& v) { a[n++] = &v; });
    int k = 0;
    uint64_t largest = 0;
    each_vertex(*first, [&](const GpuSemanticVertex& v) {
      mid.add(drawn_x(v), drawn_y(v));
      // Vertices beyond the draw's own count still widen the midpoint bounds but have no partner
      // to be compared with.
      if (k >= n) return;
      const int64_t dx = int64_t(drawn_x(v)) - drawn_x(*a[k]), dy = int64_t(drawn_y(v)) - drawn_y(*a[k]);
      ++k;
      // The distance is the larger axis, not the length: a move of 1.5 pixels across and 0.25 down
      // gives 98304 in 16.16.
      const uint64_t d = magnitude(dx) > magnitude(dy) ? magnitude(dx) : magnitude(dy);
      if (d) ++it.moving_vertices;
      largest = d > largest ? d : largest;
    });
    it.midpoint_delta_fixed = largest;
    it.midpoint_area = area_of(*first);
  }
  mid.store(it.midpoint_bounds);
  return r;
}

}  // namespace

void gl_native_item_log_write(int count) {
  GlPendingItems& p = g_glpending;
  if (!p.draws || count <= 0) return;
  if (!s_log.records) {
    // A diagnostic: without memory for it the entries are still drawn.
    s_log.records = static_cast<GlNativeItemRecord*>(calloc(kGlNativeItemLogRecords, sizeof(GlNativeItemRecord)));
    if (!s_log.records) return;
  }
  for (int i = 0; i < count && i < p.pending_items; ++i) {
    const GlPendingItem& item = p.items[i];
    // Skipped entries leave gaps in queue_order, since the index passed on is the place in the
    // whole queue.
    if (item.kind != kPendingDraw) continue;
    // Each entry owns a fixed stride of draws, the current one first and its phase copies after
    // it. The first copy is passed on only when phases_valid says it was filled.
    const GpuSemanticDraw* d = &p.draws[size_t(i) * kGlPendingDrawStride];
    s_log.records[s_log.total++ % kGlNativeItemLogRecords] =
        record_of(i, item, d[0], item.phases_valid ? d + 1 : nullptr);
  }
}

// Returns null until a first record is written. Once total exceeds the capacity, the oldest record
// sits at total modulo the capacity.
const GlNativeItemRecord* gl_native_item_log(uint64_t* total) {
  if (total) *total = s_log.total;
  return s_log.records;
}

void gl_native_item_log_release(void) {
  // Pointers handed out by gl_native_item_log end here. The cleared state lets a later write
  // allocate a new ring and count from 0.
  free(s_log.records);
  s_log = ItemLog{};
}
