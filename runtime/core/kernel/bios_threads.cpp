// BIOS threads on fibers while the HLE thread scheduler is off: a
// ChangeThread becomes a fiber switch, so that the host frames of the thread
// being left (its nested dispatch loops) survive until it is resumed. Each
// thread's fiber runs the thread's code from its TCB through psx_dispatch;
// the guest thread itself is the main fiber. State that must survive a
// switch lives in the table below or in the guest's TCBs.
#include "runtime/core/kernel/bios_threads.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/kernel/psx_fiber.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/syscalls.h"

// The overlay loader's shadow compare, when the program has it.
extern "C" int overlay_loader_shadow_native_thread_switch_bail(void) __attribute__((weak));
// A weak symbol is null when nothing defines it, so its address is tested before each call.
extern "C" void overlay_loader_shadow_escape_fixup(uint64_t epoch) __attribute__((weak));

namespace {

// The thread being left takes a slot too, and only a reset releases slots; a finished thread keeps
// its slot for its TCB.
constexpr int kFibers = 32;

struct ThreadFiber {
  uint32_t tcb;
  PsxFiber* fiber;
  // The fiber and TCB that last switched to this thread, where control goes if its code ends.
  PsxFiber* caller_fiber;
  uint32_t caller_tcb;
  PsxCpuContext* ctx;
  // owned marks a fiber other than the main one, which may be destroyed; finished marks host
  // frames that must not be resumed.
  uint32_t in_use, owned, finished;
};

ThreadFiber s_table[kFibers];
PsxFiber* s_main = nullptr;
// Negative until the environment is read, which happens once.
long s_stack_kb = -1;

size_t stack_bytes() {
  if (s_stack_kb < 0) {
    const char* v = getenv("PSX_FIBER_STACK_KB");
    s_stack_kb = psx_fiber_stack_kb_parse(v);
  }
  return size_t(s_stack_kb) * 1024;
}

ThreadFiber* find(uint32_t tcb) {
  for (ThreadFiber& t : s_table)
    if (t.in_use && t.tcb == tcb) return &t;
  return nullptr;
}

ThreadFiber* take_free() {
  for (ThreadFiber& t : s_table)
    if (!t.in_use) {
      memset(&t, 0, sizeof t);
      t.in_use = 1;
      return &t;
    }
  psx_fatal_with_crash_file("BIOS thread fiber table full");
}

// Must leave by a switch, since the fiber trampoline aborts if the entry returns. The caller
// fields are read after the dispatch, so they name the latest thread to switch here, not
// necessarily the first.
void fiber_entry(void* arg) {
  ThreadFiber* t = static_cast<ThreadFiber*>(arg);
  PsxCpuContext* ctx = t->ctx;
  psx_sched_set_current_tcb(ctx, t->tcb);
  const uint32_t pc = psx_sched_restore_context(ctx, t->tcb);
  if (pc) psx_dispatch(ctx, pc);
  t->finished = 1;
  if (t->caller_fiber) {
    if (psx_sched_tcb_valid(ctx, t->caller_tcb)) {
      psx_sched_set_current_tcb(ctx, t->caller_tcb);
      psx_sched_restore_context(ctx, t->caller_tcb);
    }
    psx_fiber_switch(t->caller_fiber);
  }
  psx_fatal_with_crash_file("BIOS thread fiber returned with no scheduler target");
}

// Clears the caller fields, so the switch must fill them in afterwards.
void make_fiber(ThreadFiber* t, uint32_t tcb, PsxCpuContext* ctx) {
  t->tcb = tcb;
  t->ctx = ctx;
  t->caller_fiber = nullptr;
  t->caller_tcb = 0;
  t->owned = 1;
  t->finished = 0;
  t->fiber = psx_fiber_create(stack_bytes(), fiber_entry, t);
  if (!t->fiber) psx_fatal_with_crash_file("psx_fiber_create failed for BIOS thread");
}

}  // namespace

