// The recorder's module state and the helpers its three files share (the
// recorder itself, the interpolation, the retired-draw search). Internal to
// render/gl.
#pragma once

#include <stdint.h>

#include "render/gl/workload/semantic_fields.h"
#include "render/gl/workload/semantic_workload.h"

// Positions of one vertex at one phase.
struct SwPhasePos {
  int32_t x, y, alt_x, alt_y;
};

struct SwFrame {
  GpuSemanticDraw draws[kSemanticFrameDraws];
  uint8_t kinds[kSemanticFrameDraws];
  uint64_t count, interpolable, immediate, unkeyed;
  uint8_t overflowed, poisoned;
  // Match state of the frame's draws.
  int32_t previous_index[kSemanticFrameDraws];
  uint32_t match[kSemanticFrameDraws], fallback[kSemanticFrameDraws];
  uint8_t moved[kSemanticFrameDraws], anchored[kSemanticFrameDraws], snapped[kSemanticFrameDraws];
  // As the previous frame of the next one.
  uint8_t claimed[kSemanticFrameDraws], consumed[kSemanticFrameDraws];
};

struct SwAnchorSet {
  GpuSemanticAnchor anchors[kSemanticFrameAnchors];
  uint64_t count;
  uint8_t overflowed;
};

// Open-addressed table of index + 1 entries, cleared through the list of the
// buckets it filled. The key lives in the record the entry names.
template <int N>
struct SwTable {
  int32_t entry[N];
  int32_t filled[N];
  int32_t filled_count;
  void clear() {
    for (int i = 0; i < filled_count; ++i) entry[filled[i]] = 0;
    filled_count = 0;
  }
  void set(int bucket, int32_t value) {
    if (entry[bucket] == 0) filled[filled_count++] = bucket;
    entry[bucket] = value;
  }
};

constexpr int kKeyedBuckets = 8192;
constexpr int kCornerBuckets = 65536;

struct SwState {
  SwFrame frames[2];
  SwAnchorSet anchor_sets[2];
  SwTable<kKeyedBuckets> previous_keyed, current_keyed, previous_content;
  int32_t content_next[kSemanticFrameDraws];
  SwTable<kCornerBuckets> previous_corners, previous_anchors, current_anchors, current_corners, unanchored_corners;
  SwPhasePos planes[kSemanticPhasePlanes][kSemanticFrameDraws * 6];
  bool recording;
  bool has_previous;   // a sealed frame exists
  bool view_previous;  // the sealed frame was recorded against a previous frame still held
  int recording_slot, sealed_slot;
  int phase_count;
  uint64_t epoch;
  GpuSemanticWorkloadDiagnostics diag;
  GpuSemanticMotion motion;
};

extern SwState g_sw;

// Vertex access in recording order.
inline int sw_vertex_count(const GpuSemanticDraw& d) {
  return sd_is_line(d) ? d.line_count * 2 : d.triangle_count * 3;
}
inline GpuSemanticVertex& sw_vertex(GpuSemanticDraw& d, int i) {
  return sd_is_line(d) ? d.lines[i >> 1].v[i & 1] : d.triangles[i / 3].v[i % 3];
}
inline const GpuSemanticVertex& sw_vertex(const GpuSemanticDraw& d, int i) {
  return sd_is_line(d) ? d.lines[i >> 1].v[i & 1] : d.triangles[i / 3].v[i % 3];
}

inline uint64_t sw_mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  return x ^ (x >> 33);
}
inline uint32_t sw_identity_bucket(uint64_t scene, uint32_t producer, uint32_t primitive) {
  return (uint32_t)sw_mix(scene ^ (((uint64_t)producer << 32) | primitive)) & (kKeyedBuckets - 1);
}
inline uint32_t sw_corner_bucket(uint64_t scene, uint32_t producer, uint32_t a, uint32_t b) {
  return (uint32_t)sw_mix(scene ^ ((uint64_t)producer << 32) ^ (((uint64_t)a << 32) | b)) & (kCornerBuckets - 1);
}

struct SwShift {
  int64_t x, y;
};

inline int64_t sw_abs64(int64_t v) { return v < 0 ? -v : v; }

// Absolute positions (offset << 16 plus the vertex, moved by a buffer
// shift) of a vertex: primary and second.
struct SwAbs {
  int64_t x, y, ax, ay;
};
inline SwAbs sw_absolute(const GpuSemanticDraw& d, const GpuSemanticVertex& v, SwShift s) {
  const int64_t ox = ((int64_t)d.offset_x << 16) + s.x, oy = ((int64_t)d.offset_y << 16) + s.y;
  return SwAbs{ox + v.x, oy + v.y, ox + sv_alt_x(v), oy + sv_alt_y(v)};
}

inline bool sw_same_anchor_state(const GpuSemanticAnchor& a, const GpuSemanticAnchor& b) {
  return a.draw_left == b.draw_left && a.draw_top == b.draw_top && a.draw_right == b.draw_right &&
         a.draw_bottom == b.draw_bottom && a.offset_x == b.offset_x && a.offset_y == b.offset_y;
}
SwShift sw_buffer_shift(const GpuSemanticDraw& cur, const GpuSemanticDraw& prev);
int sw_winding(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
bool sw_compatible(const GpuSemanticDraw& a, const GpuSemanticDraw& b);

// The slot of the previous frame of the frame in recording (or, after the
// seal, of the sealed frame); -1 when there is none.
int sw_previous_slot(void);
// The anchor of a corner in an anchor set through its table: the priority
// of same primitive and drawing state, then primitive, then state, then any.
const GpuSemanticAnchor* sw_find_anchor(const SwAnchorSet& set, const SwTable<kCornerBuckets>& table,
                                        const GpuSemanticDraw& draw, const GpuSemanticVertex& v);
// Probes a corner table (entries 6 x draw + vertex + 1 of frame f) for the
// corner identity of vertex v of draw d (scene and producer of the draw,
// the vertex's corner identity): the bucket holding it, with its entry in
// *entry, or the free bucket to insert at (*entry 0); -1 when the probe ran
// out.
int sw_corner_probe(const SwTable<kCornerBuckets>& t, const SwFrame& f, const GpuSemanticDraw& d,
                    const GpuSemanticVertex& v, int32_t* entry);
// Whether any anchor of the set carries the scene and producer.
bool sw_anchors_have_object(const SwAnchorSet& set, uint64_t scene, uint32_t producer);

// Vertex statistics of one interpolation.
struct SwInterpStats {
  uint64_t changed, delta, distinct, collapsed, formula_failures, projective;
};

// The projection check of a vertex.
bool sw_projection_matches(const GpuSemanticVertex& v);
// Interpolates vertex V of D (D's offset is read, V written) from source
// vertex P of draw S at a/b; Pc the colour source or null. True when the
// vertex changed.
bool sw_interpolate_vertex(const GpuSemanticDraw& D, GpuSemanticVertex& V, const GpuSemanticDraw& S,
                           const GpuSemanticVertex& P, int a, int b, const GpuSemanticVertex* Pc, SwInterpStats* st);
// Interpolates out (a copy of cur) at a/b from its matched previous draw
// (with colour, anchors and corners as sources); true when it changed.
bool sw_interpolate_matched(GpuSemanticDraw& out, const GpuSemanticDraw& prev, int a, int b, SwInterpStats* st);
// Interpolates out from anchors only; false (out unchanged) when it cannot.
bool sw_interpolate_anchored(GpuSemanticDraw& out, int a, int b, SwInterpStats* st, bool* changed);
