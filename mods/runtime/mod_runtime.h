// The mod runtime's hooks in generated code.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// At the entries of listed functions: 1 when a plugin ran the function and
// pending_pc already holds r31 (the body is skipped), else 0.
PSX_API int psx_mod_function_entry(PsxCpuContext* ctx, uint32_t entry);
