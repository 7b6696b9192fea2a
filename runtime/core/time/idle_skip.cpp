// Idle-loop skipping (speed layer). Interrupt checks that find nothing to
// deliver report the PC they ran at. A loop that keeps coming back to the
// same PC with the same cost per iteration, no guest store, no I/O access
// and registers that either stay the same (a polling loop) or have exactly
// one register counting down by one (a countdown loop), cannot end before
// the next event that could raise an interrupt. After four identical
// observations the clock jumps to that event in whole iterations, and a
// countdown register is lowered by the iterations skipped, so the guest
// state afterwards is the one the loop would have reached.
//
// Off by default (PSX_IDLE_SKIP=1 turns it on) and always off during
// netplay and the determinism self-check. Guest thread only.
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"

PSX_DEFINE int32_t g_idle_skip_enabled = -1;
PSX_DEFINE uint64_t g_idle_skip_count = 0;
PSX_DEFINE uint64_t g_idle_skip_cycles = 0;
PSX_DEFINE uint32_t g_idle_skip_last_pc = 0;
PSX_DEFINE uint32_t g_idle_skip_last_quantum = 0;

// Netplay and the self-check belong to the state subsystem; a program
// without it has neither running.
extern "C" int psx_netplay_active(void) __attribute__((weak));
extern "C" int psx_selfcheck_enabled(void) __attribute__((weak));

namespace {

constexpr int kNoCounterYet = -2;
constexpr int kNoCounter = -1;
constexpr int kKindSteady = 0;      // no register changed
constexpr int kKindCountdown = -1;  // one register went down by one
constexpr uint32_t kQuantumMax = 32768;
constexpr uint32_t kRepeatsToSkip = 4;
constexpr uint32_t kRepeatCap = 999999;
constexpr uint64_t kSkipMax = 1200000;

struct IdleState {
  uint32_t pc;  // the candidate loop
  bool armed;
  uint32_t regs[32];  // r1..r31 at the baseline (slot 0 unused)
  uint32_t hi, lo;
  uint64_t cycle, stores, io;  // baseline clock and bus counts
  uint32_t quantum;
  int counter;  // kNoCounterYet, kNoCounter or the register counting down
  int kind;
  uint32_t repeat;
};
IdleState s_idle;

bool netplay_or_selfcheck() {
  return (&psx_netplay_active && psx_netplay_active()) || (&psx_selfcheck_enabled && psx_selfcheck_enabled());
}

void take_counts() {
  s_idle.cycle = psx_cycle_count;
  s_idle.stores = g_guest_store_count;
  s_idle.io = g_mmio_access_count;
}

void take_registers(const PsxCpuContext* ctx) {
  memcpy(s_idle.regs, ctx->gpr, sizeof s_idle.regs);
  s_idle.hi = ctx->hi;
  s_idle.lo = ctx->lo;
}

void forget() {
  s_idle.pc = 0;
  s_idle.armed = false;
  s_idle.repeat = 0;
}

void start_candidate(uint32_t pc) {
  s_idle.pc = pc;
  s_idle.counter = kNoCounterYet;
  s_idle.kind = kKindSteady;
  s_idle.quantum = 0;
  s_idle.armed = false;
  take_counts();
}

// A new baseline that keeps the candidate armed but forgets its pattern.
void restart_pattern(const PsxCpuContext* ctx) {
  s_idle.quantum = 0;
  s_idle.repeat = 0;
  s_idle.counter = kNoCounterYet;
  s_idle.kind = kKindSteady;
  take_registers(ctx);
  take_counts();
}

bool bus_quiet_since_baseline() {
  return g_guest_store_count == s_idle.stores && g_mmio_access_count == s_idle.io;
}

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t observable_event_distance() {
  uint32_t mask = i_mask;
  uint32_t u = interrupts_cycles_to_vblank();
  u = min_u32(u, timers_cycles_to_irq(mask));
  u = min_u32(u, cdrom_cycles_to_irq(mask));
  u = min_u32(u, dma_cycles_to_deliverable_irq(mask));
  u = min_u32(u, sio_cycles_to_irq(mask));
  if (mask & (1u << 9)) u = min_u32(u, psx_spu_sample_event_cycles_to_next());
  return u ? u : 1;
}

// Compares the registers with the baseline: false when the iteration does
// not fit a polling or countdown loop.
bool classify(const PsxCpuContext* ctx, int* counter, int* kind) {
  if (ctx->hi != s_idle.hi || ctx->lo != s_idle.lo) return false;
  int changed = 0, reg = 0;
  for (int r = 1; r < 32; ++r) {
    if (ctx->gpr[r] == s_idle.regs[r]) continue;
    if (++changed > 1) return false;
    reg = r;
  }
  if (changed == 0) {
    *counter = kNoCounter;
    *kind = kKindSteady;
    return true;
  }
  if (ctx->gpr[reg] != s_idle.regs[reg] - 1) return false;
  *counter = reg;
  *kind = kKindCountdown;
  return true;
}

void try_skip(PsxCpuContext* ctx) {
  uint32_t quantum = s_idle.quantum;
  uint32_t u = observable_event_distance();
  if (quantum >= u) return;
  uint64_t iterations = (uint64_t(quantum) + u - 1) / quantum;
  if (s_idle.counter > 0) {
    uint32_t c = ctx->gpr[s_idle.counter];
    if (c < 2) return;
    if (iterations > c - 1) iterations = c - 1;
  }
  uint64_t skip = uint64_t(quantum) * iterations;
  if (skip > kSkipMax) return;
  if (s_idle.counter > 0) ctx->gpr[s_idle.counter] -= uint32_t(iterations);
  ++g_idle_skip_count;
  g_idle_skip_cycles += skip;
  g_idle_skip_last_pc = s_idle.pc;
  g_idle_skip_last_quantum = quantum;
  psx_cyc_commit(uint32_t(skip));
  s_idle.repeat = 0;
  take_registers(ctx);
  take_counts();
}

}  // namespace

