// The interpreter's per-page execution caches as guest stores see them: a
// page whose code the interpreter has executed (or read for a cache of its
// own) has its bit set here, and a store into such a page makes the
// interpreter forget what it knew of it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/export.h"

PSX_DATA uint32_t g_dirty_ram_exec_pages[PSX_PAGE_WORDS];
// The interpreter's resume state as interrupt delivery reads it: the PC at
// which interpreted code resumes safely after an interrupt (0 none), the
// dirty-code check site running (0 none), and whether it is running.
PSX_DATA uint32_t g_dirty_safe_resume_pc;
PSX_DATA uint32_t g_cosim_dirty_pump_site;
PSX_DATA int32_t g_dirty_interp_active;
// Grows whenever the visit's record of the modified text page that the
// overlay dispatch declined changes (with g_dirty_ram_code_gen and the call
// memo's epoch, what the visit's answers to the interpreter rest on).
PSX_DATA uint32_t g_dirty_declined_gen;
PSX_API int dirty_ram_interp_is_active(void);

// The interpreter executed code on page `page` (4 KiB pages of RAM): stores
// there take the bus's full road. The first form marks it, the inline form
// only the first time.
PSX_API void dirty_ram_exec_page_mark(uint32_t page);
static inline void dirty_ram_exec_page_note(uint32_t phys) {
  if (!((g_dirty_ram_exec_pages[phys >> 17] >> ((phys >> 12) & 31)) & 1)) dirty_ram_exec_page_mark(phys >> 12);
}
// A store hit executed page `page`.
PSX_API void dirty_ram_exec_page_forget(uint32_t page);
PSX_API void dirty_ram_exec_pages_reset(void);
// Per page: grows at every forget and, for every page, at a reset, so that
// what was read of a marked page's code holds while its generation does.
// Unlike g_dirty_ram_code_gen it also moves for a store into a page that
// was dirty already.
PSX_DATA uint32_t g_dirty_ram_exec_page_gen[PSX_PAGE_WORDS * 32];

// After a savestate load: drop a delayed load the interpreter still owed,
// and restart its pump bookkeeping.
PSX_API void dirty_ram_ld_delay_discard(void);
PSX_API void dirty_ram_irq_ambient_resync_after_restore(void);

// ---- The fallback chain (fallback_dispatch.cpp) ------------------------------

// One interpreted entry PC (physical) in the open-addressed PC table.
typedef struct DirtyRamPcRecord {
  uint32_t pc;  // 0 = free
  uint32_t ra;  // r31 at the last fresh entry
  uint64_t visits;
  uint64_t insns;
  uint64_t fresh_entries;  // visits that did not continue where the last one ended
} DirtyRamPcRecord;

#define PSX_DIRTY_PC_TABLE_SIZE 262144u

// The visit that ended on an unsupported instruction or the instruction guard.
typedef struct DirtyRamUnsupported {
  uint32_t entry, entry_ra, entry_sp, insns, pc, insn;
  const char* reason;
} DirtyRamUnsupported;

// The first visit that ended with no next PC.
typedef struct DirtyRamPcZeroLatch {
  int32_t latched;
  uint32_t addr, ra, in_exc, dirty_safe;
} DirtyRamPcZeroLatch;

PSX_DATA DirtyRamPcRecord g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SIZE];
PSX_DATA uint32_t g_dirty_ram_dispatch_pc_bitmap[];
PSX_DATA DirtyRamUnsupported g_dirty_ram_last_unsupported;
PSX_DATA DirtyRamPcZeroLatch g_pczero_latch;
PSX_DATA uint32_t g_dirty_last_exit_pc;
PSX_DATA uint64_t g_dirty_last_pump_insns;
// An interrupt check made at dirty-code check site `site` with insns
// interpreted instructions run.
static inline void dirty_ram_pump_mark(uint32_t site, uint64_t insns) {
  g_cosim_dirty_pump_site = site;
  g_dirty_last_pump_insns = insns;
}
PSX_DATA uint64_t g_dirty_pump_count;
PSX_DATA uint64_t g_dirty_pump_max_gap_insns;
PSX_DATA uint64_t g_dirty_ram_blocks_run;
PSX_DATA uint64_t g_dirty_window_dispatches;
PSX_DATA uint64_t g_dirty_window_insns_run;
PSX_DATA uint64_t g_dirty_static_overlay_dispatches;
PSX_DATA uint64_t g_dirty_static_overlay_insns_run;  // stays 0: such code halts before it is interpreted
PSX_DATA uint64_t g_dirty_ram_guard_yields;
PSX_DATA uint64_t g_dirty_ram_native_handoffs;
PSX_DATA uint64_t g_dirty_ram_unsupported_midblock;
PSX_DATA uint64_t g_async_rfe_fire_count;
PSX_DATA uint64_t g_sentinel_reach_dirty;
PSX_DATA uint64_t g_pczero_count;
PSX_DATA uint32_t g_dirty_entry_poll_count;

// PSX_RECURSION_LIMIT: unset or empty 256, 31 or less 32.
PSX_API int dirty_dispatch_recursion_limit(void);
PSX_API int dirty_dispatch_recursion_limit_parse(const char* value);
PSX_API int psx_exec_phase(void);
// Per-frame entry counts of the game addresses 0x8001A954 (fallback entries
// and nested calls from the interpreter) and 0x80046264, as JSON members.
PSX_API void dirty_ram_note_interp_reentry(uint32_t target);
// Does the note count calls to target?
PSX_API int dirty_ram_interp_reentry_counted(uint32_t target);
PSX_API int dirty_ram_re954_json(char* buf, size_t size);
// Is the code at phys modified, for the interpreter's visit: a dirty page
// (dirty_ram_is_dirty) or a text page a store changed.
PSX_API int dirty_ram_code_modified(uint32_t phys);

// ---- Boundary-crossing probe (xprobe.cpp) ------------------------------------
// Watched guest-call targets (PSX_XPROBE_WATCH: numbers separated by blanks,
// commas or semicolons, at most 32) and the per-frame crossing trip
// (PSX_XPROBE_FRAME_TRIP, PSX_XPROBE_STK_KB, PSX_XPROBE_WARMUP).
PSX_API void dirty_ram_xprobe_arm(uint32_t frame_trip, uint32_t stk_kb, uint32_t warmup);
PSX_API void dirty_ram_xprobe_watch_set(const char* list);  // null: empty, and the environment is not read
PSX_API int dirty_ram_xprobe_watch_get(uint32_t i, uint32_t* out);
PSX_API uint32_t dirty_ram_xprobe_watch_count(void);
// Before (phase 0) and after (phase 1) each nested guest call of a shard.
PSX_API void dirty_ram_xprobe_call_note(PsxCpuContext* ctx, uint32_t target, uint32_t return_pc, uint32_t phase);
PSX_API int dirty_ram_xprobe_json(char* buf, size_t size);

// The dispatcher's second chance for a PC its BIOS table will not or cannot
// run: 1 when guest code ran (the next PC is in pending_pc), 0 when nothing
// can run pc.
PSX_API int dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t return_address);
// The chain's compiled main-executable step for a PC the call memo holds
// (call_memo.h), doing what dirty_ram_dispatch does for it without asking
// again what the memo remembers; 0, having done nothing, when a native mod
// module may claim code of the text (the chain then decides).
PSX_API int dirty_ram_dispatch_memo(PsxCpuContext* ctx, uint32_t pc, const PsxCallMemoSlot* memo);
