// The render authority's native work switches: the native work mode, in
// which the submission layer works for native work, and the world-map
// terrain's temporal coverage.
#pragma once

#include <stdint.h>

#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

// On: the submission layer works for native work; off: back to the original
// road. A repeated value changes nothing.
PSX_API void psx_od_render_auth_set_native_work_mode(int on);
PSX_API int psx_od_render_auth_native_work_mode(void);
PSX_API void psx_od_render_auth_set_terrain_temporal_coverage(int on);
PSX_API int psx_od_render_auth_terrain_temporal_coverage(void);
