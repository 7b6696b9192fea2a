/* The facade's motion sources: the guest routines whose posed output the
 * native GPU services may interpolate between frames.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct OdRenderMotionSource {
  uint64_t capability[4];
  uint64_t presentation;
  uint64_t authority_generation;
  uint64_t scene_identity;
  uint64_t frame_serial;
} OdRenderMotionSource;

/* True with *out filled when the PC lies in a proven motion source routine.
 * No routine is proven yet: always false. */
PSX_API bool psx_od_render_motion_source(uint32_t pc, OdRenderMotionSource* out);
