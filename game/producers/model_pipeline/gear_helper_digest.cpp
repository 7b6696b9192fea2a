// The gear-helper overlay's expected code digest, from the build's overlay
// artifact table (its own file so that tests can stand in for it).
#include <cstring>

#include "game/authority/authority_build.h"
#include "game/producers/model_pipeline/model_begin.h"

const uint8_t* od_render_model_sprite_pipeline_gear_helper_digest(void) {
  for (uint32_t i = 0; i < OD_RENDER_OVERLAY_ARTIFACT_IMAGES; ++i)
    if (std::strcmp(od_render_overlay_artifact_image_names[i].name, "gear_helper_image") == 0)
      return od_render_overlay_artifact_image_digests[i];
  return nullptr;
}
