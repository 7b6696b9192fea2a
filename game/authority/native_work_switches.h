// What the host's native start-up asks of the render authority: the native
// work mode switch, the world-map terrain's temporal coverage switch, the
// GPU's native-work draw hook, and the frame description that every native
// work commit begins with. This build proves no drawing routine of the game,
// so the description is the GPU's display as it stands, the scene
// generation and a span of one frame; the host completes it with its
// presentation rate, render scale and flags.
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
// The native-work draw hook: the draw appended to native work at the current
// guest cycle; false when native work refused it.
PSX_API int psx_od_render_auth_native_work_draw(const GpuSemanticDraw* draw);
// Fills the frame's description (zeroed first); 0 for a null record.
PSX_API int psx_od_render_auth_describe_native_work(NativeWorkDescription* out);
