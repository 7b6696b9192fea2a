// Binding native draws to motion commands (see motion_commands.h): the
// binding checks, the draw binding, vertex refinement and the static pose
// cache.
//
// A bound vertex is one whose guest screen position the exact projection of
// its model vertex through the entry's guest matrix reproduces; it takes
// the native-precision position and depth of that projection. Refinement
// then moves it by the difference between the record's own pose (the
// static pose: the record evaluated alone at phase 1) and the guest matrix,
// both projected natively, so that a pose that was decomposed and rebuilt
// draws where interpolation will start from.
//
// No state of its own: binding and refinement use the command table and the
// static pose cache on the guest thread; the binding checks read only the
// repository and the calling thread's motion view cache.
#include <cmath>
#include <cstring>

#include "game/native_render/geometry/host_3d.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_commands_internal.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_pose.h"

namespace {

using od_render_motion_commands::FoundCommand;

bool zero_handle(const od_render_motion_handle& h) { return !h.ref.identity_id && !h.ref.generation && !h.digest; }

MotionProjection projection_of(const MotionRecord& record, uint32_t entry) {
  MotionProjection p;
  motion_entry_projection(&record, entry, &p);
  return p;
}

bool to_s32(double v, int32_t* out) {
  if (!std::isfinite(v)) return false;
  const double r = std::nearbyint(v);
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  *out = int32_t(r);
  return true;
}

// Moves a 16.16 position from the guest matrix's native projection to the
// static pose's; the depth (Q12) when asked for. false leaves everything.
bool vertex_refine(const MotionProjection& projection, const int16_t vertex[3], const MotionMatrixSet& set,
                   uint32_t entry, int32_t* x, int32_t* y, int32_t* depth) {
  double exact_native_x = 0, exact_native_y = 0;
  motion_project_exact(&projection, vertex, nullptr, nullptr, &exact_native_x, &exact_native_y);
  const MotionMatrix& m = set.entries[entry];
  double view[3];
  for (int r = 0; r < 3; ++r)
    view[r] = m.m[r][0] * vertex[0] + m.m[r][1] * vertex[1] + m.m[r][2] * vertex[2] + m.m[r][3];
  double pose_x = 0, pose_y = 0;
  motion_project_native(view, set.screen_offset_x, set.screen_offset_y, set.projection_distance, &pose_x, &pose_y);
  int32_t nx = 0, ny = 0;
  if (!to_s32((pose_x - exact_native_x) * 65536.0 + *x, &nx) || !to_s32((pose_y - exact_native_y) * 65536.0 + *y, &ny))
    return false;
  *x = nx;
  *y = ny;
  if (depth)
    *depth = od_host_3d_native_depth_q12(uint32_t(set.projection_distance),
                                         (view[1] - m.m[1][3]) * set.depth_slope + view[2]);
  return true;
}

bool all_bound(const GpuSemanticTriangle& t) { return t.v[0].projective && t.v[1].projective && t.v[2].projective; }

// Marks the triangle's vertices that the exact projection of the command's
// model vertices reproduces as bound, with their native position and depth.
bool bind_triangle(const MotionProjection& projection, const int16_t (*model)[3], GpuSemanticTriangle& t) {
  if (all_bound(t)) return true;
  Host3dQuadInput in{};
  for (int k = 0; k < 4; ++k) {
    const int16_t* v = model[k < 3 ? k : 2];
    in.vertices[k] = Host3dVertex{v[0], v[1], v[2], 0};
  }
  std::memcpy(&in.state, &projection.matrix, sizeof projection.matrix);
  in.state.screen_offset_x = projection.screen_offset_x;
  in.state.screen_offset_y = projection.screen_offset_y;
  in.state.projection_distance = projection.projection_distance;
  Host3dQuadResult out{};
  if (!od_host_3d_rot_trans_pers4(&in, &out)) return false;
  for (int k = 0; k < 3; ++k) {
    GpuSemanticVertex& v = t.v[k];
    const ProjectedPosition& p = out.positions[k];
    if (v.projective || !p.native_valid) continue;
    if (int64_t(p.screen_x) * 65536 != v.x || int64_t(p.screen_y) * 65536 != v.y) continue;
    v.projective = 1;
    v.projective_payload[0] = p.native_x;
    v.projective_payload[1] = p.native_y;
    v.native_value = p.native_depth_q12;
  }
  return true;
}

bool draw_matches(const FoundCommand& s, const GpuSemanticDraw& d) {
  return d.interpolation_identity_set && d.interpolation_scene == s.interpolation_id &&
         d.interpolation_id == s.group && d.interpolation_index == s.index &&
         d.triangle_count == s.command.binding.triangle_count && d.kind == GPU_SEMANTIC_POLYGON;
}

}  // namespace

