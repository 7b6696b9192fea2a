// Synchronous exceptions (see syscalls.h).
//
// SYSCALL 1 and 2 (enter and exit a critical section) are emulated in place.
// SYSCALL 3 (change thread) is made by the HLE thread scheduler on the
// guest kernel's TCB array while the scheduler runs: the old thread's
// context goes into its TCB to resume at the return address of the routine
// that made the call, and the scheduler resumes the new one from its TCB.
// Inside an exception handler, or when the runtime cannot make the switch,
// the guest kernel decides.
//
// Every other SYSCALL enters the guest kernel's exception handler the way
// the R3000 does (EPC, CAUSE code 8, the SR mode stack pushed); the
// dispatcher continues flat at the handler, whose return from exception
// resumes after the SYSCALL, so the host stack does not grow per call.
// BREAK (but the developer break), overflow and misaligned accesses stop
// the run.
#include "runtime/core/kernel/syscalls.h"

#include <stdio.h>

#include "debug/parity_trace.h"
#include "runtime/core/kernel/bios_threads.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/overlays/data_shards.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"

namespace {

constexpr uint32_t kKernelVector = 0x80000080u;

[[noreturn]] void fatalf(const char* fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint32_t e = 0,
                         uint32_t f = 0) {
  char message[512];
  snprintf(message, sizeof message, fmt, a, b, c, d, e, f);
  psx_fatal_with_crash_file(message);
}

uint32_t pop_sr(uint32_t w) { return (w & ~0x3Fu) | ((w >> 2) & 0xF); }

bool kernel_handler_installed(PsxCpuContext* ctx) { return ctx->load32(kKernelVector) != 0; }

// The exception entry of a SYSCALL at pending_pc; the dispatcher goes on at
// the handler.
int enter_kernel_handler(PsxCpuContext* ctx) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t sr_before = sr;
  ctx->cop0[PSX_COP0_EPC] = ctx->pending_pc;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20;
  sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3C);
  ctx->pending_pc = psx_exception_handler_address(ctx, sr_before);
  return 1;
}

// A ChangeThread the runtime does not make: the guest kernel's handler
// decides (it saves the caller, checks the target and returns to whichever
// thread is current). Game call sites give no SYSCALL address to return to;
// they continue after the call.
int kernel_change_thread(PsxCpuContext* ctx) {
  if (ctx->pending_pc && kernel_handler_installed(ctx)) {
    if (g_ds_recording) ds_note_thread_switch();
    return enter_kernel_handler(ctx);
  }
  ctx->pending_pc = 0;
  return 0;
}

// Inside a handler: return to the current thread from its TCB, as the
// kernel's exception return would, and end the handler.
int kernel_return(PsxCpuContext* ctx) {
  const uint32_t tcb = psx_sched_current_tcb(ctx);
  if (!tcb) {
    ctx->cop0[PSX_COP0_SR] = (ctx->cop0[PSX_COP0_SR] & ~0xFu) | ((ctx->cop0[PSX_COP0_SR] >> 2) & 0xF);
    ctx->pending_pc = ctx->cop0[PSX_COP0_EPC];
    return 1;
  }
  for (uint32_t i = 1; i < 32; ++i) ctx->gpr[i] = ctx->load32(tcb + PSX_TCB_REGS + 4 * i);
  ctx->hi = ctx->load32(tcb + PSX_TCB_HI);
  ctx->lo = ctx->load32(tcb + PSX_TCB_LO);
  ctx->cop0[PSX_COP0_SR] = pop_sr(ctx->load32(tcb + PSX_TCB_SR));
  ctx->pending_pc = ctx->load32(tcb + PSX_TCB_RESUME_PC);
  psx_exception_syscall_escape();
  return 1;
}

uint32_t parity_read_word(void* ctx, uint32_t address) {
  return static_cast<PsxCpuContext*>(ctx)->load32(address);
}

