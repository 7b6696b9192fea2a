// The parity trace: thread switches and writes to watched addresses, for
// comparing two runs.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API int parity_trace_is_armed(void);
// A guest write of width bytes at address, started by initiator_pc; the bus
// reports RAM stores while MEMORY_OBSERVE_PARITY is registered.
PSX_API void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t initiator_pc);
// Interrupt line `line` was raised by `source`; recorded while armed.
PSX_API void device_trace_note(uint32_t line, uint32_t source);
// Reads a guest word for the recorder (the context passed along).
typedef uint32_t (*ParityWordReader)(void* ctx, uint32_t address);
// A thread switch or dispatch (kind) while armed: pc, ra, sp and the target,
// with the current TCB read through reader.
PSX_API void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                 ParityWordReader reader, void* ctx);
