// The run-time settings a mod may own: the guest VBlank rate, presentation
// blending, the automatic movie skip, bezel artwork, load acceleration, the
// disc speed and the controller policies. Each setter checks its range,
// stores into the run-time settings, the pacing state or the mod policy
// record, and answers 1 when it took the request and 0 when it refused it
// (with one "corvane: mod rejected ..." line on standard error). Plugins
// call them while they are activated at start-up; they may also be called
// later, and each value is read where its reader looks next. Main thread
// only.
#pragma once

#include <stdint.h>

#include "host/input/controller_policy.h"
#include "runtime/core/export.h"

extern "C" {
PSX_API int32_t psx_mod_set_native_vblank_rate(uint32_t fps);
PSX_API int32_t psx_mod_set_frame_interpolation(uint32_t fps);
PSX_API int32_t psx_mod_set_frame_interpolation_blend(uint32_t blend);
PSX_API int32_t psx_mod_set_auto_skip_fmv(uint32_t value);
PSX_API int32_t psx_mod_set_bezel_artwork(const char* path);
PSX_API int32_t psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
PSX_API int32_t psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
PSX_API int32_t psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
PSX_API int32_t psx_mod_set_controller_presentation_policy(uint32_t port, PsxControllerPolicyFn callback,
                                                           uint32_t initial_mode, int32_t config_capable);
// The movie-skip configuration: each pointer may be null. The path is the
// active game configuration's, "(null)" when there is none.
PSX_API void debug_get_fmv_config(int32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                                  int32_t* no_xa_hold, const char** config_path);
}
