// Per-producer semantic views (see native_producer_diag.h): the counters
// walk the workload's frame in view; the items are read from the native
// view's item log.
#include "render/native_gpu/diagnostics/native_producer_diag.h"

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/workload/semantic_fields.h"
#include "render/gl/workload/semantic_workload.h"

namespace {

// Keyed corners seen in one call, stamped with the call's generation so
// that a new call finds the table empty without clearing it.
constexpr uint32_t kVertexSlots = 32768;
// One open-addressed table entry. Everything up to offset is the key; x and y are the position at
// the first sighting, which later sightings are compared with but do not replace.
struct CornerSlot {
  uint32_t generation;
  uint32_t scene, producer, corner_a, corner_b;
  uint32_t area[2], offset;
  int64_t x, y;
};
CornerSlot s_corners[kVertexSlots];
// Zero marks a slot never used, so a live call must have a nonzero generation. The table and this
// counter are shared by all calls, which therefore must not overlap.
uint32_t s_generation;
// Previous-frame orders of the matched draws, listed in the order the current frame is walked.
uint64_t s_orders[kSemanticFrameDraws];

struct Position {
  int64_t x, y;
};

// Where a vertex lands: its second position when it has one, plus the
// draw's offset, 16.16.
Position position(const GpuSemanticDraw& d, const GpuSemanticVertex& v) {
  // The draw offset is in whole pixels and is shifted to match the vertex: offset 10 with x =
  // 0x8000 gives 0xA8000, or 10.5.
  const int64_t x = sv_has_alt(v) ? sv_alt_x(v) : v.x, y = sv_has_alt(v) ? sv_alt_y(v) : v.y;
  return Position{((int64_t)d.offset_x << 16) + x, ((int64_t)d.offset_y << 16) + y};
}

// Manhattan distance in 16.16: 1.5 pixels across and 2 down give 0x18000 + 0x20000 = 0x38000.
int64_t distance(Position a, Position b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

// Records one keyed corner, or compares it with its earlier sighting.
void note_corner(const GpuSemanticDraw& d, const GpuSemanticVertex& v, Position at, GlSemanticProducerDiag* out) {
  const uint32_t scene = (uint32_t)sd_scene(d), producer = sd_producer(d);
  const uint32_t area[2] = {(uint32_t)d.draw_left | (uint32_t)d.draw_top << 16,
                            (uint32_t)d.draw_right | (uint32_t)d.draw_bottom << 16};
  // The 16-bit casts keep a negative x from spilling its sign into the y half: (-1, 2) packs to
  // 0x0002FFFF.
  const uint32_t offset = (uint32_t)(uint16_t)d.offset_x | (uint32_t)(uint16_t)d.offset_y << 16;
  // The hash only chooses where probing starts; the full key is compared below, so colliding
  // corners merely take further slots.
  uint32_t slot = ((scene * 8192u) ^ (uint32_t)(int32_t)d.offset_y ^ producer ^ ((uint32_t)(int32_t)d.offset_x << 16) ^
                   sv_anchor_b(v) ^ (sv_anchor_a(v) * 128u)) %
                  kVertexSlots;
  // Probing stops after one full round. If the table is full and the key is absent, the corner is
  // left out and no counter changes.
  for (uint32_t probes = 0; probes < kVertexSlots; ++probes, slot = (slot + 1) % kVertexSlots) {
    CornerSlot& e = s_corners[slot];
    // Entries are not removed during a call, so the first slot with an old stamp proves that the
    // key has not been seen yet.
    if (e.generation != s_generation) {
      e = CornerSlot{s_generation, scene, producer, sv_anchor_a(v), sv_anchor_b(v), {area[0], area[1]}, offset,
                     at.x, at.y};
      return;
    }
    if (e.scene != scene || e.producer != producer || e.corner_a != sv_anchor_a(v) || e.corner_b != sv_anchor_b(v) ||
        e.area[0] != area[0] || e.area[1] != area[1] || e.offset != offset)
      continue;
    ++out->duplicate_vertices;
    if (e.x != at.x || e.y != at.y) ++out->exact_vertex_conflicts;
    // Dropping the fraction compares whole pixels: 1.5 against 1.75 is an exact conflict but not a
    // raster one.
    if ((e.x >> 16) != (at.x >> 16) || (e.y >> 16) != (at.y >> 16)) ++out->raster_vertex_conflicts;
    return;
  }
}

// The movement statistics of one matched draw; its summed distance.
int64_t note_matched(const GpuSemanticDraw& d, const GpuSemanticDraw& prev, GlSemanticProducerDiag* out) {
  int64_t moved_by = 0;
  const bool line = sd_is_line(d) != 0;
  const int primitives = line ? d.line_count : d.triangle_count;
  const int corners = line ? 2 : 3;
  out->primitives += (uint64_t)primitives;
  for (int p = 0; p < primitives && p < 2; ++p) {
    int moved = 0;
    for (int k = 0; k < corners; ++k) {
      const GpuSemanticVertex& v = line ? d.lines[p].v[k] : d.triangles[p].v[k];
      // The kind and the indices come from d, so prev is read as if it had the same shape.
      const GpuSemanticVertex& w = line ? prev.lines[p].v[k] : prev.triangles[p].v[k];
      const Position now = position(d, v), before = position(prev, w);
      const int64_t step = distance(now, before);
      moved_by += step;
      if (step) ++moved;
      ++out->vertices;
      if (sv_has_anchor(v)) note_corner(d, v, now, out);
    }
    if (moved == 0)
      ++out->static_primitives;
    else if (moved == corners)
      ++out->fully_moving_primitives;
    else
      ++out->partially_moving_primitives;
  }
  return moved_by;
}

}  // namespace

void gl_renderer_semantic_producer_diag(uint32_t producer, GlSemanticProducerDiag* out) {
  if (!out) return;
  *out = GlSemanticProducerDiag{};
  out->producer = (int32_t)producer;
  GpuSemanticRetiredDiagnostics retired{};
  gpu_semantic_workload_retired_diagnostics(producer, &retired);
  out->retired_candidates = retired.reprojectable;
  out->retired_unmatched = retired.candidates;
  out->retired_missing_current_geometry = retired.candidates - retired.reprojectable;
  // After wrapping to 0 the stamp would equal that of unused slots, so the table is really cleared
  // once and counting restarts at 1.
  if (++s_generation == 0) {
    for (CornerSlot& e : s_corners) e = CornerSlot{};
    s_generation = 1;
  }
  uint64_t orders = 0;
  int64_t largest = 0;
  GpuSemanticViewDraw v{};
  for (uint64_t n = 0; gpu_semantic_workload_view_draw(n, &v) == 0; ++n) {
    const GpuSemanticDraw& d = *v.draw;
    // Draws without a key are skipped along with those of other producers, so they appear in no
    // counter.
    if (!sd_keyed(d) || sd_producer(d) != producer) continue;
    ++out->semantics;
    if (v.kind == 3) {  // kept for the next frame's history, never drawn
      ++out->retired_inserted;
      continue;
    }
    if (!v.previous) continue;
    s_orders[orders++] = v.previous_order;
    ++out->midpoint_semantics;
    const int64_t moved_by = note_matched(d, *v.previous, out);
    // Strictly greater, so the first of equal draws is kept, and both fields stay 0 when nothing
    // moved.
    if (moved_by > largest) {
      largest = moved_by;
      out->max_midpoint_delta_fixed = (uint64_t)moved_by;
      out->max_midpoint_primitive = sd_primitive(d);
    }
  }
  out->matched_order = orders;
  // Starting at 1 leaves lists of zero or one order without a pair. Orders 5, 9, 3, 7 give one
  // inversion with a step back of 6.
  for (uint64_t i = 1; i < orders; ++i) {
    if (s_orders[i - 1] <= s_orders[i]) continue;
    ++out->previous_order_inversions;
    const uint64_t back = s_orders[i - 1] - s_orders[i];
    if (back > out->max_previous_order_regression) out->max_previous_order_regression = back;
  }
}

namespace {

// Passing this value as the producer selects the items of every producer.
constexpr uint32_t kAnyProducer = 0xFFFFFFFFu;

bool of_producer(const GlSemanticProducerItem& it, uint32_t producer) {
  return producer == kAnyProducer || it.producer == producer;
}

}  // namespace

uint64_t gl_renderer_semantic_producer_items(uint32_t producer, int64_t frame, uint64_t offset,
                                             GlSemanticProducerItem* out, uint64_t capacity, uint64_t* total,
                                             uint64_t* frame_used) {
  uint64_t written = 0;
  const GlNativeItemRecord* ring = gl_native_item_log(&written);
  // The log is a ring and written is its running total, so only the last kGlNativeItemLogRecords
  // entries can be read. With ten more written than fit, oldest is 10.
  const uint64_t kept = written < kGlNativeItemLogRecords ? written : kGlNativeItemLogRecords;
  const uint64_t oldest = written - kept;
  auto at = [&](uint64_t n) -> const GlSemanticProducerItem& { return ring[n % kGlNativeItemLogRecords].item; };
  // For a negative frame this cast value is not used: found stays false until the backward search
  // replaces it.
  uint64_t sequence = uint64_t(frame);
  bool found = ring && frame >= 0;
  // The newest frame: of the producer's newest item, searching backwards.
  if (ring && frame < 0)
    for (uint64_t n = written; n > oldest && !found; --n)
      if (of_producer(at(n - 1), producer)) sequence = at(n - 1).scene, found = true;
  uint64_t matches = 0, copied = 0;
  if (found)
    for (uint64_t n = oldest; n < written; ++n) {
      const GlSemanticProducerItem& it = at(n);
      if (it.scene != sequence || !of_producer(it, producer)) continue;
      // The count advances for each match, even past the capacity or with a null out, so total is
      // the full number for paging. With ten matches, offset 2 and capacity 3, matches 2, 3 and 4
      // are copied and total is 10.
      if (matches++ >= offset && out && copied < capacity) out[copied++] = it;
    }
  if (total) *total = matches;
  // A requested frame is echoed even when it has no items; 0 is reported when no frame could be
  // chosen.
  if (frame_used) *frame_used = found ? sequence : 0;
  return copied;
}
