// Rigid poses, the semantic vertex of a projection, the guest packet decode
// and the exact FT4 stage (see rigid_pose.h).
#include "game/producers/battle/rigid_pose.h"

#include <cstring>

#include "game/authority/proofs/motion_source.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_pose.h"

namespace {

// One entity's appearance count for one guest frame. A slot whose frame_serial differs from the
// current frame counts as free, so the table needs no clearing between frames.
struct PoseSlot {
  uint32_t entity;
  uint32_t count;
  uint64_t frame_serial;
};

PoseSlot g_slots[OD_RENDER_RIGID_POSE_SLOTS];

// Takes the leading bytes of the state as a matrix, which works because Host3dState begins with
// the rotation and translation in Host3dMatrix's layout. A change to either layout must keep that.
Host3dMatrix matrix_of(const Host3dState& s) {
  Host3dMatrix m{};
  std::memcpy(&m, &s, sizeof m);
  return m;
}

// Rounds a sum of 4.12 products to whole units, halves away from zero.
int64_t round_q12(int64_t value) {
  // The shift works on the magnitude because shifting a negative value right would round it
  // towards minus infinity. 6144 (1.5) gives 8192 >> 12 = 2, and -6144 gives -2.
  const int64_t magnitude = (value < 0 ? -value : value) + 2048;
  return value < 0 ? -(magnitude >> 12) : magnitude >> 12;
}

// The entity's appearance number in this guest frame; false when its count
// would pass 0xFFFF or no slot is free.
bool instance_number(uint32_t entity, uint64_t frame_serial, uint32_t* out) {
  // The two low address bits are dropped before hashing, so word-aligned entities do not waste
  // them. The product is taken in 64 bits and reduced to a slot index.
  uint32_t index = uint32_t((uint64_t(entity >> 2) * 0x9E3779B1ull) % OD_RENDER_RIGID_POSE_SLOTS);
  for (uint32_t probe = 0; probe < OD_RENDER_RIGID_POSE_SLOTS; ++probe) {
    PoseSlot& slot = g_slots[index];
    // A stale slot ends the search: slots are not released within a frame, so an entity already
    // counted in this frame is met before any stale slot on its probe path.
    if (slot.frame_serial != frame_serial) {
      slot = PoseSlot{entity, 1, frame_serial};
      *out = 0;
      return true;
    }
    if (slot.entity == entity) {
      // The numbers handed out run from 0 to 0xFFFF, because the entity key has 16 bits for them.
      // One more would spill into the tag.
      if (slot.count > 0xFFFFu) return false;
      *out = slot.count++;
      return true;
    }
    index = (index + 1) % OD_RENDER_RIGID_POSE_SLOTS;
  }
  return false;
}

// Splits the guest transform into a camera pose and the entry's local pose. Without translate the
// camera is the identity and the local pose carries the whole transform; with it the camera
// carries the transform and the local pose is neutral.
bool camera_and_entry(const RigidPoseRequest& request, const Host3dMatrix& transform, MotionRecord& record) {
  MotionPose& local = record.entries[0].local_pose;
  if (request.translate == 0) {
    Host3dMatrix identity{};
    // 4096 is 1.0 in the 4.12 format of the rotation.
    identity.rotation[0][0] = identity.rotation[1][1] = identity.rotation[2][2] = 4096;
    return od_render_motion_camera_from_view(&identity, &record.camera_pose) &&
           od_render_motion_decompose(&transform, &local);
  }
  // With rotation R, translation T and request translation t, the camera keeps R and takes T -
  // R*t. A vertex at v + t then lands where the guest transform puts v. With an identity rotation,
  // t.x = 100 and T.x = 500, the sum is 409600, which rounds to 100, and the camera's x becomes
  // 400.
  Host3dMatrix moved = transform;
  for (int i = 0; i < 3; ++i) {
    // Summed in 64 bits, since a 16-bit factor times a 32-bit one can pass the 32-bit range.
    const int64_t sum = int64_t(transform.rotation[i][0]) * request.translation[0] +
                        int64_t(transform.rotation[i][1]) * request.translation[1] +
                        int64_t(transform.rotation[i][2]) * request.translation[2];
    moved.translation[i] = int32_t(int64_t(transform.translation[i]) - round_q12(sum));
  }
  local = MotionPose{};
  local.rotation[3] = 1;
  local.scale[0] = local.scale[1] = local.scale[2] = 1;
  return od_render_motion_camera_from_view(&moved, &record.camera_pose);
}

}  // namespace

