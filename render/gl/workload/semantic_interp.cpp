// Interpolation of recorded semantic draws between the previous frame and
// the current one (see semantic_workload.h): the GTE's perspective
// quotient, vertex interpolation (re-projected from the projection inputs
// when both ends carry them, else in a straight line), anchors and shared
// corners as vertex sources, the winding rules, and the per-phase records.
//
// A phase is a/b with 1 <= a < b; positions are 16.16 and every division
// truncates toward zero on 64-bit intermediates.
#include <array>
#include <bit>
#include <cstring>

#include "render/gl/workload/semantic_workload_state.h"

// Builds in-between versions of recorded draws by blending each vertex from a source in the
// previous frame toward its current state. record_phased drives the recording path: it stores the
// draw through sw_record, interpolates one copy per phase, makes corners shared with earlier draws
// agree, then replaces phases whose winding breaks. interpolate_recorded picks the source, a
// matched previous draw first and anchors second, and both routes end in sw_interpolate_vertex.
// The state is the global g_sw, whose corner tables store a slot number plus one, so zero marks a
// free bucket. The same per-draw step also serves queries on the sealed frame once recording has
// ended.
int sw_record(const GpuSemanticDraw* draw, GpuSemanticDraw* out, uint8_t kind, bool with_output);

namespace {

// Reciprocal seeds of the GTE divider, built on first use.
const std::array<uint8_t, 257>& unr_table() {
  // Entry 0 is (0x40000 / 0x100 + 1) / 2 - 0x101 = 512 - 257 = 255. The last entry, i = 256, works
  // out to -1 and is clamped to 0, because the cast to uint8_t would otherwise turn it into 255.
  static const std::array<uint8_t, 257> table = [] {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i <= 256; ++i) {
      const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
      t[i] = (uint8_t)(v > 0 ? v : 0);
    }
    return t;
  }();
  return table;
}

bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
using Abs = SwAbs;
constexpr auto absolute = sw_absolute;
constexpr auto abs64 = sw_abs64;

}  // namespace

