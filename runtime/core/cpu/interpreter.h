// The MIPS R3000A interpreter: one guest instruction per call, against the
// same CPU record, cycle helpers, load-delay scoreboard, instruction-cache
// model and memory bus as generated code, so that interpreted and compiled
// code can hand over to each other at any control transfer without a cycle
// of difference. The fallback chain (dirty_ram_dispatch), the precise
// slices and the load/store shadow replays drive it.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// The architectural load delay of kernel and ROM code (below physical
// 0x10000 and 0x1FC00000-0x1FC7FFFF): a load's value reaches its register
// one instruction late.
typedef struct InterpLoadDelaySlot {
  uint8_t pending;  // a loaded value is owed to reg
  uint8_t in_slot;  // the instruction after the load has started
  uint8_t reg;      // 1..31; 0 = none
  uint32_t value;
} InterpLoadDelaySlot;

PSX_DATA InterpLoadDelaySlot g_interp_ld_slot;

// Abort state: set by an encoding the interpreter does not execute, or by a
// control transfer in a delay slot; the registers are as before the
// instruction. Cleared by the caller before a visit or a slice.
PSX_DATA int32_t g_interp_abort;
PSX_DATA uint32_t g_interp_abort_pc;
PSX_DATA uint32_t g_interp_abort_word;
PSX_DATA const char* g_interp_abort_reason;
PSX_DATA uint64_t g_dirty_ram_aborts;

// Resuming after an asynchronous exception return: the PC to resume at and
// how often one was set up, and how often the sentinel was reached that way.
// Nothing in this system takes that path; the values stay at 0.
PSX_DATA uint32_t g_async_rfe_resume_pc;
PSX_DATA uint64_t g_async_rfe_set_count;
PSX_DATA uint64_t g_sentinel_reach_async;

// Every interpreted instruction (delay slots included).
PSX_DATA uint64_t g_dirty_ram_insns_run;

// Per RAM word: times executed (saturating), and one bit per word and per
// 4 KiB page that the interpreter executed.
PSX_DATA uint32_t g_dirty_ram_exec_pc_counts[];
PSX_DATA uint32_t g_dirty_ram_exec_pc_bitmap[];

// Nesting of compiled-code calls made from interpreted code.
PSX_DATA int32_t g_mixed_depth;

// What ended the last redirect of interp_execute (for the visit loop):
// PSX_INTERP_TRANSFER a taken jump or branch to pending_pc (its exit check
// is still owed), PSX_INTERP_SETTLED anything whose checks already ran (an
// exception, a trap, a nested call's outcome).
#define PSX_INTERP_TRANSFER 1
#define PSX_INTERP_SETTLED 2
PSX_DATA int32_t g_interp_redirect_kind;

// Call/return ring: JALRs whose PC lies in [g_callret_lo, g_callret_hi)
// while that window is non-empty, with what became of the call (outcome 1
// compiled main executable, 2 compiled shard, 3 interpreted on, 4 nested
// dispatch, 5 an interrupt took over first), the registers before the call
// and after it, and the deltas of the BIOS table hits, finished fallback
// visits and delivered exceptions over the call. "After" is when the
// interpreter has the call back: the callee's return for the native roads,
// the transfer itself when the callee runs interpreted.
#define PSX_CALLRET_RING 64
typedef struct PsxCallRetRecord {
  uint64_t cycle;
  uint32_t frame, call_pc, target;
  uint32_t sp, ra, s0, s3;  // before the call
  uint32_t outcome;
  uint32_t pending;         // the pending PC after the call (0 when it returned in place)
  uint32_t ra_after, sp_after, s0_after, s3_after, v0_after;
  uint8_t bail, rfe_pending, in_exception;
  uint8_t escape;           // g_exc_escape_reason after the call
  uint32_t d_static_hits, d_blocks_run, d_exceptions;
  uint32_t last_func;       // g_debug_current_func_addr after the call
} PsxCallRetRecord;
PSX_DATA uint32_t g_callret_lo;
PSX_DATA uint32_t g_callret_hi;
PSX_DATA uint64_t g_callret_seq;
PSX_DATA PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING];
PSX_API int callret_armed(void);

