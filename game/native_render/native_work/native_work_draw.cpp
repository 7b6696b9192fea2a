// Native work's draws: semantic draws (kind 0) bound to their motion and to
// the temporal coverage published for their command, with the triangles the
// console would not draw dropped; mesh draws (kind 6) and the temporal
// coverages published into the open commit.
#include <cstring>

#include "game/native_render/motion_services.h"
#include "game/native_render/native_work/native_work_internal.h"
#include "game/native_render/submission/render_submission.h"

using namespace od_render_native_work;

namespace {

// The console refuses a triangle whose vertices span more than 1023 pixels
// across or 511 down (integer parts of the 16.16 positions).
bool drawable(const GpuSemanticTriangle& t) {
  int32_t x0 = t.v[0].x >> 16, x1 = x0, y0 = t.v[0].y >> 16, y1 = y0;
  for (int i = 1; i < 3; ++i) {
    const int32_t x = t.v[i].x >> 16, y = t.v[i].y >> 16;
    x0 = x < x0 ? x : x0;
    x1 = x > x1 ? x : x1;
    y0 = y < y0 ? y : y0;
    y1 = y > y1 ? y : y1;
  }
  return x1 - x0 <= 1023 && y1 - y0 <= 511;
}

bool motion_bound(const MotionBinding& b) {
  return b.motion.ref.identity_id || b.motion.ref.generation || b.motion.digest || b.entry_index;
}

// Keeps the drawable triangles; false when none is left.
bool drop_undrawable(SourceCommitNativeOperation& op) {
  GpuSemanticDraw& d = op.semantic;
  const bool keep0 = drawable(d.triangles[0]);
  const bool keep1 = d.triangle_count == 2 && drawable(d.triangles[1]);
  if (!keep0 && !keep1) return false;
  if (keep0 && keep1) {
    for (uint8_t i = 0; i < 2; ++i) d.triangles[i].index = i, d.triangles[i].count = 2;
    return true;
  }
  MotionCommand& m = op.motion;
  if (!keep0) {
    // The second triangle moves to the front with its model vertices.
    d.triangles[0] = d.triangles[1];
    std::memcpy(m.model_vertices[0], m.model_vertices[3], sizeof m.model_vertices[0] * 3);
    std::memcpy(m.vertex_numbers, m.vertex_numbers + 3, sizeof m.vertex_numbers[0] * 3);
  }
  d.triangles[1] = GpuSemanticTriangle{};
  std::memset(m.model_vertices[3], 0, sizeof m.model_vertices[0] * 3);
  std::memset(m.vertex_numbers + 3, 0, sizeof m.vertex_numbers[0] * 3);
  d.triangle_count = 1;
  d.triangles[0].index = 0;
  d.triangles[0].count = 1;
  if (motion_bound(m.binding)) m.binding.triangle_count = 1;
  return true;
}

// The HD texture runtime resolves the draw's replacement; the operation
// carries the resolution's first 16 bytes (the texture and palette hashes
// and the replacement's origin).
void resolve_hd(const GpuSemanticDraw& draw, SourceCommitNativeOperation& op) {
  const auto resolve = g_state.hooks.resolve_semantic;
  if (!resolve) return;
  alignas(8) uint8_t resolution[64] = {};
  resolve(&draw, reinterpret_cast<HdTextureResolve*>(resolution));
  std::memcpy(op.hd_texture, resolution, sizeof op.hd_texture);
}

// The coverage a publication left on the draw's command, when the cache
// entry of the command still describes this draw; unbound otherwise.
void bind_temporal(const GpuSemanticDraw& draw, SourceCommitNativeOperation& op) {
  CoverageBinding b{};
  if (draw.guest_source < 0 || !od_render_submission_temporal_binding(&draw, uint64_t(draw.guest_source), &b)) return;
  op.temporal.coverage = ResourceSnapshotRef{{b.resource[0], b.resource[1]}, b.payload};
  op.temporal.component_id = b.coverage;
}

}  // namespace

int od_render_native_work_draw(const GpuSemanticDraw* draw, uint64_t cycle) {
  clear_failure();
  if (!draw || draw->triangle_count > 2 || (draw->kind == GPU_SEMANTIC_POLYGON && draw->triangle_count == 0))
    return 0;
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
  op.semantic = *draw;
  resolve_hd(*draw, op);
  // The motion registry keys on the guest address of the draw's command.
  od_render_motion_bind_command(draw->guest_source >= 0 ? uint32_t(draw->guest_source) : 0, &op);
  bind_temporal(*draw, op);
  if (draw->kind == GPU_SEMANTIC_POLYGON && !drop_undrawable(op)) {
    if (!configured()) return fail("disabled");
    return publication_check();
  }
  return ensure_open(cycle) && append(op);
}

int od_render_native_work_mesh(const GpuSemanticDraw* draw, const MotionBinding* motion, uint64_t cycle,
                               ResourceSnapshotRef instance, ResourceSnapshotRef geometry) {
  clear_failure();
  if (!draw || !instance.ref.identity_id || !geometry.ref.identity_id) return 0;
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_MESH_DRAW;
  op.semantic = *draw;
  op.semantic.triangle_count = 0;
  op.semantic.line_count = 0;
  op.semantic.kind = GPU_SEMANTIC_POLYGON;
  if (motion) {
    op.motion.binding = *motion;
    op.motion.binding.triangle_count = 0;
  }
  op.mesh_instance = instance;
  op.mesh_geometry = geometry;
  return ensure_open(cycle) && append(op);
}

int od_render_native_work_temporal_coverage(uint32_t coverage_kind, const TemporalCoverageComponent* components,
                                            uint32_t component_count, const TemporalCoverageAnchor* anchors,
                                            uint32_t anchor_count, uint64_t cycle, ResourceSnapshotRef* out) {
  if (!out) return 0;
  if (!ensure_open(cycle) || !publication_check()) return 0;
  State& s = g_state;
  const PresentationDiagnostics& d = s.presentation;
  if (d.guest_vblank == UINT64_MAX) return 0;
  raise_cycle(cycle);
  const SourceCommitIdentity id{s.collector_epoch, d.source_sequence, d.guest_vblank, s.maximum_cycle,
                                s.open_scene_generation};
  ResourceSnapshotRef coverage{};
  if (!od_render_temporal_coverage_create(&id, d.guest_vblank + 1, coverage_kind, components, component_count, anchors,
                                          anchor_count, &coverage))
    return 0;
  uint32_t r = od_render_source_commit_append_temporal_coverage(s.open_handle, coverage);
  if (r == OD_RENDER_COMMIT_CAPACITY) {
    if (!flush(false, s.maximum_cycle) || !ensure_open(s.maximum_cycle)) {
      od_render_resource_release(coverage.ref.identity_id, coverage.ref.generation);
      return 0;
    }
    r = od_render_source_commit_append_temporal_coverage(s.open_handle, coverage);
  }
  if (r) {
    od_render_resource_release(coverage.ref.identity_id, coverage.ref.generation);
    return 0;
  }
  ++s.coverages;
  *out = coverage;
  return 1;
}
