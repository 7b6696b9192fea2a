// Data shards: memoised calls of chosen guest functions. The first call of a
// function with given argument registers is captured: every RAM and
// scratchpad byte it reads before writing it is its input, every byte it
// writes its output, with its result registers and the guest cycles it took.
// A later call with the same function, a0..a3 and input bytes is replayed:
// the outputs are written, the registers set, the clock advanced by the
// recorded cycles, and execution goes on at the return address. A capture
// that touches I/O, sees a DMA write or a BIOS thread switch, re-enters its
// function or tracks more than 4 MiB is abandoned ("poisoned").
//
// Off at start; guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

PSX_DATA int32_t g_ds_recording;  // non-zero while a capture records accesses

// At the entry of a memoised function: 1 when replayed (the next PC is in
// pending_pc), 0 to run the function (possibly capturing it).
PSX_API int psx_datashard_enter(PsxCpuContext* ctx, uint32_t key);
// At the memoised function's return, before it leaves through r31.
PSX_API void psx_datashard_ret(PsxCpuContext* ctx);

// The bus's notes while a capture records: reads and writes of every width
// outside DMA and exceptions, DMA stores, I/O accesses, thread switches.
PSX_API void ds_note_read(uint32_t address, uint32_t bytes);
PSX_API void ds_note_write(uint32_t address, uint32_t bytes);
PSX_API void ds_note_dma_write(void);
PSX_API void ds_note_mmio(void);
PSX_API void ds_note_thread_switch(void);

PSX_API void ds_set_enabled(int enabled);
// Shard files go to "<root>/<name>/datashards" (nothing is written before).
PSX_API void ds_init(const char* root, const char* name);
// The counters as JSON members without braces; returns the length written.
PSX_API int ds_stats_json(char* buffer, size_t size);
