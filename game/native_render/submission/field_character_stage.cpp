/*
 * Takes no action and always answers 1, not staged, whatever the arguments.
 */
#include "game/native_render/submission/field_character_stage.h"

uint32_t od_render_submission_stage_field_character(const RenderPrimitive*, const GpuSemanticDraw*, uint32_t, uint32_t,
                                                    uint32_t, uint64_t, uint64_t) {
  return 1;
}