bool od_render_rigid_scope_from_grant(const OdRenderMotionSource* grant, MotionScope* out) {
  if (!grant || !out) return false;
  *out = MotionScope{};
  // The order of the words matters: od_render_rigid_pose_publish reads words[3] as the frame
  // serial for the instance numbers.
  out->capability = grant->capability;
  out->words[0] = grant->presentation_epoch;
  out->words[1] = grant->authority_epoch;
  out->words[2] = grant->capability_generation;
  out->words[3] = grant->vblank;
  return true;
}

bool od_render_rigid_motion_scope(uint32_t pc, MotionScope* out) {
  OdRenderMotionSource grant{};
  return out && psx_od_render_motion_source(pc, &grant) && od_render_rigid_scope_from_grant(&grant, out);
}

// In a frame with a non-zero serial, an entity posed again after a reset starts over at number 0
// and so repeats an entity key of that frame.
void od_render_rigid_pose_reset(void) { std::memset(g_slots, 0, sizeof g_slots); }

Host3dState od_render_rigid_projection_state(const GuestShadowProjection* projection) {
  Host3dState s{};
  // The bytes past the capture stay zero, which leaves the native transform off. A null projection
  // gives an all-zero state.
  if (projection) std::memcpy(&s, projection, sizeof *projection);
  return s;
}

// Works in a fixed order: scope, camera and local pose, instance number, record, publication, then
// the two memory watches. The outputs are written once the publication succeeds, so they are
// filled even when a watch then fails and the result is false.
bool od_render_rigid_pose_publish(const RigidPoseRequest* request, const GuestShadowProjection* projection,
                                  MotionScope* source_out, od_render_motion_handle* pose_out) {
  if (!request || !projection || !source_out || !pose_out || request->entity == 0 ||
      projection->projection_distance == 0)
    return false;
  MotionScope scope{};
  if (!od_render_rigid_motion_scope(request->source_pc, &scope)) return false;
  // Being static, the record is shared by successive calls and must be emptied each time, or
  // entries of the previous pose would remain. It also makes the function unfit for re-entry.
  static MotionRecord record;  // 10 KiB: kept off the guest fiber's stack
  record = MotionRecord{};
  const Host3dMatrix transform = matrix_of(od_render_rigid_projection_state(projection));
  if (!camera_and_entry(*request, transform, record)) return false;
  uint32_t instance = 0;
  // Taken after the checks that may refuse, so those refusals use up no number. The same entity
  // posed twice in one frame gets 0 and then 1, which keeps the two keys apart.
  if (!instance_number(request->entity, scope.words[3], &instance)) return false;

  record.entry_count = 1;
  // Tag in bits 48 to 63, instance in bits 32 to 47, entity in the low 32. The battle geometry tag
  // with instance 1 and entity 0x80012340 gives 0x4254000180012340.
  record.entity_key = request->tag | uint64_t(instance) << 32 | request->entity;
  record.source_words[0] = od_render_resource_digest(request->identity, sizeof request->identity);
  record.source_words[1] = 1;
  record.source_words[2] = request->camera_key;
  record.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
  // The offsets are 16.16 fixed point: 0x00A00000 becomes 160.0.
  record.screen_offset_x = projection->screen_offset_x / 65536.0;
  record.screen_offset_y = projection->screen_offset_y / 65536.0;
  record.projection_distance = projection->projection_distance;
  record.unit_scale = 1.0;
  MotionEntry& entry = record.entries[0];
  entry.part_id = request->entity;
  entry.parent_index = -1;
  entry.bindable = 1;
  // The entry records the guest transform as captured, also when translate has moved the camera.
  std::memcpy(entry.guest_rotation, transform.rotation, sizeof entry.guest_rotation);
  std::memcpy(entry.guest_translation, transform.translation, sizeof entry.guest_translation);

  od_render_motion_handle handle{};
  if (!od_render_motion_publish(&scope, &record, &handle)) return false;
  *source_out = scope;
  *pose_out = handle;
  // The watches need the handle, so they can follow only after publication. The second is not
  // attempted when the first fails.
  return od_render_motion_watch(request->watch_address[0], request->watch_length[0], handle) &&
         od_render_motion_watch(request->watch_address[1], request->watch_length[1], handle);
}

void od_render_projected_vertex_semantic(GpuSemanticVertex* out, const ProjectedPosition* p) {
  if (out && p) rigid_pose::projected_vertex(*out, *p);
}

