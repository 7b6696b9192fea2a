/* The field compass: each compass object is one textured quad projected
 * with the compass's own fixed projection (screen centre (266, 166)),
 * drawn as the object's quad (variant 0) or as a 16 x 10 tab (variant 1).
 * The cutover replaces the guest routine: it projects the corners, takes
 * texels and CLUT from the guest's compass material tables, writes and
 * links the packet as the guest would, stages the primitive before the
 * scene and keeps it as the packet's FT4 source in the model repository.
 * Failures block pre-scene staging with a reason. Guest thread only, no
 * state of its own.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"
#include "game/producers/field_character/source_adapter.h"
#include "game/producers/model/model_repository.h"

/* Block reasons. */
#define OD_FIELD_COMPASS_BLOCK_ARGUMENT 2u
#define OD_FIELD_COMPASS_BLOCK_ADDRESS 3u
#define OD_FIELD_COMPASS_BLOCK_MATERIAL 4u
#define OD_FIELD_COMPASS_BLOCK_ADAPTER 5u
#define OD_FIELD_COMPASS_BLOCK_ROUTE 8u
#define OD_FIELD_COMPASS_BLOCK_INPUT 9u
#define OD_FIELD_COMPASS_BLOCK_STAGE 10u

/* The services the composition hands the family, in slot order. */
typedef struct FieldCompassServices {
  OdRenderPreSceneAvailable pre_scene_available;
  bool (*proof_issue)(uint32_t pc, od_render_producer_proof* out);
  OdRenderPreSceneStage pre_scene_stage;
  /* 1 stored, 0 refused (the model repository with the model services). */
  int (*store_ft4_source)(const ModelFt4Source* source, const ModelSourceSpan* span);
} FieldCompassServices;

/* Texels, colour, texture page, CLUT and semi-transparency of one of the
 * 25 compass objects; false for any other address. */
PSX_API bool od_field_compass_capture_material(const PsxCpuContext* ctx, uint32_t object,
                                               FieldCharacterAdapterInput* out);
/* variant 0 or 1 by contract kind; non-zero when the routine was replaced. */
PSX_API uint8_t od_field_compass_cutover(PsxCpuContext* ctx, uint32_t pc, uint32_t variant,
                                         const FieldCompassServices* services);
PSX_API void od_field_compass_fail(uint32_t reason);
/* False while staging is blocked; blocks with 10 when count items do not fit. */
PSX_API bool od_field_compass_pre_scene_available(uint32_t count);
