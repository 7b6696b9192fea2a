// Cost of guest time: instruction ticks outside generated functions (batches
// of at most 64 cycles, a device service every 16,384 cycles with idle
// devices), one device service, the root counters' bulk advance, the
// instruction-cache fetch on a hit and on a refill, and the dirty-RAM
// question of the dispatch paths.
#include <benchmark/benchmark.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/time/timers.h"

namespace {

PsxCpuContext* guest() {
  static PsxCpuContext ctx;
  static bool ready = false;
  if (!ready) {
    psx_cpu_context_reset(&ctx);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    psx_icache_reset();
    ready = true;
  }
  return &ctx;
}

// Guest cycles per second with idle devices: the tick, its batch commits and
// the services they reach.
void BM_TicksOutsideFunctions(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  for (auto _ : state) psx_cyc_tick(ctx, 0);
  psx_cyc_flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TicksOutsideFunctions);

// One service over the longest interval, VBlanks included as they fall due.
void BM_DeviceService(benchmark::State& state) {
  guest();
  for (auto _ : state) psx_cyc_commit(PSX_SERVICE_INTERVAL_MAX);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceService);

// Three counters on their clock sources advanced by one 64-cycle batch.
void BM_TimersAdvance(benchmark::State& state) {
  guest();
  timers_write(0x1F801104, 0x100);        // dot clock
  timers_write(0x1F801118, 0x40);         // horizontal blank target
  timers_write(0x1F801114, 0x148 | 0x100);
  timers_write(0x1F801124, 0x200);        // divided by 8
  for (auto _ : state) timers_advance(64);
  timers_init();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimersAdvance);

void BM_IcacheHit(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  psx_icache_fetch(ctx, 0x80010000);  // the whole line is valid now
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t pc = 0x80010000 + ((i++ & 3) << 2);
    benchmark::DoNotOptimize(pc);
    psx_icache_fetch_inline(ctx, pc);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcacheHit);

// A refill on every fetch: two addresses of the same cache line slot.
void BM_IcacheRefill(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  uint32_t i = 0;
  for (auto _ : state) psx_icache_fetch(ctx, (i++ & 1) ? 0x80010000 : 0x80011000);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcacheRefill);

void BM_DirtyQuestion(benchmark::State& state) {
  guest();
  uint32_t i = 0, sum = 0;
  for (auto _ : state) sum += dirty_ram_is_dirty(0x10000 + (i++ & 0x7FFFC));
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirtyQuestion);

}  // namespace

BENCHMARK_MAIN();
