// The scheduler run loop, its escapes and its requests (see scheduler.h).
//
// One escape point, taken with setjmp at the top of the loop. A thread
// switch, a resume after a savestate load or a request records its kind in
// g_sched_escape and jumps there, dropping the generated code's host frames;
// the loop then resets what those frames owned (dispatcher depth, call bail,
// device service flag, cycle batch) and decides where the guest resumes: at
// the given PC, or at the resume PC of the BIOS thread whose TCB is current.
//
// When the dispatch of a switched-to thread ends (its code returned to PC 0),
// the loop switches back to the thread that switched to it, if that thread is
// still in use; a thread whose TCB was freed is never run again.
//
// Guest thread only; the stop request word is the one exception (signals).
#include "runtime/core/cpu/scheduler.h"

#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "debug/parity_trace.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/kernel/syscalls.h"

PSX_DEFINE PsxSchedEscape g_sched_escape = {0, 0, 0};
PSX_DEFINE PsxThreadCtxEntry g_thread_ctx_ring[PSX_THREAD_CTX_RING_ENTRIES] = {};
PSX_DEFINE uint64_t g_thread_ctx_ring_seq = 0;
PSX_DEFINE PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_ENTRIES] = {};
PSX_DEFINE uint64_t g_sched_escape_seq = 0;
PSX_DEFINE volatile int32_t g_psx_run_request = 0;
PSX_DEFINE int32_t g_psx_post_load_grace = 0;

// The netplay rollback layer may supply a PC when the dispatch ended with
// none; a program without the state subsystem has no such layer.
extern "C" int psx_netplay_rb_recover_null_pc(PsxCpuContext* ctx, uint32_t* pc) __attribute__((weak));

namespace {

constexpr int kGraceChecks = 4096;

struct SchedulerState {
  jmp_buf jmpbuf;
  int running;
  PsxCpuContext* ctx;
  uint32_t switch_back_tcb;
  int top_level_resume;
  int return_to_lobby;
  int hle_cached;   // -1 until read
  int hle_default;
  // The failing dispatch round and its reason; the run failed when no round
  // came after it.
  uint64_t failure_round;
  const char* failure_reason;
  const char* last_failure;  // of the last run that ended with it
  int post_load_failed;      // an unknown dispatch survived the post-load grace
  uint32_t post_load_failed_at;
};
SchedulerState s_sched = {{}, 0, nullptr, 0, 0, 0, -1, 1, ~uint64_t(0), nullptr, nullptr, 0, 0};

// The stop request and its origin: written by signal handlers.
volatile sig_atomic_t s_stop_requested = 0;

[[noreturn]] void fatal(const char* fmt, uint32_t a, uint32_t b = 0, const char* c = "") {
  char message[256];
  snprintf(message, sizeof message, fmt, a, b, c);
  psx_fatal_with_crash_file(message);
}

uint64_t stamp(uint64_t seq) { return psx_core::host_frame_count() << 32 | (seq & 0xFFFFFFFFu); }

uint32_t tcb_word(PsxCpuContext* ctx, uint32_t tcb, uint32_t offset) { return ctx->load32(tcb + offset); }

void note_thread_ctx(PsxCpuContext* ctx, uint8_t kind, uint32_t tcb, uint32_t resume_pc) {
  const uint64_t seq = g_thread_ctx_ring_seq++;
  PsxThreadCtxEntry& e = g_thread_ctx_ring[seq & (PSX_THREAD_CTX_RING_ENTRIES - 1)];
  e = PsxThreadCtxEntry{stamp(seq), kind, tcb, resume_pc, ctx->gpr[29], ctx->gpr[31], ctx->cop0[PSX_COP0_SR],
                        ctx->cop0[PSX_COP0_EPC]};
}

// State that the host frames dropped by an escape owned.
void reset_after_escape() {
  g_psx_dispatch_depth = 0;
  g_psx_call_bail = 0;
  g_call_unit_depth = 0;
  if (psx_in_device_service) {
    // Left in the middle of a service: the next clock add services again.
    psx_in_device_service = 0;
    psx_devices_reschedule();
  }
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_bb_defer = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
}

// Where the guest resumes after an escape of kind 0, 1 or 2 without a PC.
void resume_from_current_tcb(PsxCpuContext* ctx) {
  const uint32_t tcb = psx_sched_current_tcb(ctx);
  if (!psx_sched_tcb_valid(ctx, tcb)) return;  // keep the context's pending PC
  const uint32_t pc = psx_sched_restore_context(ctx, tcb);
  if (!psx_is_dispatchable(pc)) fatal("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
  ctx->pending_pc = pc;
}

}  // namespace

// ---- BIOS threads ----------------------------------------------------------

uint32_t psx_sched_current_tcb(PsxCpuContext* ctx) {
  const uint32_t pcb = ctx->load32(PSX_KERNEL_PCB_PTR);
  return pcb ? ctx->load32(pcb) : 0;
}

void psx_sched_set_current_tcb(PsxCpuContext* ctx, uint32_t tcb) {
  const uint32_t pcb = ctx->load32(PSX_KERNEL_PCB_PTR);
  if (pcb) ctx->store32(pcb, tcb);
}

int psx_sched_tcb_valid(PsxCpuContext* ctx, uint32_t tcb) {
  const uint32_t base = ctx->load32(PSX_KERNEL_TCB_BASE), size = ctx->load32(PSX_KERNEL_TCB_SIZE);
  if (!base || !size) return 0;
  const uint32_t off = tcb - base;
  return off < size && off % PSX_TCB_BYTES == 0;
}

void psx_sched_save_context(PsxCpuContext* ctx, uint32_t tcb, uint32_t resume_pc) {
  if (resume_pc == PSX_EXCEPTION_SENTINEL)
    fatal("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", PSX_EXCEPTION_SENTINEL, tcb,
          "save_context_to_tcb");
  for (uint32_t i = 1; i < 32; ++i)
    if (i != 26) ctx->store32(tcb + PSX_TCB_REGS + 4 * i, ctx->gpr[i]);
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  ctx->store32(tcb + PSX_TCB_RESUME_PC, resume_pc);
  ctx->store32(tcb + PSX_TCB_HI, ctx->hi);
  ctx->store32(tcb + PSX_TCB_LO, ctx->lo);
  ctx->store32(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3C));
  ctx->store32(tcb + PSX_TCB_CAUSE, ctx->cop0[PSX_COP0_CAUSE]);
  note_thread_ctx(ctx, 0, tcb, resume_pc);
}

