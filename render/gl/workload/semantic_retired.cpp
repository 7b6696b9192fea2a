// Retired semantic draws (see semantic_workload.h): draws of the frame
// before the sealed one that nothing in the sealed frame consumed, whose
// object is still on screen and whose corners all have anchors in the
// sealed frame. They are re-projected from their old corners toward the
// anchors at every phase so that the in-between frames still show them.
//
// "Current" is the last sealed frame, "previous" the frame before it.
#include <cstring>

#include "render/gl/workload/semantic_workload_state.h"

namespace {

// Finds draws that vanished between the two last frames and moves them toward where their corners
// are now. Each previous draw passes through candidate, then anchor_status, which looks up the
// anchors, then a trial run of reproject; those that pass are numbered in frame order by
// nth_retired. The count, the single draw and the phases share that numbering, while the issue
// list and the diagnostics walk the candidates themselves to report why some fail. The code only
// reads g_sw, and its entry points give nothing while a frame is being recorded.
struct Corners {
  const GpuSemanticAnchor* anchor[6];
  int missing_corner;  // first corner without an anchor, -1 none
};

// Null while recording or when there is no frame before the sealed one. The accessors below use
// sw_previous_slot() as an index without testing it, so this check has to come first.
const SwFrame* current_frame(void) {
  if (g_sw.recording || !g_sw.has_previous || sw_previous_slot() < 0) return nullptr;
  return &g_sw.frames[g_sw.sealed_slot];
}
const SwFrame& previous_frame(void) { return g_sw.frames[sw_previous_slot()]; }
const SwAnchorSet& current_anchors(void) { return g_sw.anchor_sets[g_sw.sealed_slot]; }
const SwAnchorSet& previous_anchors(void) { return g_sw.anchor_sets[sw_previous_slot()]; }

bool candidate(const SwFrame& cur, const SwFrame& prev, uint64_t p) {
  const GpuSemanticDraw& d = prev.draws[p];
  // A consumed draw already continues in the sealed frame, so showing it again would double it.
  if (prev.kinds[p] != 1 || prev.consumed[p]) return false;
  if (sd_is_line(d) || !sd_keyed(d) || d.semi_transparent) return false;
  const int n = sw_vertex_count(d);
  if (n == 0 || n > 6) return false;
  bool projective = false;
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& v = sw_vertex(d, i);
    if (!sv_has_anchor(v)) return false;
    projective |= sv_projective(v);
  }
  // One projective corner is enough; the others may still move in a straight line.
  if (!projective) return false;
  bool any_keyed = false;
  for (uint64_t i = 0; i < cur.count; ++i) {
    if (!sd_keyed(cur.draws[i])) continue;
    any_keyed = true;
    if (sd_scene(cur.draws[i]) == sd_scene(d)) return true;
  }
  const SwAnchorSet& set = current_anchors();
  for (uint64_t i = 0; i < set.count; ++i)
    if (sa_scene(set.anchors[i]) == sd_scene(d)) return true;
  // With no anchors and no keyed draws the sealed frame says nothing about which scenes are on
  // screen, so the draw stays a candidate.
  return set.count == 0 && !any_keyed;
}

// The anchors of a candidate's corners.
Corners find_corners(const GpuSemanticDraw& d) {
  Corners c{};
  c.missing_corner = -1;
  const SwAnchorSet& cur = current_anchors();
  const SwAnchorSet& prev = previous_anchors();
  const bool object = sw_anchors_have_object(cur, sd_scene(d), sd_producer(d));
  const int n = sw_vertex_count(d);
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& v = sw_vertex(d, i);
    const GpuSemanticAnchor* a = sw_find_anchor(cur, g_sw.current_anchors, d, v);
    // The previous frame's anchors stand in only when the object has none at all in the sealed
    // frame. If it has some, a corner missing among them stays missing, so old and new anchors of
    // one object are not mixed.
    if (!a && !object && !prev.overflowed) a = sw_find_anchor(prev, g_sw.previous_anchors, d, v);
    c.anchor[i] = a;
    if (!a && c.missing_corner < 0) c.missing_corner = i;
  }
  return c;
}

int cross_sign(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return sw_winding(x0, y0, x1, y1, x2, y2);
}

// Winding of triangle t with corners at the given absolute positions.
struct P2 {
  int64_t x, y;
};

