/* The terrain and water shadow state: the native build beside the guest
 * routine, compared with what the guest drew at its epilogue, and the count
 * of native cutovers. Every failure latches the first reason and blocks the
 * shadow until its reset (the world reset). Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

PSX_API void od_world_terrain_water_shadow_reset(void);
PSX_API void od_world_terrain_water_shadow_lifecycle_invalidate(void);
