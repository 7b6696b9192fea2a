// The semantic workload recorder (see semantic_workload.h): the two frame
// slots, begin, record with the identity and content matching, seal,
// discard, reset and the queries.
//
// Matching works on absolute positions (offset << 16 plus the vertex), with
// the previous draw moved by the buffer shift when the game drew the two
// frames into different VRAM areas. The lookup tables hold index + 1 and are
// cleared through their filled-bucket lists, so a frame touches only what
// it used.
#include "render/gl/workload/semantic_workload.h"

#include <cstdlib>
#include <cstring>

#include "render/gl/workload/semantic_workload_state.h"

// Matches the draws of the frame being recorded against the last sealed frame and writes versions
// of them halfway between the two. All functions share g_sw and take no lock, so calls must be
// serialised. Begin opens the slot that is not sealed and rebuilds the lookup tables, each record
// appends a draw, looks for its predecessor and claims it, and seal turns the open slot into the
// next frame's history. Discard drops the open slot and keeps the sealed one. A repeated keyed
// identity poisons the open frame, which then can only be discarded or reset. Queries read the
// open frame, or the sealed one when none is open.
SwState g_sw;

namespace {

// Limits one walk along a content chain. The exact and the fuzzy pass each get their own
// allowance.
constexpr int kPassBudget = 1024;
// Limits the visits of all unkeyed searches in a frame together, which is four passes of full
// length (4 * 1024).
constexpr int kFrameBudget = 4096;

// Valid as the open frame only while g_sw.recording is set; callers check that first.
SwFrame& rec_frame() { return g_sw.frames[g_sw.recording_slot]; }

bool same_identity(const GpuSemanticDraw& a, const GpuSemanticDraw& b) {
  return sd_scene(a) == sd_scene(b) && sd_producer(a) == sd_producer(b) && sd_primitive(a) == sd_primitive(b);
}

// Leaves out the primitive and the anchor state, so anchors that differ only there share a key and
// sit along the same probe run.
bool same_anchor_key(const GpuSemanticAnchor& a, const GpuSemanticAnchor& b) {
  return sa_scene(a) == sa_scene(b) && sa_producer(a) == sa_producer(b) && sa_anchor_a(a) == sa_anchor_a(b) &&
         sa_anchor_b(a) == sa_anchor_b(b);
}

// Indexes anchors [first, set.count) of a set, skipping exact repeats.
void index_anchors(const SwAnchorSet& set, SwTable<kCornerBuckets>& table, uint64_t first) {
  // Starting at first lets record_anchors add a new batch without walking the anchors already
  // indexed.
  for (uint64_t i = first; i < set.count; ++i) {
    const GpuSemanticAnchor& a = set.anchors[i];
    uint32_t bucket = sw_corner_bucket(sa_scene(a), sa_producer(a), sa_anchor_a(a), sa_anchor_b(a));
    bool skip = false;
    // The probe count ends the walk on a full table. The mask that wraps the bucket needs
    // kCornerBuckets to be a power of two.
    int probes = 0;
    for (; probes < kCornerBuckets; ++probes, bucket = (bucket + 1) & (kCornerBuckets - 1)) {
      int32_t e = table.entry[bucket];
      if (e == 0) break;
      const GpuSemanticAnchor& o = set.anchors[e - 1];
      // Only a full repeat is dropped. The same key with another primitive or state gets its own
      // entry further on, so a lookup by key has to go on probing past the first hit.
      if (same_anchor_key(a, o) && sa_primitive(a) == sa_primitive(o) && sw_same_anchor_state(a, o)) {
        skip = true;
        break;
      }
    }
    // With a full table the anchor stays in the set but is not indexed.
    if (!skip && probes < kCornerBuckets) table.set((int)bucket, (int32_t)i + 1);
  }
}

// Keyed table probe: the entry of the identity (negative for a repeated
// one), 0 when absent, or the bucket to insert at through *free_bucket;
// returns false when the probe limit was reached.
bool keyed_probe(const SwTable<kKeyedBuckets>& t, const SwFrame& f, const GpuSemanticDraw& d, int32_t* found,
                 int* free_bucket) {
  // The table stores no keys, so t must have been filled from the same frame f that is passed in;
  // otherwise the entries index the wrong draws.
  uint32_t bucket = sw_identity_bucket(sd_scene(d), sd_producer(d), sd_primitive(d));
  for (int probes = 0; probes < kKeyedBuckets; ++probes, bucket = (bucket + 1) & (kKeyedBuckets - 1)) {
    int32_t e = t.entry[bucket];
    if (e == 0) {
      *found = 0;
      if (free_bucket) *free_bucket = (int)bucket;
      return true;
    }
    // The sign only marks a repeated identity. Entry -5 and entry 5 both refer to draw 4.
    if (same_identity(f.draws[std::abs(e) - 1], d)) {
      *found = e;
      if (free_bucket) *free_bucket = (int)bucket;
      return true;
    }
  }
  // Neither output is written here, so callers must test the result before they read found or the
  // bucket.
  return false;
}

// Hashes what should stay the same when an unkeyed draw moves. Positions and colours are left out
// on purpose, since a moved or relit draw must land in the same chain as its predecessor. A chain
// can also hold unrelated draws that share the bucket, so every candidate is compared again
// afterwards.
uint64_t content_hash(const GpuSemanticDraw& d) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto take = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  take(sd_scene(d));
  take(sd_is_line(d));
  take(sd_wide_placement(d));
  take(sd_bg_tile(d));
  take(sd_bg_tile_index(d));
  take(d.triangle_count);
  take(d.line_count);
  take(d.texpage);
  take(sd_page_x(d));
  take(sd_page_y(d));
  take((uint16_t)d.clut_x);
  take((uint16_t)d.clut_y);
  take(sd_texture_depth(d));
  take(d.window_mask_x);
  take(d.window_mask_y);
  take(d.window_offset_x);
  take(d.window_offset_y);
  take(sd_shaded(d));
  take(d.textured);
  take(d.raw_texture);
  take(d.semi_transparent);
  take(d.semi_mode);
  take(d.dither);
  take(sd_mask_set(d));
  take(sd_mask_check(d));
  // Only the size of the drawing area counts, not its place, so a draw hashes the same when the
  // two frames go to different VRAM areas. Areas 0..319 and 320..639 both give 319.
  take((uint64_t)(int64_t)(sd_area_x1(d) - sd_area_x0(d)));
  take((uint64_t)(int64_t)(sd_area_y1(d) - sd_area_y0(d)));
  auto vertex = [&](const GpuSemanticVertex& v) {
    take(sv_has_alt(v));
    // Texture coordinates of an untextured draw do not affect the hash.
    if (d.textured) {
      take((uint64_t)(int64_t)v.u);
      take((uint64_t)(int64_t)v.v);
    }
  };
  if (sd_is_line(d)) {
    for (int i = 0; i < d.line_count * 2 && i < 4; ++i) vertex(sw_vertex(d, i));
  } else {
    for (int t = 0; t < d.triangle_count && t < 2; ++t) {
      take(d.triangles[t].index);
      take(d.triangles[t].count);
      for (const GpuSemanticVertex& v : d.triangles[t].v) vertex(v);
    }
  }
  // The result is already a bucket number below kKeyedBuckets and indexes previous_content
  // directly.
  return sw_mix(h) & (kKeyedBuckets - 1);
}

