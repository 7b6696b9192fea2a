// The last resort of dispatch (see syscalls.h: psx_unknown_dispatch).
//
// Compiled code cannot see through small guest jump stubs (a jump, a jump
// through a register, an address built in a register and jumped to, or a
// jump table indexed by a register), so they are followed here by reading
// their words. Anything else is a PC that nothing can run: it is recorded
// and, with fail-fast on (the default), stops the run with a crash report;
// shortly after a savestate load, or with fail-fast off, that dispatch ends
// instead and the scheduler learns that the round failed.
#include <stdio.h>
#include <stdlib.h>

#include "debug/debug_server.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/syscalls.h"

PSX_DEFINE uint64_t g_sentinel_reach_traps = 0;

namespace {

int s_fail_fast = -1;  // PSX_FAIL_FAST_UNKNOWN_DISPATCH, read once

bool fail_fast() {
  if (s_fail_fast < 0) {
    const char* v = getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    s_fail_fast = !(v && v[0] == '0');
  }
  return s_fail_fast;
}

inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
inline bool is_jr(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFFu) == 8 && rs(w) == r; }
inline bool is_addiu_zero(uint32_t w) { return op(w) == 9 && rs(w) == 0; }

// The misaligned-target report: registers, the dispatch tail and where the
// value lies in RAM.
void misaligned_report(PsxCpuContext* ctx, uint32_t address, uint32_t phys, char* out, size_t size) {
  size_t n = 0;
  auto add = [&](const char* fmt, auto... args) {
    if (n + 128 >= size) return;  // nearly full: stop appending
    const int k = snprintf(out + n, size - n, fmt, args...);
    if (k > 0) n += size_t(k) < size - n ? size_t(k) : size - n - 1;
  };
  add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
      "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
      "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
      "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
      address, address & ~3u, phys, ctx->pending_pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4],
      ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR],
      ctx->cop0[PSX_COP0_CAUSE]);
  const uint64_t total = crash_trace_dispatch_seq_get();
  const int shown = total < 32 ? int(total) : 32;
  add("\n  dispatch_tail (last %d of %llu):\n", shown, (unsigned long long)total);
  for (int i = 0; i < shown; ++i)
    add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(total - uint64_t(shown) + uint64_t(i)));
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t values[2] = {address, address & ~3u};
  for (int v = 0; v < (values[1] != values[0] ? 2 : 1); ++v) {
    add("\n  RAM scan for 0x%08X:\n", values[v]);
    int found = 0;
    for (uint32_t a = 0; ram && a + 4 <= 0x200000u && found < 16; a += 4) {
      const uint32_t w = uint32_t(ram[a]) | uint32_t(ram[a + 1]) << 8 | uint32_t(ram[a + 2]) << 16 |
                         uint32_t(ram[a + 3]) << 24;
      if (w != values[v]) continue;
      add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u | a, w);
      ++found;
    }
    if (!found) add("    (not found in 2MB PSX RAM)\n");
  }
}

}  // namespace

uint32_t psx_follow_jump_stub(PsxCpuContext* ctx, uint32_t a) {
  const uint32_t w0 = ctx->load32(a), w1 = ctx->load32(a + 4), w2 = ctx->load32(a + 8);
  if (op(w0) == 2) return (a & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
  if (op(w0) == 0 && (w0 & 0x3F) == 8) return ctx->gpr[rs(w0)];
  if (is_addiu_zero(w0) && is_jr(w1, rt(w0))) {
    if (is_addiu_zero(w2) && rt(w2)) ctx->gpr[rt(w2)] = simm(w2);  // the delay slot
    return simm(w0);
  }
  if (op(w0) != 15) return 0;
  const uint32_t r = rt(w0);
  if (rs(w1) != r || rt(w1) != r) return 0;
  uint32_t t;
  if (op(w1) == 9) t = (w0 << 16) + simm(w1);
  else if (op(w1) == 13) t = (w0 << 16) | (w1 & 0xFFFF);
  else return 0;
  if (is_jr(w2, r)) return t;
  // A jump table: t + 4 * index, loaded and jumped to.
  const uint32_t w3 = ctx->load32(a + 12), w4 = ctx->load32(a + 16);
  const uint32_t k = rd(w2);
  if ((w2 & 0xFC0007FFu) != 0x80) return 0;  // SLL k, index, 2
  if ((w3 & 0xFC0007FEu) != 0x20 || rs(w3) != r || rt(w3) != k || rd(w3) != r) return 0;
  if ((w4 & 0xFFFF0000u) != (0x8C000000u | r << 21 | r << 16)) return 0;
  const uint32_t w5 = ctx->load32(a + 20);
  if (!is_jr(w5, r) && !(w5 == 0 && is_jr(ctx->load32(a + 24), r))) return 0;
  return ctx->load32(t + 4 * ctx->gpr[rt(w2)] + simm(w4));
}

void psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys) {
  if (address == 0) {
    ctx->pending_pc = 0;
    return;
  }
  if (address == PSX_EXCEPTION_SENTINEL) {
    if (psx_get_in_exception()) {  // the handler returned to the sentinel: it is over
      ctx->pending_pc = 0;
      psx_exception_longjmp();
      return;
    }
    ++g_sentinel_reach_traps;
  } else if (phys == 0xE10) {
    ctx->pending_pc = 0;
    return;
  } else if (address & 3) {
    static char report[16384];
    misaligned_report(ctx, address, phys, report, sizeof report);
    fputs(report, stderr);
    fflush(stderr);
    psx_fatal_with_crash_file(report);
  }
  if (const uint32_t next = psx_follow_jump_stub(ctx, address)) {
    ctx->pending_pc = next;
    return;
  }

  const uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
  psx_unknown_dispatch_record(address, phys, ra, a0, a1);
  if (fail_fast()) {
    if (!psx_post_load_grace_active()) {
      psx_crash_trace_dump("fail_fast_unknown_dispatch");
      char message[768];
      snprintf(message, sizeof message,
               "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X — see "
               "psx_last_run_report.json\n(zudeduiler discovery gap: if addr is BIOS ROM, seed it — "
               "zudeduiler/seeds/ — and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
               address, phys, ra, a0, a1);
      psx_fatal_with_crash_file(message);
    }
    fprintf(stderr,
            "WARNING: unknown dispatch addr=0x%08X phys=0x%08X ra=0x%08X shortly after a savestate load — this save "
            "cannot be resumed correctly (psx_last_run_report.json lists the address at exit). Survived instead of "
            "crashing, but game state past this point may be unreliable — recommend reloading from a memory-card "
            "save, not this savestate slot, once you can.\n",
            address, phys, ra);
    psx_post_load_note_failure(address);
  }
  psx_sched_note_dispatch_failure("unknown_dispatch");
  ctx->pending_pc = 0;
}