// Executes one instruction: 0 = straight-line flow with the next PC in
// *next (pc + 4, or pc + 8 after a branch not taken), 1 = the instruction
// wrote pending_pc (a taken transfer, an exception, a trap, a nested call's
// outcome) or aborted.
PSX_API int interp_execute(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t route_flags, uint32_t* next);
// The render authority's route runner for an instruction its cold path
// flags (see render_authority.h for the bits): a call site's hook before a
// call; the FT4 bypass first at a cutover site (a routine done natively
// redirects to the pending PC); the source operand observed before and
// after at a source site; the bypass after a post-cutover site.
PSX_API int interp_run_routed(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t route_flags, uint32_t* next);
// interp_execute behind the kernel code's load delay.
PSX_API int interp_run_plain(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t* next);
// Runs instructions from pc (one at least) while they flow straight on
// within page (pc >> 12), short of stop_pc and while the visit's count, the
// instructions run since run0, stays under limit. Each one that runs adds to
// g_dirty_ram_insns_run and leaves the count in *count (unchanged when the
// first one aborts). Returns -1 when an instruction aborted (it is not
// counted), else the last one's result as interp_run_plain's, with its next
// PC in *next.
PSX_API int interp_run_straight(PsxCpuContext* ctx, uint32_t pc, uint32_t page, uint32_t stop_pc, uint64_t run0,
                                uint64_t limit, uint32_t* next, uint64_t* count);
// A visit's answer to a taken transfer to target on page that a straight
// run made (insns: the visit's count then): INTERP_TRANSFER_CONTINUE when
// the visit would go on at target in the interpreter (it made its checks
// and pending_pc is 0 again), INTERP_TRANSFER_CHECKED when it made the
// transfer's checks and its own rules decide the rest, INTERP_TRANSFER_ENDED
// when the checks ended the visit.
// With INTERP_TRANSFER_CONTINUE the check may also set *until (0 before the
// call): while the visit's count stays below it and no out-of-line call ran
// in between that moved g_dirty_ram_code_gen, the call memo's epoch or
// g_dirty_declined_gen or hooked a native mod block, the same transfer
// (page and target) would get the same answer
// after its exit check, so the run makes that check alone in place.
enum { INTERP_TRANSFER_CONTINUE = 0, INTERP_TRANSFER_CHECKED = 2, INTERP_TRANSFER_ENDED = 3 };
typedef int (*InterpTransferCheck)(PsxCpuContext* ctx, uint32_t target, uint32_t page, uint64_t insns, void* visit,
                                   uint64_t* until);
// interp_run_straight inside a visit: a taken transfer to the same page is
// put to check, and the run goes on at its target while the answer is
// INTERP_TRANSFER_CONTINUE; otherwise the run returns the answer (2 or 3).
// The page runner also puts a settled redirect to the same page (its checks
// already made, g_interp_redirect_kind telling so) to the check.
PSX_API int interp_run_straight_in_visit(PsxCpuContext* ctx, uint32_t pc, uint32_t page, uint32_t stop_pc,
                                         uint64_t run0, uint64_t limit, uint32_t* next, uint64_t* count,
                                         InterpTransferCheck check, void* visit);
// Fetches the word at pc (-1 when misaligned or outside RAM and the BIOS
// ROM) and runs it.
PSX_API int interp_step(PsxCpuContext* ctx, uint32_t pc, uint32_t* next);
// The instruction in the delay slot at slot_pc (a control transfer there
// aborts).
PSX_API void interp_run_delay_slot(PsxCpuContext* ctx, uint32_t slot_pc);
// Does the interpreter know this encoding? (admission of clean RAM code)
PSX_API int interp_word_is_valid(uint32_t word);
// Runs compiled main-executable code at target as a nested call returning
// to return_address: 1 when it ran.
PSX_API int interp_call_native(PsxCpuContext* ctx, uint32_t target, uint32_t return_address);
// The word the interpreter would fetch at pc.
PSX_API uint32_t interp_fetch_word(uint32_t pc);

// For tests: the page runner's step of the ALU instruction word with PGXP
// alone on, on the registers in ctx: the result into its register and
// PGXP's records as the runner leaves them. 0, with nothing done, for a
// word that is not an ALU instruction.
PSX_API int interp_test_page_alu_pgxp(PsxCpuContext* ctx, uint32_t word);

// The next instruction fetched is the first of a block (the visit's first,
// a transfer's target, a call's return): its instruction-cache fetch is due
// whatever its alignment, as generated code fetches at block starts.
PSX_API void interp_note_block_start(void);

// The load-delay slot: flush writes an owed value into regs (returns the
// register written, 0 none); discard drops it.
PSX_API int dirty_ram_ld_delay_flush(uint32_t* regs);
PSX_API void dirty_ram_ld_delay_discard(void);