int psx_idle_skip_is_enabled(void) {
  if (netplay_or_selfcheck()) return 0;
  if (g_idle_skip_enabled < 0) g_idle_skip_enabled = psx_env_switch_one("PSX_IDLE_SKIP");
  return g_idle_skip_enabled;
}

void psx_idle_skip_set_enabled(int32_t enabled) {
  g_idle_skip_enabled = enabled;
  // Interrupt checks that find nothing to deliver observe the loop now.
  if (enabled) psx_irq_check_request(PSX_IRQ_WHY_IDLE_SKIP);
}

void psx_idle_note_check(PsxCpuContext* ctx, uint32_t pc) {
  if (g_ls_replay_active || !ctx || !psx_idle_skip_is_enabled() || pc == 0) return;
  if (psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
    forget();
    return;
  }
  if (pc != s_idle.pc) {
    start_candidate(pc);
    return;
  }
  if (!s_idle.armed) {
    if (!bus_quiet_since_baseline()) {
      start_candidate(pc);
      return;
    }
    restart_pattern(ctx);
    s_idle.armed = true;
    return;
  }
  if (!bus_quiet_since_baseline()) {
    start_candidate(pc);
    return;
  }
  int counter, kind;
  uint64_t elapsed = psx_cycle_count - s_idle.cycle;
  uint32_t quantum = uint32_t(elapsed);
  if (!classify(ctx, &counter, &kind) || quantum == 0 || quantum > kQuantumMax) {
    restart_pattern(ctx);
    return;
  }
  if (quantum == s_idle.quantum && counter == s_idle.counter && kind == s_idle.kind) {
    if (s_idle.repeat <= kRepeatCap) ++s_idle.repeat;
  } else {
    s_idle.quantum = quantum;
    s_idle.counter = counter;
    s_idle.kind = kind;
    s_idle.repeat = 1;
  }
  take_registers(ctx);
  take_counts();
  if (s_idle.repeat >= kRepeatsToSkip) try_skip(ctx);
}

uint32_t psx_idle_cycles_to_next_observable_event(void) { return observable_event_distance(); }

void psx_idle_forget_candidate(void) {
  s_idle.pc = 0;
  s_idle.armed = false;
  s_idle.repeat = 0;
  s_idle.counter = kNoCounterYet;
  s_idle.kind = kKindSteady;
  take_counts();
}
