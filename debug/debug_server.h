// The debug server's record of the guest CPU and the trace hooks the guest
// execution core calls.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// The CPU record the guest runs on, or null.
PSX_DATA PsxCpuContext* debug_cpu_ptr;
PSX_API void debug_server_set_cpu(PsxCpuContext* ctx);
// r31 of that record; 0 when none was handed over.
PSX_API uint32_t debug_guest_ra(void);

// Memory bus trace hooks; width in bytes. The write check runs on RAM and
// scratchpad stores while MEMORY_OBSERVE_WRITE_TRACE is registered.
PSX_API void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
PSX_API void debug_server_trace_mmio_write(uint32_t address, uint32_t value);
PSX_API void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);
PSX_API void debug_server_trace_ram_read_watch(uint32_t ram_address, uint32_t value);
// BIOS dispatcher loops: the key of every table hit.
PSX_API void debug_server_trace_dispatch(uint32_t key);
// Generated code: listed call sites in BIOS kernel functions.
PSX_API void debug_server_log_probe(uint32_t label, PsxCpuContext* ctx);
// Serves pending debug-server requests; returns at once while no server runs.
PSX_API void debug_server_poll(void);
// Serial-port register writes (address, value).
PSX_API void debug_server_log_sio_write(uint32_t address, uint32_t value);
