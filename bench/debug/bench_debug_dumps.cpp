// The largest debug replies on full rings, end to end over loopback while an
// emulation loop polls: rtrace_dump of the full read-trace ring,
// wtrace_all_dump of 2,048 records, the unknown-dispatch summary over
// 65,536 records and freeze_check over a window of 65,536 function entries.
// The dumps report reply text per second; freeze_check its time per reply,
// beside a bare ping's round trip.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/debug/debug_bench_loop.h"
#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/rings.h"
#include "tests/debug/debug_client.h"

namespace {

int s_port = 0;

size_t request(const std::string& line) { return debug_bench_request(s_port, line); }

// Starts the server and fills the rings the replies read.
bool setup() {
  for (int attempt = 0; attempt < 20 && !s_port; ++attempt) {
    const int port = debug_client::free_port();
    if (debug_server_init(port) == 0) s_port = port;
  }
  if (!s_port) return false;
  DebugRings& r = debug_rings();
  for (uint32_t i = 0; i < 262144; ++i) {
    RegisterAccessRecord* a = debug_ring_append(r.read_trace);
    a->addr = 0x1F801070;
    a->val = i * 2654435761u;
    a->pc = 0x80010000 + 4 * (i & 4095);
    a->frame = i >> 8;
  }
  for (uint32_t i = 0; i < 4096; ++i) {
    AllWritesRecord* w = debug_ring_append(r.all_writes);
    w->addr = 0x80100000 + 4 * i;
    w->value = i * 2654435761u;
    w->pc = 0x80020000 + 4 * (i & 1023);
    w->w = 32;
  }
  // 256 distinct addresses: the histogram (1,024 slots) holds them all.
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t pc = 0x80030000 + 4 * (i % 256);
    psx_unknown_dispatch_record(pc, pc & 0x1FFFFFFF, 0, 0, 0);
  }
  for (uint32_t i = 0; i < 65536; ++i) debug_ring_append(r.fn_entries)->func = 0x80040000 + 16 * (i % 40);
  return true;
}

void run_dump(benchmark::State& state, const char* line) {
  if (!s_port && !setup()) return state.SkipWithError("no listener");
  DebugBenchEmulationLoop emulation;
  size_t bytes = 0;
  for (auto _ : state) bytes += request(line);
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["reply_KiB"] = double(bytes) / double(state.iterations()) / 1024;
}

// The round trip that every reply pays, for comparison.
void BM_PingRoundTrip(benchmark::State& state) { run_dump(state, "ping\n"); }
BENCHMARK(BM_PingRoundTrip)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RtraceDumpFullRing(benchmark::State& state) {
  run_dump(state, R"({"cmd":"rtrace_dump","count":262144})" "\n");
}
BENCHMARK(BM_RtraceDumpFullRing)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WtraceAllDump2048(benchmark::State& state) {
  run_dump(state, R"({"cmd":"wtrace_all_dump","count":2048})" "\n");
}
BENCHMARK(BM_WtraceAllDump2048)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UnknownDispatchSummary65536(benchmark::State& state) {
  run_dump(state, R"({"cmd":"unknown_dispatch_log"})" "\n");
}
BENCHMARK(BM_UnknownDispatchSummary65536)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FreezeCheckWindow65536(benchmark::State& state) {
  run_dump(state, R"({"cmd":"freeze_check","window":65536})" "\n");
}
BENCHMARK(BM_FreezeCheckWindow65536)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