// V enters holding the current vertex and leaves holding the phase; P is the previous vertex and S
// the draw state it was placed with, which may belong to another draw than the colour source Pc.
// The return value says whether the two ends differ, not whether V moved.
bool sw_interpolate_vertex(const GpuSemanticDraw& D, GpuSemanticVertex& V, const GpuSemanticDraw& S,
                        const GpuSemanticVertex& P, int a, int b, const GpuSemanticVertex* Pc, SwInterpStats* st) {
  // w weighs the previous end and a the current one. At phase 1/4, w is 3, so a coordinate going
  // from 100 to 200 gives (3 * 100 + 200) / 4 = 125.
  const int64_t w = b - a;
  const SwShift sh = sw_buffer_shift(D, S);
  // Both ends are read as absolute positions before V is written, since V is overwritten in place
  // below. The shift is applied to the previous end alone, so a swap of drawing buffers does not
  // count as motion.
  const Abs prev = absolute(S, P, sh), cur = absolute(D, V, SwShift{0, 0});
  const bool alt = sv_has_alt(V);
  const int64_t cdx = alt ? prev.ax - cur.ax : prev.x - cur.x;
  const int64_t cdy = alt ? prev.ay - cur.ay : prev.y - cur.y;
  const int64_t q_delta = abs64(cdx) + abs64(cdy);
  // Only vertices that moved enter the changed, distinct and collapsed counts. The projective
  // count further down has no such condition and includes vertices at rest.
  if (q_delta && st) {
    ++st->changed;
    st->delta += (uint64_t)q_delta;
  }
  const int64_t dox = (int64_t)D.offset_x << 16, doy = (int64_t)D.offset_y << 16;
  bool projective = false;
  if (sw_projection_matches(P) && sw_projection_matches(V)) {
    // Depth and plane distance are blended first and divided afterwards, so the vertex follows the
    // perspective curve and not the chord between the two screen positions.
    const int64_t sz = (w * sv_sz(P) + a * (int64_t)sv_sz(V)) / b;
    if (sz > 0) {
      const int64_t h = (w * sv_h(P) + a * (int64_t)sv_h(V)) / b;
      // Two valid ends can still give an unusable middle because of truncation. With h/sz of 1/1
      // and 3/2 at phase 1/2, h becomes 2 and sz becomes 1, so h < 2 * sz fails and the straight
      // line takes over instead of a saturated quotient.
      if (h != 0 && h < 2 * sz) {
        const int64_t q = gpu_semantic_gte_divide((uint32_t)h, (uint32_t)sz);
        const int64_t ir1 = (w * sv_ir1(P) + a * (int64_t)sv_ir1(V)) / b;
        const int64_t ir2 = (w * sv_ir2(P) + a * (int64_t)sv_ir2(V)) / b;
        // The projection centre is blended in absolute coordinates, draw offset included, and the
        // current offset is subtracted afterwards because V is stored relative to D.
        const int64_t sox = ((int64_t)S.offset_x << 16) + P.ofx + sh.x, soy = ((int64_t)S.offset_y << 16) + P.ofy + sh.y;
        const int64_t x = q * ir1 + (w * sox + a * (dox + V.ofx)) / b - dox;
        const int64_t y = q * ir2 + (w * soy + a * (doy + V.ofy)) / b - doy;
        int64_t ax = 0, ay = 0;
        // Every coordinate is range checked before the first write. A failure therefore leaves V
        // as it was, and the straight-line branch can still run on it.
        bool ok = fits32(x) && fits32(y);
        if (ok && alt) {
          ax = x + (w * sv_alt_ofx(P) + a * (int64_t)sv_alt_ofx(V)) / b;
          ay = y + (w * sv_alt_ofy(P) + a * (int64_t)sv_alt_ofy(V)) / b;
          ok = fits32(ax) && fits32(ay);
        }
        if (ok) {
          V.x = (int32_t)x;
          V.y = (int32_t)y;
          if (alt) {
            sv_alt_x(V) = (int32_t)ax;
            sv_alt_y(V) = (int32_t)ay;
          }
          sv_set_sz(V, (uint32_t)sz);
          sv_ir1(V) = (int32_t)ir1;
          sv_ir2(V) = (int32_t)ir2;
          sv_set_h(V, (uint32_t)h);
          projective = true;
          if (st) ++st->projective;
        }
      }
    }
  }
  if (!projective) {
    const int64_t x = (w * prev.x + a * cur.x) / b - dox, y = (w * prev.y + a * cur.y) / b - doy;
    // Each coordinate is stored on its own; one that does not fit 32 bits keeps its current value.
    if (fits32(x)) V.x = (int32_t)x;
    if (fits32(y)) V.y = (int32_t)y;
    if (alt) {
      const int64_t ax = (w * prev.ax + a * cur.ax) / b - dox, ay = (w * prev.ay + a * cur.ay) / b - doy;
      if (fits32(ax)) sv_alt_x(V) = (int32_t)ax;
      if (fits32(ay)) sv_alt_y(V) = (int32_t)ay;
    }
  }
  // Depth is blended linearly in both branches, and only when both ends have one; otherwise V
  // keeps the current depth.
  if (sv_has_depth(P) && sv_has_depth(V)) {
    const int64_t depth = (w * sv_depth(P) + a * (int64_t)sv_depth(V)) / b;
    if (fits32(depth)) sv_depth(V) = (int32_t)depth;
  }
  if (q_delta && st) {
    const Abs res = absolute(D, V, SwShift{0, 0});
    const int64_t rx = alt ? res.ax : res.x, ry = alt ? res.ay : res.y;
    const int64_t px = alt ? prev.ax : prev.x, py = alt ? prev.ay : prev.y;
    const int64_t qx = alt ? cur.ax : cur.x, qy = alt ? cur.ay : cur.y;
    // A moved vertex whose phase lands exactly on either end counts as collapsed. This happens
    // with tiny motion: from 0 to 1 at phase 1/2, truncation gives 0, the previous end.
    if ((rx == px && ry == py) || (rx == qx && ry == qy))
      ++st->collapsed;
    else
      ++st->distinct;
    // Recomputes the straight line from the absolute ends as a check. A coordinate that was left
    // at its current value because it did not fit shows up here. Re-projected vertices are exempt,
    // as they need not lie on the line.
    if (!projective && (rx != (w * px + a * qx) / b || ry != (w * py + a * qy) / b)) ++st->formula_failures;
  }
  bool changed = prev.x != cur.x || prev.y != cur.y;
  if (Pc) {
    // The comparison has to come before the three writes, which replace the current colour in V.
    // Without Pc the vertex keeps its current colour.
    changed |= Pc->r != V.r || Pc->g != V.g || Pc->b != V.b;
    V.r = (uint8_t)((w * Pc->r + a * V.r) / b);
    V.g = (uint8_t)((w * Pc->g + a * V.g) / b);
    V.b = (uint8_t)((w * Pc->b + a * V.b) / b);
  }
  if (alt) changed |= prev.ax != cur.ax || prev.ay != cur.ay;
  return changed;
}