constexpr auto abs64 = sw_abs64;

// Texture-coordinate drift in whole texels and colour drift, summed.
void drift(const GpuSemanticDraw& a, const GpuSemanticDraw& b, int64_t* uv, int64_t* colour) {
  *uv = *colour = 0;
  // The count comes from a alone and is used to index b, so similar() checks sw_compatible before
  // it calls this.
  const int n = sw_vertex_count(a);
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& p = sw_vertex(a, i);
    const GpuSemanticVertex& q = sw_vertex(b, i);
    *uv += abs64(((int64_t)p.u - q.u) >> 16) + abs64(((int64_t)p.v - q.v) >> 16);
    *colour += abs64(p.r - q.r) + abs64(p.g - q.g) + abs64(p.b - q.b);
  }
}

// The gate for both unkeyed passes. Drift is judged on the sum over all vertices, so one vertex
// may exceed the average: a textured triangle may drift 3 * 32 = 96 texels and 3 * 192 = 576
// colour steps in total. An untextured draw gets no texel allowance.
bool similar(const GpuSemanticDraw& cur, const GpuSemanticDraw& prev) {
  if (sd_scene(cur) != sd_scene(prev) || !sw_compatible(cur, prev)) return false;
  int64_t uv, colour;
  drift(cur, prev, &uv, &colour);
  const int64_t n = sw_vertex_count(cur);
  if (uv > (cur.textured ? 32 * n : 0)) return false;
  return colour <= 192 * n;
}

using Pos = SwAbs;

// Absolute positions of vertex i, the previous draw's moved by the shift.
Pos absolute(const GpuSemanticDraw& d, int i, SwShift s) { return sw_absolute(d, sw_vertex(d, i), s); }

bool exact(const GpuSemanticDraw& cur, const GpuSemanticDraw& prev) {
  // The shift is applied to the previous draw only; the current one is read with a zero shift.
  // Shifting both would cancel the correction.
  const SwShift s = sw_buffer_shift(cur, prev);
  const int n = sw_vertex_count(cur);
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& q = sw_vertex(cur, i);
    const GpuSemanticVertex& p = sw_vertex(prev, i);
    const Pos P = absolute(prev, i, s), Q = absolute(cur, i, SwShift{0, 0});
    if (P.x != Q.x || P.y != Q.y || p.u != q.u || p.v != q.v || p.r != q.r || p.g != q.g || p.b != q.b) return false;
    // The alternate position is compared only where the current vertex has one.
    if (sv_has_alt(q) && (P.ax != Q.ax || P.ay != Q.ay)) return false;
  }
  // Equal vertices are not enough; scene and draw state must agree too.
  return similar(cur, prev);
}

// The fuzzy cost of a candidate, or -1 when it does not qualify.
int64_t fuzzy_cost(const GpuSemanticDraw& cur, const GpuSemanticDraw& prev) {
  const SwShift s = sw_buffer_shift(cur, prev);
  const int n = sw_vertex_count(cur);
  // Positions are 16.16 fixed point and are summed in 64 bits. Shape and uv are reduced to whole
  // units per vertex, while position keeps its fraction until the limit check.
  int64_t spx = 0, spy = 0, sqx = 0, sqy = 0, shape = 0, position = 0, uv = 0, colour = 0, alt_shape = 0,
          alt_position = 0;
  const Pos P0 = absolute(prev, 0, s), Q0 = absolute(cur, 0, SwShift{0, 0});
  for (int i = 0; i < n; ++i) {
    const GpuSemanticVertex& q = sw_vertex(cur, i);
    const GpuSemanticVertex& p = sw_vertex(prev, i);
    const Pos P = absolute(prev, i, s), Q = absolute(cur, i, SwShift{0, 0});
    spx += abs64(P.x);
    spy += abs64(P.y);
    sqx += abs64(Q.x);
    sqy += abs64(Q.y);
    // Shape compares each vertex relative to vertex 0, so a pure translation costs nothing here
    // and only deformation counts. Vertex 0 itself adds 0.
    shape += abs64(((P.x - P0.x) - (Q.x - Q0.x)) >> 16) + abs64(((P.y - P0.y) - (Q.y - Q0.y)) >> 16);
    position += abs64(P.x - Q.x) + abs64(P.y - Q.y);
    uv += abs64(((int64_t)p.u - q.u) >> 16) + abs64(((int64_t)p.v - q.v) >> 16);
    colour += abs64(p.r - q.r) + abs64(p.g - q.g) + abs64(p.b - q.b);
    if (sv_has_alt(q)) {
      alt_shape += abs64(((P.ax - P0.ax) - (Q.ax - Q0.ax)) >> 16) + abs64(((P.ay - P0.ay) - (Q.ay - Q0.ay)) >> 16);
      alt_position += abs64(P.ax - Q.ax) + abs64(P.ay - Q.ay);
    }
  }
  // D is the average shift in whole pixels, taken from the difference of the coordinate sums.
  // Three vertices at positive coordinates that each move 10 pixels right give (30 << 16) / (3 <<
  // 16) = 10.
  const int64_t D = (abs64(spx - sqx) + abs64(spy - sqy)) / ((int64_t)n << 16);
  if (D > 64) return -1;
  // Shifting by 22 is 64 pixels in 16.16, so the summed x and y travel may average at most 64
  // pixels per vertex. Opposite movements cancel in D but not here.
  if ((position > alt_position ? position : alt_position) > ((int64_t)n << 22)) return -1;
  int64_t m = shape > uv ? shape : uv;
  if (alt_shape > m) m = alt_shape;
  if (m > (int64_t)n * 32) return -1;
  // Deformation weighs most, then translation, then texture drift, then colour. The triangle that
  // slid 10 pixels with nothing else changed costs 8 * 10 = 80.
  return colour + 4 * uv + 8 * D + 16 * (shape + alt_shape);
}

