/* Gear motion: the posed parts of the Gear models, bound to motion records
 * at the Gear routines so that the native GPU services can interpolate
 * them. Nothing is bound yet: observations change nothing and no slot is
 * in use. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"

/* The router's three-routine table. */
typedef struct GearMotionServices {
  bool (*motion_source)(uint32_t pc, void* out);
  OdRenderRangeCheck range_valid;
  OdRenderWatchAdd watch_add;
} GearMotionServices;

PSX_API void od_render_gear_motion_observe(PsxCpuContext* ctx, uint32_t pc, const GearMotionServices* services);
/* The number of slots still in use. */
PSX_API uint32_t od_render_gear_motion_reset(void);
