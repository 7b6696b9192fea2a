/* The facade's motion sources: the producer routines whose posed output the
 * native GPU services may interpolate between frames, granted while the
 * routine holds a valid code capability (producer_capabilities.h).
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/resources/resource_identity.h"
#include "runtime/core/export.h"

/* The motion grant. */
typedef struct OdRenderMotionSource {
  CapabilityRef capability;       /* the producer's code capability */
  uint64_t presentation_epoch;    /* the presentation diagnostics' epoch */
  uint64_t authority_epoch;
  uint64_t capability_generation; /* producer_capability_generation */
  uint64_t vblank;                /* the VBlank after the last accepted source boundary */
  uint64_t reserved;              /* 0 */
} OdRenderMotionSource;

/* True with *out filled when pc lies in a producer routine whose code
 * capability is valid in this epoch, in native mode with native work on and
 * an open presentation epoch. Each step notes a motion event. */
PSX_API bool psx_od_render_motion_source(uint32_t pc, OdRenderMotionSource* out);