int change_thread(PsxCpuContext* ctx) {
  const uint32_t cur = psx_sched_current_tcb(ctx), next = ctx->gpr[5];
  if (psx_get_in_exception()) return kernel_return(ctx);
  // Without the HLE scheduler each BIOS thread runs on a fiber of its own.
  if (!psx_hle_scheduler_enabled()) return psx_bios_thread_fiber_change(ctx, kernel_change_thread);
  if (!psx_scheduler_running()) return kernel_change_thread(ctx);
  if (!psx_sched_tcb_valid(ctx, cur) || !psx_sched_tcb_valid(ctx, next)) return kernel_change_thread(ctx);
  if (next == cur) {
    ctx->pending_pc = 0;
    return 0;
  }
  if (ctx->load32(next + PSX_TCB_STATUS) != PSX_TCB_IN_USE) return kernel_change_thread(ctx);
  if (ctx->load32(cur + PSX_TCB_STATUS) == PSX_TCB_IN_USE) psx_sched_save_context(ctx, cur, ctx->gpr[31]);
  if (g_ds_recording) ds_note_thread_switch();
  psx_sched_set_current_tcb(ctx, next);
  psx_sched_set_switch_back(cur);
  psx_sched_note_switch(ctx, cur, next);
  if (parity_trace_is_armed())
    parity_trace_record(3, ctx->pending_pc, ctx->gpr[31], ctx->gpr[29], next, parity_read_word, ctx);
  psx_sched_escape(PSX_SCHED_ESCAPE_SWITCH, next, 0);
}

}  // namespace

void psx_fatal_with_crash_file(const char* message) {
  if (FILE* f = fopen("psx_crash.txt", "w")) {
    fprintf(f, "%s\n", message);
    fclose(f);
  }
  psx_fatal_halt(message);
}

int psx_syscall(PsxCpuContext* ctx) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t number = ctx->gpr[4];
  switch (number) {
    case 1:  // enter critical section
      ctx->gpr[2] = sr & 1;
      sr &= ~1u;
      ctx->pending_pc = 0;
      return 0;
    case 2:  // exit critical section
      sr |= 0x401;
      ctx->pending_pc = 0;
      return 0;
    case 3:
      return change_thread(ctx);
    default:
      break;
  }
  if (!kernel_handler_installed(ctx))
    fatalf("SYSCALL %u with no handler @ PC=0x%08X", number, ctx->pending_pc);
  if (!ctx->pending_pc)
    fatalf("SYSCALL %u from game code (ra=0x%08X): no address to return to after the handler", number, ctx->gpr[31]);
  return enter_kernel_handler(ctx);
}

void psx_break(PsxCpuContext* ctx, uint32_t code, uint32_t pc) {
  if (code == 0x400 && memory_developer_ram_enabled()) {
    ctx->pending_pc = pc + 4;
    return;
  }
  fatalf("BREAK @ PC=0x%08X, code=0x%05X", pc, code);
}

void psx_arith_overflow(PsxCpuContext* ctx) { fatalf("OVERFLOW @ PC=0x%08X", ctx->pending_pc); }

void psx_unaligned_access(PsxCpuContext* ctx, uint32_t address, uint32_t pc) {
  // The game's callback table and mask: where a bad pointer usually comes from.
  char message[1024];
  int n = snprintf(message, sizeof message,
                   "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                   "  Callback table at 0x800DFEE0:",
                   address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], 1);
  for (uint32_t i = 0; i <= 10 && n > 0 && size_t(n) < sizeof message; ++i)
    n += snprintf(message + n, sizeof message - size_t(n), " [%u]=0x%08X", i, ctx->load32(0x800DFEE0u + 4 * i));
  if (n > 0 && size_t(n) < sizeof message)
    snprintf(message + n, sizeof message - size_t(n), "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
             ctx->load32(0x800DFF0Cu), ctx->gpr[16], ctx->gpr[17], ctx->gpr[18]);
  psx_fatal_with_crash_file(message);
}
