// The phase fix-up of the native view's entries (see gl_native_view.h):
// within one phase, corners that entries share land on one position, and
// no drawn triangle turns over against its current geometry; a flip that
// snapping cannot mend spreads the current geometry to everything sharing
// a corner with it.
#include <stdlib.h>
#include <string.h>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/workload/semantic_fields.h"

namespace {

// A power of two, because slots are masked with kCornerSlots - 1. The motion table of the phase
// checks takes its start slots from here as well.
constexpr uint32_t kCornerSlots = 32768;

struct CornerEntry {
  uint64_t scene;
  uint32_t producer;
  int32_t anchor_a, anchor_b;
  uint32_t generation;
};

struct CornerSet {
  CornerEntry* entries;  // kCornerSlots, allocated once
  // An entry belongs to the set only when its generation equals this one, so raising the number
  // empties the set without touching the entries.
  uint32_t generation;
};
CornerSet s_corners;

// Folds the high half of the key into the low bits. slot_of keeps only the low 15 bits, which the
// producer and the first anchor word, both held in the upper 32, would otherwise not reach.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

uint32_t slot_of(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b) {
  return uint32_t(mix(scene ^ (uint64_t(producer) << 32) ^ (uint64_t(a) << 32 | b)) & (kCornerSlots - 1));
}

// Phase -1 is the current draw and phase k the copy at 1 + k, so entry 2 in phase 0 lies at 2 *
// kGlPendingDrawStride + 1.
GpuSemanticDraw* draw_of(int entry, int phase) {
  return &g_glpending.draws[size_t(entry) * kGlPendingDrawStride + (phase < 0 ? 0 : 1 + phase)];
}

// The vertices of a draw: triangles' three, or lines' two, per primitive.
template <typename F>
void each_vertex(GpuSemanticDraw& d, F f) {
  if (sd_is_line(d)) {
    for (int l = 0; l < d.line_count && l < 2; ++l)
      for (GpuSemanticVertex& v : d.lines[l].v) f(v);
  } else {
    for (int t = 0; t < d.triangle_count && t < 2; ++t)
      for (GpuSemanticVertex& v : d.triangles[t].v) f(v);
  }
}

// Twice the signed area, from a vertex's second position where it has one. (0,0), (4,0), (0,3)
// gives 4 * 3 - 0 * 0 = 12; swapping the last two corners gives -12.
int64_t area(const GpuSemanticVertex* v) {
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = sv_has_alt(v[i]) ? sv_alt_x(v[i]) : v[i].x;
    y[i] = sv_has_alt(v[i]) ? sv_alt_y(v[i]) : v[i].y;
  }
  return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

// The current vertex state a phase copy takes: position, second position,
// projection inputs and depth.
void take_state(GpuSemanticVertex& to, const GpuSemanticVertex& from) {
  to.x = from.x, to.y = from.y;
  to.projective = from.projective;
  to.projective_payload[0] = from.projective_payload[0], to.projective_payload[1] = from.projective_payload[1];
  to.wide_shift_x = from.wide_shift_x;
  to.view_x = from.view_x, to.view_y = from.view_y, to.view_z = from.view_z;
  to.ofx = from.ofx, to.ofy = from.ofy, to.h = from.h, to.in_range = from.in_range;
  to.sz = from.sz, to.sz_nonzero = from.sz_nonzero;
  to.native_value = from.native_value;
}

// The work on one phase. first() mends flips by snapping shared corners, then second() takes out
// of the phase what is still turned over. Both use the one corner set, each with its own
// generation: in first() it holds the corners to snap, in second() those of entries that fall back
// to their current draw.
struct Pass {
  int count, phase;
  uint8_t* snapped;
  uint64_t candidate_drops = 0, replaced = 0;

  const GlPendingItem& item(int i) const { return g_glpending.items[i]; }
  bool backdrop(int i) const { return item(i).kind != kPendingDraw; }
  bool drawable(int i) const {
    const GlPendingItem& e = item(i);
    return e.kind == kPendingDraw && e.phases_valid && (!e.temporal || (e.phase_mask >> phase & 1));
  }
  bool polygon(int i) const { return !sd_is_line(*draw_of(i, -1)); }

