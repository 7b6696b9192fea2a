// Frame pacer accuracy and cost: how late each wait returns after its
// deadline, and how much processor time a paced frame burns (the waits sleep
// through all but the last 1 to 2 ms). Real time per iteration is one paced
// frame; CPU time per iteration is what the wait cost.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "host/frame/frame_pacer.h"
#include "host/runtime/host_clock.h"

namespace {

void BM_FramePacerWait(benchmark::State& state) {
  const double period_ms = static_cast<double>(state.range(0)) / 1000.0;
  const double frequency = static_cast<double>(psx_host_perf_frequency());
  uint64_t deadline = 0;
  frame_pacer_wait(&deadline, period_ms);  // starts the schedule
  double late_sum_us = 0.0, late_max_us = 0.0;
  for (auto _ : state) {
    const uint64_t target = deadline;
    frame_pacer_wait(&deadline, period_ms);
    const double late_us = static_cast<double>(psx_host_perf_counter() - target) * 1e6 / frequency;
    late_sum_us += late_us;
    late_max_us = std::max(late_max_us, late_us);
  }
  state.counters["late_mean_us"] = late_sum_us / static_cast<double>(state.iterations());
  state.counters["late_max_us"] = late_max_us;
}
// Periods in microseconds: NTSC (1000/59.94 ms) and PAL (20 ms).
BENCHMARK(BM_FramePacerWait)->Arg(16683)->Arg(20000)->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
