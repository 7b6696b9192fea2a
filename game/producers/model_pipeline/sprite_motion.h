// Sprite motion: the field caller's sprites publish one motion record a
// sprite (the sprite object posed in the view its corners were projected
// with) so that their quads interpolate between guest frames. Guest thread
// only.
#pragma once

#include <cstdint>

#include "game/native_render/geometry/quad_builder.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/motion/motion_commands.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace model_pipeline {

struct SpriteMotion {
  bool set_up = false;  // tried once a sprite
  od_render_motion_handle handle{};
  uint64_t entity = 0;
  GuestShadowProjection published{};  // the projection the record holds
  MotionCommand command{};            // armed for the current part
  bool armed = false;
};

// The part whose quad was just built: publishes the sprite's record at its
// first part (field caller only, with the sprite motion routine's proof),
// then, while the projection stays the published one, numbers the quad's
// corners and arms the part's command; a changed projection retires the
// sprite's record.
void sprite_motion_part(const ModelPipelineServices* family, SpriteMotion& m, uint32_t object, uint32_t frame,
                        uint32_t begin_kind, uint32_t part, const GuestShadowProjection& projection, double pitch,
                        const SpriteFt4Request& request, RenderPrimitive& quad);

// Drops the handle and the armed command (the record stays published).
void sprite_motion_clear(SpriteMotion& m);

}  // namespace model_pipeline
