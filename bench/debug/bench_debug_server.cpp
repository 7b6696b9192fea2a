// The debug server's costs: the emulation thread's poll with no server and
// with an idle one (no lock is taken while nothing is pending), the
// resident memory debug_server_init adds (its rings are unreserved
// mappings), the round trip of a bare "ping" line run by the command table
// while an emulation loop polls every 100 us, and a 4 MiB read_ram reply
// end to end. Run in this order: the first figure needs a process whose
// server has not started.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_memory.h"
#include "bench/debug/debug_bench_loop.h"
#include "debug/debug_server.h"
#include "tests/debug/debug_client.h"

namespace {

int s_port = 0;

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

size_t request(const std::string& line) { return debug_bench_request(s_port, line); }

void BM_PollWithoutServer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(debug_server_poll());
}
BENCHMARK(BM_PollWithoutServer);

void BM_InitResidentMemory(benchmark::State& state) {
  for (auto _ : state) {
    const long before = resident_bytes();
    for (int attempt = 0; attempt < 20 && !s_port; ++attempt) {
      const int port = debug_client::free_port();
      if (debug_server_init(port) == 0) s_port = port;
    }
    state.counters["added_MiB"] = double(resident_bytes() - before) / (1 << 20);
  }
  if (!s_port) state.SkipWithError("no listener");
}
BENCHMARK(BM_InitResidentMemory)->Iterations(1);

void BM_PollIdleServer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(debug_server_poll());
}
BENCHMARK(BM_PollIdleServer);

void BM_BarePingRoundTrip(benchmark::State& state) {
  DebugBenchEmulationLoop emulation;
  std::vector<double> ms;
  for (auto _ : state) {
    const double start = now_ms();
    if (!request("ping\n")) state.SkipWithError("no reply");
    ms.push_back(now_ms() - start);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_BarePingRoundTrip)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ReadRam4MiB(benchmark::State& state) {
  bench_memory_init();
  DebugBenchEmulationLoop emulation;
  size_t bytes = 0;
  for (auto _ : state) bytes += request(R"({"cmd":"read_ram","addr":"80000000","len":2097152})" "\n");
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ReadRam4MiB)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