int winding_of(const P2* p) { return cross_sign(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); }

P2 abs_of(const GpuSemanticDraw& d, const GpuSemanticVertex& v, bool alt) {
  const int64_t ox = (int64_t)d.offset_x << 16, oy = (int64_t)d.offset_y << 16;
  return alt ? P2{ox + sv_alt_x(v), oy + sv_alt_y(v)} : P2{ox + v.x, oy + v.y};
}

// The anchor's native position plays the part of the second position here; native_valid tells
// whether there is one.
P2 abs_of_anchor(const GpuSemanticAnchor& a, bool alt) {
  const int64_t ox = (int64_t)a.offset_x << 16, oy = (int64_t)a.offset_y << 16;
  return alt ? P2{ox + a.native_x, oy + a.native_y} : P2{ox + a.x, oy + a.y};
}

bool keeps(int before, int after) { return before == 0 || after == 0 || before == after; }

// Anchor status: 0 usable, 1 anchors overflowed, 2 unanchored object,
// 3 missing anchor, 4 second-position mismatch, 5 drawing state, 6 winding.
int anchor_status(const GpuSemanticDraw& d, Corners* out) {
  if (current_anchors().overflowed) return 1;
  const Corners c = find_corners(d);
  if (out) *out = c;
  if (c.missing_corner >= 0) {
    const SwAnchorSet& cur = current_anchors();
    // Status 2 means the sealed frame has anchors but none for this object. An empty set counts as
    // a missing anchor, 3.
    return sw_anchors_have_object(cur, sd_scene(d), sd_producer(d)) || cur.count == 0 ? 3 : 2;
  }
  const int n = sw_vertex_count(d);
  for (int i = 0; i < n; ++i)
    if (sv_has_alt(sw_vertex(d, i)) != (c.anchor[i]->native_valid != 0)) return 4;
  // reproject takes its drawing area and offset from anchor 0 alone, which is valid only if the
  // other anchors share that state.
  for (int i = 1; i < n; ++i)
    if (!sw_same_anchor_state(*c.anchor[i], *c.anchor[0])) return 5;
  for (int t = 0; t < d.triangle_count; ++t) {
    for (int alt = 0; alt < 2; ++alt) {
      P2 before[3], after[3];
      bool all = true;
      for (int k = 0; k < 3; ++k) {
        const GpuSemanticVertex& v = d.triangles[t].v[k];
        all &= sv_has_alt(v);
        before[k] = abs_of(d, v, alt);
        after[k] = abs_of_anchor(*c.anchor[3 * t + k], alt);
      }
      // Second positions are compared only when all three corners have one.
      if (alt && !all) continue;
      if (!keeps(winding_of(before), winding_of(after))) return 6;
    }
  }
  return 0;
}