// The outcome of a search. A candidate of -1 means none, and fallback then holds the reason.
// sw_record ignores fallback once it accepts the candidate.
struct Search {
  int32_t candidate = -1;
  uint32_t fallback = 0;
  bool exact = false;
  bool ambiguous = false;
};

// Visits one candidate against both budgets; false when a budget ran out.
bool spend(int* pass_visits) {
  // The diagnostic counter doubles as the frame budget. Clearing retrospective_candidates anywhere
  // but between frames would hand out a fresh budget.
  GpuSemanticWorkloadDiagnostics& d = g_sw.diag;
  if (*pass_visits >= kPassBudget || d.retrospective_candidates >= (uint64_t)kFrameBudget) return false;
  ++*pass_visits;
  ++d.retrospective_candidates;
  return true;
}

// Drops whatever the search had found. After a partial walk an unseen candidate might have been as
// good, so no match may be taken from it.
void exhausted(Search& r) {
  r.candidate = -1;
  r.fallback = kSemanticAmbiguous;
  r.ambiguous = true;
  ++g_sw.diag.retrospective_budget_exhausted;
}

// Prefers a predecessor that did not move and falls back to the cheapest similar one, but only
// when that choice is clear. It claims nothing itself; sw_record does that on acceptance.
void search_unkeyed(const GpuSemanticDraw& cur, const SwFrame& prev, Search& r) {
  int32_t head = g_sw.previous_content.entry[content_hash(cur)];
  r.fallback = kSemanticUnkeyed;
  if (head == 0) return;
  // Exact pass.
  int visits = 0;
  bool claimed_exact = false;
  for (int32_t e = head; e; e = g_sw.content_next[e - 1]) {
    if (!spend(&visits)) return exhausted(r);
    const int32_t p = e - 1;
    if (!exact(cur, prev.draws[p])) continue;
    // A claimed twin does not end the walk, as another identical draw may still be free. If
    // previous draws 3 and 7 are identical, the chain yields 7 first; the next twin in this frame
    // finds 7 claimed and takes 3.
    if (prev.claimed[p]) {
      claimed_exact = true;
      continue;
    }
    r.candidate = p;
    r.exact = true;
    return;
  }
  // Every exact twin is taken, so this draw is one of several lookalikes. The fuzzy pass is
  // skipped, since it could pair the draw with a different object.
  if (claimed_exact) {
    r.fallback = kSemanticAmbiguous;
    r.ambiguous = true;
    return;
  }
  // A semi-transparent draw is matched exactly or not at all. The rejection is counted, but
  // fallback stays kSemanticUnkeyed.
  if (cur.semi_transparent) {
    ++g_sw.diag.retrospective_semitransparent_rejected;
    ++g_sw.diag.total_retrospective_semitransparent_rejected;
    return;
  }
  // Untextured draws and lines have too little content to tell one from another by similarity.
  if (!cur.textured || sd_is_line(cur)) return;
  // Fuzzy pass.
  visits = 0;
  // Costs are never negative when valid, so -1 stands for none yet. Claimed draws are tracked
  // apart: they cannot be chosen, but they can cast doubt on the choice.
  int64_t best = -1, second = -1, claimed_best = -1;
  int32_t best_index = -1;
  for (int32_t e = head; e; e = g_sw.content_next[e - 1]) {
    if (!spend(&visits)) return exhausted(r);
    const int32_t p = e - 1;
    if (!similar(cur, prev.draws[p])) continue;
    const int64_t cost = fuzzy_cost(cur, prev.draws[p]);
    if (cost < 0) continue;
    if (prev.claimed[p]) {
      if (claimed_best < 0 || cost < claimed_best) claimed_best = cost;
    } else if (best < 0 || cost < best) {
      // The old best must become second before it is overwritten, or the margin test below would
      // miss the closest rival.
      second = best;
      best = cost;
      best_index = p;
    } else if (second < 0 || cost < second) {
      second = cost;
    }
  }
  if (best < 0) {
    if (claimed_best >= 0) {
      r.fallback = kSemanticAmbiguous;
      r.ambiguous = true;
    }
    return;
  }
  // The winner needs a lead of more than 64. With best 80, a second of 140 leaves 60 and is
  // ambiguous, while 145 leaves 65 and is accepted.
  const bool clear_of_second = second < 0 || second - best > 64;
  // A claimed draw that fits better than the best free one also makes the result ambiguous,
  // because the true predecessor has probably gone to another draw.
  const bool clear_of_claimed = claimed_best < 0 || (claimed_best >= best && claimed_best - best > 64);
  if (clear_of_second && clear_of_claimed) {
    r.candidate = best_index;
  } else {
    r.fallback = kSemanticAmbiguous;
    r.ambiguous = true;
  }
}

