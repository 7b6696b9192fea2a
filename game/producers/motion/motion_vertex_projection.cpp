// Motion vertex projection: a bound vertex's endpoints and its offsets at
// the evaluation's phase, and the per-thread vertex cache that keeps both
// (see motion_evaluation.h).
//
// Endpoints depend only on the record pair, the entry and the vertex, so a
// vertex shared by several draws or projected at several phases is computed
// once per thread and pair; a way also keeps the phase outputs of the last
// phase it served. The cache is keyed by both handles, whose words include
// the records' content digests, so it never needs invalidating.
//
// Each thread has its own cache of 4,096 sets of 4 ways (about 3.5 MB),
// allocated on the thread's first projection and freed when it exits; a
// thread whose allocation failed projects without one. Evaluations are only
// read here.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "game/producers/motion/motion_evaluation.h"

namespace {

constexpr uint32_t kSets = 4096, kWays = 4;
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr size_t kEndpointDoubles = 11;  // a MotionVertexEndpoints without its flag

static_assert(offsetof(MotionVertexEndpoints, valid) == kEndpointDoubles * sizeof(double));

struct Way {
  od_render_motion_handle previous, current;
  double phase;  // -1 when only the endpoints are stored
  uint32_t entry;
  int16_t x, y, z;
  double phase_out[3], reference_out[3];
  double endpoints[kEndpointDoubles];
  uint64_t stamp;
};

struct VertexCache {
  Way ways[kSets][kWays];
  uint64_t clock;  // per-thread use stamps
};

std::atomic<uint32_t> g_live_caches{0};

// Owns the calling thread's cache; its destructor runs at thread exit.
struct CacheOwner {
  VertexCache* cache = nullptr;
  bool tried = false;
  ~CacheOwner() {
    if (!cache) return;
    std::free(cache);
    g_live_caches.fetch_sub(1, std::memory_order_relaxed);
  }
};
thread_local CacheOwner t_cache;

VertexCache* thread_cache() {
  if (!t_cache.tried) {
    t_cache.tried = true;
    t_cache.cache = static_cast<VertexCache*>(std::calloc(1, sizeof(VertexCache)));
    if (t_cache.cache) g_live_caches.fetch_add(1, std::memory_order_relaxed);
  }
  return t_cache.cache;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t set_of(const MotionEvaluation& ev, uint32_t entry, const int16_t v[3]) {
  const uint64_t coords = uint64_t(uint16_t(v[2])) << 32 | uint64_t(uint16_t(v[1])) << 16 | uint16_t(v[0]);
  const uint64_t t = ev.current.digest ^ ev.previous.digest ^ coords ^ (uint64_t(entry) * kGolden);
  return uint32_t((((t >> 33) ^ t) * kGolden) >> 52);
}

// The way holding this vertex of this pair, stamped; null on a miss.
Way* lookup(VertexCache& c, const MotionEvaluation& ev, uint32_t set, uint32_t entry, const int16_t v[3]) {
  for (Way& w : c.ways[set])
    if (w.entry == entry && w.x == v[0] && w.y == v[1] && w.z == v[2] &&
        od_render_motion_same_handle(&w.current, &ev.current) && od_render_motion_same_handle(&w.previous, &ev.previous)) {
      w.stamp = ++c.clock;
      return &w;
    }
  return nullptr;
}

// The least recently used way of the set (the earlier on ties), refilled
// with this vertex's key and stamped.
Way& victim(VertexCache& c, const MotionEvaluation& ev, uint32_t set, uint32_t entry, const int16_t v[3]) {
  Way* best = &c.ways[set][0];
  for (Way& w : c.ways[set])
    if (w.stamp < best->stamp) best = &w;
  std::memset(best, 0, sizeof *best);
  best->previous = ev.previous;
  best->current = ev.current;
  best->entry = entry;
  best->x = v[0], best->y = v[1], best->z = v[2];
  best->phase = -1.0;
  best->stamp = ++c.clock;
  return *best;
}

void store_endpoints(Way& w, const MotionVertexEndpoints& e) { std::memcpy(w.endpoints, &e, sizeof w.endpoints); }
void load_endpoints(const Way& w, MotionVertexEndpoints* e) {
  std::memcpy(e, w.endpoints, sizeof w.endpoints);
  e->valid = 1;
}

bool view_position(const MotionMatrix& m, const int16_t v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2] + m.m[r][3];
    if (!std::isfinite(out[r])) return false;
  }
  return true;
}

