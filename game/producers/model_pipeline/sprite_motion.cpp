// Sprite motion (see sprite_motion.h). The record has one entry, the
// sprite object at the origin of the view the routine projected its
// corners with; the camera is that view, named SPRIVIEW, with the camera's
// pitch as the record's depth slope.
#include "game/producers/model_pipeline/sprite_motion.h"

#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/motion/motion_pose.h"
#include "game/producers/motion/motion_records.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kSpriteMotionRoutine = 0x80075B44u;
constexpr uint64_t kTagSpri = 0x53505249ull;
constexpr uint64_t kSpriteView = 0x5350524956494557ull;  // ASCII SPRIVIEW
// Projected vertex of each quad corner (the routine's corner order 0, 1,
// 3, 2), and the quad corners of the two triangles.
constexpr uint32_t kVertexOfCorner[4] = {0, 1, 3, 2};
constexpr uint32_t kTriangleCorners[6] = {0, 1, 2, 2, 1, 3};

Host3dMatrix view_of(const GuestShadowProjection& p) {
  Host3dMatrix m{};
  std::memcpy(m.rotation, &p, 18);
  std::memcpy(m.translation, p.translation, 12);
  return m;
}

// The view, the screen offsets the quad's corners were placed with and the
// projection distance: a part drawn under other ones does not fit the
// record.
bool same_projection(const GuestShadowProjection& a, const GuestShadowProjection& b) {
  return std::memcmp(&a, &b, 18) == 0 && std::memcmp(a.translation, b.translation, 12) == 0 &&
         a.screen_offset_x == b.screen_offset_x && a.screen_offset_y == b.screen_offset_y &&
         a.projection_distance == b.projection_distance;
}

bool publish(const ModelPipelineServices* family, SpriteMotion& m, uint32_t object, uint32_t frame,
             uint32_t begin_kind, const GuestShadowProjection& p, double pitch) {
  od_render_producer_proof ticket{};
  if (!family || !family->proof || !family->proof->issue || !family->proof->issue(kSpriteMotionRoutine, &ticket))
    return false;
  static MotionRecord record;  // 10 KiB: kept off the guest fiber's stack
  record = MotionRecord{};
  const uint32_t identity[3] = {object, frame, begin_kind};
  record.source_words[0] = od_render_resource_digest(identity, sizeof identity);
  record.source_words[1] = 1;
  record.source_words[2] = kSpriteView;
  record.entity_key = kTagSpri << 32 | phys(object);
  record.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
  record.entry_count = 1;
  record.unit_scale = 1.0;
  record.depth_slope = pitch;
  record.screen_offset_x = p.screen_offset_x / 65536.0;
  record.screen_offset_y = p.screen_offset_y / 65536.0;
  record.projection_distance = p.projection_distance;
  const Host3dMatrix view = view_of(p);
  Host3dMatrix origin{};
  origin.rotation[0][0] = origin.rotation[1][1] = origin.rotation[2][2] = 4096;
  MotionEntry& entry = record.entries[0];
  entry.part_id = phys(object);
  entry.parent_index = -1;
  entry.bindable = 1;
  std::memcpy(entry.guest_rotation, view.rotation, sizeof entry.guest_rotation);
  std::memcpy(entry.guest_translation, view.translation, sizeof entry.guest_translation);
  MotionScope scope{};
  if (!od_render_motion_camera_from_view(&view, &record.camera_pose) ||
      !od_render_motion_decompose(&origin, &entry.local_pose) ||
      !od_render_rigid_motion_scope(kSpriteMotionRoutine, &scope) ||
      !od_render_motion_publish(&scope, &record, &m.handle))
    return false;
  m.entity = record.entity_key;
  if (!od_render_motion_watch(object + 32, 4, m.handle)) {
    od_render_motion_forget_entity(m.entity);
    return false;
  }
  m.published = p;
  return true;
}

}  // namespace

void sprite_motion_clear(SpriteMotion& m) {
  m.handle = od_render_motion_handle{};
  m.armed = false;
}

void sprite_motion_part(const ModelPipelineServices* family, SpriteMotion& m, uint32_t object, uint32_t frame,
                        uint32_t begin_kind, uint32_t part, const GuestShadowProjection& projection, double pitch,
                        const SpriteFt4Request& request, RenderPrimitive& quad) {
  m.armed = false;
  if (!m.set_up) {
    m.set_up = true;
    if (!publish(family, m, object, frame, begin_kind, projection, pitch)) {
      sprite_motion_clear(m);
      return;
    }
  }
  if (!has_handle(m.handle)) return;
  if (!same_projection(projection, m.published)) {
    od_render_motion_forget_entity(m.entity);
    sprite_motion_clear(m);
    return;
  }
  const uint32_t owner = (part & 0x1FFFFFFEu) | begin_kind;
  for (uint32_t t = 0; t < quad.triangle_count && t < 2; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t corner = kTriangleCorners[3 * t + k];
      RenderVertex& v = quad.triangles[t].vertices[k];
      v.corner_identity = uint64_t(owner * 4 + corner) << 32 | phys(object);
      v.corner_identity_valid = 1;
    }
  MotionCommand& c = m.command;
  c = MotionCommand{};
  c.binding.motion = m.handle;
  c.binding.entry_index = 0;
  c.binding.triangle_count = OD_RENDER_MOTION_BINDING_QUAD;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t corner = kTriangleCorners[i];
    const SpriteFt4Corner& v = request.corners[kVertexOfCorner[corner]];
    c.model_vertices[i][0] = v.x, c.model_vertices[i][1] = v.y, c.model_vertices[i][2] = v.z;
    c.vertex_numbers[i] = owner * 4 + corner;
  }
  m.armed = true;
}

}  // namespace model_pipeline
