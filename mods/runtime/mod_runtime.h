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
// Once per VBlank, before the VBlank interrupt: the native mods' and
// plugins' VBlank work while a plan is active.
PSX_API void mod_runtime_on_vblank(void);
// After every completed CPU-to-VRAM write: re-applies translated glyph
// patches that overlap the rectangle.
PSX_API void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// 1 when a native mod module's block hooks cover part of [address,
// address + length) (only once the game has started), else 0.
PSX_API int mod_native_blocks_intersect(uint32_t address, uint32_t length);