void note_motion_magnitude(const GpuSemanticDraw& d, uint64_t n, uint64_t delta) {
  GpuSemanticWorkloadDiagnostics& g = g_sw.diag;
  if (delta == 0 || n == 0) return;
  // Delta is summed over n vertices, so the limits are scaled by n: 1 << 21 is 32 pixels in 16.16
  // and 0xC00000 is 192. The order must match the counter lists below. The counters are
  // cumulative: an average of 200 pixels raises the first four.
  const uint64_t over[5] = {n << 21, n << 22, n << 23, n * 0xC00000ull, n * 0xF00000ull};
  uint64_t* counters[5];
  if (sd_keyed(d)) {
    ++g.total_keyed_moved_matches;
    uint64_t* k[5] = {&g.total_keyed_motion_over_32px, &g.total_keyed_motion_over_64px,
                      &g.total_keyed_motion_over_128px, &g.total_keyed_motion_over_192px,
                      &g.total_keyed_motion_over_240px};
    std::memcpy(counters, k, sizeof k);
    if (delta > g.max_keyed_position_delta_fixed) {
      g.max_keyed_position_delta_fixed = delta;
      g.max_keyed_identity = GpuSemanticKeyedIdentity{sd_scene(d), sd_producer(d), sd_primitive(d)};
    }
  } else {
    ++g.total_unkeyed_moved_matches;
    uint64_t* u[5] = {&g.total_unkeyed_motion_over_32px, &g.total_unkeyed_motion_over_64px,
                      &g.total_unkeyed_motion_over_128px, &g.total_unkeyed_motion_over_192px,
                      &g.total_unkeyed_motion_over_240px};
    std::memcpy(counters, u, sizeof u);
  }
  for (int i = 0; i < 5; ++i)
    if (delta > over[i]) ++*counters[i];
  if (delta > g.max_position_delta_fixed) {
    g.max_position_delta_fixed = delta;
    g.max_position_identity =
        GpuSemanticIdentityRecord{sd_scene(d), sd_producer(d), sd_primitive(d), d.interpolation_identity_set};
  }
}

// Adds to the per-frame and lifetime counters together. Projective vertices have a lifetime
// counter only.
void add_vertex_stats(const SwInterpStats& s) {
  GpuSemanticWorkloadDiagnostics& g = g_sw.diag;
  g.position_changed_vertices += s.changed;
  g.total_position_changed_vertices += s.changed;
  g.position_delta_fixed += s.delta;
  g.total_position_delta_fixed += s.delta;
  g.midpoint_distinct_vertices += s.distinct;
  g.total_midpoint_distinct_vertices += s.distinct;
  g.midpoint_collapsed_vertices += s.collapsed;
  g.total_midpoint_collapsed_vertices += s.collapsed;
  g.midpoint_formula_failures += s.formula_failures;
  g.total_midpoint_formula_failures += s.formula_failures;
  g.total_projective_phase_vertices += s.projective;
}

void write_motion(const SwFrame& f, uint32_t index, const GpuSemanticDraw* prev, const GpuSemanticDraw& out,
                  const SwInterpStats& s) {
  // There is a single motion record, so it describes the latest draw that moved. Match, fallback
  // and previous_index must already be stored in the frame when this runs.
  GpuSemanticMotion& m = g_sw.motion;
  m.epoch = g_sw.epoch;
  // Both numbers are one ahead because the open frame is not sealed yet and sw_record raises
  // recorded only at its end.
  m.frame = g_sw.diag.sealed_frames + 1;
  m.record = g_sw.diag.recorded + 1;
  m.match = f.match[index];
  m.fallback = f.fallback[index];
  m.current_index = index;
  // Index 0 is also a valid draw, so readers need has_previous to tell the cases apart.
  m.previous_index = prev ? (uint64_t)f.previous_index[index] : 0;
  m.changed_vertices = s.changed;
  m.position_delta = s.delta;
  if (prev)
    m.previous = *prev;
  else
    std::memset(&m.previous, 0, sizeof m.previous);
  m.current = f.draws[index];
  m.interpolated = out;
  m.valid = 1;
  m.has_previous = prev != nullptr;
}

// Withdraws every match made so far in the frame, since a repeated identity makes its keyed
// matching unreliable. The offending draw is already in f.count and is included. Claims on the
// previous frame stay until the next begin clears them.
void poison(SwFrame& f) {
  GpuSemanticWorkloadDiagnostics& g = g_sw.diag;
  f.poisoned = 1;
  for (uint64_t i = 0; i < f.count; ++i) {
    f.previous_index[i] = -1;
    f.match[i] = f.fallback[i] = kSemanticAmbiguous;
  }
  ++g.recorded;
  g.total_snapped += f.count;
  ++g.total_ambiguous;
  g.current = g.snapped = f.count;
  g.matched = g.moved = 0;
  ++g.ambiguous;
  g.matched_vertices = g.position_changed_vertices = g.position_delta_fixed = 0;
  g.midpoint_distinct_vertices = g.midpoint_collapsed_vertices = g.midpoint_formula_failures = 0;
  g.anchored = 0;
  g.previous_usable = 0;
}

// Leaves the lifetime totals, previous_usable and the last seal record alone. It also zeroes the
// previous counts, so view_sealed_as_previous has to run after it.
void clear_per_frame(void) {
  GpuSemanticWorkloadDiagnostics& g = g_sw.diag;
  g.current = g.previous = g.current_interpolable = g.previous_interpolable = 0;
  g.matched = g.snapped = g.ambiguous = g.moved = g.unkeyed = g.exact_matches = 0;
  g.exact_semitransparent_matches = g.anchored = g.matched_vertices = g.position_changed_vertices = 0;
  g.position_delta_fixed = g.midpoint_distinct_vertices = g.midpoint_collapsed_vertices = 0;
  g.midpoint_formula_failures = g.retrospective_candidates = g.retrospective_budget_exhausted = 0;
  g.retrospective_semitransparent_rejected = 0;
}

