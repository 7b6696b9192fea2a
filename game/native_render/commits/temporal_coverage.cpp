// Temporal coverage records (see temporal_coverage.h) and their binding into
// native-work commits: creation with its sorting and anchor deduplication,
// the checked view, the continuity test, and the coverage references and
// publications of a commit.
//
// Create, view and compatible take no commit state; the creation's holder
// counter is an atomic, as creations may come from any thread. The binding
// and the publication run under the commit lock (source_commit_internal.h).
#include "game/native_render/commits/temporal_coverage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "game/native_render/commits/source_commit_internal.h"
#include "game/native_render/native_work/native_import.h"

namespace {

using od_render::SpinGuard;
using od_render_commits::g_commits;
using od_render_commits::Lane;

// Creation passes no lifetime class of its own to the import, yet the view refuses a resource of
// another class, so this value has to agree with what the pinned import registers.
constexpr uint32_t kCoverageLifetimeClass = 4;

// Last holder number given out. It starts at 0 and creation uses the incremented value, so the
// first holder is 1 and 0 is never used.
std::atomic<uint64_t> g_holder_counter{0};

// Header, components and anchors lie back to back without gaps: 2 components and 3 anchors give 64
// + 2 * 32 + 3 * 96 = 416 bytes. Creation and the view both use this sum, so a layout change must
// be made here for both.
uint64_t content_size(uint64_t components, uint64_t anchors) {
  return sizeof(TemporalCoverageHeader) + components * sizeof(TemporalCoverageComponent) +
         anchors * sizeof(TemporalCoverageAnchor);
}

// The checks of a coverage resource's view, without the commit's identity.
bool coverage_view(const ResourceSnapshotRef& r, TemporalCoverageView* out) {
  if (!r.ref.identity_id || !r.ref.generation || !r.digest) return false;
  ResourceView v;
  if (od_render_resource_view(r.ref.identity_id, r.ref.generation, &v)) return false;
  // The size test has to pass before the header is read below, as a shorter block would be read
  // past its end.
  if (v.kind != OD_RENDER_RESOURCE_NATIVE || v.lifetime_class != kCoverageLifetimeClass || v.capability.ambient ||
      v.digest != r.digest || !v.data || v.size < sizeof(TemporalCoverageHeader))
    return false;
  const auto* h = reinterpret_cast<const TemporalCoverageHeader*>(v.data);
  // The counts are capped and the size must match them exactly, which keeps both arrays inside the
  // block when the pointers are formed.
  if (h->magic != OD_RENDER_TEMPORAL_MAGIC || !h->coverage_kind || !h->epoch || !h->scene_generation ||
      !h->coverage_sequence || h->scene_generation != v.owner_scope ||
      h->component_count > OD_RENDER_TEMPORAL_MAX_COMPONENTS || h->anchor_count > OD_RENDER_TEMPORAL_MAX_ANCHORS ||
      v.size != content_size(h->component_count, h->anchor_count))
    return false;
  // Written after every check has passed, so a refused resource leaves out untouched. The pointers
  // lead into the resource's own data and no use is acquired here.
  out->header = h;
  out->components = reinterpret_cast<const TemporalCoverageComponent*>(h + 1);
  out->anchors = reinterpret_cast<const TemporalCoverageAnchor*>(out->components + h->component_count);
  return true;
}

// Compares the id alone, so two components with one id are equivalent whatever their other words
// hold.
bool component_less(const TemporalCoverageComponent& a, const TemporalCoverageComponent& b) {
  return a.component_id < b.component_id;
}

// Binary search, so c must already be sorted by component_less. With n 0 the search ends at once
// and answers false.
bool has_component(const TemporalCoverageComponent* c, uint32_t n, uint64_t id) {
  const TemporalCoverageComponent key{id, 0, 0, 0, 0};
  const TemporalCoverageComponent* it = std::lower_bound(c, c + n, key, component_less);
  return it != c + n && it->component_id == id;
}

// Two anchors of which neither is less have the same triple; build_content relies on this to find
// repeats.
bool anchor_less(const TemporalCoverageAnchor& a, const TemporalCoverageAnchor& b) {
  if (a.component_id != b.component_id) return a.component_id < b.component_id;
  if (a.key != b.key) return a.key < b.key;
  return a.sub_key < b.sub_key;
}

// An anchor as the record keeps it: the named fields, each optional part
// only when its flag is set, every other byte 0. False for a bad anchor.
bool copy_anchor(const TemporalCoverageAnchor& in, const TemporalCoverageComponent* components, uint32_t n,
                 TemporalCoverageAnchor& out) {
  if (!has_component(components, n, in.component_id) || in.present != 1 || in.key == 0 || in.value_valid > 1 ||
      in.position_valid > 1)
    return false;
  // Clearing first makes the reserved bytes 0, so the byte comparison of repeats in build_content
  // sees named fields only.
  std::memset(&out, 0, sizeof out);
  out.component_id = in.component_id;
  out.publication = in.publication;
  out.tag = in.tag;
  out.key = in.key;
  out.sub_key = in.sub_key;
  out.present = 1;
  out.value_valid = in.value_valid;
  // Without the flag the input value is ignored: two otherwise equal anchors with value_valid 0
  // and values 5 and 9 both store 0 and count as repeats.
  if (in.value_valid) std::memcpy(out.value, in.value, sizeof out.value);
  out.position_valid = in.position_valid;
  if (in.position_valid) {
    std::memcpy(out.position, in.position, sizeof out.position);
    out.third_x = in.third_x;
    out.third_y = in.third_y;
    out.weight = in.weight;
    out.depth = in.depth;
  }
  return true;
}

// Builds the record's content in block; false on a refused component or
// anchor. *kept gets the number of anchors kept.
bool build_content(uint8_t* block, const TemporalCoverageComponent* components, uint32_t component_count,
                   const TemporalCoverageAnchor* anchors, uint32_t anchor_count, uint32_t* kept) {
  // The header's space is skipped here; the caller fills it afterwards, when the number of kept
  // anchors is known.
  auto* c = reinterpret_cast<TemporalCoverageComponent*>(block + sizeof(TemporalCoverageHeader));
  for (uint32_t i = 0; i < component_count; ++i) {
    const TemporalCoverageComponent& in = components[i];
    if (!in.component_id || !in.producer_word || !in.draw_key || !in.draw_key_word) return false;
    c[i] = TemporalCoverageComponent{in.component_id, in.producer_word, in.draw_key, in.draw_key_word, 0};
  }
  // Must come before the anchors are copied, because copy_anchor looks up their component by
  // binary search.
  std::sort(c, c + component_count, component_less);
  // After sorting, equal ids are neighbours, so one pass finds any duplicate. Unlike a repeated
  // anchor, a repeated component is refused even when its words are equal.
  for (uint32_t i = 1; i < component_count; ++i)
    if (c[i].component_id == c[i - 1].component_id) return false;

  auto* a = reinterpret_cast<TemporalCoverageAnchor*>(c + component_count);
  for (uint32_t i = 0; i < anchor_count; ++i)
    if (!copy_anchor(anchors[i], c, component_count, a[i])) return false;
  // Brings equal triples together, so the pass below need only compare an anchor with the last one
  // kept.
  std::stable_sort(a, a + anchor_count, anchor_less);
  uint32_t n = 0;
  // Compacts in place. For sorted triples A, A, B, C the second A is dropped, B moves to index 1,
  // C to index 2, and n ends at 3. As n never exceeds i, no unread anchor is overwritten.
  for (uint32_t i = 0; i < anchor_count; ++i) {
    if (n && !anchor_less(a[n - 1], a[i])) {
      // The same triple: a repeat is dropped, a different anchor refused.
      if (std::memcmp(&a[n - 1], &a[i], sizeof a[i]) != 0) return false;
      continue;
    }
    if (n != i) a[n] = a[i];
    ++n;
  }
  *kept = n;
  return true;
}

}  // namespace

