// The native model kernel (see model_kernel.h).
#include "game/producers/battle/model_kernel.h"

#include <new>
#include <vector>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_commands.h"

namespace {

// Indexed by primitive type, in bytes with the leading tag word included. Type 9, a textured quad,
// takes 40: the tag, one command word and four corners of two words each.
constexpr uint32_t kPacketBytes[OD_RENDER_MODEL_KERNEL_TYPES] = {20, 32, 28, 40, 20, 32, 28, 40, 24,
                                                                  40, 36, 52, 24, 40, 36, 52, 32};
constexpr uint32_t kModelRecordBytes = 56;

// The host caches: projections and the 8-byte source vertices.
std::vector<ProjectedPosition> g_projected;
// Both caches keep their size between calls, so entries past the current model's vertex count can
// hold an earlier model's data. Bound an index by Capture::n, not by size().
std::vector<Host3dVertex> g_source;

// Must run before pointers into the caches are taken, since resize may move the storage. It never
// shrinks them, and running out of memory becomes a refusal instead of an exception.
bool grow(uint32_t n) {
  try {
    if (g_projected.size() < n) g_projected.resize(n);
    if (g_source.size() < n) g_source.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// State of one kernel call. packet and budget advance together by one packet per staged primitive,
// across group boundaries.
struct Capture {
  PsxCpuContext* ctx;
  const od_render_producer_proof_services* proof;
  const ModelKernelRequest* request;
  ModelKernelStats* stats;
  uint32_t (*read)(uint32_t);
  uint32_t n = 0;
  uint32_t packet = 0;  // a1
  uint32_t budget = 0;
  bool posed = false;
  MotionScope scope{};
  od_render_motion_handle pose{};
  GpuNativeEnvironment env{};  // read once: the GPU takes no command meanwhile

  bool range(uint32_t address, uint32_t length) const { return proof->guest_range_valid(address, length, 4, false); }
};

int refuse(ModelKernelStats* stats) {
  if (stats) ++stats->failures;
  return 0;
}

// The GP0 command of a primitive type, keeping the packet's own blend and
// raw-texture bits: polygon, gouraud (bit 1), quad (bit 3), textured (bit 0
// or type 16).
uint8_t command_of(uint32_t type, uint32_t guest_command) {
  // Type 16 needs its own test because its bit 0 is clear. Type 11 has bits 0, 1 and 3 set, giving
  // 0x20 + 0x10 + 0x08 + 0x04 = 0x3C before the packet's bits are merged.
  const bool textured = (type & 1) || type == 16;
  return uint8_t(0x20 | ((type & 2) ? 0x10 : 0) | ((type & 8) ? 0x08 : 0) | (textured ? 0x04 : 0) |
                 (textured ? guest_command & 0x03 : guest_command & 0x02));
}

// Needs g_projected and g_source filled for the first n vertices, and c.posed settled, because the
// pose decides which identities the draw carries.
bool stage_primitive(Capture& c, uint32_t type, uint32_t primitive) {
  const bool quad = (type & 8) != 0;
  const uint32_t corners = quad ? 4 : 3;
  const uint32_t w0 = c.read(primitive), w1 = c.read(primitive + 4);
  const uint32_t index[4] = {w0 & 0xFFFF, w0 >> 16, w1 & 0xFFFF, w1 >> 16};
  // The indices come from guest memory, so they are checked before any cache access. A triangle's
  // fourth index is neither checked nor used.
  for (uint32_t k = 0; k < corners; ++k)
    if (index[k] >= c.n) return false;
  const ProjectedPosition* p[4];
  for (uint32_t k = 0; k < corners; ++k) p[k] = &g_projected[index[k]];
  const uint32_t bytes = kPacketBytes[type];
  const uint8_t command = command_of(type, c.read(c.packet + 4) >> 24);
  GpuSemanticDraw draw;
  if (!od_render_battle_packet_draw_in(&c.env, c.read, c.packet, bytes / 4, command, p, corners, &draw)) {
    ++c.stats->stage_failures;
    return false;
  }
  // The mask drops the segment bits, and the 4 steps over the tag: a packet at 0x80123450 gives
  // 0x00123454. The draw and its motion command must share this address.
  const uint32_t command_address = (c.packet & 0x1FFFFFFFu) + 4;
  // The low bit separates triangles from quads: a record at 0x80100004 gives that value for a quad
  // and 0x80100005 for a triangle.
  const uint32_t draw_key = primitive | (quad ? 0u : 1u);
  const uint32_t entity = c.request->model_entity;
  if (c.posed) od_render_semantic_set_interpolation_identity(&draw, c.scope.words[2], entity, draw_key);
  const uint8_t* kCorners = od_render_packet_triangle_corners;
  bool all_valid = true;
  for (uint32_t t = 0; t < draw.triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = draw.triangles[t].v[k];
      all_valid = all_valid && v.projective;
      if (c.posed) {
        v.corner_id = entity;
        v.corner_number = index[kCorners[t * 3 + k]];
        v.corner_identity_set = 1;
      }
    }
  draw.textured = (type & 1) || type == 16;
  draw.gouraud = (type >> 1) & 1;
  od_render_producer_write_depth_word(&draw, c.request->family);
  c.stats->last_packet = c.packet;
  // Staging comes before the motion registration, so a refused draw registers no command.
  if (od_render_submission_stage_exact(0, 0, command_address, &draw) != 0) {
    ++c.stats->stage_failures;
    return false;
  }
  if (c.posed) {
    MotionCommand command{};
    command.binding.motion = c.pose;
    command.binding.triangle_count = quad ? OD_RENDER_MOTION_BINDING_QUAD : OD_RENDER_MOTION_BINDING_TRIANGLE;
    command.exact_only = 1;
    for (uint32_t i = 0; i < draw.triangle_count * 3u; ++i) {
      // These are the model-space positions before projection. A corner shared by a quad's two
      // triangles is written once for each.
      const Host3dVertex& s = g_source[index[kCorners[i]]];
      command.model_vertices[i][0] = s.x, command.model_vertices[i][1] = s.y, command.model_vertices[i][2] = s.z;
      command.vertex_numbers[i] = index[kCorners[i]];
    }
    // A refused registration only leaves commands_bound unchanged; the primitive still counts as
    // staged.
    if (od_render_motion_register_command(command_address, &command, entity, draw_key)) ++c.stats->commands_bound;
  } else {
    od_render_motion_register_command(command_address, nullptr, 0, 0);
  }
  ++c.stats->primitives_staged;
  if (all_valid) ++c.stats->primitives_all_valid;
  return true;
}

// One group at address; the next group's address, 0 on a refusal.
uint32_t capture_group(Capture& c, uint32_t address) {
  if (!c.range(address, 4)) return 0;
  const uint32_t header = c.read(address);
  // A header of 0x00030009 means three primitives of type 9. Refusing bit 31 keeps count at 32767
  // or less.
  const uint32_t type = header & 0xFF, count = header >> 16;
  if (type >= OD_RENDER_MODEL_KERNEL_TYPES || (header & 0x80000000u)) return 0;
  c.stats->last_primitive_type = type;
  if (!c.range(address, count * 8 + 4)) return 0;
  const uint32_t bytes = kPacketBytes[type];
  // The budget is also the length of the packet range checked at the start, so this keeps packet
  // reads inside it. With 100 bytes left and 40-byte packets two fit, so a count of 3 is refused.
  if (c.budget / bytes < count) return 0;
  // The guest's own table must agree with the 8-byte record step and packet size assumed here;
  // otherwise the group is refused.
  const uint32_t descriptor = OD_RENDER_MODEL_KERNEL_DESCRIPTORS + 40 * type;
  if (c.read(descriptor) != 8 || c.read(descriptor + 8) != bytes) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Primitives staged before a refusal are not withdrawn here.
    if (!stage_primitive(c, type, address + 4 + 8 * i)) return 0;
    c.packet += bytes;
    c.budget -= bytes;
  }
  return address + count * 8 + 4;
}

void publish_pose(Capture& c, const GuestShadowProjection& projection, uint32_t a0, uint32_t vertices,
                  uint32_t primitives) {
  RigidPoseRequest pose{};
  pose.tag = c.request->tag;
  pose.camera_key = c.request->camera_key;
  pose.source_pc = c.request->call_site;
  pose.entity = c.request->model_entity;
  pose.identity[0] = a0, pose.identity[1] = vertices, pose.identity[2] = primitives, pose.identity[3] = c.n;
  pose.watch_address[0] = a0, pose.watch_length[0] = kModelRecordBytes;
  pose.watch_address[1] = vertices, pose.watch_length[1] = c.n * 8;
  // A failed publish does not stop the capture: primitives are then staged without interpolation
  // identities.
  c.posed = od_render_rigid_pose_publish(&pose, &projection, &c.scope, &c.pose);
  if (c.posed)
    ++c.stats->poses_published;
  else
    ++c.stats->pose_failures;
}

}  // namespace

uint32_t od_render_model_kernel_packet_bytes(uint32_t type) {
  return type < OD_RENDER_MODEL_KERNEL_TYPES ? kPacketBytes[type] : 0;
}

int od_render_model_kernel_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                   const ModelKernelRequest* request, ModelKernelStats* stats) {
  // The helpers count through stats without testing it, so a null pointer ends the call here,
  // uncounted.
  if (!stats) return 0;
  ++stats->attempts;
  od_render_host_services host{};
  if (!ctx || !request || !proof || !proof->guest_range_valid || !od_render_submission_native_work_mode() ||
      !od_render_runtime_host_services(&host) || !host.read_word || !host.native_text_ok ||
      !host.native_text_ok(OD_RENDER_MODEL_KERNEL_PC))
    return refuse(stats);
  Capture c{ctx, proof, request, stats, host.read_word};
  gpu_native_environment_get(&c.env);
  const uint32_t a0 = ctx->gpr[4], a3 = ctx->gpr[7];
  stats->last_a0 = a0;
  stats->last_a3 = a3;
  if (a3 > 5 || !c.range(a0, kModelRecordBytes)) return refuse(stats);
  // The count is a 16-bit half, so n * 8 cannot overflow.
  c.n = c.read(a0) >> 16;
  const uint32_t groups = c.read(a0 + 4) >> 16;
  const uint32_t vertices = c.read(a0 + 8);
  const uint32_t primitives = c.read(a0 + 16);
  c.budget = c.read(a0 + 52);
  c.packet = ctx->gpr[5];
  if (c.n == 0 || groups == 0 || c.budget == 0 || !c.range(vertices, c.n * 8) || !c.range(c.packet, c.budget))
    return refuse(stats);
  if (!grow(c.n)) return refuse(stats);

  GuestShadowProjection projection{};
  // One projection serves both the vertices and the published pose, so the two agree.
  od_render_runtime_capture_shadow_projection(ctx, &projection);
  const Host3dState state = od_render_rigid_projection_state(&projection);
  for (uint32_t i = 0; i < c.n; ++i) {
    const uint32_t xy = c.read(vertices + 8 * i), z = c.read(vertices + 8 * i + 4);
    // The casts restore the sign: xy of 0xFFF60014 gives x = 20 and y = -10. The upper half of the
    // z word is ignored.
    g_source[i] = Host3dVertex{int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
    uint32_t flags = 0;
    // A vertex that fails refuses the whole model before anything is staged.
    if (!od_host_3d_rtps(&state, &g_source[i], &g_projected[i], &flags)) return refuse(stats);
  }
  stats->vertices_projected += c.n;
  // Must precede the group loop, which reads c.posed. A zero entity skips the pose, and the model
  // is still drawn.
  if (request->model_entity) publish_pose(c, projection, a0, vertices, primitives);

  // Groups lie back to back, so each call returns where the next begins, and completed rises only
  // after the last one succeeds.
  uint32_t group = primitives;
  for (uint32_t g = 0; g < groups; ++g)
    if ((group = capture_group(c, group)) == 0) return refuse(stats);
  ++stats->completed;
  return 1;
}