// Resets only counts and flags. Old per-draw data stays behind but is out of reach, because
// sw_record rewrites each entry as the count grows over it.
void clear_slot(int slot) {
  SwFrame& f = g_sw.frames[slot];
  f.count = f.interpolable = f.immediate = f.unkeyed = 0;
  f.overflowed = f.poisoned = 0;
  g_sw.anchor_sets[slot].count = 0;
  g_sw.anchor_sets[slot].overflowed = 0;
}

// Entries are indices into the frame slots, so they must go before a slot changes its role.
// content_next needs no clearing: it is reached only through previous_content and is rewritten as
// the chains are built.
void clear_tables(void) {
  SwState& s = g_sw;
  s.previous_keyed.clear();
  s.current_keyed.clear();
  s.previous_content.clear();
  s.previous_corners.clear();
  s.previous_anchors.clear();
  s.current_anchors.clear();
  s.current_corners.clear();
  s.unanchored_corners.clear();
}

// The per-frame previous fields from the sealed frame (all 0 without one).
void view_sealed_as_previous(void) {
  GpuSemanticWorkloadDiagnostics& g = g_sw.diag;
  if (g_sw.has_previous) {
    const SwFrame& p = g_sw.frames[g_sw.sealed_slot];
    g.previous = p.count;
    g.previous_interpolable = p.interpolable;
    // An overflowed frame lacks some of its draws, so it is not used as history.
    g.previous_usable = p.overflowed ? 0 : 1;
  } else {
    g.previous = g.previous_interpolable = 0;
    g.previous_usable = 0;
  }
}

// A frame slot of the frame in view, or null.
const SwFrame* view_frame(void) {
  // The open frame takes precedence, so the same query can change its answer after begin.
  if (g_sw.recording) return &g_sw.frames[g_sw.recording_slot];
  if (g_sw.has_previous) return &g_sw.frames[g_sw.sealed_slot];
  return nullptr;
}

// The index of the keyed draw in a frame: 0 found, 4 absent or repeated.
int find_keyed(const SwFrame& f, const GpuSemanticDrawKey& key, uint64_t* index) {
  // Scans the draws instead of using the hash tables, so it works on either slot at any time, at a
  // cost linear in the frame's draws.
  int found = -1;
  for (uint64_t i = 0; i < f.count; ++i) {
    const GpuSemanticDraw& d = f.draws[i];
    if (!sd_keyed(d) || sd_scene(d) != key.scene || sd_producer(d) != key.producer ||
        sd_primitive(d) != key.primitive)
      continue;
    // A second hit makes the key useless for picking one draw, so it is reported like a missing
    // one.
    if (found >= 0) return 4;
    found = (int)i;
  }
  if (found < 0) return 4;
  *index = (uint64_t)found;
  return 0;
}

void fill_match_info(const SwFrame& f, uint64_t i, GpuSemanticMatchInfo* out) {
  out->match = f.match[i];
  out->fallback = f.fallback[i];
  out->kind = f.kinds[i];
  out->current_index = i;
  out->previous_index = f.previous_index[i] >= 0 ? (uint64_t)f.previous_index[i] : 0;
  out->snapped_phases = f.snapped[i];
  out->has_previous = f.previous_index[i] >= 0;
}

}  // namespace

// Tells which slot the previous_index values of the frame in view point into. While recording that
// is the sealed slot; after a seal it is the other slot, until begin reuses it. After begin and
// discard the result is -1, because the older frame is already gone.
int sw_previous_slot(void) {
  if (g_sw.recording) return g_sw.has_previous ? g_sw.sealed_slot : -1;
  return g_sw.has_previous && g_sw.view_previous ? 1 - g_sw.sealed_slot : -1;
}

