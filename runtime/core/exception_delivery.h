// Interrupt and exception delivery as generated code, the dispatcher loops
// and other modules reach it: the interrupt checks made at every exit to
// another guest address, the RFE escape hooks, and the part of its state
// that the interrupt controller resets.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Non-zero while a guest exception handler runs.
PSX_API uint32_t psx_get_in_exception(void);

// One interrupt check: commits pending cycles and, when an enabled interrupt
// is pending and the CPU accepts it, delivers it.
PSX_API void psx_check_interrupts(PsxCpuContext* ctx);
// The check as if compiled code were about to continue at target: 1 when an
// interrupt was delivered and pending_pc names the handler's resume point,
// else 0 (the caller then continues at target).
PSX_API int psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t target);
// The same before entering a compiled main-executable function.
PSX_API int psx_check_interrupts_dispatch_entry(PsxCpuContext* ctx, uint32_t target);

// RFE of generated and interpreted code, after the SR stack was popped;
// returns the in-exception flag.
PSX_API uint32_t psx_rfe_mark_escape(void);
// Once per dispatched PC: ends a nested handler whose RFE has run.
PSX_API void psx_rfe_escape_check(PsxCpuContext* ctx);
// Exits of guest routines that reload a saved register context.
PSX_API void psx_restore_state_escape(void);
// Guest PC at which compiled code resumes after the pending interrupt; 0 none.
PSX_API uint32_t psx_compiled_irq_resume_pc(void);
// Guest PC of the most recent interrupt check; 0 none.
PSX_API uint32_t psx_last_irq_check_pc(void);

// The delivery state back to its power-on values: checks since VBlank,
// in-exception flag and depth, gate, deferred switch, resume latches,
// escape bookkeeping. interrupts_init and interrupts_resync_after_restore
// call it.
PSX_API void psx_irq_delivery_reset(void);
// A VBlank was raised: the count of interrupt checks since VBlank restarts.
PSX_API void psx_irq_note_vblank(void);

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