  // Every keyed corner of entry i's current draw added; true when any was new.
  bool add_corners(int i) {
    GpuSemanticDraw& d = *draw_of(i, -1);
    bool added = false;
    each_vertex(d, [&](GpuSemanticVertex& v) {
      // Insert returns 1 only for a corner that was not there. The loop in first() relies on this
      // to end.
      if (sv_has_anchor(v)) added |= gl_native_corner_insert(sd_scene(d), sd_producer(d), sv_anchor_a(v), sv_anchor_b(v));
    });
    return added;
  }
  bool shares_corner(int i) {
    GpuSemanticDraw& d = *draw_of(i, -1);
    bool any = false;
    each_vertex(d, [&](GpuSemanticVertex& v) {
      if (sv_has_anchor(v)) any |= gl_native_corner_find(sd_scene(d), sd_producer(d), sv_anchor_a(v), sv_anchor_b(v));
    });
    return any;
  }
  bool flips(int i) { return polygon(i) && !gl_native_phase_winding_ok(draw_of(i, -1), draw_of(i, phase)); }

  // The current state of the corner's vertex in the first normal keyed
  // entry of the same scene and producer; null when none has it.
  const GpuSemanticVertex* owner_vertex(const GpuSemanticDraw& like, const GpuSemanticVertex& corner) {
    // Candidates are passed over, so a shared position is never taken from another candidate. The
    // first match in list order wins, which gives each candidate at that corner the same source.
    for (int j = 0; j < count; ++j) {
      if (backdrop(j) || item(j).temporal) continue;
      GpuSemanticDraw& d = *draw_of(j, -1);
      if (!sd_keyed(d) || sd_scene(d) != sd_scene(like) || sd_producer(d) != sd_producer(like)) continue;
      const GpuSemanticVertex* found = nullptr;
      each_vertex(d, [&](GpuSemanticVertex& v) {
        if (!found && sv_has_anchor(v) && sv_anchor_a(v) == sv_anchor_a(corner) && sv_anchor_b(v) == sv_anchor_b(corner))
          found = &v;
      });
      if (found) return found;
    }
    return nullptr;
  }

  void snap_shared() {
    for (int i = 0; i < count; ++i) {
      if (!drawable(i)) continue;
      const GpuSemanticDraw& current = *draw_of(i, -1);
      GpuSemanticDraw& copy = *draw_of(i, phase);
      const bool candidate = item(i).temporal != 0;
      const int n = sd_is_line(copy) ? copy.line_count : copy.triangle_count;
      for (int p = 0; p < n && p < 2; ++p)
        for (int k = 0; k < (sd_is_line(copy) ? 2 : 3); ++k) {
          GpuSemanticVertex& v = sd_is_line(copy) ? copy.lines[p].v[k] : copy.triangles[p].v[k];
          if (!sv_has_anchor(v) ||
              !gl_native_corner_find(sd_scene(current), sd_producer(current), sv_anchor_a(v), sv_anchor_b(v)))
            continue;
          const GpuSemanticVertex& own = sd_is_line(current) ? current.lines[p].v[k] : current.triangles[p].v[k];
          // A normal entry goes back to its own current corner, while a candidate takes that of
          // the normal entry it shares the corner with. Without such an entry the candidate keeps
          // its phase position.
          const GpuSemanticVertex* from = candidate ? owner_vertex(current, v) : &own;
          if (from) take_state(v, *from);
        }
    }
  }

  // Starts from the corners of normal entries already marked as snapped for this phase. Pulling
  // back one corner of a triangle can turn it over while the others stay moved, so the corners of
  // each flipped draw join the set and everything is snapped again. The set only grows, so the
  // loop ends once no flipped draw brings a new corner.
  void first() {
    gl_native_corner_new_generation();
    for (int i = 0; i < count; ++i)
      if (!backdrop(i) && item(i).phases_valid && !item(i).temporal && (item(i).snapped_phases >> phase & 1))
        add_corners(i);
    for (bool again = true; again;) {
      snap_shared();
      again = false;
      for (int i = 0; i < count; ++i)
        if (drawable(i) && flips(i)) again |= add_corners(i);
    }
  }

  // Entry i leaves this phase's geometry: a candidate is not drawn in it,
  // a normal entry takes its current draw. True when something changed.
  bool spread(int i) {
    GlPendingItem& e = g_glpending.items[i];
    if (e.temporal) {
      if (!(e.phase_mask >> phase & 1)) return false;
      // Clears this phase's bit alone: for phase 2 a mask of 255 becomes 251. The candidate then
      // no longer counts as drawable here, and as it adds no corners, its neighbours are not drawn
      // in through it.
      e.phase_mask &= ~(1u << phase);
      ++candidate_drops;
      return true;
    }
    if (snapped[i]) return false;
    snapped[i] = 1;
    // These corners are how the fallback reaches the neighbours: second() next finds the entries
    // that share one.
    add_corners(i);
    return true;
  }