// The shared record path; with_output asks for the midpoint version.
int sw_record(const GpuSemanticDraw* draw, GpuSemanticDraw* out, uint8_t kind, bool with_output) {
  SwState& s = g_sw;
  GpuSemanticWorkloadDiagnostics& g = s.diag;
  if (!draw || (with_output && !out)) return 1;
  if (!s.recording) return 2;
  SwFrame& f = rec_frame();
  if (f.poisoned) return 5;
  // The copy comes before the capacity check, so a draw refused for lack of room still leaves the
  // caller with its unchanged geometry.
  if (with_output) *out = *draw;
  if (f.count >= (uint64_t)kSemanticFrameDraws) {
    ++g.overflowed_records;
    // The flag stays with the frame: seal will report an overflow, and the next frame will not
    // match against it.
    f.overflowed = 1;
    g.current_overflowed = 1;
    return 3;
  }
  const int n = sw_vertex_count(*draw);
  for (int i = 0; i < n && i < 6; ++i) {
    const GpuSemanticVertex& v = sw_vertex(*draw, i);
    if (!sv_projective(v)) continue;
    ++g.total_projective_input_vertices;
    if (sw_projection_matches(v)) ++g.total_projective_valid_input_vertices;
  }
  const uint32_t index = (uint32_t)f.count++;
  f.draws[index] = *draw;
  f.kinds[index] = kind;
  // Kind 3 is history only. Leaving it out here and out of g.matched and g.moved keeps the
  // comparison in seal between like counts.
  if (kind != 3) ++f.interpolable;
  if (kind == 1) ++f.immediate;
  f.previous_index[index] = -1;
  f.match[index] = f.fallback[index] = 0;
  f.moved[index] = f.anchored[index] = f.snapped[index] = 0;
  f.claimed[index] = f.consumed[index] = 0;

  const bool keyed = sd_keyed(*draw);
  if (keyed) {
    int32_t found;
    int bucket;
    // The draw is stored but not yet in the table, so any hit is an earlier draw with the same
    // identity. A full table is treated the same way, as uniqueness can no longer be shown.
    if (!keyed_probe(s.current_keyed, f, *draw, &found, &bucket) || found != 0) {
      poison(f);
      return 5;
    }
    s.current_keyed.set(bucket, (int32_t)index + 1);
  }

  // Candidate search.
  Search r;
  // The sealed slot is the history throughout recording; the slots swap only in seal.
  const int prev_slot = s.has_previous ? s.sealed_slot : -1;
  SwFrame* prev = prev_slot >= 0 ? &s.frames[prev_slot] : nullptr;
  if (!keyed) {
    ++g.unkeyed;
    ++g.total_unkeyed;
    ++f.unkeyed;
  }
  if (!prev || prev->overflowed) {
    r.fallback = kSemanticNoPrevious;
  } else if (keyed) {
    int32_t found;
    if (!keyed_probe(s.previous_keyed, *prev, *draw, &found, nullptr) || found < 0) {
      r.fallback = kSemanticAmbiguous;
      r.ambiguous = true;
    } else {
      r.fallback = kSemanticNotFound;
      // An absent identity has found == 0, which gives candidate -1 and leaves kSemanticNotFound
      // as the reason.
      r.candidate = found - 1;
    }
  } else {
    search_unkeyed(*draw, *prev, r);
  }

  // Accepting the candidate.
  bool matched = false;
  if (r.candidate >= 0) {
    const int32_t p = r.candidate;
    // Claims keep the matching one to one: a previous draw has at most one successor in the frame.
    if (prev->claimed[p]) {
      r.fallback = kSemanticAlreadyUsed;
      // Unkeyed candidates have already passed sw_compatible in similar(). The identity did
      // reappear here, so the previous draw is marked consumed and seal does not count it as
      // vanished, but it is not claimed.
      r.ambiguous = true;
    } else if (keyed && !sw_compatible(*draw, prev->draws[p])) {
      r.fallback = kSemanticIncompatible;
      prev->consumed[p] = 1;
    } else {
      matched = true;
      f.previous_index[index] = p;
      prev->claimed[p] = prev->consumed[p] = 1;
      f.match[index] = keyed ? kSemanticIdentity : kSemanticRetrospective;
      f.fallback[index] = 0;
      if (with_output) {
        SwInterpStats st{};
        // out still holds the current draw and is changed in place to phase 1/2 between the two
        // frames. Without output the match is recorded but no vertex statistics are gathered.
        if (sw_interpolate_matched(*out, prev->draws[p], 1, 2, &st)) {
          f.moved[index] = 1;
          write_motion(f, index, &prev->draws[p], *out, st);
          if (kind != 3) ++g.moved;
          ++g.total_moved;
        }
        g.matched_vertices += (uint64_t)n;
        g.total_matched_vertices += (uint64_t)n;
        add_vertex_stats(st);
        note_motion_magnitude(*draw, (uint64_t)n, st.delta);
      }
      if (kind != 3) ++g.matched;
      ++g.total_matched;
      if (r.exact) {
        ++g.exact_matches;
        ++g.total_exact_matches;
        if (draw->semi_transparent) {
          ++g.exact_semitransparent_matches;
          ++g.total_exact_semitransparent_matches;
        }
      }
    }
  }
  if (!matched) {
    f.fallback[index] = r.fallback;
    bool anchored = false;
    // Without a predecessor the source anchors may still supply motion. Such a draw counts as
    // anchored and perhaps moved, but also as snapped and not as matched, and its fallback keeps
    // the reason the search failed.
    if (with_output) {
      SwInterpStats st{};
      bool changed = false;
      if (sw_interpolate_anchored(*out, 1, 2, &st, &changed)) {
        anchored = true;
        f.match[index] = kSemanticSourceGeometry;
        f.anchored[index] = 1;
        ++g.anchored;
        ++g.total_anchored;
        add_vertex_stats(st);
        note_motion_magnitude(*draw, (uint64_t)n, st.delta);
        if (changed) {
          f.moved[index] = 1;
          write_motion(f, index, nullptr, *out, st);
          if (kind != 3) ++g.moved;
          ++g.total_moved;
        }
      }
    }
    if (r.ambiguous) {
      ++g.ambiguous;
      ++g.total_ambiguous;
    }
    // An anchored draw keeps kSemanticSourceGeometry; the others show the fallback reason as their
    // match.
    if (!anchored) f.match[index] = r.fallback;
    ++g.snapped;
    ++g.total_snapped;
  }
  g.current = f.count;
  g.current_interpolable = f.interpolable;
  ++g.recorded;
  return 0;
}

void gpu_semantic_workload_reset(void) {
  SwState& s = g_sw;
  clear_tables();
  // The epoch sets records from before and after a reset apart. It stops at the maximum instead of
  // wrapping, so an old value does not come back.
  if (s.epoch != UINT64_MAX) ++s.epoch;
  clear_slot(0);
  clear_slot(1);
  s.has_previous = s.recording = s.view_previous = false;
  s.recording_slot = s.sealed_slot = 0;
  s.phase_count = 0;
  std::memset(&s.diag, 0, sizeof s.diag);
  // The memset has just cleared the whole diagnostics block, lifetime totals included, so the
  // epoch is written back.
  s.diag.workload_epoch = s.epoch;
  std::memset(&s.motion, 0, sizeof s.motion);
}