namespace od_render_commits {

// Adds the coverage to the lane's references and pins it, unless it is there already. *added is
// true only when this call took a new pin.
uint32_t bind_coverage(Lane& l, const ResourceSnapshotRef& r, bool* added) {
  *added = false;
  // A zero identity means no coverage and succeeds without a change; the append function refuses
  // that case before it calls here.
  if (r.ref.identity_id == 0) return OD_RENDER_COMMIT_OK;
  if (!r.ref.generation || !r.digest) return OD_RENDER_COMMIT_INVALID_CONTENT;
  TemporalCoverageView view;
  const SourceCommitIdentity& id = l.header.identity;
  // A well-formed record still has to belong to the commit's own epoch and scene generation.
  if (!coverage_view(r, &view) || view.header->epoch != id.epoch || view.header->scene_generation != id.scene_generation)
    return OD_RENDER_COMMIT_INVALID_CONTENT;
  SourceCommitHeader& h = l.header;
  const int k = find_reference(l.coverages, h.temporal_coverage_count, r.ref.identity_id, r.ref.generation);
  // A coverage already referenced needs no second pin and is accepted even when the list is full,
  // but the same resource under another digest is refused.
  if (k >= 0) return l.coverages[k].digest == r.digest ? OD_RENDER_COMMIT_OK : OD_RENDER_COMMIT_INVALID_CONTENT;
  // Tested before the pin is taken, so a full list leaves no pin behind.
  if (h.temporal_coverage_count == OD_RENDER_COMMIT_TEMPORAL_COVERAGES) return OD_RENDER_COMMIT_CAPACITY;
  if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest))
    return OD_RENDER_COMMIT_INVALID_CONTENT;
  l.coverages[h.temporal_coverage_count++] = r;
  *added = true;
  return OD_RENDER_COMMIT_OK;
}

}  // namespace od_render_commits