namespace {

// A polygon's GP0 words (n, the command first) with the projected corners'
// positions decoded under env, each vertex then carrying its projection.
bool words_draw(const GpuNativeEnvironment& env, uint32_t* gp0, uint32_t n, const ProjectedPosition* const* positions,
                uint32_t count, GpuSemanticDraw* out) {
  const uint8_t command = uint8_t(gp0[0] >> 24);
  // Words per vertex: the position, one more for texture coordinates (bit 2) and one more for a
  // colour (bit 4). For 0x2C the stride is 2 and the positions sit at words 1, 3, 5 and 7; for
  // 0x34 it is 3 and they sit at 1, 4 and 7.
  const uint32_t stride = 1 + ((command & 0x04) ? 1 : 0) + ((command & 0x10) ? 1 : 0);
  // The last position word must lie inside the n words before anything is written to them.
  if (1 + stride * (count - 1) >= n) return false;
  // Overwrites the caller's words, and they stay changed when decoding then fails. The 16-bit
  // casts keep a negative x from spilling into the y half: -5 is stored as 0xFFFB.
  for (uint32_t k = 0; k < count; ++k)
    gp0[1 + stride * k] =
        uint32_t(uint16_t(positions[k]->screen_x)) | uint32_t(uint16_t(positions[k]->screen_y)) << 16;
  // The triangle count must agree with the number of positions, so a triangle command given four
  // positions, or a quad command given three, is refused.
  if (gpu_native_semantic_from_gp0(gp0, int(n), &env, out) != 1 || out->kind != GPU_SEMANTIC_POLYGON ||
      out->triangle_count != (count == 4 ? 2 : 1))
    return false;
  const uint8_t* corner = od_render_packet_triangle_corners;
  // Puts the full projection on each decoded vertex, using the decoder's corner order. The second
  // triangle of a quad takes positions 2, 1 and 3.
  for (uint32_t t = 0; t < out->triangle_count; ++t)
    for (int k = 0; k < 3; ++k)
      od_render_projected_vertex_semantic(&out->triangles[t].v[k], positions[corner[3 * t + k]]);
  return true;
}

}  // namespace

bool od_render_battle_words_draw(uint32_t* gp0, uint32_t n, const ProjectedPosition* positions, uint32_t count,
                                 GpuSemanticDraw* out) {
  GpuNativeEnvironment env{};
  gpu_native_environment_get(&env);
  return od_render_battle_words_draw_in(&env, gp0, n, positions, count, out);
}

bool od_render_battle_words_draw_in(const GpuNativeEnvironment* env, uint32_t* gp0, uint32_t n,
                                    const ProjectedPosition* positions, uint32_t count, GpuSemanticDraw* out) {
  if (!env || !gp0 || !out || !positions || (count != 3 && count != 4) || n == 0) return false;
  // For a triangle the fourth pointer repeats the third position and goes unused.
  const ProjectedPosition* at[4] = {&positions[0], &positions[1], &positions[2], &positions[count - 1]};
  return words_draw(*env, gp0, n, at, count, out);
}

bool od_render_battle_packet_draw_in(const GpuNativeEnvironment* env, uint32_t (*read_word)(uint32_t),
                                     uint32_t packet, uint32_t words, uint8_t command,
                                     const ProjectedPosition* const* positions, uint32_t count,
                                     GpuSemanticDraw* out) {
  // At most 16 words with the tag, so the 15 that follow it fit the local array. The guest packet
  // itself is not changed, as the positions are replaced in that copy.
  if (!env || !read_word || !out || !positions || (count != 3 && count != 4) || words < 2 || words > 16)
    return false;
  for (uint32_t k = 0; k < count; ++k)
    if (!positions[k]) return false;
  // The GP0 words after the tag; the command byte the caller names.
  uint32_t gp0[15];
  const uint32_t n = words - 1;
  for (uint32_t i = 0; i < n; ++i) gp0[i] = read_word(packet + 4 * (i + 1));
  // Keeps the packet's low 24 bits, the colour, and replaces the command byte.
  gp0[0] = (gp0[0] & 0x00FFFFFFu) | uint32_t(command) << 24;
  return words_draw(*env, gp0, n, positions, count, out);
}

