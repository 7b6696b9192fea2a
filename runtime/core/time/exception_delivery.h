// Interrupt and exception delivery: the interrupt check that generated code
// makes at every exit to another guest address (and the dispatcher loops,
// the fallback chain and the interpreter make directly), the safe-point
// polls it carries, and the delivery of an interrupt the way the R3000 takes
// it: CAUSE and EPC set, the SR mode stack pushed and the guest kernel's
// handler run to its end inside the check, nested through psx_dispatch under
// a second escape point. When the handler returns (its RFE escapes back
// here) the check decides where the interrupted code resumes, gates the next
// delivery and carries out or defers a BIOS thread switch the handler made.
//
// Guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/memory.h"

// Non-zero while a guest exception handler runs.
PSX_API uint32_t psx_get_in_exception(void);
// Where an exception taken with status register sr enters the kernel: the
// ROM's vector while BEV is set, else the handler that the kernel's vector
// at 0x80000080 (an address load and a jump) leads to, entered directly
// with the vector's register set as its load would set it.
PSX_API uint32_t psx_exception_handler_address(PsxCpuContext* ctx, uint32_t sr);

// One interrupt check: commits pending cycles and, when an enabled interrupt
// is pending and the CPU accepts it, delivers it.
PSX_API void psx_check_interrupts(PsxCpuContext* ctx);
// The check as if compiled code were about to continue at target: 1 when an
// interrupt was delivered and left pending_pc non-zero and (physically)
// different from target, else 0 (the caller then continues at target).
PSX_API int psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t target);
// The same before entering a compiled main-executable function; 0 at once
// when a check already ran at this cycle for this PC.
PSX_API int psx_check_interrupts_dispatch_entry(PsxCpuContext* ctx, uint32_t target);
PSX_API int psx_interrupts_checked_at_current_cycle(uint32_t pc);
// Would a check deliver now?
PSX_API int psx_interrupt_delivery_needed(PsxCpuContext* ctx);

// The quiet check. Most checks find nothing to do: no enabled or software
// interrupt pending, no request, no handler running, no periodic work due;
// such a check only counts. The inputs that change rarely are summed up in
// g_psx_irq_check, one byte per input, which whatever may turn an input on
// sets (psx_irq_check_request) and every check that is not quiet recomputes
// from the inputs themselves: a run request, a handler running or a
// deferred thread switch, idle skipping, record suppression, the post-load
// grace, a waiting savestate. The interrupt lines and CAUSE's software bits
// are read as they stand. The host service question is due at
// g_psx_irq_ask_cycle; g_psx_irq_quiet_left quiet checks may pass before the
// periodic safe-point polls. A quiet check is psx_irq_check_quiet followed
// by psx_irq_count_quiet; generated code makes it inline at its exits.
typedef union PsxIrqCheckWord {
  uint8_t why[8];
  uint64_t any;
} PsxIrqCheckWord;
PSX_DATA PsxIrqCheckWord g_psx_irq_check;
PSX_DATA uint64_t g_psx_irq_ask_cycle;
PSX_DATA int32_t g_psx_irq_quiet_left;
// Grows whenever the quiet inputs are taken again (after every check the
// inline quiet test did not settle) and at a reset: what was noted of a run
// of quiet checks before it says nothing of the run since.
PSX_DATA uint32_t g_psx_irq_epoch;

#define PSX_IRQ_WHY_RUN_REQUEST 0
#define PSX_IRQ_WHY_HANDLER 1     // in a handler, or a deferred switch
#define PSX_IRQ_WHY_IDLE_SKIP 2
#define PSX_IRQ_WHY_SUPPRESS 3    // load/store recording suppressed
#define PSX_IRQ_WHY_GRACE 4
#define PSX_IRQ_WHY_SAVESTATE 5
// Marks an input of the quiet test as possibly on: the next check takes the
// full road. One byte store, so that a signal handler may make it too.
PSX_API void psx_irq_check_request(uint32_t why);