void project(const MotionMatrixSet& s, const double p[3], double* x, double* y) {
  motion_project_native(p, s.screen_offset_x, s.screen_offset_y, s.projection_distance, x, y);
}

// The depth the reference offsets compare: view z moved along view y by the
// set's depth slope.
double reference_depth(const MotionMatrixSet& s, uint32_t e, const double p[3]) {
  return p[2] + (p[1] - s.entries[e].m[1][3]) * s.depth_slope;
}

bool compute_endpoints(const MotionEvaluation& ev, uint32_t e, const int16_t v[3], MotionVertexEndpoints* out) {
  double l[3], n[3], r[3];
  if (!view_position(ev.previous_set.entries[e], v, l) || !view_position(ev.current_set.entries[e], v, n) ||
      !view_position(ev.reference_current.entries[e], v, r))
    return false;
  project(ev.previous_set, l, &out->previous_native_x, &out->previous_native_y);
  project(ev.current_set, n, &out->current_native_x, &out->current_native_y);
  project(ev.reference_current, r, &out->reference_x, &out->reference_y);
  out->reference_depth = reference_depth(ev.reference_current, e, r);
  motion_project_exact(&ev.previous_projection[e], v, &out->previous_exact_x, &out->previous_exact_y, nullptr,
                       nullptr);
  motion_project_exact(&ev.current_projection[e], v, &out->current_exact_x, &out->current_exact_y, nullptr, nullptr);
  out->valid = 1;
  return true;
}

bool compute_phase(const MotionEvaluation& ev, uint32_t e, const int16_t v[3], const MotionVertexEndpoints& n,
                   double phase_out[3], double reference_out[3], double reference_view[6]) {
  double a[3], d[3];
  if (!view_position(ev.phase_set.entries[e], v, a) || !view_position(ev.reference_phase.entries[e], v, d))
    return false;
  double ax, ay, rx, ry;
  project(ev.phase_set, a, &ax, &ay);
  project(ev.reference_phase, d, &rx, &ry);
  // Moving the guest's current exact vertex by this offset gives the guest's
  // previous vertex at phase 0 and its current one at phase 1.
  const double w = 1.0 - ev.phase;
  phase_out[0] = ax - n.current_native_x - (n.previous_native_x - n.current_native_x) * w +
                 (n.previous_exact_x - n.current_exact_x) * w;
  phase_out[1] = ay - n.current_native_y - (n.previous_native_y - n.current_native_y) * w +
                 (n.previous_exact_y - n.current_exact_y) * w;
  phase_out[2] = a[2];
  reference_out[0] = rx - n.reference_x;
  reference_out[1] = ry - n.reference_y;
  reference_out[2] = reference_depth(ev.reference_phase, e, d) - n.reference_depth;
  if (reference_view) {
    std::memcpy(reference_view, d, sizeof d);
    reference_view[3] = ev.reference_phase.screen_offset_x;
    reference_view[4] = ev.reference_phase.screen_offset_y;
    reference_view[5] = ev.reference_phase.projection_distance;
  }
  return true;
}

bool binding_ok(const MotionEvaluation& ev, const MotionCommand& b) {
  const uint32_t kind = b.binding.triangle_count;
  return od_render_motion_same_handle(&b.binding.motion, &ev.current) && b.binding.entry_index < ev.entry_count &&
         (kind == 1 || kind == 2);
}

