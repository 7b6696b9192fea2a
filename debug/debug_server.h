// The debug server's record of the guest CPU and the trace hooks the guest
// execution core calls.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stddef.h>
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

// The listener is never started in this system: listening is 0.
PSX_API void debug_server_get_status(int* listening, int* port, int* clients);
PSX_API uint32_t debug_server_get_tcp_stall_ms(void);
PSX_API uint32_t debug_server_get_tcp_drops(void);

// The interpreter's instruction log is frozen (the function trace freezes it
// at a dispatch below physical 0x40).
PSX_DATA int32_t g_insn_log_frozen;

// The dispatch ring of crash reports (nothing is recorded while no server
// runs: its count stays 0).
PSX_API uint64_t crash_trace_dispatch_seq_get(void);
PSX_API uint32_t crash_trace_dispatch_ring_get(uint64_t index);

// PCs that nothing could run, as the unknown dispatch reports them.
typedef struct PsxUnknownDispatchRecord {
  uint64_t seq;
  uint32_t addr, phys, ra, a0, a1;
  uint32_t frame;
  uint32_t last_fn_entry;
  uint32_t dispatch_func;
  uint32_t last_store_pc;
} PsxUnknownDispatchRecord;
#define PSX_UNKNOWN_DISPATCH_RING_ENTRIES 64
PSX_API void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
PSX_API uint64_t crash_trace_unknown_seq_get(void);
// Record number index (0 when it is no longer or not yet kept).
PSX_API int crash_trace_unknown_get(PsxUnknownDispatchRecord* out, uint64_t index);

// The last writer of a RAM or scratchpad word: 1 with the writer's PC and
// return address, 0 when unknown (no writer tables while no server runs).
PSX_API int debug_server_find_last_ram_writer(uint32_t address, uint32_t* writer_pc, uint32_t* writer_ra);

// The trace rings of the freeze dump, each as one JSON value written into
// buffer (at most size bytes with the terminator); the length written.
// Safe in a crash handler: no allocation, no locks.
PSX_API size_t debug_server_freeze_dump_wtrace_all_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_wtrace_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_frame_history_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_sio_pc_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_thread_trace_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_restore_trace_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_fn_entry_json(char* buffer, size_t size);
PSX_API size_t debug_server_freeze_dump_dirty_block_json(char* buffer, size_t size);
