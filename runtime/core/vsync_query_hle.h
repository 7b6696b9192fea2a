// VSync-query HLE as the compiled main-executable dispatch reaches it.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// 1 when the routine at address was answered natively (nothing to run).
PSX_API int psx_vsync_query_hle_try(PsxCpuContext* ctx, uint32_t address);