namespace {

// The source of a keyed corner in the previous frame: its anchor, else the
// first previous vertex with the same corner identity.
bool corner_source(const GpuSemanticDraw& d, const GpuSemanticVertex& v, GpuSemanticVertex* P, GpuSemanticDraw* S,
                   const GpuSemanticDraw** S_ref) {
  // On the anchor path *S_ref points at the caller's *S, so that storage must live as long as the
  // reference is used. On the corner path it points into the previous frame's draws and *S is left
  // unset.
  const int slot = sw_previous_slot();
  if (slot < 0 || !sv_has_anchor(v)) return false;
  const SwAnchorSet& set = g_sw.anchor_sets[slot];
  // An overflowed anchor set is not consulted at all; the lookup goes straight to the corners
  // recorded in the previous frame.
  if (!set.overflowed) {
    if (const GpuSemanticAnchor* an = sw_find_anchor(set, g_sw.previous_anchors, d, v)) {
      *P = sa_vertex(*an);
      *S = sa_draw_state(*an);
      *S_ref = S;
      return true;
    }
  }
  const SwFrame& f = g_sw.frames[slot];
  int32_t e;
  // A zero entry means the probe stopped at a free bucket, so the corner is unknown. Otherwise the
  // entry is 6 * draw + vertex + 1: entry 16 is slot 15, which is vertex 3 of draw 2.
  if (sw_corner_probe(g_sw.previous_corners, f, d, v, &e) < 0 || e == 0) return false;
  *S_ref = &f.draws[(e - 1) / 6];
  *P = sw_vertex(f.draws[(e - 1) / 6], (e - 1) % 6);
  return true;
}

int64_t cross(const Abs& p0, const Abs& p1, const Abs& p2, bool alt) {
  if (alt) return (p1.ax - p0.ax) * (p2.ay - p0.ay) - (p1.ay - p0.ay) * (p2.ax - p0.ax);
  return (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
}
int sign(int64_t v) { return (v > 0) - (v < 0); }

// Winding of a draw's triangle t, on the primary (alt false) or second
// positions.
int triangle_winding(const GpuSemanticDraw& d, int t, bool alt) {
  const GpuSemanticVertex* v = d.triangles[t].v;
  const Abs p0 = absolute(d, v[0], {0, 0}), p1 = absolute(d, v[1], {0, 0}), p2 = absolute(d, v[2], {0, 0});
  return sign(cross(p0, p1, p2, alt));
}

// Winding as the phase test sees it: each vertex at its second position when
// it has one, else at its primary one.
int phase_winding(const GpuSemanticDraw& d, int t) {
  Abs p[3];
  for (int k = 0; k < 3; ++k) {
    const GpuSemanticVertex& v = d.triangles[t].v[k];
    const Abs a = absolute(d, v, {0, 0});
    // The second position is moved into the primary fields, so one triangle can mix both kinds of
    // vertex and the cross product below is taken with alt false.
    p[k] = sv_has_alt(v) ? Abs{a.ax, a.ay, 0, 0} : a;
  }
  return sign(cross(p[0], p[1], p[2], false));
}

bool all_alt(const GpuSemanticVertex* v) { return sv_has_alt(v[0]) && sv_has_alt(v[1]) && sv_has_alt(v[2]); }

// A winding of 0 is a degenerate triangle and agrees with either direction, so only a true
// reversal from 1 to -1 or back is a disagreement.
bool agrees(int x, int y) { return x == 0 || y == 0 || x == y; }

// Identity of a corner that has no anchor: two corners are the same when object, placement,
// drawing area and absolute position are all equal. There is no tolerance, so a difference of
// 1/65536 pixel makes two corners.
struct Unanchored {
  uint64_t scene;
  uint32_t producer;
  uint8_t placement;
  int32_t area[4];
  int64_t x, y, ax, ay;
  bool alt;
};

Unanchored unanchored_key(const GpuSemanticDraw& d, const GpuSemanticVertex& v) {
  const Abs p = absolute(d, v, {0, 0});
  const bool alt = sv_has_alt(v);
  return Unanchored{sd_scene(d),
                    sd_producer(d),
                    sd_wide_placement(d),
                    {sd_area_x0(d), sd_area_y0(d), sd_area_x1(d), sd_area_y1(d)},
                    p.x,
                    p.y,
                    alt ? p.ax : 0,
                    alt ? p.ay : 0,
                    alt};
}

bool same_unanchored(const Unanchored& a, const Unanchored& b) {
  return a.scene == b.scene && a.producer == b.producer && a.placement == b.placement &&
         std::memcmp(a.area, b.area, sizeof a.area) == 0 && a.x == b.x && a.y == b.y && a.alt == b.alt &&
         a.ax == b.ax && a.ay == b.ay;
}

// Equal keys must give equal buckets, so only fields that same_unanchored compares are mixed in.
// The final mask needs kCornerBuckets to be a power of two.
uint32_t unanchored_bucket(const Unanchored& k) {
  uint64_t h = k.scene ^ ((uint64_t)k.producer << 32) ^ k.placement;
  h = sw_mix(h ^ ((uint64_t)(uint32_t)k.area[0] << 48) ^ ((uint64_t)(uint32_t)k.area[1] << 32) ^
             ((uint64_t)(uint32_t)k.area[2] << 16) ^ (uint32_t)k.area[3]);
  h = sw_mix(h ^ (uint64_t)k.x ^ ((uint64_t)k.y << 29));
  if (k.alt) h = sw_mix(h ^ (uint64_t)k.ax ^ ((uint64_t)k.ay << 31) ^ 1);
  return (uint32_t)h & (kCornerBuckets - 1);
}

// The bucket holding an equal corner registered earlier in the frame (entry
// non-zero) or the free bucket to register at; -1 when the probe ran out.
int find_shared_corner(const SwFrame& f, const GpuSemanticDraw& d, const GpuSemanticVertex& v, bool anchored) {
  // Anchored and unanchored corners live in separate tables. The caller has to pass the same
  // anchored value when it picks the table for the returned bucket.
  if (anchored) {
    int32_t e;
    return sw_corner_probe(g_sw.current_corners, f, d, v, &e);
  }
  const Unanchored key = unanchored_key(d, v);
  uint32_t bucket = unanchored_bucket(key);
  for (int probes = 0; probes < kCornerBuckets; ++probes, bucket = (bucket + 1) & (kCornerBuckets - 1)) {
    const int32_t e = g_sw.unanchored_corners.entry[bucket];
    if (e == 0) return (int)bucket;
    const GpuSemanticDraw& od = f.draws[(e - 1) / 6];
    // The table stores no key, so it is rebuilt from the recorded draw. This relies on the frame's
    // draws keeping their current positions; phases are written to separate output draws.
    if (same_unanchored(unanchored_key(od, sw_vertex(od, (e - 1) % 6)), key)) return (int)bucket;
  }
  return -1;
}

void set_phase_pos(GpuSemanticVertex& v, const SwPhasePos& p) {
  v.x = p.x;
  v.y = p.y;
  sv_alt_x(v) = p.alt_x;
  sv_alt_y(v) = p.alt_y;
}

// Interpolates a draw of the frame at slot from its match or its anchors.
void interpolate_recorded(const SwFrame& f, uint64_t index, int a, int b, GpuSemanticDraw& out) {
  // The copy is also the fallback: a draw with neither match nor anchors comes out unchanged at
  // every phase. A refusal by sw_interpolate_anchored needs no handling here, because it leaves
  // out as it was on entry.
  out = f.draws[index];
  const int prev_slot = sw_previous_slot();
  if (f.previous_index[index] >= 0 && prev_slot >= 0) {
    sw_interpolate_matched(out, g_sw.frames[prev_slot].draws[f.previous_index[index]], a, b, nullptr);
  } else if (f.anchored[index]) {
    bool changed;
    sw_interpolate_anchored(out, a, b, nullptr, &changed);
  }
}

// Gives 1 for bad arguments or a phase count that differs from the one already set, and otherwise
// passes on the status of sw_record. out must not overlap *draw, which is read again after the
// phases have been written.
int record_phased(const GpuSemanticDraw* draw, int phases, GpuSemanticDraw* out, int count, uint8_t kind) {
  SwState& s = g_sw;
  if (!draw || !out || phases < 2 || phases > 16 || count != phases - 1) return 1;
  // The planes hold positions by phase number, which mean the same moment only under one phase
  // count. The test precedes sw_record, so a refused draw is not recorded.
  if (s.recording && s.phase_count && s.phase_count != phases) return 1;
  GpuSemanticDraw mid;
  if (int status = sw_record(draw, &mid, kind, true)) return status;
  if (!s.phase_count) s.phase_count = phases;
  SwFrame& f = s.frames[s.recording_slot];
  // sw_record has just appended the draw, so it is the last one of the frame.
  const uint64_t index = f.count - 1;
  for (int i = 1; i <= count; ++i) interpolate_recorded(f, index, i, phases, out[i - 1]);

  // Corners shared with earlier draws of the frame take their positions.
  const int n = sw_vertex_count(*draw);
  const bool polygon = !sd_is_line(*draw);
  for (int k = 0; k < n && k < 6; ++k) {
    const GpuSemanticVertex& v = sw_vertex(*draw, k);
    const bool anchored = sv_has_anchor(v);
    // Corners of lines are shared only through anchors, while polygon corners can also be shared
    // by equal position.
    if (!anchored && !polygon) continue;
    const int bucket = find_shared_corner(f, *draw, v, anchored);
    // With the table full and no equal corner in it, the corner keeps its own interpolated
    // position and is not registered.
    if (bucket < 0) continue;
    SwTable<kCornerBuckets>& table = anchored ? s.current_corners : s.unanchored_corners;
    const int32_t e = table.entry[bucket];
    // Phases beyond kSemanticPhasePlanes have no plane, so their corners stay as interpolated for
    // this draw.
    const int planes = count < kSemanticPhasePlanes ? count : kSemanticPhasePlanes;
    // The first draw to use a corner decides its phase positions and later draws copy them.
    // Neighbours may have different sources or round differently, and without this step their
    // common edge could open.
    if (e) {
      for (int p = 0; p < planes; ++p) set_phase_pos(sw_vertex(out[p], k), s.planes[p][e - 1]);
    } else {
      const int32_t slot = (int32_t)(6 * index + k);
      for (int p = 0; p < planes; ++p) {
        const GpuSemanticVertex& pv = sw_vertex(out[p], k);
        s.planes[p][slot] = SwPhasePos{pv.x, pv.y, sv_alt_x(pv), sv_alt_y(pv)};
      }
      table.set(bucket, slot + 1);
    }
  }

  // A phase whose triangle flips or collapses falls back to the current one.
  if (polygon) {
    // This runs after the sharing step because copied corners can themselves turn a triangle over.
    // The planes are already filled by then and keep the interpolated positions, even for a draw
    // that falls back here.
    for (int i = 1; i <= count; ++i) {
      for (int t = 0; t < draw->triangle_count && t < 2; ++t) {
        const int now = phase_winding(*draw, t);
        // A triangle that is degenerate now has no direction to preserve and is not tested. For
        // others a phase winding of 0 also counts as a failure.
        if (now == 0 || phase_winding(out[i - 1], t) == now) continue;
        out[i - 1] = *draw;
        // Bit i - 1 records phase i, so a fallback at phase 3 sets the value 4. The mask has eight
        // bits, and later phases fall back without being noted. The whole draw was replaced, so
        // its other triangle needs no test.
        if (i - 1 < 8) f.snapped[index] |= (uint8_t)(1u << (i - 1));
        break;
      }
    }
  }
  return 0;
}

}  // namespace

// Returns h / sz as a 16.16 number, saturated at 0x1FFFF, just under 2. For h = 0x4000 and sz =
// 0x8000, the seed u is 0x200, the two refinement steps give d = 0x10000 and then 0x20000, and the
// result is 0x8000, one half.
uint32_t gpu_semantic_gte_divide(uint32_t h, uint32_t sz) {
  h &= 0xFFFF;
  sz &= 0xFFFF;
  // A zero sz always ends here, since h >= 0 holds for every h, so the code below can count on a
  // set bit in sz.
  if (h >= 2 * sz) return 0x1FFFF;
  const int z = std::countl_zero((uint16_t)sz);
  const uint64_t n = (uint64_t)h << z;
  int64_t d = (int64_t)sz << z;
  // After normalisation d lies in 0x8000..0xFFFF, which gives an index of 0 to 256 and explains
  // the 257 entries of the table.
  const int64_t u = unr_table()[(d - 0x7FC0) >> 7] + 0x101;
  d = (0x2000080 - d * u) >> 8;
  d = (0x80 + d * u) >> 8;
  const uint64_t q = (n * (uint64_t)d + 0x8000) >> 16;
  return q > 0x1FFFF ? 0x1FFFF : (uint32_t)q;
}

// Open addressing with linear steps. A result of 0 or more with *entry non-zero is a hit, with
// *entry zero a free bucket to register at; -1 means that every bucket holds some other corner.
// The table must have been filled from f, since entries are slots in its draws.
int sw_corner_probe(const SwTable<kCornerBuckets>& t, const SwFrame& f, const GpuSemanticDraw& d,
                    const GpuSemanticVertex& v, int32_t* entry) {
  uint32_t bucket = sw_corner_bucket(sd_scene(d), sd_producer(d), sv_anchor_a(v), sv_anchor_b(v));
  for (int probes = 0; probes < kCornerBuckets; ++probes, bucket = (bucket + 1) & (kCornerBuckets - 1)) {
    const int32_t e = t.entry[bucket];
    *entry = e;
    if (e == 0) return (int)bucket;
    const GpuSemanticDraw& od = f.draws[(e - 1) / 6];
    const GpuSemanticVertex& ov = sw_vertex(od, (e - 1) % 6);
    if (sd_scene(od) == sd_scene(d) && sd_producer(od) == sd_producer(d) && sv_anchor_a(ov) == sv_anchor_a(v) &&
        sv_anchor_b(ov) == sv_anchor_b(v))
      return (int)bucket;
  }
  *entry = 0;
  return -1;
}

SwShift sw_buffer_shift(const GpuSemanticDraw& cur, const GpuSemanticDraw& prev) {
  SwShift s{0, 0};
  const int32_t cx = sd_area_x0(cur), px = sd_area_x0(prev), cy = sd_area_y0(cur), py = sd_area_y0(prev);
  if (sd_area_x1(cur) - cx == sd_area_x1(prev) - px && cx != px && cx - px == cur.offset_x - prev.offset_x)
    s.x = (int64_t)(cx - px) << 16;
  if (sd_area_y1(cur) - cy == sd_area_y1(prev) - py && cy != py && cy - py == cur.offset_y - prev.offset_y)
    s.y = (int64_t)(cy - py) << 16;
  return s;
}

// Sign of twice the signed area: (0,0), (1,0), (0,1) gives 1, the reverse order gives -1 and
// collinear points give 0.
int sw_winding(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return sign((x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0));
}

// Decides whether two draws may be treated as one draw in motion. Positions and colours may
// differ; state, texture coordinates, vertex layout and winding may not.
bool sw_compatible(const GpuSemanticDraw& a, const GpuSemanticDraw& b) {
  auto tile_ok = [](const GpuSemanticDraw& d) {
    return sd_bg_tile(d) == 0 ? sd_bg_tile_index(d) == 0 : sd_bg_tile(d) == 1 && sd_bg_tile_index(d) <= 339;
  };
  auto shape_ok = [](const GpuSemanticDraw& d) {
    if (sd_is_line(d) == 0) return (d.triangle_count == 1 || d.triangle_count == 2) && d.line_count == 0;
    return sd_is_line(d) == 1 && (d.line_count == 1 || d.line_count == 2) && d.triangle_count == 0;
  };
  // The shape test has to come first: it limits the counts to one or two, and the vertex and
  // triangle loops below rely on that.
  if (!tile_ok(a) || !tile_ok(b) || !shape_ok(a) || !shape_ok(b)) return false;
  if (sd_is_line(a) != sd_is_line(b) || sd_wide_placement(a) != sd_wide_placement(b) ||
      sd_bg_tile(a) != sd_bg_tile(b) || sd_bg_tile_index(a) != sd_bg_tile_index(b) ||
      a.triangle_count != b.triangle_count || a.line_count != b.line_count)
    return false;
  if (a.texpage != b.texpage || sd_page_x(a) != sd_page_x(b) || sd_page_y(a) != sd_page_y(b) ||
      a.clut_x != b.clut_x || a.clut_y != b.clut_y || sd_texture_depth(a) != sd_texture_depth(b) ||
      a.window_mask_x != b.window_mask_x || a.window_mask_y != b.window_mask_y ||
      a.window_offset_x != b.window_offset_x || a.window_offset_y != b.window_offset_y ||
      sd_shaded(a) != sd_shaded(b) || a.textured != b.textured || a.raw_texture != b.raw_texture ||
      a.semi_transparent != b.semi_transparent || a.semi_mode != b.semi_mode || a.dither != b.dither ||
      sd_mask_set(a) != sd_mask_set(b) || sd_mask_check(a) != sd_mask_check(b))
    return false;
  if (sd_area_x1(a) - sd_area_x0(a) != sd_area_x1(b) - sd_area_x0(b) ||
      sd_area_y1(a) - sd_area_y0(a) != sd_area_y1(b) - sd_area_y0(b))
    return false;
  // The drawing area may move only together with the draw offset, as in a buffer swap. An offset
  // that changes while the area stays put is accepted.
  if (sd_area_x0(a) != sd_area_x0(b) && sd_area_x0(a) - sd_area_x0(b) != a.offset_x - b.offset_x) return false;
  if (sd_area_y0(a) != sd_area_y0(b) && sd_area_y0(a) - sd_area_y0(b) != a.offset_y - b.offset_y) return false;
  const int n = sw_vertex_count(a);
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex &p = sw_vertex(a, i), &q = sw_vertex(b, i);
    if (a.textured && (p.u != q.u || p.v != q.v)) return false;
    if (sv_has_alt(p) != sv_has_alt(q)) return false;
  }
  if (!sd_is_line(a)) {
    for (int t = 0; t < a.triangle_count; ++t) {
      if (a.triangles[t].index != b.triangles[t].index || a.triangles[t].count != b.triangles[t].count) return false;
      // No buffer shift is needed here, because moving all three corners by the same amount does
      // not change the winding.
      if (!agrees(triangle_winding(a, t, false), triangle_winding(b, t, false))) return false;
      // Testing a alone is enough, as the vertex loop has already required b to have second
      // positions at the same vertices.
      if (all_alt(a.triangles[t].v) && !agrees(triangle_winding(a, t, true), triangle_winding(b, t, true)))
        return false;
    }
  }
  return true;
}

