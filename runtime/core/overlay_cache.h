// The compiled-overlay cache as start-up prepares it: the cache directory of
// this game, the code-generation hash that names valid entries ("gc%08x"),
// and the overlay blocks that must never run as compiled native code. Main
// thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The call-unit nesting depth of compiled overlay code; start-up clears it
// before each boot.
PSX_DATA int32_t g_call_unit_depth;
PSX_API int32_t overlay_loader_call_unit_depth(void);

PSX_API void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t codegen_hash);
PSX_API const char* overlay_loader_cache_dir(void);
PSX_API uint32_t overlay_loader_codegen_hash(void);
// Adds a guest address (compared in its low 29 bits); a repeat is kept once.
PSX_API void overlay_loader_native_block_add(uint32_t address);
PSX_API int overlay_loader_native_blocked(uint32_t address);
// 1 when the current overlay plan has a cached, ready entry.
PSX_API int overlay_loader_current_plan_cache_ready(void);
