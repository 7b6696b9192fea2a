// The native view's ordering of temporal candidates (see gl_native_view.h):
// a candidate recorded out of the list's back-to-front order goes after the
// leading run of entries that lie at least as deep as it does. Merged
// vanished draws were placed by their old order and stay where they are.
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/workload/semantic_fields.h"

int gl_native_depth_bucket(const GpuSemanticDraw* draw) {
  const GpuSemanticDraw& d = *draw;
  uint32_t max_sz = 0;
  bool projective = false;
  auto visit = [&](const GpuSemanticVertex& v) {
    if (!sv_projective(v)) return;
    projective = true;
    max_sz = sv_sz(v) > max_sz ? sv_sz(v) : max_sz;
  };
  if (sd_is_line(d)) {
    for (int l = 0; l < d.line_count && l < 2; ++l)
      for (const GpuSemanticVertex& v : d.lines[l].v) visit(v);
  } else {
    for (int t = 0; t < d.triangle_count && t < 2; ++t)
      for (const GpuSemanticVertex& v : d.triangles[t].v) visit(v);
  }
  if (!projective) return -1;
  const uint32_t bucket = max_sz >> 4;
  return bucket > 239 ? 239 : int(bucket);
}

void gl_native_view_order_items(int count) {
  GlPendingItems& p = g_glpending;
  if (!p.draws) return;
  if (count > p.pending_items) count = p.pending_items;
  // Candidates still to be placed, taken in list order; each one placed is
  // marked so that the walk does not take it again.
  static bool placed[kGlPendingItemCapacity];
  for (int i = 0; i < count; ++i) placed[i] = false;
  for (int i = 0; i < count;) {
    const GlPendingItem& c = p.items[i];
    if (c.kind != kPendingDraw || !c.temporal || c.placed || placed[i]) {
      ++i;
      continue;
    }
    const int bucket = c.depth_keys[0];
    // After the leading run of plain entries at least as deep; the first
    // one nearer ends it.
    int at = 0;
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      const GlPendingItem& e = p.items[j];
      if (e.kind != kPendingDraw || e.temporal) continue;
      const int b = gl_native_depth_bucket(&p.draws[size_t(j) * kGlPendingDrawStride]);
      if (b < 0) continue;
      if (b < bucket) break;
      at = j < i ? j + 1 : j;
    }
    gl_native_pending_move(i, at);
    // The flags follow the move.
    if (at < i) {
      for (int k = i; k > at; --k) placed[k] = placed[k - 1];
    } else {
      for (int k = i; k < at; ++k) placed[k] = placed[k + 1];
    }
    placed[at] = true;
    if (at <= i) ++i;
  }
}

namespace {

// The drawing order of one phase, kept between calls (the list holds at
// most kGlPendingItemCapacity entries).
int32_t s_phase_order[kGlPendingItemCapacity];

// An entry's depth in `phase`: a candidate ordered by depth by its own key
// for the phase, anything else by the geometry it is drawn with there.
int phase_bucket(const GlPendingItem& e, const GpuSemanticDraw* draws, int phase) {
  if (e.temporal && !e.placed) return e.depth_keys[phase];
  return gl_native_depth_bucket(&draws[e.phases_valid ? 1 + phase : 0]);
}

}  // namespace

const int32_t* gl_native_phase_draw_order(int count, int phase, int* out_count) {
  GlPendingItems& p = g_glpending;
  *out_count = 0;
  if (!p.draws || phase < 0 || phase >= kGlPendingPhases) return s_phase_order;
  if (count > p.pending_items) count = p.pending_items;
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (p.items[i].kind == kPendingDraw) s_phase_order[n++] = i;
  // Each candidate drawn in this phase, from the first, goes after the
  // leading run of entries at least as deep as its own key for the phase.
  for (int i = 0; i < count; ++i) {
    const GlPendingItem& c = p.items[i];
    if (c.kind != kPendingDraw || !c.temporal || c.placed || !(c.phase_mask >> phase & 1)) continue;
    int from = 0;
    while (s_phase_order[from] != i) ++from;
    for (int k = from; k + 1 < n; ++k) s_phase_order[k] = s_phase_order[k + 1];
    const int bucket = c.depth_keys[phase];
    int at = 0;
    for (int k = 0; k < n - 1; ++k) {
      const int j = s_phase_order[k];
      const GlPendingItem& e = p.items[j];
      // Candidates left out of this phase are not drawn in it.
      if (e.temporal && !(e.phase_mask >> phase & 1)) continue;
      const int b = phase_bucket(e, &p.draws[size_t(j) * kGlPendingDrawStride], phase);
      if (b < 0) continue;
      if (b < bucket) break;
      at = k + 1;
    }
    for (int k = n - 1; k > at; --k) s_phase_order[k] = s_phase_order[k - 1];
    s_phase_order[at] = i;
  }
  *out_count = n;
  return s_phase_order;
}
