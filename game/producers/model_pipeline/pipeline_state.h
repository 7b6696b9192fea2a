// The model sprite pipeline's one module state and the steps its parts
// share (model begin, seams and finish, sprites, support). Guest thread
// only; nothing here is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"
#include "game/producers/model_sprite_pipeline.h"

namespace model_pipeline {

// Guest globals the model routine and its template observers read.
constexpr uint32_t kPacketCursor = 0x80059424u;                   // next packet to write
constexpr uint32_t kTexturePage = 0x80059308u, kClut = 0x8005930Cu;  // the current material

// One slot of the direct build's vertex cache (index & 0xFF).
struct CachedVertex {
  uint32_t tag;  // index + 1; 0 empty
  Host3dVertex source;
  ProjectedPosition projected;
};

constexpr uint32_t kCoverageLimit = 65536;

struct ModelSide {
  ModelDrawState state{};
  ModelBeginCounters counters{};
  bool gear_armed = false;
  uint64_t gear_proof = 0;  // ra << 32 | pattern start
  // Set by the FT4 and FT3 seams of the same draw.
  bool ft4_live = false;
  bool ft3_live = false;
  bool pre_scene_pending = false;
  // Set when an FT3 triangle of the live group is staged before the scene.
  bool ft3_pre_scene_pending = false;
  bool ft3_aborted = false;
  uint32_t ft3_first_close = 0;
  // Direct build scratch and the temporal coverage it publishes.
  CachedVertex cache[256]{};
  std::vector<TemporalCoverageAnchor> coverage_vertices;
  std::vector<CoverageCommand> coverage_primitives;
  uint32_t coverage_vertex_count = 0;
  uint32_t coverage_primitive_count = 0;
  uint64_t coverage_digest = 0;
  bool coverage_pending = false;
};

ModelSide& model();

// Counters of the template and link observers and the replayed packets'
// resolve outcomes (zeroed by the pipeline's reset).
struct SupportCounters {
  uint64_t ft3_templates = 0;
  uint64_t links_captured = 0, links_finished = 0, links_dropped = 0, link_mismatches = 0, link_template_misses = 0;
  ModelPipelineReplayCounters ft3_replay{}, ft4_raw_replay{}, ft4_modulated_replay{};
};
SupportCounters& support();

// The model abort: blocks pre-scene staging while this model's items are
// pending, clears the FT4 side (and the model state when it was live),
// latches and keeps the first reason.
void model_abort(uint32_t reason);
// Closes the FT3 side, keeping the first close reason; triangles it staged
// before the scene block pre-scene staging with the reason.
void ft3_close(uint32_t reason);
void clear_ft3_capture();
void clear_ft4_capture();
// Whether the call context the state was begun under still stands at its
// site (the seams re-check it in cutover).
bool call_context_holds(const PsxCpuContext* ctx);
// The model draw state zeroed; the gear-helper proof disarmed.
void clear_model_state();

// Back to the first begin: latches, reasons, counters and scratch.
void reset_model_side();

// The model state as the context of the host 3D operations.
Host3dState host_state(const ModelDrawState& state);

// 29-bit compare.
inline bool same(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }
inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
// A primitive's interpolation and motion id: the draw mode over its
// descriptor, bit 0 set for a triangle.
inline uint32_t primitive_id(const ModelDrawState& s, uint32_t descriptor, bool triangle) {
  return uint32_t(s.draw_mode) << 29 | (triangle ? 1u : 0u) | phys(descriptor);
}
inline bool has_handle(const od_render_motion_handle& h) {
  const od_render_motion_handle none{};
  return !od_render_motion_same_handle(&h, &none);
}

// The direct build of the model in the state (cutover, after a good begin)
// and its cleanup.
void direct_build(PsxCpuContext* ctx, const ModelPipelineServices* family);

// Publishes the pending temporal coverage (finish and end).
bool publish_coverage();

}  // namespace model_pipeline