// Several anchors can share one corner identity, so the probe goes on past a hit and keeps the
// first of each rank. The result points into set, and table must index that same set. Overflow is
// not looked at here; callers test it.
const GpuSemanticAnchor* sw_find_anchor(const SwAnchorSet& set, const SwTable<kCornerBuckets>& table,
                                        const GpuSemanticDraw& draw, const GpuSemanticVertex& v) {
  const GpuSemanticAnchor* best[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t bucket = sw_corner_bucket(sd_scene(draw), sd_producer(draw), sv_anchor_a(v), sv_anchor_b(v));
  for (int probes = 0; probes < kCornerBuckets; ++probes, bucket = (bucket + 1) & (kCornerBuckets - 1)) {
    const int32_t e = table.entry[bucket];
    if (e == 0) break;
    const GpuSemanticAnchor& a = set.anchors[e - 1];
    if (sa_scene(a) != sd_scene(draw) || sa_producer(a) != sd_producer(draw) || sa_anchor_a(a) != sv_anchor_a(v) ||
        sa_anchor_b(a) != sv_anchor_b(v) || !sa_valid(a))
      continue;
    const bool primitive = sa_primitive(a) == sd_primitive(draw);
    const GpuSemanticDraw& d = draw;
    const bool state = a.draw_left == d.draw_left && a.draw_top == d.draw_top && a.draw_right == d.draw_right &&
                       a.draw_bottom == d.draw_bottom && a.offset_x == d.offset_x && a.offset_y == d.offset_y;
    // Rank 0 needs the same non-zero primitive and the same drawing state, 1 the same primitive, 2
    // the same state, and 3 only the corner identity. A primitive of 0 on both sides reaches rank
    // 1 at best, so it does not end the search early.
    const int rank = primitive && sa_primitive(a) != 0 && state ? 0 : primitive ? 1 : state ? 2 : 3;
    if (!best[rank]) best[rank] = &a;
    if (rank == 0) break;
  }
  for (const GpuSemanticAnchor* a : best)
    if (a) return a;
  return nullptr;
}

bool sw_anchors_have_object(const SwAnchorSet& set, uint64_t scene, uint32_t producer) {
  for (uint64_t i = 0; i < set.count; ++i)
    if (sa_scene(set.anchors[i]) == scene && sa_producer(set.anchors[i]) == producer) return true;
  return false;
}

// Replays the projection from the stored inputs and accepts them only if they lead to the stored
// position. Inputs that fail would make the re-projected phases start or end away from the
// recorded vertex.
bool sw_projection_matches(const GpuSemanticVertex& v) {
  if (!sv_projective(v)) return false;
  if (sv_ir1(v) < -32768 || sv_ir1(v) > 32767 || sv_ir2(v) < -32768 || sv_ir2(v) > 32767) return false;
  const uint32_t sz = sv_sz(v), h = sv_h(v);
  if (sz < 1 || sz > 65535 || h == 0 || h >= 2 * sz) return false;
  const int64_t q = gpu_semantic_gte_divide(h, sz);
  const int64_t X = sv_ir1(v) * q + v.ofx, Y = sv_ir2(v) * q + v.ofy;
  // A second position has to match exactly in 16.16; without one the whole pixel is enough.
  if (sv_has_alt(v)) return (int64_t)sv_alt_x(v) - sv_alt_ofx(v) == X && (int64_t)sv_alt_y(v) - sv_alt_ofy(v) == Y;
  // Flooring matters left of and above the origin: -0x8000 becomes pixel -1, where a division
  // would give 0 and merge it with the pixel to its right.
  auto floor_px = [](int64_t p) { return p >> 16; };  // arithmetic shift floors
  return floor_px(X) == floor_px(v.x) && floor_px(Y) == floor_px(v.y);
}

// out must hold the current draw on entry and is changed in place. prev needs at least as many
// vertices, since it supplies every colour and any position that corner_source cannot find.
bool sw_interpolate_matched(GpuSemanticDraw& out, const GpuSemanticDraw& prev, int a, int b, SwInterpStats* st) {
  bool changed = false;
  const int n = sw_vertex_count(out);
  for (int i = 0; i < n && i < 6; ++i) {
    GpuSemanticVertex& V = sw_vertex(out, i);
    GpuSemanticVertex P;
    GpuSemanticDraw S_state;
    const GpuSemanticDraw* S = &prev;
    if (!corner_source(out, V, &P, &S_state, &S)) {
      P = sw_vertex(prev, i);
      // Position and state must come from the same place: a source from another draw has its own
      // offset and area, which sw_interpolate_vertex needs to place it.
      S = &prev;
    }
    changed |= sw_interpolate_vertex(out, V, *S, P, a, b, &sw_vertex(prev, i), st);
  }
  return changed;
}

// Works without a matched draw, taking each corner from its own source. On false, out is left as
// it was on entry, *changed is false and st is untouched. Colours stay current, as anchored
// corners are given no colour source.
bool sw_interpolate_anchored(GpuSemanticDraw& out, int a, int b, SwInterpStats* st, bool* changed) {
  *changed = false;
  const int n = sw_vertex_count(out);
  if (n == 0 || n > 6 || sw_previous_slot() < 0) return false;
  GpuSemanticVertex P[6];
  GpuSemanticDraw states[6];
  const GpuSemanticDraw* S[6];
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& V = sw_vertex(out, i);
    // One corner without a source rejects the whole draw, since moving only some of its corners
    // would distort the shape.
    if (!sv_has_anchor(V) || !corner_source(out, V, &P[i], &states[i], &S[i])) return false;
    if (sv_has_alt(P[i]) != sv_has_alt(V)) return false;
  }
  const GpuSemanticDraw current = out;
  const bool polygon = !sd_is_line(out);
  if (polygon) {
    for (int t = 0; t < out.triangle_count; ++t) {
      Abs src[3], cur[3];
      for (int k = 0; k < 3; ++k) {
        const int i = 3 * t + k;
        // Here the shift does matter to the winding, because the three corners may come from draws
        // made to different buffers.
        src[k] = absolute(*S[i], P[i], sw_buffer_shift(out, *S[i]));
        cur[k] = absolute(out, sw_vertex(out, i), {0, 0});
      }
      if (!agrees(sign(cross(src[0], src[1], src[2], false)), sign(cross(cur[0], cur[1], cur[2], false))))
        return false;
      if (all_alt(out.triangles[t].v) &&
          !agrees(sign(cross(src[0], src[1], src[2], true)), sign(cross(cur[0], cur[1], cur[2], true))))
        return false;
    }
  }
  // Statistics go to a local copy first, so that an attempt undone below leaves no trace in st.
  SwInterpStats local{};
  bool any = false;
  for (int i = 0; i < n; ++i) any |= sw_interpolate_vertex(out, sw_vertex(out, i), *S[i], P[i], a, b, nullptr, &local);
  if (polygon) {
    for (int t = 0; t < out.triangle_count; ++t) {
      for (int alt = 0; alt < 2; ++alt) {
        if (alt && !all_alt(out.triangles[t].v)) continue;
        const int now = triangle_winding(current, t, alt);
        // Both ends agreeing does not guarantee the middle, since corners move independently. This
        // test is stricter than the one before it: a phase that collapses to 0 is refused too, and
        // the saved draw is put back.
        if (now != 0 && triangle_winding(out, t, alt) != now) {
          out = current;
          return false;
        }
      }
    }
  }
  if (st) {
    st->changed += local.changed;
    st->delta += local.delta;
    st->distinct += local.distinct;
    st->collapsed += local.collapsed;
    st->formula_failures += local.formula_failures;
    st->projective += local.projective;
  }
  *changed = any;
  return true;
}

