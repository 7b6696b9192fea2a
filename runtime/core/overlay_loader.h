// The overlay loader as the memory bus, the static overlay dispatch and
// generated overlay code reach it.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/code_range.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

typedef void (*PsxFlushCyclesFn)(void);

// The cycle-flush function of the compiled shard whose code is running;
// null outside shard code. The bus calls it before every guest store.
PSX_DATA PsxFlushCyclesFn g_overlay_flush_pending_cycles;
// The overlay whose load is in progress (its address), 0 none.
PSX_API uint32_t overlay_loader_get_inprogress(void);

// A watched overlay code word was written.
PSX_API void overlay_loader_note_code_write(void);
// A guest store of length bytes at address (active-code self-modification check).
PSX_API void overlay_loader_active_write_check(uint32_t address, uint32_t length);
// After RAM was restored from a savestate: validations are redone.
PSX_API void overlay_loader_resync_validation_after_restore(void);

// 1 when the guest bytes of the ranges hash (SHA-256) to digest (32 bytes).
PSX_API int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, const uint8_t* digest);
// The static dispatch is about to run a translated overlay function: 1 to
// let it run, 0 to refuse.
PSX_API int psx_overlay_static_note_candidate_dispatch(const PsxCodeRange* ranges, uint32_t count,
                                                       const uint8_t* digest, uint32_t load, uint32_t size,
                                                       uint32_t kind, const uint64_t* image_digest,
                                                       const void* identity, uint64_t image_constant,
                                                       uint32_t entry, uint32_t address);
// An overlay function entered at an address that is neither its entry nor one
// of its labels.
PSX_API void psx_native_bad_entry(PsxCpuContext* ctx, uint32_t entry, uint32_t label);
