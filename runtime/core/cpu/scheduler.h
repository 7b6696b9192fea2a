// The scheduler: the outermost loop of the guest run, its single non-local
// escape point, and the BIOS threads it resumes from the guest kernel's own
// thread control blocks.
//
// Invariants:
// - Guest thread only; nothing is locked. The stop request is the exception:
//   a signal handler may set it (one lock-free word).
// - An escape unwinds every host frame between the jump and
//   psx_scheduler_run. Code that may be unwound keeps its state in
//   module-static storage, never in objects that need destruction.
// - Requests (stop, return to the lobby) are only taken at a safe point: the
//   interrupt check of generated code or the loop itself, never inside host
//   code that called into the runtime.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Escape kinds (g_sched_escape.kind).
#define PSX_SCHED_ESCAPE_NONE 0
#define PSX_SCHED_ESCAPE_SWITCH 1  // resume from the current TCB
#define PSX_SCHED_ESCAPE_RESUME 2  // resume at the given PC
#define PSX_SCHED_ESCAPE_STOP 3
#define PSX_SCHED_ESCAPE_LOBBY 4

// psx_scheduler_run results.
#define PSX_SCHED_END_STOPPED 0  // the guest's dispatch ended
#define PSX_SCHED_END_FAILED 1   // it ended because nothing could run a PC
#define PSX_SCHED_END_STOP 3     // a stop request
#define PSX_SCHED_END_LOBBY 4    // a return-to-lobby request

// The exception sentinel: EPC of an interrupt delivered without a valid
// resume PC. Never dispatchable.
#define PSX_EXCEPTION_SENTINEL 0x80000048u

// Guest kernel words and the TCB layout (192 bytes, guest memory format).
#define PSX_KERNEL_PCB_PTR 0x00000108u   // -> process control block; its word 0 = current TCB
#define PSX_KERNEL_TCB_BASE 0x00000110u
#define PSX_KERNEL_TCB_SIZE 0x00000114u
#define PSX_TCB_BYTES 192u
#define PSX_TCB_STATUS 0x00u
#define PSX_TCB_REGS 0x08u  // + 4 * n for r_n
#define PSX_TCB_RESUME_PC 0x88u
#define PSX_TCB_HI 0x8Cu
#define PSX_TCB_LO 0x90u
#define PSX_TCB_SR 0x94u
#define PSX_TCB_CAUSE 0x98u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u

typedef struct PsxSchedEscape {
  uint32_t kind;
  uint32_t target_tcb;
  uint32_t resume_pc;
} PsxSchedEscape;
PSX_DATA PsxSchedEscape g_sched_escape;

// BIOS-thread context saves (kind 0) and restores (kind 1).
#define PSX_THREAD_CTX_RING_ENTRIES 256
typedef struct PsxThreadCtxEntry {
  uint64_t stamp;  // host frame << 32 | sequence
  uint8_t kind;
  uint32_t tcb;
  uint32_t resume_pc;
  uint32_t sp;
  uint32_t ra;
  uint32_t sr;
  uint32_t epc;
} PsxThreadCtxEntry;
PSX_DATA PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING_ENTRIES];
PSX_DATA uint64_t g_thread_ctx_ring_seq;

// Thread-switch escapes.
#define PSX_SCHED_ESCAPE_RING_ENTRIES 256
typedef struct PsxSchedEscapeEntry {
  uint64_t stamp;  // host frame << 32 | sequence
  uint32_t kind;   // always 1
  uint32_t from_tcb;
  uint32_t to_tcb;
  uint32_t zero;
  uint32_t pending_pc;
  uint32_t ra;
  uint32_t sp;
} PsxSchedEscapeEntry;
PSX_DATA PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_ENTRIES];
PSX_DATA uint64_t g_sched_escape_seq;

// Runs the guest at ctx->pending_pc (or the current BIOS thread's resume
// PC) until it stops; PSX_SCHED_END_*.
PSX_API int psx_scheduler_run(PsxCpuContext* ctx);
// 1 while psx_scheduler_run is inside its loop.
PSX_API int psx_scheduler_running(void);
// The record the running loop works on; null outside it.
PSX_API PsxCpuContext* psx_scheduler_context(void);
// After a savestate restore: resume the guest at pc. Never returns; a pc of
// 0 or the sentinel halts the run.
PSX_API __attribute__((noreturn)) void psx_scheduler_resume_at(uint32_t pc);
// Records an escape and jumps to the loop. Only valid while it runs.
PSX_API __attribute__((noreturn)) void psx_sched_escape(uint32_t kind, uint32_t target_tcb, uint32_t resume_pc);
// The TCB to go back to when the dispatch of a switched-to thread ends.
PSX_API void psx_sched_set_switch_back(uint32_t tcb);
// Appends a thread-switch entry to the escape ring.
PSX_API void psx_sched_note_switch(const PsxCpuContext* ctx, uint32_t from_tcb, uint32_t to_tcb);

