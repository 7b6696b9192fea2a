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
// After every completed CPU-to-VRAM write: writes the translated glyph
// patches that lie inside the rectangle and find their expected pixels.
PSX_API void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// 1 when a native mod module's block hooks cover part of [address,
// address + length) (only once the game has started), else 0.
PSX_API int mod_native_blocks_intersect(uint32_t address, uint32_t length);
// 1 when a native mod module's function hook chain ran for pc (the context
// then holds the registers and the next PC), else 0.
PSX_API int mod_native_on_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t ra);
// 1 when a native mod module's partial hook starts exactly at pc.
PSX_API int mod_native_has_block(uint32_t pc);
// 1 when the partial hook at pc ran (pending_pc is where to continue).
PSX_API int mod_native_on_block(PsxCpuContext* ctx, uint32_t pc);
// After every savestate load: makes the plan's guarded memory writes again
// (restored RAM may predate them), or applies a plan not yet applied when the
// restored memory passes its guards, and tells the native modules.
PSX_API void mod_runtime_on_savestate_loaded(void);
// Every dispatched guest PC (the function trace calls it first).
PSX_API void mod_runtime_on_dispatch(uint32_t pc);
// The run-time text translation's per-dispatch hook.
PSX_API void text_xlate_on_dispatch(PsxCpuContext* ctx, uint32_t pc);
// Nonzero while a committed plan has per-dispatch work (either hook above);
// the function trace calls the hooks only then, so whatever gives them work
// sets it first. 0 with no plan.
PSX_DATA int32_t g_mod_dispatch_hooks;
// Nonzero while a native mod module hooks any block (the only case in which
// mod_native_blocks_intersect can answer 1), for hot callers that test it
// before the call. 0 with no plan.
PSX_DATA int32_t g_mod_native_blocks_hooked;
// mod_native_blocks_intersect behind that flag: one test while no block is hooked.
static inline int mod_native_blocks_hooked_in(uint32_t address, uint32_t length) {
  return g_mod_native_blocks_hooked && mod_native_blocks_intersect(address, length);
}
// Nonzero while a native mod module hooks any function; 0 with no plan.
PSX_DATA int32_t g_mod_native_functions_hooked;

// What the dispatchers call for every PC: one flag test while no native
// mod hooks a function, else mod_native_on_dispatch.
static inline int mod_native_offer_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t ra) {
  return PSX_UNLIKELY(g_mod_native_functions_hooked) ? mod_native_on_dispatch(ctx, pc, ra) : 0;
}
