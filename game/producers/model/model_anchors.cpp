// Producer anchors: when one source of a producer resolves, every other
// source of the same producer and drawing state is recorded as an
// interpolation anchor of the resolved draw's scene, so that the producer's
// whole picture moves together between frames.
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"

namespace model_repository {
namespace {

struct Exclusion {
  bool any;
  uint32_t index;
};

bool ticket_holds(const od_render_producer_proof& proof, const ModelRepositoryServices& services) {
  return services.proof && services.proof->validate && services.proof->validate(&proof);
}

bool counts(bool has_identity, uint32_t identity, uint32_t index, const ModelProducerAnchor& a, Exclusion skip) {
  return has_identity && identity == a.producer_identity && !(skip.any && index == skip.index);
}

// Records one candidate draw; false when the recorder refuses it.
bool record(GpuSemanticDraw& draw, const ModelProducerAnchor& a, uint32_t index,
            const ModelRepositoryServices& services) {
  if (!heads_equal(anchor_head(draw), a.head)) return true;
  od_render_semantic_set_interpolation_identity(&draw, a.scene, a.producer_identity, index);
  return services.record_interpolation_anchors(&draw);
}

bool sweep(const ModelProducerAnchor& a, Exclusion skip, const ModelRepositoryServices& services) {
  State& s = state();
  const uint32_t bucket = identity_bucket(a.producer_identity);
  GpuSemanticDraw draw;
  const BucketRange ft3 = s.ft3_index.buckets[bucket];
  for (uint32_t i = ft3.begin; i < ft3.end && i < s.ft3.size(); ++i) {
    const ModelFt3Source& src = s.ft3[i];
    if (!src.valid || !src.native || !counts(src.has_identity, src.producer_identity, src.identity_index, a, skip))
      continue;
    if (!ticket_holds(src.proof, services)) continue;
    if (od_render_backend_translate_primitive(&src.primitive, &draw) != OD_RENDER_TRANSLATE_OK) continue;
    if (!record(draw, a, src.identity_index, services)) return false;
  }
  const BucketRange ft4 = s.ft4_index.buckets[bucket];
  for (uint32_t i = ft4.begin; i < ft4.end && i < s.ft4.size(); ++i) {
    ModelFt4Source& src = s.ft4[i];
    if (!src.valid || !counts(src.has_identity, src.producer_identity, src.identity_index, a, skip)) continue;
    if (!ticket_holds(src.proof, services)) continue;
    if (!od_render_primitive_translate_cached(&src.primitive, &src.cached_draw, &src.cached_draw_valid, &draw))
      continue;
    if (!record(draw, a, src.identity_index, services)) return false;
  }
  return true;
}

// Whether a stored source stands behind the resolved draw.
bool resolved_source_known(uint32_t source_address, const GpuSemanticDraw& draw) {
  const State& s = state();
  const uint32_t id = draw.interpolation_id, index = draw.interpolation_index;
  // The FT3 lookup holds at most one valid source per address.
  const uint32_t i = ft3_find(source_address);
  if (i != OD_RENDER_LOOKUP_NONE) {
    const ModelFt3Source& src = s.ft3[i];
    if (src.native && src.has_identity && src.producer_identity == id && src.identity_index == index) return true;
  }
  const uint32_t slot = ft4_find(source_address);
  if (slot == OD_RENDER_LOOKUP_NONE) return false;
  const ModelFt4Source& src = s.ft4[slot];
  return src.valid && src.has_identity && src.producer_identity == id && src.identity_index == index;
}

}  // namespace
}  // namespace model_repository

using namespace model_repository;

int od_render_model_repository_record_resolved_producer_anchors(uint32_t packet_address, const GpuSemanticDraw* draw,
                                                                const ModelRepositoryServices* services) {
  if (!draw || !draw->interpolation_identity_set) return 1;
  if (!resolved_source_known(physical(packet_address) + 4, *draw)) return 1;
  State& s = state();
  const ModelAnchorHead head = anchor_head(*draw);
  ModelProducerAnchor* anchor = nullptr;
  for (ModelProducerAnchor& a : s.anchors)
    if (a.producer_identity == draw->interpolation_id && heads_equal(a.head, head)) anchor = &a;
  if (!anchor) {
    if (!grow_for_one(s.anchors, 0xFFFFFFFFu)) return 1;
    s.anchors.push_back(ModelProducerAnchor{});
    anchor = &s.anchors.back();
    anchor->producer_identity = draw->interpolation_id;
    // Keyed by its head from the start, so a scene of 0 cannot leave a new
    // anchor unfindable (and push another one on every resolved draw).
    anchor->head = head;
    anchor->scene = draw->interpolation_scene;
  }
  if (anchor->scene != draw->interpolation_scene) {
    anchor->head = head;
    anchor->scene = draw->interpolation_scene;
  }
  if (!services || !services->record_interpolation_anchors) return 0;
  return sweep(*anchor, Exclusion{true, draw->interpolation_index}, *services) ? 1 : 0;
}

int od_render_model_repository_record_active_producer_anchors(const ModelRepositoryServices* services) {
  const State& s = state();
  const uint64_t scene = services && services->boundary_generation ? services->boundary_generation() : 0;
  if (!scene || !services->record_interpolation_anchors) return s.anchors.empty() ? 1 : 0;
  for (const ModelProducerAnchor& a : s.anchors)
    if (a.scene == scene && !sweep(a, Exclusion{false, 0}, *services)) return 0;
  return 1;
}

uint32_t od_render_model_repository_anchor_count(void) { return uint32_t(state().anchors.size()); }