// Requests taken at the next safe point of a running loop (the interrupt
// check): the loop returns PSX_SCHED_END_STOP or PSX_SCHED_END_LOBBY.
// psx_request_stop is async-signal-safe (the crash trace keeps the origin).
PSX_API void psx_request_stop(void);
PSX_API int psx_stop_requested(void);
PSX_API void psx_request_return_to_lobby(void);
PSX_API void psx_clear_return_to_lobby(void);
PSX_API int psx_return_to_lobby_requested(void);
// Non-zero while a request waits: the interrupt check's one test.
PSX_DATA volatile int32_t g_psx_run_request;
// The safe point: takes a waiting request when the loop runs (does not
// return then).
PSX_API void psx_scheduler_take_requests(void);

// A dispatch round ended because nothing could run its PC (reason is a
// static text). When no later round runs anything, the run ends with
// PSX_SCHED_END_FAILED and the reason becomes the run's fatal reason.
PSX_API void psx_sched_note_dispatch_failure(const char* reason);
// The reason of the last run that ended with PSX_SCHED_END_FAILED, or null.
PSX_API const char* psx_scheduler_failure_reason(void);

PSX_API int psx_scheduler_top_level_resume_active(void);
PSX_API void psx_scheduler_top_level_resume_clear(void);

// After a savestate load an unknown dispatch survives for a while: the
// count of interrupt checks left (each check ticks it).
PSX_DATA int32_t g_psx_post_load_grace;
PSX_API void psx_post_load_grace_arm(void);  // also forgets a failure noted before
PSX_API int psx_post_load_grace_active(void);
PSX_API void psx_post_load_grace_tick(void);
// An unknown dispatch that survived the grace: the loaded state could not
// run on, and the run ends as a failed load, not as a completed one. 1 with
// the address once one was noted since the last arming.
PSX_API void psx_post_load_note_failure(uint32_t address);
PSX_API int psx_post_load_failed(uint32_t* address);

// The HLE thread scheduler: BIOS thread switches are made by the runtime on
// the kernel's TCB array. PSX_HLE_SCHEDULER, read once; else the default.
PSX_API void psx_hle_scheduler_set_default(int flag);
PSX_API int psx_hle_scheduler_enabled(void);

// BIOS threads through the kernel's words (see the TCB layout above).
PSX_API uint32_t psx_sched_current_tcb(PsxCpuContext* ctx);  // 0 when none
PSX_API void psx_sched_set_current_tcb(PsxCpuContext* ctx, uint32_t tcb);
PSX_API int psx_sched_tcb_valid(PsxCpuContext* ctx, uint32_t tcb);
// Saves the context into tcb to resume at resume_pc (the SR as an exception
// entry leaves it); restoring loads it back, puts the resume PC into k0 and
// returns it. Both halt the run on the exception sentinel.
PSX_API void psx_sched_save_context(PsxCpuContext* ctx, uint32_t tcb, uint32_t resume_pc);
PSX_API uint32_t psx_sched_restore_context(PsxCpuContext* ctx, uint32_t tcb);

// 1 when pc can be handed to the dispatcher: not 0, not the sentinel.
PSX_API int psx_is_dispatchable(uint32_t pc);

// Diagnostics of dispatch bails (bail_ledger.cpp).
PSX_API void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// The slot with the highest count; every out may be null.
PSX_API uint32_t psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                                     uint64_t* count, uint32_t* distinct);
// The first bail ever: every out may be null; 0 when none happened.
PSX_API int psx_bail_first(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* frame);
// Latches once: the first time r31 became 1 from something else.
PSX_API void psx_ra_tripwire(PsxCpuContext* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);
// The latched tripwire; 0 while it has not fired. Every out may be null.
PSX_API int psx_ra_tripwire_get(uint32_t* site, uint32_t* pc, uint32_t* prev_ra, uint32_t* frame);