// Are the quiet test's inputs all off at clock value `now` (nothing
// pending or requested, the host question not yet due)?
static inline int psx_irq_quiet_inputs(const PsxCpuContext* ctx, uint64_t now) {
  return (g_psx_irq_check.any | (i_stat & i_mask) | (ctx->cop0[13] & 0x300u)) == 0 && now < g_psx_irq_ask_cycle;
}
// Is a check with nothing batched at clock value `now` quiet?
static inline int psx_irq_check_quiet(const PsxCpuContext* ctx, uint64_t now) {
  return psx_irq_quiet_inputs(ctx, now) && g_psx_irq_quiet_left > 0;
}
static inline void psx_irq_count_quiet(void) { --g_psx_irq_quiet_left; }
// The two at once, for the hottest callers: the count is taken first and
// given back when no quiet check was left.
static inline int psx_irq_take_quiet(const PsxCpuContext* ctx, uint64_t now) {
  if (!psx_irq_quiet_inputs(ctx, now)) return 0;
  if (PSX_LIKELY(--g_psx_irq_quiet_left >= 0)) return 1;
  ++g_psx_irq_quiet_left;
  return 0;
}

// Where and when the last check that reached the delivery's decision ran
// (the dispatch entry's "already checked here" test reads it).
typedef struct PsxIrqLastCheck {
  uint32_t pc;
  uint64_t cycle;
} PsxIrqLastCheck;
PSX_DATA PsxIrqLastCheck g_psx_irq_last_check;
// Did that check run at clock value `now` for pc (physically)?
static inline int psx_irq_checked_at(uint32_t pc, uint64_t now) {
  return g_psx_irq_last_check.cycle == now && ((g_psx_irq_last_check.pc ^ pc) & 0x1FFFFFFFu) == 0;
}

// psx_check_interrupts_dispatch_entry with its quiet case in place: with
// nothing batched and the quiet test passing, a check already made at this
// cycle for this PC does nothing and any other only counts; the call
// otherwise.
static inline int psx_check_interrupts_dispatch_entry_quick(PsxCpuContext* ctx, uint32_t target) {
  if (g_psx_cyc_batch == 0 && psx_irq_check_quiet(ctx, psx_cycle_count)) {
    if (!psx_irq_checked_at(target, psx_cycle_count)) psx_irq_count_quiet();
    return 0;
  }
  return psx_check_interrupts_dispatch_entry(ctx, target);
}

// psx_check_interrupts_at with its quiet case in place (nothing batched, the
// quiet test passing: counted, nothing delivered); the call otherwise.
static inline int psx_check_interrupts_at_quick(PsxCpuContext* ctx, uint32_t target) {
  if (g_psx_cyc_batch == 0 && psx_irq_take_quiet(ctx, psx_cycle_count)) return 0;
  return psx_check_interrupts_at(ctx, target);
}

// RFE of generated and interpreted code, after the SR stack was popped;
// returns the in-exception flag.
PSX_API uint32_t psx_rfe_mark_escape(void);
// Once per dispatched PC: ends a nested handler whose RFE has run.
PSX_API void psx_rfe_escape_check(PsxCpuContext* ctx);
// Abandons the running handler (the delivery resumes its decision); does
// nothing when no handler runs.
PSX_API void psx_exception_longjmp(void);
// After a savestate was restored inside a handler: restarts the delivery's
// dispatch at pending_pc. Nothing outside a handler.
PSX_API void psx_restore_state_escape(void);
// A ChangeThread made inside a handler returned to the current thread from
// its TCB: the handler is over (escape reason 2).
PSX_API void psx_exception_syscall_escape(void);

// Resume latches: the guest PC at which compiled code resumes after the
// pending interrupt, and that of the most recent check (0 none).
PSX_API uint32_t psx_compiled_irq_resume_pc(void);
PSX_API uint32_t psx_last_irq_check_pc(void);
PSX_API uint64_t psx_last_irq_check_cycle(void);  // ~0 = none
// pc non-zero and aligned: compiled resume PC = last check PC = pc.
PSX_API void psx_irq_arm_compiled_resume_pc(uint32_t pc);
PSX_API void psx_irq_clear_resume_latches(void);
// After a load or a boot: both PCs = pc, no check cycle, no gate deadline.
PSX_API void psx_interrupt_resume_bookkeeping_reset(uint32_t pc);
PSX_API uint64_t psx_exception_setjmp_epoch(void);

