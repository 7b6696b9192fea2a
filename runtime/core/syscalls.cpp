// Synchronous exceptions (see syscalls.h). The critical-section services 1
// and 2 are emulated; every other SYSCALL enters the guest kernel's own
// exception handler the way the R3000 does (EPC, CAUSE code 8, the SR mode
// stack pushed) and the dispatcher continues at the handler, whose return
// resumes after the SYSCALL. BREAK (but the developer break), arithmetic
// overflow, misaligned accesses and unknown PCs stop the run.
#include "runtime/core/syscalls.h"

#include <stdio.h>
#include <stdlib.h>

#include "runtime/core/crash_trace.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kSrBev = 1u << 22;

[[noreturn]] void fatalf(const char* reason, const char* fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0,
                         uint32_t d = 0, uint32_t e = 0, uint32_t f = 0) {
  char message[512];
  snprintf(message, sizeof message, fmt, a, b, c, d, e, f);
  psx_crash_trace_note_fatal_exit(reason);
  psx_fatal_with_crash_file(message);
}

// The kernel's exception vector is a two-word address load and a jump: the
// handler is entered directly, with the vector's register set.
uint32_t exception_handler_address(PsxCpuContext* ctx, uint32_t sr_before) {
  if (sr_before & kSrBev) return 0xBFC00180;
  const uint32_t w0 = ctx->load32(0x80000080), w1 = ctx->load32(0x80000084);
  const uint32_t address = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  const uint32_t rt = (w1 >> 16) & 31;
  if (rt) ctx->gpr[rt] = address;
  return address;
}

}  // namespace

void psx_fatal_with_crash_file(const char* message) {
  if (FILE* f = fopen("psx_crash.txt", "w")) {
    fprintf(f, "%s\n", message);
    fclose(f);
  }
  fprintf(stderr, "corvane: %s\n", message);
  fflush(stderr);
  psx_crash_trace_note_fatal_exit("fatal");
  exit(1);
}

int psx_syscall(PsxCpuContext* ctx) {
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  switch (ctx->gpr[4]) {
    case 1:  // enter critical section
      ctx->gpr[2] = sr & 1;
      sr &= ~1u;
      ctx->pending_pc = 0;
      return 0;
    case 2:  // exit critical section
      sr |= 0x401;
      ctx->pending_pc = 0;
      return 0;
    default:
      break;
  }
  if (ctx->load32(0x80000080) == 0)
    fatalf("syscall_no_handler", "SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[4], ctx->pending_pc);
  const uint32_t sr_before = sr;
  ctx->cop0[PSX_COP0_EPC] = ctx->pending_pc;
  ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20;
  sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3C);
  ctx->pending_pc = exception_handler_address(ctx, sr_before);
  return 1;
}

void psx_break(PsxCpuContext* ctx, uint32_t code, uint32_t pc) {
  if (code == 0x400 && memory_developer_ram_enabled()) {
    ctx->pending_pc = pc + 4;
    return;
  }
  fatalf("break", "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
}

void psx_arith_overflow(PsxCpuContext* ctx) { fatalf("overflow", "OVERFLOW @ PC=0x%08X", ctx->pending_pc); }

void psx_unaligned_access(PsxCpuContext* ctx, uint32_t address, uint32_t pc) {
  fatalf("unaligned_access", "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #1)", address,
         pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25]);
}

void psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys) {
  if (address == 0 || phys == 0xE10) {
    ctx->pending_pc = 0;
    return;
  }
  fatalf("unknown_dispatch", "unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X", address, phys,
         ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
}
