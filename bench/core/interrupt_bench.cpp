// Cost of the guest core's per-exit and per-dispatch work: the interrupt
// check of every block exit with nothing pending and with an interrupt the
// SR masks, the function trace of every dispatch, and a whole guest run
// under the scheduler (the irq program: VBlank deliveries through the test
// ROM's kernel, critical sections, BIOS thread switches).
#include <benchmark/benchmark.h>

#include <string>

#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"

namespace {

PsxCpuContext* guest() {
  static PsxCpuContext ctx;
  static bool ready = false;
  if (!ready) {
    std::string error;
    if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return nullptr;
    interrupts_init();
    ready = true;
  }
  return &ctx;
}

void BM_InterruptCheckIdle(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  ctx->cop0[PSX_COP0_SR] = 0x401;
  i_stat = 0;
  i_mask = 1;
  for (auto _ : state) benchmark::DoNotOptimize(psx_check_interrupts_at(ctx, 0x80010000));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterruptCheckIdle);

void BM_InterruptCheckMasked(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  ctx->cop0[PSX_COP0_SR] = 0x400;  // a critical section
  i_mask = 1;
  i_stat = 1;
  for (auto _ : state) benchmark::DoNotOptimize(psx_check_interrupts_at(ctx, 0x80010000));
  i_stat = 0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterruptCheckMasked);

void BM_FntraceRecord(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  ctx->gpr[29] = 0x801FFF00;
  uint32_t pc = 0x80010000;
  for (auto _ : state) {
    fntrace_record(ctx, pc);
    pc ^= 0x40;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FntraceRecord);

// One boot of the test ROM with the irq program, per iteration.
void BM_IrqProgramRun(benchmark::State& state) {
  uint64_t deliveries = 0, switches = 0, cycles = 0;
  for (auto _ : state) {
    PsxCpuContext ctx;
    std::string error;
    if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::sideload_exe(GUEST_EXE, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    interrupts_init();
    const uint64_t d0 = g_irq_deliver_count, s0 = g_sched_escape_seq;
    guest::run_from_reset(ctx);
    deliveries += g_irq_deliver_count - d0;
    switches += g_sched_escape_seq - s0;
    cycles += psx_cycle_count;
  }
  state.counters["deliveries"] = benchmark::Counter(double(deliveries), benchmark::Counter::kIsRate);
  state.counters["thread_switches"] = benchmark::Counter(double(switches), benchmark::Counter::kIsRate);
  state.counters["guest_MHz"] = benchmark::Counter(double(cycles) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IrqProgramRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