// The interpreter's resume context as a snapshot sees it.
PSX_API uint32_t psx_irq_resume_context_snapshot_site(void);
PSX_API uint32_t psx_irq_resume_context_snapshot_pc(void);
PSX_API int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
PSX_API int psx_irq_resume_context_snapshot_safe(void);

// The delivery state back to its power-on values: checks since VBlank,
// in-exception flag and depth, gate, deferred switch, resume latches,
// escape bookkeeping. interrupts_init and interrupts_resync_after_restore
// call it. Counters and settings are kept.
PSX_API void psx_irq_delivery_reset(void);
// A VBlank was raised: the count of interrupt checks since VBlank restarts.
PSX_API void psx_irq_note_vblank(void);

// Escape bookkeeping (guest thread).
PSX_DATA uint32_t g_exception_real_epc;  // EPC of the running handler, or the sentinel
PSX_DATA uint32_t g_exc_escape_reason;   // 0 none, 1 RFE, 2 syscall or restore, 3 no resume PC
PSX_DATA uint32_t g_rfe_escape_pending;
PSX_DATA int32_t g_pending_exception_longjmp;  // an escape owed by another fiber

// Counters.
PSX_DATA uint64_t g_irq_deliver_count;
PSX_DATA uint64_t g_vblank_deliver_count;
PSX_DATA uint64_t g_cdrom_deliver_count;
PSX_DATA uint64_t g_nestgate_depth;
PSX_DATA uint64_t g_nestgate_rfepend;
PSX_DATA uint64_t g_nestgate_escreason;
PSX_DATA uint64_t g_nestgate_iec;
PSX_DATA uint64_t g_psx_bail_anomaly;
PSX_API uint64_t psx_interrupt_total_checks(void);
PSX_API uint32_t psx_interrupt_fast_maintenance(void);
// Every out may be null. Delivery-needed outcomes: deferred switch,
// deliverable, nothing pending, SR masks, gated, handler busy.
PSX_API void psx_interrupt_delivery_diag(uint64_t* deferred, uint64_t* deliverable, uint64_t* idle, uint64_t* masked,
                                         uint64_t* gated, uint64_t* busy);
// Checks entered, fast path with SR masking, fast path idle, full checks,
// gate evaluations, deliveries.
PSX_API void psx_interrupt_check_path_diag(uint64_t* entered, uint64_t* fast_masked, uint64_t* fast_idle,
                                           uint64_t* full, uint64_t* gates, uint64_t* delivered);
// Full checks, checks since VBlank, in-exception flag, cycles until the gate
// deadline (0 when passed), exceptions delivered, refusals inside a handler.
PSX_API void psx_get_freeze_diag(uint64_t* full_checks, uint32_t* since_vblank, uint32_t* in_exception,
                                 uint64_t* until_deadline, uint64_t* delivered, uint64_t* refusals);

// One interrupt delivery, as the delivery ring keeps it.
typedef struct PsxIrqCtxRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;            // host frame counter, low 32 bits
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t sr;
  uint32_t watched_word;     // guest word at 0x80079D44
  uint32_t cdrom_dma_active;
  uint32_t vblank_pending;
  uint32_t dma_exec_depth;
  uint32_t resume_pc;
  uint32_t epc;
  uint32_t exit_pc;
  uint32_t reason;           // escape reason
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit, v0_saved;
  uint32_t v1_exit, v1_saved;
  uint32_t r31_exit, r31_saved;
  uint32_t restarts;
  uint32_t r29;
  uint32_t dirty_check_site;
} PsxIrqCtxRecord;

#define PSX_IRQCTX_RING_ENTRIES 4096
// Record number n lives at n & 0xFFF; g_irqctx_seq counts the records.
PSX_DATA PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_ENTRIES];
PSX_DATA uint64_t g_irqctx_seq;