uint32_t od_render_source_commit_append_temporal_coverage(uint64_t handle, ResourceSnapshotRef coverage) {
  SpinGuard guard(g_commits.lock);
  Lane* l = od_render_commits::building_lane(handle, true);
  if (!l) return OD_RENDER_COMMIT_INVALID_HANDLE;
  if (coverage.ref.identity_id == 0) return OD_RENDER_COMMIT_INVALID_ARGUMENT;
  SourceCommitHeader& h = l->header;
  // Checked before binding, so a commit with no room for the publication does not gain a reference
  // and a pin for it.
  if (h.temporal_publication_count == OD_RENDER_COMMIT_TEMPORAL_PUBLICATIONS) return OD_RENDER_COMMIT_CAPACITY;
  bool added = false;
  if (uint32_t code = od_render_commits::bind_coverage(*l, coverage, &added)) return code;
  // The operation count places the publication in the commit's order: one appended after three
  // native operations records 3. Publishing a coverage twice makes two entries that share one
  // reference.
  l->publications[h.temporal_publication_count++] = TemporalPublication{coverage, h.native_operation_count};
  return OD_RENDER_COMMIT_OK;
}

int od_render_temporal_coverage_create(const SourceCommitIdentity* identity, uint64_t coverage_sequence,
                                       uint32_t coverage_kind, const TemporalCoverageComponent* components,
                                       uint32_t component_count, const TemporalCoverageAnchor* anchors,
                                       uint32_t anchor_count, ResourceSnapshotRef* out) {
  // A null array is accepted when its count is 0, so a record may have no components or no
  // anchors.
  if (!identity || !identity->epoch || !identity->scene_generation || !coverage_sequence || !coverage_kind || !out ||
      (!components && component_count) || (!anchors && anchor_count) ||
      component_count > OD_RENDER_TEMPORAL_MAX_COMPONENTS || anchor_count > OD_RENDER_TEMPORAL_MAX_ANCHORS)
    return 0;
  uint64_t holder = g_holder_counter.load(std::memory_order_relaxed);
  // A failed exchange reloads holder, so the limit is tested again before each attempt and the
  // counter cannot wrap. Relaxed order is enough, since only the number's uniqueness matters.
  do {
    if (holder == UINT64_MAX) return 0;
  } while (!g_holder_counter.compare_exchange_weak(holder, holder + 1, std::memory_order_relaxed));
  // The exchange leaves the old value in holder; this makes it the number just claimed. A creation
  // that fails later does not give it back.
  ++holder;

  // Sized for all the input anchors, as the repeats are not known yet.
  auto* block = static_cast<uint8_t*>(std::calloc(1, content_size(component_count, anchor_count)));
  if (!block) return 0;
  uint32_t kept = 0;
  bool ok = build_content(block, components, component_count, anchors, anchor_count, &kept);
  if (ok) {
    auto* h = reinterpret_cast<TemporalCoverageHeader*>(block);
    *h = TemporalCoverageHeader{OD_RENDER_TEMPORAL_MAGIC,  coverage_kind,           identity->epoch,
                                identity->source_sequence, identity->guest_vblank,  identity->guest_cycle,
                                identity->scene_generation, 0,                      coverage_sequence,
                                component_count,           kept};
    // The coverage sequence is not part of the identity, so records of one epoch, scene and kind
    // have the same identity words; the holder differs for each creation.
    const od_render_native::IdentityBlock id{
        {OD_RENDER_TEMPORAL_IDENTITY_TAG, identity->epoch, identity->scene_generation, coverage_kind}};
    // The size uses kept, not anchor_count: 4 anchors with one repeat leave the last 96 bytes out.
    // The view demands this exact size.
    ok = od_render_native::import_pinned(id, holder, identity->scene_generation, block,
                                         content_size(component_count, kept), out);
  }
  // The block is scratch space and is freed on success and failure alike, so nothing may point
  // into it afterwards.
  std::free(block);
  return ok ? 1 : 0;
}

int od_render_temporal_coverage_view(TemporalCoverageView* out, ResourceSnapshotRef coverage) {
  if (!out) return 0;
  TemporalCoverageView v;
  if (!coverage_view(coverage, &v)) return 0;
  *out = v;
  return 1;
}

// The order of the arguments matters: cycles 100 then 200 with sequences 7 then 8 are compatible,
// the same pair swapped is not, and neither is a record with itself.
int od_render_temporal_components_compatible(const TemporalCoverageHeader* a, const TemporalCoverageComponent* ca,
                                             const TemporalCoverageHeader* b, const TemporalCoverageComponent* cb) {
  if (!a || !ca || !b || !cb) return 0;
  return a->magic == OD_RENDER_TEMPORAL_MAGIC && b->magic == OD_RENDER_TEMPORAL_MAGIC &&
         a->coverage_kind == b->coverage_kind && a->epoch == b->epoch && a->scene_generation == b->scene_generation &&
         a->guest_cycle < b->guest_cycle && a->coverage_sequence < b->coverage_sequence &&
         ca->component_id == cb->component_id && ca->producer_word == cb->producer_word &&
         ca->draw_key == cb->draw_key && ca->draw_key_word == cb->draw_key_word;
}