bool od_render_battle_packet_draw(uint32_t packet, uint32_t words, uint8_t command, const ProjectedPosition* positions,
                                  uint32_t count, GpuSemanticDraw* out) {
  od_render_host_services host{};
  if (!positions || (count != 3 && count != 4) || !od_render_runtime_host_services(&host) || !host.read_word)
    return false;
  GpuNativeEnvironment env{};
  gpu_native_environment_get(&env);
  const ProjectedPosition* at[4] = {&positions[0], &positions[1], &positions[2], &positions[count - 1]};
  return od_render_battle_packet_draw_in(&env, host.read_word, packet, words, command, at, count, out);
}

// Projects the corners, decodes the packet around them, attaches motion data when a pose is given,
// stages the draw and finally registers or removes the motion command.
bool od_render_rigid_stage_ft4(const GuestShadowProjection* projection, uint32_t packet, const Host3dVertex corners[4],
                               const uint64_t* source_positions, const uint32_t corner_keys[4], uint32_t key_pc,
                               uint32_t draw_key, const od_render_motion_handle* pose,
                               uint64_t interpolation_identity, uint32_t family) {
  if (!projection || !corners || !corner_keys) return false;
  const Host3dState state = od_render_rigid_projection_state(projection);
  ProjectedPosition p[4];
  for (int k = 0; k < 4; ++k) {
    uint32_t flags = 0;
    if (!od_host_3d_rtps(&state, &corners[k], &p[k], &flags)) return false;
  }
  // A textured quad with the packet's own blend and raw-texture bits: ground
  // shadows are semi-transparent.
  od_render_host_services host{};
  if (!od_render_runtime_host_services(&host) || !host.read_word) return false;
  // Bit 0 is raw texture and bit 1 semi-transparency; the remaining bits are forced to a flat
  // textured quad. A packet byte of 0x2E stays 0x2E.
  const uint8_t gp0_command = uint8_t(0x2C | (host.read_word(packet + 4) >> 24 & 0x03u));
  GpuSemanticDraw draw;
  // Ten words: the tag and the nine GP0 words of an FT4.
  if (!od_render_battle_packet_draw(packet, 10, gp0_command, p, 4, &draw)) return false;
  // The physical address of the first GP0 word, used for both staging and motion registration so
  // that the two refer to the same command. Packet 0x80123450 gives 0x00123454.
  const uint32_t command_address = (packet & 0x1FFFFFFFu) + 4;

  // The model vertex of a corner: its recorded source position, else itself.
  int16_t source[4][3];
  for (int k = 0; k < 4; ++k) {
    if (source_positions) {
      const uint64_t s = source_positions[k];
      // x is in the low 16 bits, y in the next and z in the third; the top 16 are ignored.
      source[k][0] = int16_t(s), source[k][1] = int16_t(s >> 16), source[k][2] = int16_t(s >> 32);
    } else {
      source[k][0] = corners[k].x, source[k][1] = corners[k].y, source[k][2] = corners[k].z;
    }
  }
  MotionCommand command{};
  if (pose) {
    od_render_semantic_set_interpolation_identity(&draw, interpolation_identity, key_pc, draw_key);
    command.binding.motion = *pose;
    command.binding.entry_index = 0;
    command.binding.triangle_count = OD_RENDER_MOTION_BINDING_QUAD;
    command.exact_only = 1;
    const uint8_t* corner = od_render_packet_triangle_corners;
    // Six triangle vertices come from four corners, in the order 0, 1, 2, 2, 1, 3. The shared
    // corners 1 and 2 get the same number and source position in both triangles, so the halves of
    // the quad keep a common edge.
    for (int i = 0; i < 6; ++i) {
      std::memcpy(command.model_vertices[i], source[corner[i]], sizeof command.model_vertices[i]);
      command.vertex_numbers[i] = corner_keys[corner[i]];
      GpuSemanticVertex& v = draw.triangles[i / 3].v[i % 3];
      v.corner_id = key_pc;
      v.corner_number = corner_keys[corner[i]];
      v.corner_identity_set = 1;
    }
  }
  draw.textured = 1;
  draw.gouraud = 0;
  od_render_producer_write_depth_word(&draw, family);
  // A refused stage returns before the registration below, so the motion command held for this
  // address is left as it was.
  if (od_render_submission_stage_exact(0, 0, command_address, &draw) != 0) return false;
  if (pose)
    od_render_motion_register_command(command_address, &command, key_pc, draw_key);
  else
    od_render_motion_register_command(command_address, nullptr, 0, 0);
  return true;
}
