/* Rigid poses and the exact FT4 stage of the battle producers.
 *
 * od_render_rigid_pose_publish turns the GTE state the guest set up for one
 * object (rotation, translation, screen offset) into a one-entry motion
 * record and publishes it, so that the presentation side can interpolate
 * the object between two guest frames. od_render_rigid_stage_ft4 projects
 * the four corners of a guest quad at host precision and stages the result
 * as the exact replacement of the guest's own packet, optionally bound to a
 * pose.
 *
 * Guest thread only; the pose instance table is module state without a
 * lock.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/motion_source.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

/* The corners of a packet's triangles as the decoder stores them: a quad's
 * (0, 1, 2) and (2, 1, 3); a triangle uses the first three. */
static const uint8_t od_render_packet_triangle_corners[6] = {0, 1, 2, 2, 1, 3};

/* Family letters of the pose tags. */
#define OD_RENDER_RIGID_TAG_BATTLE_GEOMETRY 0x4254000000000000ull /* "BT" */
#define OD_RENDER_RIGID_TAG_BATTLING 0x424C000000000000ull        /* "BL" */
#define OD_RENDER_RIGID_POSE_SLOTS 1024u

typedef struct RigidPoseRequest {
  uint64_t tag;        /* two ASCII letters in the top 16 bits */
  uint64_t camera_key; /* eight ASCII letters, the first in the top byte */
  uint32_t source_pc;  /* a motion source routine */
  uint32_t entity;     /* the posed object's guest address; not 0 */
  uint32_t identity[4];
  uint32_t watch_address[2];
  uint32_t watch_length[2];
  uint8_t translate;   /* 1: the pose is the camera moved by translation */
  int32_t translation[3];
} RigidPoseRequest;

/* The motion scope of a motion source routine from the facade's grant:
 * presentation epoch, authority epoch, the scene identity (the interpolation
 * identity) and the frame serial. False when the grant is refused. */
PSX_API bool od_render_rigid_motion_scope(uint32_t pc, MotionScope* out);
/* The same from a grant already given. False for null arguments. */
PSX_API bool od_render_rigid_scope_from_grant(const OdRenderMotionSource* grant, MotionScope* out);

/* Publishes the pose; source_out receives the scope, pose_out the handle.
 * False on any refusal (a failed watch step has published already). */
PSX_API bool od_render_rigid_pose_publish(const RigidPoseRequest* request, const GuestShadowProjection* projection,
                                          MotionScope* source_out, od_render_motion_handle* pose_out);
/* Empties the pose instance table. */
PSX_API void od_render_rigid_pose_reset(void);
/* A projection capture as the Host3dState the host 3D operations take (the
 * native transform off). */
PSX_API Host3dState od_render_rigid_projection_state(const GuestShadowProjection* projection);

/* Copies one host projection result into a semantic vertex: the screen
 * position, the precise position (projective when the host projection
 * succeeded in front of the camera), depth, view position, screen offset,
 * margin, H and the projection's valid flag. Texels, colour and corner
 * identity stay. */
PSX_API void od_render_projected_vertex_semantic(GpuSemanticVertex* out, const ProjectedPosition* projection);
#ifdef __cplusplus
namespace rigid_pose {
// The same copy inline, for producers that make it per staged vertex.
inline void projected_vertex(GpuSemanticVertex& out, const ProjectedPosition& p) {
  out.x = int32_t(uint32_t(int32_t(p.screen_x)) << 16);
  out.y = int32_t(uint32_t(int32_t(p.screen_y)) << 16);
  out.projective = p.native_valid && p.view_z > 0;
  out.projective_payload[0] = out.projective ? p.native_x : 0;
  out.projective_payload[1] = out.projective ? p.native_y : 0;
  out.native_value = p.native_depth_q12;
  out.view_x = p.view_x;
  out.view_y = p.view_y;
  out.view_z = p.view_z;
  out.ofx = p.screen_offset_x;
  out.ofy = p.screen_offset_y;
  out.wide_shift_x = p.native_margin;
  out.reserved = int32_t(p.reserved);
  out.h = int16_t(p.projection_distance);
  out.in_range = p.projection_valid;
}
}  // namespace rigid_pose
#endif

/* The guest primitive packet at packet (tag address), its GP0 words read
 * through the host services' word read and its vertex positions replaced by
 * the projected ones, decoded under the live drawing environment, each
 * vertex then carrying its projection. words is the packet's size in words
 * with the tag. False when the words cannot be read or do not decode to a
 * polygon of the positions' count (3 or 4). */
PSX_API bool od_render_battle_packet_draw(uint32_t packet, uint32_t words, uint8_t command,
                                          const ProjectedPosition* positions, uint32_t count,
                                          GpuSemanticDraw* out);

/* The same from the GP0 words themselves (n of them, the command first),
 * whose positions are replaced. */
PSX_API bool od_render_battle_words_draw(uint32_t* gp0, uint32_t n, const ProjectedPosition* positions, uint32_t count,
                                         GpuSemanticDraw* out);
/* The same under a drawing environment the caller read once (a producer
 * staging many packets in one run, while the GPU takes no command). */
PSX_API bool od_render_battle_words_draw_in(const GpuNativeEnvironment* env, uint32_t* gp0, uint32_t n,
                                            const ProjectedPosition* positions, uint32_t count, GpuSemanticDraw* out);
/* The packet form under a drawing environment the caller read once, the
 * packet's words read by read_word and the positions given one pointer per
 * corner (a producer staging many packets of shared vertices in one run). */
PSX_API bool od_render_battle_packet_draw_in(const GpuNativeEnvironment* env, uint32_t (*read_word)(uint32_t),
                                             uint32_t packet, uint32_t words, uint8_t command,
                                             const ProjectedPosition* const* positions, uint32_t count,
                                             GpuSemanticDraw* out);

/* Stages the guest FT4 packet at packet exactly, its corners projected at
 * host precision. source_positions (packed s16 x, y, z, pad; null: the
 * corners) and corner_keys are four each; pose may be null (no motion, and
 * a stale command at the packet is removed). */
PSX_API bool od_render_rigid_stage_ft4(const GuestShadowProjection* projection, uint32_t packet,
                                       const Host3dVertex corners[4], const uint64_t* source_positions,
                                       const uint32_t corner_keys[4], uint32_t key_pc, uint32_t draw_key,
                                       const od_render_motion_handle* pose, uint64_t interpolation_identity,
                                       uint32_t family);
