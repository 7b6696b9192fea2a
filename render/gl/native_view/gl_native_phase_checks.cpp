// The native view's checks of the first-phase geometry (see
// gl_native_view.h): a corner two entries place apart, and triangles that
// collapse or turn over between the current draw and its first phase.
#include <stdlib.h>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/workload/semantic_fields.h"

namespace {

// Must stay a power of two, since enter() wraps with kMotionSlots - 1. The first probe comes
// unmasked from gl_native_corner_slot, so this may not be smaller than the corner table's
// kCornerSlots either.
constexpr uint32_t kMotionSlots = 32768;

enum : uint32_t { kVertexConflict = 13, kFixedZeroArea = 14, kFixedWindingFlip = 15 };

// The vertex motion table: a keyed corner's first-phase position, by
// generation (a present's checks start a new one).
struct MotionEntry {
  uint64_t scene;
  uint32_t producer, a, b, generation;
  int32_t x, y;
};
struct MotionTable {
  MotionEntry* entries;  // kMotionSlots, allocated once
  // Never 0 while checks run: 0 is what calloc leaves in an entry, and it marks that entry as
  // unused.
  uint32_t generation;
};
MotionTable s_motion;

bool new_generation() {
  MotionTable& t = s_motion;
  if (!t.entries) t.entries = static_cast<MotionEntry*>(calloc(kMotionSlots, sizeof(MotionEntry)));
  if (!t.entries) return false;
  // When the counter wraps, entries of long past generations would look current again, so the
  // table is wiped and counting restarts at 1.
  if (++t.generation == 0) {
    for (uint32_t i = 0; i < kMotionSlots; ++i) t.entries[i] = MotionEntry{};
    t.generation = 1;
  }
  return true;
}

// The entry of a corner: the one already entered this generation, or a
// fresh one holding (x, y); null when the table is full.
MotionEntry* enter(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b, int32_t x, int32_t y, bool* fresh) {
  MotionTable& t = s_motion;
  // Linear probing. Nothing is removed within a generation, so the first slot of an older
  // generation proves that the corner is not in the table yet.
  for (uint32_t i = gl_native_corner_slot(scene, producer, a, b), n = 0; n < kMotionSlots;
       ++n, i = (i + 1) & (kMotionSlots - 1)) {
    MotionEntry& e = t.entries[i];
    if (e.generation != t.generation) {
      e = MotionEntry{scene, producer, a, b, t.generation, x, y};
      *fresh = true;
      return &e;
    }
    if (e.scene == scene && e.producer == producer && e.a == a && e.b == b) {
      *fresh = false;
      return &e;
    }
  }
  return nullptr;
}

GlRetiredFailureEvent event_for(uint32_t reason, const GlPendingItem& item, const GpuSemanticDraw& d, int group,
                                int vertex) {
  GlRetiredFailureEvent e = gl_native_failure_event(reason, d, item.base_x, item.slot);
  e.group = uint32_t(group);
  e.vertex = uint32_t(vertex);
  return e;
}

}  // namespace

// Fills what events about a draw have in common. The rest stays zero for the caller to set, such
// as group and vertex here or previous_order in the merge.
GlRetiredFailureEvent gl_native_failure_event(uint32_t reason, const GpuSemanticDraw& d, int base_x, int slot) {
  GlRetiredFailureEvent e{};
  e.frame = g_glnview.calls;
  e.scene = sd_scene(d);
  e.reason = reason;
  e.producer = sd_producer(d);
  e.primitive = sd_primitive(d);
  e.surface_width = g_glr.nw_width;
  e.base_x = base_x;
  e.slot = slot;
  return e;
}

int gl_native_check_phase_geometry(int count) {
  GlPendingItems& p = g_glpending;
  if (!p.draws || count <= 0) return 0;
  // Only a failed allocation returns 8; findings are reported as events and do not change the
  // result.
  if (!new_generation()) return 8;
  for (int i = 0; i < count && i < p.pending_items; ++i) {
    const GlPendingItem& item = p.items[i];
    const GpuSemanticDraw& cur = p.draws[size_t(i) * kGlPendingDrawStride];
    // Slot 0 of an entry's stride is its current draw and slot 1 its copy for phase 0. The copy
    // holds usable geometry only with phases_valid, which is tested before it is read.
    const GpuSemanticDraw& first = p.draws[size_t(i) * kGlPendingDrawStride + 1];
    if (item.kind != kPendingDraw || !item.phases_valid || !sd_keyed(cur)) continue;
    const bool line = sd_is_line(cur) != 0;
    const int groups = line ? cur.line_count : cur.triangle_count, per = line ? 2 : 3;
    for (int g = 0; g < groups && g < 2; ++g) {
      const GpuSemanticVertex* v = line ? first.lines[g].v : first.triangles[g].v;
      for (int k = 0; k < per; ++k) {
        if (!sv_has_anchor(v[k])) continue;
        bool fresh = false;
        MotionEntry* m = enter(sd_scene(cur), sd_producer(cur), sv_anchor_a(v[k]), sv_anchor_b(v[k]), v[k].x, v[k].y,
                               &fresh);
        // The first entry to place a corner sets the position that later ones are compared with,
        // and it is never overwritten. A corner at (100, 50) that comes again at (103, 50) gives
        // an event with value_a 3 and value_b 0.
        if (!m || fresh || (m->x == v[k].x && m->y == v[k].y)) continue;
        GlRetiredFailureEvent e = event_for(kVertexConflict, item, cur, g, k);
        e.value_a = int64_t(v[k].x) - m->x;
        e.value_b = int64_t(v[k].y) - m->y;
        gl_retired_failure_record(e);
      }
      if (line) continue;
      // Doubled signed areas, so the sign is the winding. From 12 to 0 is a collapse and from 12
      // to -3 a flip; a triangle that already has no area in the current draw is neither.
      const int64_t a = gl_native_signed_area(cur.triangles[g].v), b = gl_native_signed_area(v);
      const bool collapsed = a != 0 && b == 0, flipped = (a > 0 && b < 0) || (a < 0 && b > 0);
      if (!collapsed && !flipped) continue;
      const uint32_t reason = collapsed ? uint32_t(kFixedZeroArea) : uint32_t(kFixedWindingFlip);
      GlRetiredFailureEvent e = event_for(reason, item, cur, g, 0);
      e.value_a = a;
      e.value_b = b;
      for (int k = 0; k < 3; ++k) {
        e.current_x[k] = cur.triangles[g].v[k].x, e.current_y[k] = cur.triangles[g].v[k].y;
        e.midpoint_x[k] = v[k].x, e.midpoint_y[k] = v[k].y;
      }
      gl_retired_failure_record(e);
    }
  }
  return 0;
}

void gl_native_phase_checks_release(void) {
  // Resetting the generation together with the pointer lets the next check start over on a newly
  // zeroed table.
  free(s_motion.entries);
  s_motion = MotionTable{};
}
