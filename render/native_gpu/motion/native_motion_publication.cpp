// The reject ring, the publication-history test and the target test that
// entity matching, correspondence and carry-over share.
#include <SDL3/SDL_mutex.h>
#include <string.h>

#include <algorithm>

#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

// Keeps a ring of the latest motion rejects, and answers whether a cached recipe can serve as
// history for a current coverage binding, which component of a coverage view has a given id, and
// whether a draw misses its target. The ring functions share s_rejects and hold the services mutex
// for their whole body through ServicesLock; the tests take no lock here. The history test
// resolves the coverage on the cached side, compares references, then looks the component up in
// both views.
struct RejectRing {
  NativeMotionReject records[NATIVE_MOTION_REJECT_RING];
  uint64_t total;
} s_rejects;

// Locks nothing when the services mutex does not exist. The pointer must not change while an
// instance lives, or the unlock would not match the lock.
struct ServicesLock {
  ServicesLock() {
    if (g_nsv.mutex) SDL_LockMutex(g_nsv.mutex);
  }
  ~ServicesLock() {
    if (g_nsv.mutex) SDL_UnlockMutex(g_nsv.mutex);
  }
};

}  // namespace

void native_motion_reject(const char* reason, uint64_t entity_id, uint64_t sequence, uint64_t detail) {
  ServicesLock lock;
  // total also picks the slot, so once the ring is full each new record overwrites the oldest one.
  s_rejects.records[s_rejects.total % NATIVE_MOTION_REJECT_RING] = {reason, entity_id, sequence, detail};
  ++s_rejects.total;
}

// Returns the number of rejects since the last reset, overwritten ones included; a result above
// *count tells the caller that older records are gone. count may be null, out may not once there
// are records.
uint64_t native_motion_rejects(NativeMotionReject out[NATIVE_MOTION_REJECT_RING], uint32_t* count) {
  ServicesLock lock;
  const uint64_t total = s_rejects.total;
  const uint32_t n = uint32_t(std::min<uint64_t>(total, NATIVE_MOTION_REJECT_RING));
  // Copies oldest first. With a ring of R slots and a total of R + 3, n is R and the first index
  // is 3, the oldest record still held.
  for (uint32_t i = 0; i < n; ++i) out[i] = s_rejects.records[(total - n + i) % NATIVE_MOTION_REJECT_RING];
  if (count) *count = n;
  return total;
}

void native_motion_rejects_reset(void) {
  ServicesLock lock;
  memset(&s_rejects, 0, sizeof s_rejects);
}

namespace {

// The registry entry of coverage id d (its current half's component), or null.
const NativeTemporalEntry* registry_entry(const NativeRecipe* r, uint32_t d) {
  const NativeTemporalRegistry* reg = r->registry;
  for (uint32_t e = 0; reg && e < reg->count; ++e)
    if (uint32_t(reg->entries[e].current.view[0]) == d) return &reg->entries[e];
  return nullptr;
}

// The coverage of id d that recipe r binds: its single binding of that id,
// else its registry's entry.
bool coverage_of(const NativeRecipe* r, uint32_t d, ResourceSnapshotRef* out) {
  uint32_t hits = 0;
  // Keeps the first match but goes on counting: two bindings of one id are ambiguous, and the
  // registry then decides. *out may therefore be written even when the result is false.
  for (uint32_t i = 0; i < r->temporal_count; ++i)
    if (native_temporal_binding_coverage_id(r, i) == d && hits++ == 0) *out = r->temporal[i].coverage;
  if (hits == 1) return true;
  const NativeTemporalEntry* e = registry_entry(r, d);
  if (!e || !e->current.ref[0]) return false;
  *out = native_temporal_half_ref(e->current);
  return true;
}

}  // namespace

bool native_snapshot_ref_equal(const ResourceSnapshotRef& a, const ResourceSnapshotRef& b) {
  return a.ref.identity_id == b.ref.identity_id && a.ref.generation == b.ref.generation && a.digest == b.digest;
}

// The binary search needs the components in ascending component_id order; an id that is absent
// gives null.
const TemporalCoverageComponent* native_coverage_component_find(const TemporalCoverageView& v, uint64_t id) {
  const TemporalCoverageComponent* begin = v.components;
  const TemporalCoverageComponent* end = begin + v.header->component_count;
  const TemporalCoverageComponent* at =
      std::lower_bound(begin, end, id, [](const TemporalCoverageComponent& c, uint64_t k) { return c.component_id < k; });
  return at != end && at->component_id == id ? at : nullptr;
}

bool native_publication_history_valid(const NativeRecipe* cached, const NativeRecipe* current, uint64_t temporal_key,
                                      uint32_t index, TemporalCoverageView* out) {
  if (!cached || !current || index >= current->temporal_count) return false;
  const uint32_t d = native_temporal_binding_coverage_id(current, index);
  ResourceSnapshotRef cached_ref{};
  if (!coverage_of(cached, d, &cached_ref)) return false;
  // A second current binding of the same id would make it unclear which one continues the cached
  // coverage, so it ends the test.
  for (uint32_t i = 0; i < current->temporal_count; ++i)
    if (i != index && native_temporal_binding_coverage_id(current, i) == d) return false;
  const ResourceSnapshotRef& cur_ref = current->temporal[index].coverage;
  bool chained = false;
  if (!native_snapshot_ref_equal(cached_ref, cur_ref)) {
    // The current binding continues an earlier coverage of the same id.
    const NativeTemporalEntry* e = registry_entry(current, d);
    // Differing references are accepted only as one direct step: the registry entry must name the
    // current binding as its current half and the cached coverage as its previous half.
    if (!e || !native_snapshot_ref_equal(native_temporal_half_ref(e->current), cur_ref) ||
        !native_snapshot_ref_equal(native_temporal_half_ref(e->previous), cached_ref))
      return false;
    chained = true;
  }
  TemporalCoverageView cv{}, nv{};
  if (!od_render_temporal_coverage_view(&cv, cached_ref) || !od_render_temporal_coverage_view(&nv, cur_ref))
    return false;
  const TemporalCoverageComponent* a = native_coverage_component_find(cv, temporal_key);
  const TemporalCoverageComponent* b = native_coverage_component_find(nv, temporal_key);
  if (!a || !b) return false;
  // Equal references name the same coverage, so the compatibility of the two components is tested
  // only across a step.
  if (chained && !od_render_temporal_components_compatible(cv.header, a, nv.header, b)) return false;
  *out = cv;
  return true;
}

// Returns 1 when the bounding box of the first two triangles misses the target. The test is on the
// box, so a triangle that passes a corner of the target without touching it still gives 0.
int native_draw_outside_target(const NativeRecipe* r, const NativeRecipeDraw* d) {
  const GpuSemanticDraw& s = d->semantic;
  if (!s.triangle_count) return 1;
  const bool alternative = r->full_width && d->display_copy;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (uint32_t t = 0; t < s.triangle_count && t < 2; ++t)
    for (const GpuSemanticVertex& v : s.triangles[t].v) {
      const bool alt = alternative && v.projective;
      const int64_t x = alt ? v.projective_payload[0] : v.x, y = alt ? v.projective_payload[1] : v.y;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  // Corners are 16.16 fixed point, so the size is scaled to match: a width of 320 becomes
  // 20971520. A box starting exactly there is outside, one ending at 0 is not.
  const int64_t w = int64_t(r->full_width ? r->full_width : r->width) * 65536, h = int64_t(r->height) * 65536;
  return x1 < 0 || x0 >= w || y1 < 0 || y0 >= h ? 1 : 0;
}