long psx_fiber_stack_kb_parse(const char* value) {
  if (!value || !*value) return 1024;
  const long kb = strtol(value, nullptr, 10);
  // Text without a number parses as 0 and so gives 256, as does "64"; "2048" is kept.
  return kb < 256 ? 256 : kb > 1048576 ? 1048576 : kb;
}

int psx_bios_thread_fiber_change(PsxCpuContext* ctx, int (*kernel_return)(PsxCpuContext*)) {
  const uint32_t cur = psx_sched_current_tcb(ctx), next = ctx->gpr[5];
  if (!psx_sched_tcb_valid(ctx, cur) || !psx_sched_tcb_valid(ctx, next)) return kernel_return(ctx);
  if (next == cur) {
    ctx->pending_pc = 0;
    return 0;
  }
  if (overlay_loader_shadow_native_thread_switch_bail && overlay_loader_shadow_native_thread_switch_bail()) return 1;
  if (!s_main) {
    s_main = psx_fiber_convert_thread();
    if (!s_main) psx_fatal_with_crash_file("psx_fiber_convert_thread failed");
  }
  // Valid only after the conversion above; before it the current fiber is null.
  PsxFiber* me = psx_fiber_current();

  ThreadFiber* from = find(cur);
  if (!from) from = take_free();
  from->tcb = cur;
  from->fiber = me;
  from->ctx = ctx;
  from->owned = me != s_main;
  from->finished = 0;

  bool saved = false;
  const uint32_t cur_status = ctx->load32(cur + PSX_TCB_STATUS);
  if (cur_status == PSX_TCB_IN_USE) {
    // Saved before the target's status is checked, so the kernel_return fallback also finds the
    // caller's context stored.
    psx_sched_save_context(ctx, cur, ctx->gpr[31]);
    saved = true;
  } else if (cur_status == PSX_TCB_FREE) {
    // The thread closed itself. If its TCB is opened again, it gets a new fiber instead of waking
    // in the old frames.
    from->finished = 1;
  }
  if (ctx->load32(next + PSX_TCB_STATUS) != PSX_TCB_IN_USE) return kernel_return(ctx);

  ThreadFiber* to = find(next);
  if (!to) {
    to = take_free();
    make_fiber(to, next, ctx);
  } else if (!to->fiber) {
    make_fiber(to, next, ctx);
  } else if (to->finished) {
    // The running fiber is spared, because destroying it would unmap the stack in use.
    if (to->owned && to->fiber != psx_fiber_current()) psx_fiber_destroy(to->fiber);
    make_fiber(to, next, ctx);
  }
  to->caller_tcb = cur;
  to->caller_fiber = from->fiber;
  psx_sched_set_current_tcb(ctx, next);
  psx_sched_restore_context(ctx, next);
  // Returns only when some thread switches back to this fiber, possibly much later.
  psx_fiber_switch(to->fiber);

  // Back on this fiber: this thread was resumed.
  if (saved && psx_sched_tcb_valid(ctx, cur)) {
    // All threads share one ctx, which may hold another thread's registers by now, so this
    // thread's are reloaded from its TCB. Without a save above, the TCB is not reloaded.
    psx_sched_set_current_tcb(ctx, cur);
    psx_sched_restore_context(ctx, cur);
  }
  // An exception exit left pending is taken here, once this thread's fiber and context are back.
  // The flag is cleared first so that the exit is not repeated.
  if (g_pending_exception_longjmp) {
    g_pending_exception_longjmp = 0;
    if (overlay_loader_shadow_escape_fixup) overlay_loader_shadow_escape_fixup(psx_exception_setjmp_epoch());
    psx_exception_longjmp();
  }
  ctx->pending_pc = 0;
  return 0;
}

void psx_bios_thread_fibers_reset(void) {
  for (ThreadFiber& t : s_table) {
    // The fiber running the reset is not destroyed, though its slot is cleared. s_main is kept, as
    // the host thread stays converted.
    if (t.in_use && t.owned && t.fiber && t.fiber != psx_fiber_current()) psx_fiber_destroy(t.fiber);
    memset(&t, 0, sizeof t);
  }
}
