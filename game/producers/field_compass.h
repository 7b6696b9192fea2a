/* The field compass: the compass the game draws over field scenes,
 * replaced by the cutover with model FT4 sources staged before the scene.
 * The family draws nothing yet: the cutover refuses, a failure records
 * nothing and no pre-scene room is offered. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"
#include "game/producers/model/model_repository.h"

/* The services the composition hands the family, in slot order. */
typedef struct FieldCompassServices {
  OdRenderPreSceneAvailable pre_scene_available;
  bool (*proof_issue)(uint32_t pc, od_render_producer_proof* out);
  OdRenderPreSceneStage pre_scene_stage;
  /* 1 stored, 0 refused (the model repository with the model services). */
  int (*store_ft4_source)(const ModelFt4Source* source, const ModelSourceSpan* span);
} FieldCompassServices;

/* variant 0 or 1 by contract kind; non-zero when the routine was replaced. */
PSX_API uint8_t od_field_compass_cutover(PsxCpuContext* ctx, uint32_t pc, uint32_t variant,
                                         const FieldCompassServices* services);
PSX_API void od_field_compass_fail(uint32_t reason);
PSX_API bool od_field_compass_pre_scene_available(uint32_t count);