int gpu_semantic_workload_begin(void) {
  SwState& s = g_sw;
  if (s.recording) return 2;
  // Never picks the sealed slot, whose draws are needed as history until the next seal.
  s.recording_slot = s.has_previous ? 1 - s.sealed_slot : 0;
  clear_slot(s.recording_slot);
  s.phase_count = 0;
  s.view_previous = false;  // the frame before the sealed one is overwritten now
  clear_tables();
  GpuSemanticWorkloadDiagnostics& g = s.diag;
  clear_per_frame();
  if (s.has_previous) {
    SwFrame& p = s.frames[s.sealed_slot];
    // Claims describe use by the frame now opening. Clearing them here also releases those left by
    // a discarded frame, so the same history can be matched again.
    std::memset(p.claimed, 0, p.count);
    std::memset(p.consumed, 0, p.count);
    index_anchors(s.anchor_sets[s.sealed_slot], s.previous_anchors, 0);
    for (uint64_t i = 0; i < p.count; ++i) {
      const GpuSemanticDraw& d = p.draws[i];
      if (sd_keyed(d)) {
        int32_t found;
        int bucket;
        if (keyed_probe(s.previous_keyed, p, d, &found, &bucket)) {
          if (found == 0)
            s.previous_keyed.set(bucket, (int32_t)i + 1);
          else if (found > 0)
            s.previous_keyed.entry[bucket] = -found;
        }
      } else {
        const uint32_t bucket = (uint32_t)content_hash(d);
        // Pushes the draw at the front, so chains run from the last draw of the frame to the
        // first.
        s.content_next[i] = s.previous_content.entry[bucket];
        s.previous_content.set((int)bucket, (int32_t)i + 1);
      }
      const int n = sw_vertex_count(d);
      for (int k = 0; k < n && k < 6; ++k) {
        const GpuSemanticVertex& v = sw_vertex(d, k);
        if (!sv_has_anchor(v)) continue;
        int32_t e;
        const int bucket = sw_corner_probe(s.previous_corners, p, d, v, &e);
        // Draw and vertex are packed into one number: vertex 3 of draw 2 is 6 * 2 + 3 = 15 and is
        // stored as 16. The limit of six vertices per draw keeps this unique.
        if (bucket >= 0 && e == 0) s.previous_corners.set(bucket, (int32_t)(6 * i + k) + 1);  // the first wins
      }
    }
  }
  s.recording = true;
  g.recording = 1;
  g.current_overflowed = 0;
  view_sealed_as_previous();
  return 0;
}

int gpu_semantic_workload_record_anchors(const GpuSemanticAnchor* anchors, uint64_t count) {
  SwState& s = g_sw;
  if (count && !anchors) return 1;
  // The whole batch is checked before anything is copied, so one bad anchor rejects it without a
  // trace. This also comes before the recording check, so bad input gives 1 even with no frame
  // open.
  for (uint64_t i = 0; i < count; ++i)
    if (sa_producer(anchors[i]) == 0 || !sa_valid(anchors[i])) return 1;
  if (!s.recording) return 2;
  SwAnchorSet& set = s.anchor_sets[s.recording_slot];
  // Subtracting from the capacity avoids an overflow of set.count + count. A batch that does not
  // fit is dropped whole, while earlier anchors stay usable.
  if (count > (uint64_t)kSemanticFrameAnchors - set.count) {
    set.overflowed = 1;
    return 3;
  }
  const uint64_t first = set.count;
  std::memcpy(&set.anchors[first], anchors, count * sizeof *anchors);
  set.count += count;
  index_anchors(set, s.current_anchors, first);
  return 0;
}

int gpu_semantic_workload_record(const GpuSemanticDraw* draw, GpuSemanticDraw* out) {
  return sw_record(draw, out, 1, true);
}

int gpu_semantic_workload_record_endpoint(const GpuSemanticDraw* draw) { return sw_record(draw, nullptr, 3, false); }

// Turns the latest draw from kind 2 into history only. It must be called before another draw is
// recorded, since only the last one can be changed.
int gpu_semantic_workload_mark_last_temporal_history_only(void) {
  SwState& s = g_sw;
  if (!s.recording) return 2;
  SwFrame& f = rec_frame();
  if (f.count == 0) return 4;
  const uint64_t i = f.count - 1;
  if (f.kinds[i] != 2) return 2;
  f.kinds[i] = 3;
  --f.interpolable;
  GpuSemanticWorkloadDiagnostics& g = s.diag;
  // Takes back what sw_record counted for the frame, so that seal does not compare a matched count
  // that includes this draw with an interpolable count that does not. The lifetime totals stay as
  // they are.
  if (f.previous_index[i] >= 0 && g.matched) --g.matched;
  if (f.moved[i] && g.moved) --g.moved;
  g.current_interpolable = f.interpolable;
  return 0;
}

int gpu_semantic_workload_seal(void) {
  SwState& s = g_sw;
  if (!s.recording) return 2;
  SwFrame& f = rec_frame();
  // A poisoned frame stays open after this return; begin will refuse until it is discarded or
  // reset.
  if (f.poisoned) return 5;
  GpuSemanticWorkloadDiagnostics& g = s.diag;
  SwFrame* p = s.has_previous ? &s.frames[s.sealed_slot] : nullptr;
  GpuSemanticSealRecord& l = g.last_seal;
  l = GpuSemanticSealRecord{};
  l.current = f.count;
  l.current_interpolable = f.interpolable;
  l.current_unkeyed = f.unkeyed;
  l.matched = g.matched;
  l.snapped = g.snapped;
  l.ambiguous = g.ambiguous;
  l.moved = g.moved;
  l.exact_matches = g.exact_matches;
  l.exact_semitransparent_matches = g.exact_semitransparent_matches;
  if (p) {
    l.previous = p->count;
    l.previous_interpolable = p->interpolable;
    l.previous_unkeyed = p->unkeyed;
    for (uint64_t i = 0; i < p->count; ++i) {
      // Consumed covers matched draws and those whose identity returned in incompatible form. What
      // remains had no successor in this frame.
      if (p->consumed[i] || p->kinds[i] == 3) continue;
      ++l.previous_unmatched;
      ++g.total_previous_unmatched;
      const GpuSemanticDraw& d = p->draws[i];
      if (!sd_keyed(d)) continue;
      ++l.previous_unmatched_keyed;
      ++g.total_previous_unmatched_keyed;
      const int n = sw_vertex_count(d);
      for (int k = 0; k < n && k < 6; ++k) {
        if (sv_projective(sw_vertex(d, k))) {
          ++l.previous_unmatched_projective;
          ++g.total_previous_unmatched_projective;
          // Counts draws, not vertices, so the first projective vertex is enough.
          break;
        }
      }
    }
  }
  g.last_seal_previous_overflowed = p ? p->overflowed : 0;
  g.last_seal_current_overflowed = f.overflowed;

  uint32_t code;
  // Decides between the full or partial outcomes and the plain rejections. With 10 interpolable
  // draws on both sides, 9 matched and 2 moved, the code is kSealPartialIncompleteMatch; with all
  // 10 matched and none moved it is kSealStatic.
  const bool moved = g.moved > 0;
  if (!p) {
    code = kSealNoPrevious;
  } else if (p->overflowed || f.overflowed) {
    code = kSealOverflow;
  } else if (p->interpolable == f.interpolable) {
    if (g.matched == f.interpolable)
      code = moved ? kSealEligible : kSealStatic;
    else
      code = moved ? kSealPartialIncompleteMatch : kSealIncompleteMatch;
  } else {
    code = moved ? kSealPartialCountMismatch : kSealCountMismatch;
  }
  // From here until the next begin the flag says whether the sealed pair has motion worth showing.
  // Begin and discard set it back to whether the history is usable.
  g.previous_usable = (code == kSealEligible || code == kSealPartialIncompleteMatch ||
                       code == kSealPartialCountMismatch)
                          ? 1
                          : 0;
  // Indexed by the seal code, so the order must follow the values of the kSeal constants. Entry 0
  // is null and must not be reached.
  uint64_t* counters[9] = {nullptr,
                           &g.eligible_frames,
                           &g.rejected_no_previous_frames,
                           &g.rejected_overflow_frames,
                           &g.rejected_count_mismatch_frames,
                           &g.rejected_incomplete_match_frames,
                           &g.rejected_static_frames,
                           &g.partial_count_mismatch_frames,
                           &g.partial_incomplete_match_frames};
  ++*counters[code];
  g.last_eligibility = code;
  ++g.sealed_frames;
  // Uses p, taken before the state changes below, because has_previous becomes true for the first
  // frame as well. Once sealed_slot moves, p's frame is the other slot.
  s.view_previous = p != nullptr;
  s.sealed_slot = s.recording_slot;
  s.has_previous = true;
  s.recording = false;
  g.recording = 0;
  return 0;
}