int project_binding(const MotionEvaluation* ev, const MotionCommand* b, const MotionVertexEndpoints* shared,
                    double phase_out[6][3], double reference_out[6][3]) {
  if (!ev || !b || !phase_out || !reference_out || !binding_ok(*ev, *b)) return OD_RENDER_MOTION_REFUSED;
  if (!ev->continuous) return OD_RENDER_MOTION_NOT_CONTINUOUS;
  VertexCache* cache = thread_cache();
  const uint32_t e = b->binding.entry_index;
  for (uint32_t i = 0; i < 3 * b->binding.triangle_count; ++i) {
    const int16_t* v = b->model_vertices[i];
    const uint32_t set = set_of(*ev, e, v);
    Way* way = cache ? lookup(*cache, *ev, set, e, v) : nullptr;
    if (way && same_bits(way->phase, ev->phase)) {
      std::memcpy(phase_out[i], way->phase_out, sizeof way->phase_out);
      std::memcpy(reference_out[i], way->reference_out, sizeof way->reference_out);
      continue;
    }
    MotionVertexEndpoints ends;
    if (way) load_endpoints(*way, &ends);
    else if (shared) {
      if (!shared[i].valid) return OD_RENDER_MOTION_REFUSED;
      ends = shared[i];
    } else if (!compute_endpoints(*ev, e, v, &ends)) {
      return OD_RENDER_MOTION_REFUSED;
    }
    if (!compute_phase(*ev, e, v, ends, phase_out[i], reference_out[i], nullptr)) return OD_RENDER_MOTION_REFUSED;
    if (!cache) continue;
    if (!way) {
      way = &victim(*cache, *ev, set, e, v);
      store_endpoints(*way, ends);
    }
    way->phase = ev->phase;
    std::memcpy(way->phase_out, phase_out[i], sizeof way->phase_out);
    std::memcpy(way->reference_out, reference_out[i], sizeof way->reference_out);
  }
  return OD_RENDER_MOTION_PROJECTED;
}

}  // namespace

uint32_t motion_vertex_caches_live(void) { return g_live_caches.load(std::memory_order_relaxed); }

uint8_t od_render_motion_vertex_endpoints(const MotionEvaluation* ev, uint32_t e, const int16_t vertex[3],
                                          MotionVertexEndpoints* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!ev || !vertex || e >= ev->entry_count || !ev->continuous) return 0;
  if (compute_endpoints(*ev, e, vertex, out)) return 1;
  std::memset(out, 0, sizeof *out);
  return 0;
}

uint8_t od_render_motion_vertex_phase(const MotionEvaluation* ev, uint32_t e, const int16_t vertex[3],
                                      const MotionVertexEndpoints* endpoints, double phase_offset[3],
                                      double reference_offset[3], double reference_view[6]) {
  if (!ev || !vertex || !endpoints || !phase_offset || !reference_offset || !endpoints->valid ||
      e >= ev->entry_count || !ev->continuous)
    return 0;
  return compute_phase(*ev, e, vertex, *endpoints, phase_offset, reference_offset, reference_view) ? 1 : 0;
}

uint8_t od_render_motion_project_endpoints(const MotionEvaluation* ev, const MotionCommand* b,
                                           MotionVertexEndpoints out[6]) {
  if (!ev || !b || !out || !binding_ok(*ev, *b)) return 0;
  VertexCache* cache = ev->continuous ? thread_cache() : nullptr;
  const uint32_t e = b->binding.entry_index;
  for (uint32_t i = 0; i < 3 * b->binding.triangle_count; ++i) {
    std::memset(&out[i], 0, sizeof out[i]);
    if (!ev->continuous) continue;
    const int16_t* v = b->model_vertices[i];
    const uint32_t set = set_of(*ev, e, v);
    if (Way* way = cache ? lookup(*cache, *ev, set, e, v) : nullptr) {
      load_endpoints(*way, &out[i]);
      continue;
    }
    if (!compute_endpoints(*ev, e, v, &out[i])) {
      std::memset(&out[i], 0, sizeof out[i]);
      continue;
    }
    if (cache) store_endpoints(victim(*cache, *ev, set, e, v), out[i]);
  }
  return 1;
}

int od_render_motion_project(const MotionEvaluation* ev, const MotionCommand* b, double phase_offsets[6][3],
                             double reference_offsets[6][3]) {
  return project_binding(ev, b, nullptr, phase_offsets, reference_offsets);
}

int od_render_motion_project_shared(const MotionEvaluation* ev, const MotionCommand* b,
                                    const MotionVertexEndpoints endpoints[6], double phase_offsets[6][3],
                                    double reference_offsets[6][3]) {
  return project_binding(ev, b, endpoints, phase_offsets, reference_offsets);
}
