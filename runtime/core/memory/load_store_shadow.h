// The load/store shadow's state and memory hooks as the bus and the inline
// helpers see them: a recording run notes every guest access, a replaying run
// answers accesses from its trace and leaves memory alone.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stddef.h>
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

// ---- Precise slices ----------------------------------------------------------

typedef struct PsxSliceStats {
  uint32_t entry_deliverable, last_block, last_first_pc, last_first_insn;
  uint32_t last_committed, last_istat, last_imask, last_sr;
  uint32_t exit_pc;
  uint32_t exit_reason;  // 0 none, 1 handed back, 2 interpreter abort, 3 call bail, 4 instruction cap
  uint32_t exit_iter, exit_want, exit_dispatchable, exit_dirty, exit_in_text;
} PsxSliceStats;

PSX_DATA PsxSliceStats g_slice_stats;
PSX_DATA uint64_t g_slice_fired;
PSX_DATA uint64_t g_slice_irq_taken;

// Precise slices: non-zero g_psx_precise_slice offers every block of the
// main executable and the overlays to the slice runner first; a non-zero
// result means the runner executed the block.
// PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN are read on first use; this
// makes the next use read them again.
PSX_API void psx_precise_slice_settings_reset(void);
PSX_API int psx_slice_block_impl(PsxCpuContext* ctx, uint32_t block, uint32_t count, uint32_t flags);

// ---- Record and replay sessions (the overlay loader's shadow check) --------

#define PSX_LS_TRACE_MAX 65536u

typedef struct LsTraceRecord {
  uint8_t is_write;
  uint8_t width;  // 1, 2 or 4
  uint32_t address;
  uint32_t value;
} LsTraceRecord;

// Record: only when nothing else of the shadow is active. End: 1 when the
// trace did not overflow (count and whether an exception came in between).
PSX_API int ls_shadow_record_begin(void);
PSX_API int ls_shadow_record_end(uint32_t* count, int* exception);
// Replay of the last trace (refused after an overflow). End: 1 when every
// access matched and every record was consumed; kind 1 read address or
// width, 2 write address or width, 3 written value (0 none).
PSX_API int ls_shadow_replay_begin(void);
PSX_API void ls_shadow_set_replay_pc(uint32_t pc);  // the PC mismatches report
PSX_API int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* address,
                                 uint32_t* expected, uint32_t* actual);
PSX_API int ls_shadow_replay_exhausted(void);
PSX_API void ls_shadow_abort(void);
PSX_API uint32_t ls_trace_count(void);
PSX_API const LsTraceRecord* ls_trace_records(void);

// The debug server's own memory accesses are not recorded.
PSX_API void ls_suppress_begin(void);
PSX_API void ls_suppress_end(void);

// ---- Function and block compare (armed for a window of host frames) --------

PSX_DATA int32_t g_ls_observers_armed;
PSX_DATA int32_t g_ls_dirty_observe;  // set: no new block is recorded

// Around every compiled main-executable call made from the fallback chain or
// the interpreter; regs is the context's gpr array.
PSX_API void ls_func_set_window(uint32_t start_frame, uint32_t end_frame);
PSX_API void ls_func_set_record_only(int flag);
PSX_API void ls_func_enter(uint32_t entry, PsxCpuContext* ctx);
PSX_API void ls_func_exit(uint32_t entry, const uint32_t* regs, int ran);
PSX_API int ls_get_func_json(char* buf, size_t size);
// At block leaders of compiled code.
PSX_API void ls_set_window(uint32_t start_frame, uint32_t end_frame);
PSX_API void ls_set_record_only(int flag);
PSX_API void ls_at_leader(uint32_t block, PsxCpuContext* ctx);
PSX_API int ls_get_diverge_json(char* buf, size_t size);

// "lo,hi;lo,hi" ranges into 64-bit words (lo in the low half, both masked
// to 29 bits): the count, 0 for a blank text, -1 a syntax error or lo >= hi,
// -2 more ranges than capacity.
PSX_API int psx_debug_parse_trace_ranges(const char* text, uint64_t* out, int capacity);
