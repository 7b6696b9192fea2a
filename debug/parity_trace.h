// The parity trace: thread switches and writes to watched addresses, for
// comparing two runs; and the device-event trace of interrupt sources.
// The host arms them at start-up from its environment switches; until the
// recorders exist, arming keeps the configuration and nothing is recorded.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PARITY_TRACE_MAX_WATCH 6

// What the host armed the parity trace with: the TCB whose switches are
// followed, the PC that starts recording, the frame window, and the
// addresses whose writes are watched.
typedef struct ParityTraceConfig {
  uint32_t thread_filter, trigger, frame_window, reserved;
  uint32_t watch[PARITY_TRACE_MAX_WATCH];
  uint32_t watch_count;
} ParityTraceConfig;

// Keeps the configuration; a count above PARITY_TRACE_MAX_WATCH keeps the
// first ones, a null list none.
PSX_API void parity_trace_config(uint32_t thread_filter, uint32_t trigger, uint32_t frame_window, uint32_t reserved,
                                 const uint32_t* watch, uint32_t count);
PSX_API const ParityTraceConfig* parity_trace_config_get(void);
PSX_API void parity_trace_arm(int on);
PSX_API int parity_trace_is_armed(void);
PSX_API void device_trace_arm(int on);
PSX_API int device_trace_is_armed(void);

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
