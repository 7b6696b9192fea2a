// VSync-query HLE as the compiled main-executable dispatch reaches it.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// 1 when the routine at address was answered natively (nothing to run).
PSX_API int psx_vsync_query_hle_try(PsxCpuContext* ctx, uint32_t address);

// The event-horizon sites (two sets of at most 48 addresses; 0 and repeats
// are ignored) and how many each holds.
PSX_API void psx_vsync_query_hle_add_event_horizon_site(uint32_t address);
PSX_API void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address);
PSX_API int psx_vsync_query_hle_event_horizon_site_count(int extra);