// Re-projects a usable candidate at phases 1..count of `phases`; out may be
// null (the test alone). False when a corner cannot be moved or a phase
// would flip a triangle.
bool reproject(const GpuSemanticDraw& prev, const Corners& c, int phases, int count, GpuSemanticDraw* out) {
  const int n = sw_vertex_count(prev);
  const GpuSemanticAnchor& state = *c.anchor[0];
  // The stored planes belong to the phase count used at recording; under another count plane i - 1
  // would be a different moment.
  const bool shared_planes = phases == g_sw.phase_count;
  const SwFrame& cur = g_sw.frames[g_sw.sealed_slot];
  for (int i = 1; i <= count; ++i) {
    // Starts from the old draw for each phase, because the interpolation below overwrites the
    // vertices. Texture coordinates and colours therefore stay those of the previous frame.
    GpuSemanticDraw d = prev;
    d.draw_left = state.draw_left;
    d.draw_top = state.draw_top;
    d.draw_right = state.draw_right;
    d.draw_bottom = state.draw_bottom;
    d.offset_x = state.offset_x;
    d.offset_y = state.offset_y;
    for (int k = 0; k < n; ++k) {
      GpuSemanticVertex& v = sw_vertex(d, k);
      // The vertex must hold the end state, projection inputs included, before
      // sw_interpolate_vertex runs, since that function reads the current end from the vertex it
      // writes.
      const GpuSemanticVertex end = sa_vertex(*c.anchor[k]);
      v.x = end.x;
      v.y = end.y;
      sv_alt_x(v) = sv_alt_x(end);
      sv_alt_y(v) = sv_alt_y(end);
      v.view_x = end.view_x;
      v.view_y = end.view_y;
      v.view_z = end.view_z;
      v.ofx = end.ofx;
      v.ofy = end.ofy;
      v.wide_shift_x = end.wide_shift_x;
      v.reserved = end.reserved;
      v.h = end.h;
      v.in_range = end.in_range;
      v.sz = end.sz;
      v.sz_nonzero = end.sz_nonzero;
      v.native_value = end.native_value;
    }
    // From the old corner toward the anchor, without colour.
    const GpuSemanticDraw end_state = d;
    for (int k = 0; k < n; ++k)
      sw_interpolate_vertex(end_state, sw_vertex(d, k), prev, sw_vertex(prev, k), i, phases, nullptr, nullptr);
    if (shared_planes) {
      for (int k = 0; k < n; ++k) {
        int32_t e;
        // A corner also used by a draw of the sealed frame takes the phase position that draw got,
        // so the two still meet along their edge. This has to follow the interpolation, whose
        // result it replaces; a corner not found keeps its own.
        if (sw_corner_probe(g_sw.current_corners, cur, prev, sw_vertex(prev, k), &e) < 0 || e == 0) continue;
        if (i - 1 < kSemanticPhasePlanes) {
          const SwPhasePos& p = g_sw.planes[i - 1][e - 1];
          GpuSemanticVertex& dv = sw_vertex(d, k);
          dv.x = p.x;
          dv.y = p.y;
          sv_alt_x(dv) = p.alt_x;
          sv_alt_y(dv) = p.alt_y;
        }
      }
    }
    for (int t = 0; t < prev.triangle_count; ++t) {
      P2 before[3], after[3];
      for (int k = 0; k < 3; ++k) {
        const GpuSemanticVertex& pv = prev.triangles[t].v[k];
        const GpuSemanticVertex& dv = d.triangles[t].v[k];
        before[k] = abs_of(prev, pv, sv_has_alt(pv));
        after[k] = abs_of(d, dv, sv_has_alt(dv));
      }
      const int w = winding_of(before);
      // One bad phase rejects the draw for all phases, and a collapse to 0 counts as bad.
      // Triangles that were already degenerate are not tested.
      if (w != 0 && winding_of(after) != w) return false;
    }
    if (out) out[i - 1] = d;
  }
  return true;
}

// If no phase count was set, the trial uses 16, the largest count the entry points accept.
int frame_phases(void) { return g_sw.phase_count ? g_sw.phase_count : 16; }

// The n-th re-projectable retired draw's index in the previous frame.
bool nth_retired(uint64_t n, uint64_t* index, Corners* corners) {
  const SwFrame* cur = current_frame();
  if (!cur) return false;
  const SwFrame& prev = previous_frame();
  const int phases = frame_phases();
  for (uint64_t p = 0; p < prev.count; ++p) {
    if (!candidate(*cur, prev, p)) continue;
    Corners c;
    if (anchor_status(prev.draws[p], &c) != 0 || !reproject(prev.draws[p], c, phases, phases - 1, nullptr)) continue;
    if (n-- == 0) {
      *index = p;
      *corners = c;
      return true;
    }
  }
  return false;
}

}  // namespace

uint64_t gpu_semantic_workload_retired_count(void) {
  const SwFrame* cur = current_frame();
  if (!cur) return 0;
  uint64_t count = 0, index;
  Corners c;
  while (nth_retired(count, &index, &c)) ++count;
  return count;
}

// Hands out the draw as it was recorded in the previous frame, not moved; *out_index is its place
// in that frame. Gives 1 for null outputs, 2 without a usable pair of frames and 4 when n is past
// the last one.
int gpu_semantic_workload_retired(uint64_t n, GpuSemanticDraw* out, uint64_t* out_index) {
  if (!out || !out_index) return 1;
  if (!current_frame()) return 2;
  uint64_t index;
  Corners c;
  if (!nth_retired(n, &index, &c)) return 4;
  *out = previous_frame().draws[index];
  *out_index = index;
  return 0;
}

