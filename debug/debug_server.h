// The debug server's exported surface: its life cycle, the emulation-side
// poll and pause wait, the record of the guest CPU, the reply writers every
// command answers through, the pad overrides, the cycle watch and dirty
// break, the trace hooks the guest execution core calls and the crash-trace
// recorders and getters that crash reports read.
//
// The host never starts the listener: what runs in this system is the CPU
// record, the polls (which return at once), the hooks, the recorders and
// the getters.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// ---- Life cycle (emulation thread) -----------------------------------------

// Starts the server: a positive port replaces the current one (4370 at
// first); reads PSX_RECORD_FRAME, PSX_READ_WATCH, PSX_ND_INTRO_PROBE,
// PSX_PC_PROBE, PSX_FNTRACE_ARM and PSX_FN_FILTER; opens the listener on
// 127.0.0.1, starts the profiler and IO threads and allocates the trace
// rings. A call while the listener is open keeps it and its threads and
// resets the rings' counters. 0 after a full start; -1 when socket() or
// bind() failed (nothing is listening then and no ring is allocated).
PSX_API int debug_server_init(int port);
// Stops the IO thread and closes the listener; the profiler keeps running.
PSX_API void debug_server_shutdown(void);
// Runs a pending request; returns at once when none is pending or a
// command is running (a poll from inside a handler never nests). 1 when it
// ran one.
PSX_API int debug_server_poll(void);
// While the pause flag is set: serves requests and waits (the host wait
// callback, or SDL events with 1 ms sleeps). No command sets the flag.
PSX_API void debug_server_wait_if_paused(void);
// The host's wait while paused: non-zero when it waited itself. 0.
PSX_API int debug_server_set_host_wait_callback(uint8_t (*callback)(void* user), void* user);
// Runs the game's pending guest transition (none is ever requested).
PSX_API void debug_server_apply_pending_guest_transition(PsxCpuContext* ctx);
// listening (1 while the listener is open), port, last socket() or bind()
// error (errno, 0 for none); each pointer may be null.
PSX_API void debug_server_get_status(int* listening, int* port, int* last_error);
// 1 while a client connection is held (never in this system).
PSX_API int debug_server_is_connected(void);
// Milliseconds spent sending replies since start, and dropped replies (0).
PSX_API uint64_t debug_server_get_tcp_stall_ms(void);
PSX_API uint64_t debug_server_get_tcp_drops(void);

// Executes the pending request on the emulation thread: called with the
// server's mutex held, returns with it released.
PSX_API void debug_server_execute(void);

// ---- Replies (emulation thread, while a command runs) ----------------------

// Appends text and "\n" to the reply; the reply's length. Outside a request
// nothing is appended.
PSX_API uint64_t debug_server_send_line(const char* text);
// printf-style: formatted on the stack (64 KiB), on the heap when longer.
PSX_API uint64_t debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The append itself, whether or not a request is served.
PSX_API uint64_t debug_server_reply_append(const char* text);

// ---- The CPU record ----------------------------------------------------------

// The CPU record the guest runs on, or null.
PSX_DATA PsxCpuContext* debug_cpu_ptr;
PSX_API void debug_server_set_cpu(PsxCpuContext* ctx);
// r31 and r29 of that record; 0 when none was handed over.
PSX_API uint32_t debug_guest_ra(void);
PSX_API uint32_t debug_guest_sp(void);

// ---- Pad overrides -------------------------------------------------------------

// The injected pad word for this frame (-1 for none): a running route's
// step, else the manual override, whose frames count down per call.
PSX_API int32_t debug_server_get_input_override(void);
// 1 with the four stick bytes (left X, left Y, right X, right Y) when the
// axis override is on, else 0.
PSX_API int debug_server_get_axis_override(uint8_t out[4]);
PSX_API int debug_server_turbo_enabled(void);

// ---- Cycle watch and dirty break ---------------------------------------------

PSX_DATA int32_t g_debug_cyc_watch_armed;
// A dispatch to target: counts cycle-watch hits while armed; 1 when the
// armed dirty break fires on it (captured from ctx, which may be null).
PSX_API int debug_server_dirty_break_maybe_pause(uint32_t target, PsxCpuContext* ctx);

// The last writer of a RAM or scratchpad word: 1 with the writer's PC and
// return address, 0 when unknown (always before debug_server_init).
PSX_API int debug_server_find_last_ram_writer(uint32_t address, uint32_t* writer_pc, uint32_t* writer_ra);

// ---- Hooks that record nothing in this system ------------------------------

// Memory bus trace hooks; width in bytes. The write check runs on RAM and
// scratchpad stores while MEMORY_OBSERVE_WRITE_TRACE is registered.
PSX_API void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
PSX_API void debug_server_trace_mmio_write(uint32_t address, uint32_t value);
PSX_API void debug_server_trace_write_check(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);
PSX_API void debug_server_log_call_entry_cpu(uint32_t function, PsxCpuContext* ctx);
// BIOS dispatcher loops: the key of every table hit.
PSX_API void debug_server_trace_dispatch(uint32_t key);
// Generated code: listed call sites in BIOS kernel functions.
PSX_API void debug_server_log_probe(uint32_t label, PsxCpuContext* ctx);
// Serial-port register writes (address, value).
PSX_API void debug_server_log_sio_write(uint32_t address, uint32_t value);
// Context restores and thread switches (kinds of the thread-switch trace).
PSX_API void debug_server_log_restore_event(uint32_t kind, uint32_t jmp, uint32_t target);
PSX_API void debug_server_log_thread_event(uint32_t kind, PsxCpuContext* ctx, uint32_t a, uint32_t b, uint32_t c);
PSX_API void debug_server_cyc_observe(void);
PSX_API void debug_server_poll_overlay_actions(void);

// ---- Crash traces ------------------------------------------------------------

// The interpreter's instruction log is frozen (the function trace freezes it
// at a dispatch below physical 0x40).
PSX_DATA int32_t g_insn_log_frozen;

// Word reads of RAM offsets in the watched range during the armed frame
// (PSX_READ_WATCH, PSX_RECORD_FRAME); psx_read_word calls it while
// g_ram_read_watch_active is set.
PSX_API void debug_server_trace_ram_read_watch(uint32_t ram_address, uint32_t value);

// The dispatch ring of crash reports (nothing records into it: its count
// stays 0).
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
#define PSX_UNKNOWN_DISPATCH_RING_ENTRIES 65536
PSX_API void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
PSX_API uint64_t crash_trace_unknown_seq_get(void);
// Record number index (0 when it is no longer or not yet kept).
PSX_API int crash_trace_unknown_get(PsxUnknownDispatchRecord* out, uint64_t index);

// A BIOS call (table 0xA0, 0xB0 or 0xC0, function number, its address,
// arguments and return address); exported for callers outside this system.
PSX_API void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                 uint32_t a2, uint32_t a3, uint32_t ra);
// Stores the address in g_psx_last_fn_entry.
PSX_API void debug_server_log_call_entry_fn(uint32_t address);
// The call-entry profile (nothing is profiled): its JSON text and length.
PSX_API int ce_profile_json(char* buffer, int size);

// Quiet mode for movie playback, permitted unless PSX_DEBUG_FMV_QUIET
// begins with '0' (read once); the new mode.
PSX_API int debug_server_set_fmv_quiet(int quiet);
PSX_API int debug_server_fmv_quiet(void);