uint32_t psx_sched_restore_context(PsxCpuContext* ctx, uint32_t tcb) {
  for (uint32_t i = 1; i < 32; ++i)
    if (i != 26) ctx->gpr[i] = tcb_word(ctx, tcb, PSX_TCB_REGS + 4 * i);
  ctx->hi = tcb_word(ctx, tcb, PSX_TCB_HI);
  ctx->lo = tcb_word(ctx, tcb, PSX_TCB_LO);
  const uint32_t sr = tcb_word(ctx, tcb, PSX_TCB_SR);
  ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0F);
  ctx->cop0[PSX_COP0_CAUSE] = tcb_word(ctx, tcb, PSX_TCB_CAUSE);
  psx_irq_refresh_cause_ip2();
  const uint32_t pc = tcb_word(ctx, tcb, PSX_TCB_RESUME_PC);
  ctx->gpr[26] = pc;  // the kernel returns from exceptions through k0
  if (pc == PSX_EXCEPTION_SENTINEL)
    fatal("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", PSX_EXCEPTION_SENTINEL, tcb,
          "restore_context_from_tcb");
  note_thread_ctx(ctx, 1, tcb, pc);
  return pc;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

// ---- The run loop ----------------------------------------------------------

int psx_scheduler_run(PsxCpuContext* ctx) {
  s_sched.ctx = ctx;
  s_sched.running = 1;
  s_sched.failure_round = ~uint64_t(0);
  s_sched.failure_reason = nullptr;
  g_sched_escape.kind = PSX_SCHED_ESCAPE_NONE;
  if (setjmp(s_sched.jmpbuf) != 0) reset_after_escape();

  for (;;) {
    const uint32_t kind = g_sched_escape.kind;
    if (kind == PSX_SCHED_ESCAPE_STOP || kind == PSX_SCHED_ESCAPE_LOBBY) {
      s_sched.running = 0;
      s_sched.ctx = nullptr;
      return int(kind);
    }
    if (kind == PSX_SCHED_ESCAPE_RESUME && g_sched_escape.resume_pc) {
      ctx->pending_pc = g_sched_escape.resume_pc;
      psx_irq_arm_compiled_resume_pc(g_sched_escape.resume_pc);
    } else {
      resume_from_current_tcb(ctx);
    }
    g_sched_escape.kind = PSX_SCHED_ESCAPE_NONE;

    // A request that came before the guest ran is taken here.
    if (g_psx_run_request) psx_scheduler_take_requests();
    psx_dispatch(ctx, ctx->pending_pc);

    // Switch back; a thread that is current again or no longer in use is
    // forgotten.
    const uint32_t back = s_sched.switch_back_tcb;
    const uint32_t cur = psx_sched_current_tcb(ctx);
    s_sched.switch_back_tcb = 0;
    if (back && back != cur && psx_sched_tcb_valid(ctx, back) &&
        ctx->load32(back + PSX_TCB_STATUS) == PSX_TCB_IN_USE) {
      psx_sched_set_current_tcb(ctx, back);
      g_sched_escape.kind = PSX_SCHED_ESCAPE_SWITCH;
      psx_sched_note_switch(ctx, cur, back);
      continue;
    }
    uint32_t pc = 0;
    if (&psx_netplay_rb_recover_null_pc && psx_netplay_rb_recover_null_pc(ctx, &pc) && pc) {
      g_sched_escape = PsxSchedEscape{PSX_SCHED_ESCAPE_RESUME, 0, pc};
      continue;
    }
    g_sched_escape.kind = PSX_SCHED_ESCAPE_STOP;
    s_sched.running = 0;
    s_sched.ctx = nullptr;
    // Nothing could run the last PC the guest went to: not a normal end.
    if (s_sched.failure_reason && s_sched.failure_round == fntrace_dispatch_rounds()) {
      s_sched.last_failure = s_sched.failure_reason;
      psx_crash_trace_note_fatal_exit(s_sched.failure_reason);
      return PSX_SCHED_END_FAILED;
    }
    return PSX_SCHED_END_STOPPED;
  }
}