// Also the way out of a poisoned frame. The sealed frame remains the history for the next begin,
// and the lifetime totals keep what the discarded draws added.
int gpu_semantic_workload_discard_current(void) {
  SwState& s = g_sw;
  if (!s.recording) return 2;
  clear_slot(s.recording_slot);
  clear_per_frame();
  view_sealed_as_previous();
  s.recording = false;
  GpuSemanticWorkloadDiagnostics& g = s.diag;
  g.recording = 0;
  return 0;
}

// Only draws of kind 1 count as work; a frame of history-only draws gives false.
bool gpu_semantic_workload_current_frame_has_work(void) {
  const SwFrame* f = view_frame();
  return f && f->immediate > 0;
}

uint64_t gpu_semantic_workload_current_count(void) {
  const SwFrame* f = view_frame();
  return f ? f->count : 0;
}

uint8_t gpu_semantic_workload_previous_frame_usable(void) { return g_sw.diag.previous_usable; }

int gpu_semantic_workload_previous_order(const GpuSemanticDrawKey* key, uint64_t* out) {
  if (!key || !out || !key->valid) return 1;
  const SwFrame* f = view_frame();
  if (!f) return 2;
  uint64_t i;
  // A draw that was found but has no predecessor gives 4 as well, and out is left untouched.
  if (find_keyed(*f, *key, &i) || f->previous_index[i] < 0) return 4;
  *out = (uint64_t)f->previous_index[i];
  return 0;
}

int gpu_semantic_workload_match_info(const GpuSemanticDrawKey* key, GpuSemanticMatchInfo* out) {
  if (!key || !out || !key->valid) return 1;
  const SwFrame* f = view_frame();
  if (!f) return 2;
  uint64_t i;
  if (find_keyed(*f, *key, &i)) return 4;
  fill_match_info(*f, i, out);
  return 0;
}

// Works for unkeyed draws too, which have no key to ask by, but only while the frame is open.
int gpu_semantic_workload_last_match_info(GpuSemanticMatchInfo* out) {
  if (!out) return 1;
  if (!g_sw.recording) return 2;
  const SwFrame& f = rec_frame();
  if (f.count == 0) return 4;
  fill_match_info(f, f.count - 1, out);
  return 0;
}

int gpu_semantic_workload_current(const GpuSemanticDrawKey* key, GpuSemanticDraw* out) {
  if (!key || !out || !key->valid) return 1;
  const SwFrame* f = view_frame();
  if (!f) return 2;
  uint64_t i;
  if (find_keyed(*f, *key, &i)) return 4;
  *out = f->draws[i];
  return 0;
}

int gpu_semantic_workload_previous(const GpuSemanticDrawKey* key, GpuSemanticDraw* out) {
  if (!key || !out || !key->valid) return 1;
  // The sealed frame counts as previous only while another is being recorded. The lookup goes by
  // key, so it also finds a draw that was not matched.
  if (!g_sw.recording || !g_sw.has_previous) return 4;
  uint64_t i;
  if (find_keyed(g_sw.frames[g_sw.sealed_slot], *key, &i)) return 4;
  *out = g_sw.frames[g_sw.sealed_slot].draws[i];
  return 0;
}

int gpu_semantic_workload_view_draw(uint64_t n, GpuSemanticViewDraw* out) {
  if (!out) return 1;
  const SwFrame* f = view_frame();
  if (!f) return 2;
  if (n >= f->count) return 4;
  const int slot = sw_previous_slot();
  const int32_t p = f->previous_index[n];
  // Hands out pointers into the frame slots, not copies. They hold only until the slot is recorded
  // over, so they should not be kept across a later begin.
  out->draw = &f->draws[n];
  out->kind = f->kinds[n];
  // A stored index alone is not enough: after begin and discard it survives in the sealed frame
  // although the slot it pointed into has been reused.
  out->previous = p >= 0 && slot >= 0 ? &g_sw.frames[slot].draws[p] : nullptr;
  out->previous_order = out->previous ? (uint64_t)p : 0;
  return 0;
}

void gpu_semantic_workload_diagnostics(GpuSemanticWorkloadDiagnostics* out) {
  if (!out) return;
  *out = g_sw.diag;
  out->workload_epoch = g_sw.epoch;
}