  void second() {
    // The corners first() collected must go, or entries that were merely snapped would count as
    // neighbours of a fallback.
    gl_native_corner_new_generation();
    memset(snapped, 0, size_t(count));
    for (int i = 0; i < count; ++i)
      if (drawable(i) && flips(i)) spread(i);
    // Repeats until a whole walk changes nothing, since an entry late in the list can reach one
    // before it. Candidates are not marked in snapped, but spread() returns false for one already
    // dropped, so they cannot keep the loop going.
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < count; ++i)
        if (!backdrop(i) && item(i).phases_valid && !snapped[i] && shares_corner(i)) changed |= spread(i);
    }
    // The whole current draw replaces the copy, so the entry cannot be turned over in this phase,
    // and the normal entries sharing its corners were replaced along with it.
    for (int i = 0; i < count; ++i)
      if (snapped[i]) {
        *draw_of(i, phase) = *draw_of(i, -1);
        ++replaced;
      }
  }
};

}  // namespace

uint32_t gl_native_corner_slot(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b) {
  return slot_of(scene, producer, a, b);
}

int64_t gl_native_signed_area(const GpuSemanticVertex* v) { return area(v); }

void gl_native_corner_new_generation(void) {
  CornerSet& c = s_corners;
  if (!c.entries) c.entries = static_cast<CornerEntry*>(calloc(kCornerSlots, sizeof(CornerEntry)));
  // The number goes up even when the allocation failed; find and insert then report 0 for every
  // corner.
  if (++c.generation == 0) {
    if (c.entries) memset(c.entries, 0, kCornerSlots * sizeof(CornerEntry));
    c.generation = 1;
  }
}

int gl_native_corner_find(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b) {
  const CornerSet& c = s_corners;
  if (!c.entries) return 0;
  for (uint32_t i = slot_of(scene, producer, a, b), n = 0; n < kCornerSlots; ++n, i = (i + 1) & (kCornerSlots - 1)) {
    const CornerEntry& e = c.entries[i];
    // Insert takes the first stale slot on the same probe path, so a corner in the set would have
    // been met before this one.
    if (e.generation != c.generation) return 0;
    if (e.scene == scene && e.producer == producer && uint32_t(e.anchor_a) == a && uint32_t(e.anchor_b) == b) return 1;
  }
  return 0;
}

void gl_native_corner_release(void) {
  free(s_corners.entries);
  s_corners = CornerSet{};
}

// Returns 1 only when the corner was added; 0 covers one already present as well as a missing
// table.
int gl_native_corner_insert(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b) {
  CornerSet& c = s_corners;
  if (!c.entries) return 0;
  for (uint32_t i = slot_of(scene, producer, a, b), n = 0; n < kCornerSlots; ++n, i = (i + 1) & (kCornerSlots - 1)) {
    CornerEntry& e = c.entries[i];
    if (e.generation != c.generation) {
      e = CornerEntry{scene, producer, int32_t(a), int32_t(b), c.generation};
      return 1;
    }
    if (e.scene == scene && e.producer == producer && uint32_t(e.anchor_a) == a && uint32_t(e.anchor_b) == b) return 0;
  }
  return 0;  // full: the corner counts as absent
}

// Only a change of sign fails. An area of 12 that becomes -3 returns 0, while one that becomes 0
// passes, so a collapsed triangle does not set off the fix-up.
int gl_native_phase_winding_ok(const GpuSemanticDraw* current, const GpuSemanticDraw* copy) {
  if (sd_is_line(*current)) return 1;
  for (int t = 0; t < current->triangle_count && t < 2; ++t) {
    const int64_t a = area(current->triangles[t].v), b = area(copy->triangles[t].v);
    if ((a > 0 && b < 0) || (a < 0 && b > 0)) return 0;
  }
  return 1;
}

// Returns 8 when memory is short, before any entry is changed, and 0 otherwise. The totals are
// added to counts, which may be null and is not reset here.
int gl_native_phase_fixup(int count, int phases, GlNativeFixupCounts* counts) {
  GlPendingItems& p = g_glpending;
  if (!p.draws || count <= 0 || phases <= 0) return 0;
  if (phases > kGlPendingPhases) phases = kGlPendingPhases;
  gl_native_corner_new_generation();  // allocates the corner table once
  uint8_t* snapped = static_cast<uint8_t*>(malloc(size_t(count)));
  if (!snapped || !s_corners.entries) {
    free(snapped);
    return 8;
  }
  // Phases do not affect each other: a pass writes only its own phase's copies and mask bits, and
  // reads the current draws without changing them.
  for (int k = 0; k < phases; ++k) {
    Pass pass{count, k, snapped};
    pass.first();
    pass.second();
    if (counts) counts->candidate_drops += pass.candidate_drops, counts->replaced += pass.replaced;
  }
  free(snapped);
  return 0;
}
