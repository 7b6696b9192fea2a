// The load/store shadow's state and memory hooks as the bus and the inline
// helpers see them: a recording run notes every guest access, a replaying run
// answers accesses from its trace and leaves memory alone.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PSX_LS_OFF 0
#define PSX_LS_RECORDING 1
#define PSX_LS_REPLAYING 2

PSX_DATA int32_t g_ls_mode;            // PSX_LS_OFF, _RECORDING or _REPLAYING
PSX_DATA int32_t g_ls_replay_active;   // 1 during any replay: cycles go the slow way
PSX_DATA int32_t g_ls_suppress_record; // nesting count; while above 0 nothing is recorded
PSX_DATA int32_t g_precise_mode;       // 1 while a precise slice runs

// An interrupt or exception is being delivered: a recording closes its
// current step.
PSX_API void ls_note_exception_entry(void);

// Bus hooks: a read returns the value the access yields; width in bytes.
PSX_API uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
PSX_API void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);

// Precise slices: non-zero g_psx_precise_slice offers every block of the
// main executable and the overlays to the slice runner first; a non-zero
// result means the runner executed the block.
PSX_API int psx_slice_block_impl(PsxCpuContext* ctx, uint32_t block, uint32_t count, uint32_t flags);

// Function compare around every compiled main-executable call made from the
// fallback chain or the interpreter.
PSX_API void ls_func_enter(uint32_t entry, PsxCpuContext* ctx);
PSX_API void ls_func_exit(uint32_t entry, const uint32_t* regs, int ran);