int psx_scheduler_running(void) { return s_sched.running; }
PsxCpuContext* psx_scheduler_context(void) { return s_sched.ctx; }

void psx_sched_escape(uint32_t kind, uint32_t target_tcb, uint32_t resume_pc) {
  g_sched_escape = PsxSchedEscape{kind, target_tcb, resume_pc};
  if (!s_sched.running) psx_fatal_with_crash_file("scheduler: escape without a running scheduler");
  longjmp(s_sched.jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc)) fatal("savestate restore: non-dispatchable resume PC 0x%08X", pc);
  g_psx_resume_seed = pc;
  s_sched.top_level_resume = 1;
  psx_irq_arm_compiled_resume_pc(pc);
  psx_sched_escape(PSX_SCHED_ESCAPE_RESUME, 0, pc);
}

void psx_sched_set_switch_back(uint32_t tcb) { s_sched.switch_back_tcb = tcb; }

void psx_sched_note_switch(const PsxCpuContext* ctx, uint32_t from_tcb, uint32_t to_tcb) {
  const uint64_t seq = g_sched_escape_seq++;
  g_sched_escape_ring[seq & (PSX_SCHED_ESCAPE_RING_ENTRIES - 1)] =
      PsxSchedEscapeEntry{stamp(seq), 1, from_tcb, to_tcb, 0, ctx->pending_pc, ctx->gpr[31], ctx->gpr[29]};
}

void psx_sched_note_dispatch_failure(const char* reason) {
  s_sched.failure_reason = reason;
  s_sched.failure_round = fntrace_dispatch_rounds();
}

const char* psx_scheduler_failure_reason(void) { return s_sched.last_failure; }

// ---- Requests --------------------------------------------------------------

void psx_request_stop(void) {
  s_stop_requested = 1;
  g_psx_run_request = 1;
  psx_irq_check_request(PSX_IRQ_WHY_RUN_REQUEST);
}

int psx_stop_requested(void) { return s_stop_requested; }

void psx_request_return_to_lobby(void) {
  s_sched.return_to_lobby = 1;
  if (s_sched.running) {
    g_psx_run_request = 1;
    psx_irq_check_request(PSX_IRQ_WHY_RUN_REQUEST);
  }
}

void psx_clear_return_to_lobby(void) { s_sched.return_to_lobby = 0; }
int psx_return_to_lobby_requested(void) { return s_sched.return_to_lobby; }

void psx_scheduler_take_requests(void) {
  if (!s_sched.running) return;
  // A stop request stays set: a later run stops at once too.
  if (s_stop_requested) psx_sched_escape(PSX_SCHED_ESCAPE_STOP, 0, 0);
  g_psx_run_request = 0;
  if (s_sched.return_to_lobby) psx_sched_escape(PSX_SCHED_ESCAPE_LOBBY, 0, 0);
}

// ---- Small shared state ----------------------------------------------------

int psx_scheduler_top_level_resume_active(void) { return s_sched.top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { s_sched.top_level_resume = 0; }

void psx_post_load_grace_arm(void) {
  g_psx_post_load_grace = kGraceChecks;
  s_sched.post_load_failed = 0;
  psx_irq_check_request(PSX_IRQ_WHY_GRACE);
}
void psx_post_load_note_failure(uint32_t address) {
  s_sched.post_load_failed = 1;
  s_sched.post_load_failed_at = address;
}
int psx_post_load_failed(uint32_t* address) {
  if (s_sched.post_load_failed && address) *address = s_sched.post_load_failed_at;
  return s_sched.post_load_failed;
}
int psx_post_load_grace_active(void) { return g_psx_post_load_grace > 0; }
void psx_post_load_grace_tick(void) {
  if (g_psx_post_load_grace > 0) --g_psx_post_load_grace;
}

void psx_hle_scheduler_set_default(int flag) { s_sched.hle_default = flag != 0; }

int psx_hle_scheduler_enabled(void) {
  if (s_sched.hle_cached < 0) {
    const char* v = getenv("PSX_HLE_SCHEDULER");
    s_sched.hle_cached = (v && v[0]) ? v[0] != '0' : s_sched.hle_default;
  }
  return s_sched.hle_cached;
}