// Kind 1 is the value candidate() in semantic_retired.cpp asks for.
int gpu_semantic_workload_record_phases(const GpuSemanticDraw* draw, int phases, GpuSemanticDraw* out, int count) {
  return record_phased(draw, phases, out, count, 1);
}

// Takes the same path as above under kind 2, which candidate() in semantic_retired.cpp does not
// accept.
int gpu_semantic_workload_record_temporal_phases(const GpuSemanticDraw* draw, int phases, GpuSemanticDraw* out,
                                                 int count) {
  return record_phased(draw, phases, out, count, 2);
}

// Works on the last sealed frame. It interpolates the draw alone, without the shared corner
// positions or the winding fallback of record_phased, so the result can differ from the phase
// handed out at recording. Gives 1 for bad arguments, 2 while recording or without a previous
// frame, and 4 for an index past the end.
int gpu_semantic_workload_interpolated_phase(uint64_t index, int a, int b, GpuSemanticDraw* out) {
  if (!out || b < 2 || b > 16 || a < 1 || a >= b) return 1;
  if (g_sw.recording || !g_sw.has_previous) return 2;
  const SwFrame& f = g_sw.frames[g_sw.sealed_slot];
  if (index >= f.count) return 4;
  interpolate_recorded(f, index, a, b, *out);
  return 0;
}

// The midpoint, phase 1/2, with the same status codes.
int gpu_semantic_workload_interpolated(uint64_t index, GpuSemanticDraw* out) {
  if (!out) return 1;
  return gpu_semantic_workload_interpolated_phase(index, 1, 2, out);
}

int gpu_semantic_workload_last_motion(GpuSemanticMotion* out) {
  if (!out) return 1;
  if (!g_sw.motion.valid) return 4;
  *out = g_sw.motion;
  return 0;
}