using od_render_motion_commands::binding_resolve;
using od_render_motion_commands::static_pose;

uint8_t od_render_motion_binding_valid(const MotionBinding* b) {
  if (!b) return 0;
  if (zero_handle(b->motion) && !b->entry_index && !b->triangle_count) return 1;
  if (!b->motion.ref.identity_id) return 0;
  if (b->triangle_count != OD_RENDER_MOTION_BINDING_TRIANGLE && b->triangle_count != OD_RENDER_MOTION_BINDING_QUAD)
    return 0;
  return binding_resolve(*b, nullptr);
}

uint8_t od_render_motion_mesh_binding_valid(const MotionBinding* b) {
  if (!b || b->triangle_count != OD_RENDER_MOTION_BINDING_MESH) return 0;
  if (zero_handle(b->motion) && !b->entry_index) return 1;
  if (!b->motion.ref.identity_id) return 0;
  return binding_resolve(*b, nullptr);
}

uint8_t od_render_motion_bind_command(uint32_t guest_address, SourceCommitNativeOperation* op) {
  od_render_motion_note(OD_RENDER_MOTION_NOTE_BIND_ATTEMPT, guest_address);
  if (!op || op->kind != OD_RENDER_NATIVE_SEMANTIC_DRAW) return 0;
  std::memset(&op->motion, 0, sizeof op->motion);
  MotionCommandTableStats table{};
  motion_commands_stats(&table);
  if (!table.capacity) return 0;
  FoundCommand found;
  if (!od_render_motion_commands::find(guest_address, &found)) {
    od_render_motion_note(OD_RENDER_MOTION_NOTE_BIND_NO_COMMAND, guest_address);
    return 0;
  }
  GpuSemanticDraw& draw = op->semantic;
  if (!draw_matches(found, draw)) {
    od_render_motion_note(OD_RENDER_MOTION_NOTE_BIND_MISMATCH, guest_address);
    return 0;
  }
  const MotionCommand& command = found.command;
  const MotionRecord* record = nullptr;
  if (!binding_resolve(command.binding, &record)) {
    od_render_motion_note(OD_RENDER_MOTION_NOTE_BIND_UNRESOLVED, guest_address);
    return 0;
  }
  const uint32_t entry = command.binding.entry_index;
  const MotionProjection projection = projection_of(*record, entry);
  const MotionMatrixSet* pose = nullptr;
  if (!command.exact_only && record->mode < OD_RENDER_MOTION_MODE_ROOTED) {
    pose = static_pose(command.binding.motion, *record);
    if (!pose) {
      // Without the static pose no bound vertex can be refined.
      od_render_motion_note(OD_RENDER_MOTION_NOTE_REFINE_FAILED, guest_address);
      return 0;
    }
  }
  // Bound and refined on a copy: a failure part-way leaves the draw as the
  // guest made it.
  const uint32_t triangles = command.binding.triangle_count;
  GpuSemanticTriangle bound[2];
  std::memcpy(bound, draw.triangles, sizeof bound);
  for (uint32_t s = 0; s < triangles; ++s)
    if (!bind_triangle(projection, &command.model_vertices[3 * s], bound[s])) return 0;
  if (pose) {
    for (uint32_t s = 0; s < triangles; ++s) {
      for (int k = 0; k < 3; ++k) {
        GpuSemanticVertex& v = bound[s].v[k];
        if (!v.projective) continue;
        int32_t x = v.projective_payload[0], y = v.projective_payload[1], depth = 0;
        if (!vertex_refine(projection, command.model_vertices[3 * s + k], *pose, entry, &x, &y, &depth)) {
          od_render_motion_note(OD_RENDER_MOTION_NOTE_REFINE_FAILED, guest_address);
          return 0;
        }
        v.projective_payload[0] = x;
        v.projective_payload[1] = y;
        v.native_value = depth;
      }
    }
  }
  std::memcpy(draw.triangles, bound, sizeof bound);
  op->motion = command;
  od_render_motion_note(OD_RENDER_MOTION_NOTE_BOUND, guest_address);
  return 1;
}

uint8_t od_render_motion_refine_native_vertex(uint32_t entry_index, const int16_t vertex[3], int32_t* x, int32_t* y,
                                              int32_t* out_depth, od_render_motion_handle handle) {
  if (!vertex || !x || !y) return 0;
  const MotionRecord* record = nullptr;
  if (!od_render_motion_view(&record, handle)) return 0;
  if (entry_index >= record->entry_count || !record->entries[entry_index].bindable ||
      record->mode >= OD_RENDER_MOTION_MODE_ROOTED)
    return 0;
  const MotionMatrixSet* pose = static_pose(handle, *record);
  if (!pose) return 0;
  return vertex_refine(projection_of(*record, entry_index), vertex, *pose, entry_index, x, y, out_depth);
}