int gpu_semantic_workload_retired_phases(uint64_t n, int phases, GpuSemanticDraw* out, int count,
                                         uint64_t* out_index) {
  if (!out || !out_index || phases < 2 || phases > 16 || count != phases - 1) return 1;
  if (!current_frame()) return 2;
  uint64_t index;
  Corners c;
  if (!nth_retired(n, &index, &c)) return 4;
  // nth_retired tried the frame's own phase count, so a different count asked for here can still
  // fail on the winding. In that case out may be partly written and *out_index is not set.
  if (!reproject(previous_frame().draws[index], c, phases, count, out)) return 4;
  *out_index = index;
  return 0;
}

// Returns the number of issues found, which can exceed capacity: with five issues and room for
// two, two are written and 5 is returned. A null out with capacity 0 just counts. One draw can
// give several issues, and winding failures are not among them.
uint64_t gpu_semantic_workload_retired_issues(GpuSemanticRetiredIssue* out, uint64_t capacity) {
  if (!out && capacity) return 0;
  const SwFrame* cur = current_frame();
  if (!cur) return 0;
  const SwFrame& prev = previous_frame();
  uint64_t found = 0;
  auto emit = [&](const GpuSemanticDraw& d, uint64_t p, uint32_t a, uint32_t b, uint32_t code) {
    if (found < capacity)
      out[found] = GpuSemanticRetiredIssue{sd_scene(d), sd_producer(d), sd_primitive(d), a, b, (uint32_t)p, code};
    ++found;
  };
  for (uint64_t p = 0; p < prev.count; ++p) {
    if (!candidate(*cur, prev, p)) continue;
    const GpuSemanticDraw& d = prev.draws[p];
    // Codes here are not those of anchor_status: 5 is overflow, 1 a missing anchor, 3 a
    // second-position mismatch and 4 a different drawing state.
    if (current_anchors().overflowed) {
      emit(d, p, 0, 0, 5);
      continue;
    }
    const Corners c = find_corners(d);
    const GpuSemanticAnchor* first = nullptr;
    const int n = sw_vertex_count(d);
    for (int i = 0; i < n; ++i) {
      const GpuSemanticVertex& v = sw_vertex(d, i);
      const GpuSemanticAnchor* a = c.anchor[i];
      if (!a) {
        emit(d, p, sv_anchor_a(v), sv_anchor_b(v), 1);
        continue;
      }
      if (sv_has_alt(v) != (a->native_valid != 0)) emit(d, p, sv_anchor_a(v), sv_anchor_b(v), 3);
      // State is compared with the first anchor found, which need not be that of corner 0, so the
      // remaining corners are still checked when early ones are missing.
      if (!first)
        first = a;
      else if (!sw_same_anchor_state(*a, *first))
        emit(d, p, sv_anchor_a(v), sv_anchor_b(v), 4);
    }
  }
  return found;
}

// A producer of 0 selects every object. The output is cleared first, so without a usable pair of
// frames it reads as all zeros.
void gpu_semantic_workload_retired_diagnostics(uint32_t producer, GpuSemanticRetiredDiagnostics* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  const SwFrame* cur = current_frame();
  if (!cur) return;
  const SwFrame& prev = previous_frame();
  const int phases = frame_phases();
  bool missing_noted = false;
  for (uint64_t p = 0; p < prev.count; ++p) {
    if (!candidate(*cur, prev, p)) continue;
    const GpuSemanticDraw& d = prev.draws[p];
    if (producer && sd_producer(d) != producer) continue;
    ++out->candidates;
    Corners c{};
    switch (anchor_status(d, &c)) {
      case 0:
        if (reproject(d, c, phases, phases - 1, nullptr))
          ++out->reprojectable;
        else
          ++out->geometry_failures;
        break;
      case 1: ++out->anchors_overflowed; break;
      case 2: ++out->unanchored_objects; break;
      case 3:
        ++out->missing_anchors;
        // Only the first missing corner of the first such draw is described, while the counter
        // goes on for the rest.
        if (!missing_noted) {
          missing_noted = true;
          const GpuSemanticVertex& v = sw_vertex(d, c.missing_corner);
          out->missing_primitive = sd_primitive(d);
          out->missing_anchor_a = sv_anchor_a(v);
          out->missing_anchor_b = sv_anchor_b(v);
        }
        break;
      case 4: ++out->alt_mismatch; break;
      case 5: ++out->state_mismatch; break;
      // Status 6, a winding reversed at the anchors, is counted together with draws that fail in a
      // phase between.
      default: ++out->geometry_failures; break;
    }
  }
}
