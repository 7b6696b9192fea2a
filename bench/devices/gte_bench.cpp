// GTE command throughput with the side channels off: RTPT, RTPS and NCLIP
// through gte_execute_at as generated code calls them (register file in the
// CPU record, working record built and written back, busy time handed to
// the clock), and the MTC2 transfer. Then the precision layers: RTPT with
// PGXP, the geometry grid and provenance on, a provenance and a PGXP tap on
// a register that carries no live record, and the resident memory before
// and after the layers' first enables (their 104 MiB of tables stay
// untouched until records are written).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_memory.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"

namespace {

constexpr uint32_t kRTPS = 0x0180001, kRTPT = 0x0280030, kNCLIP = 0x1400006;

// A rotated, translated scene with three vertices in front of the eye.
void load_scene(PsxCpuContext* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  psx_cycles_reset_for_boot();
  const uint32_t ctrl[][2] = {{0, 0x01000EC8}, {1, 0xFF800620}, {2, 0x00400FF0}, {3, 0x0090F9E0}, {4, 0x0EC8},
                              {5, 0xFFFFFE70}, {6, 0xFA},       {7, 3000},       {24, 256u << 16},
                              {25, 120u << 16}, {26, 0x200},    {27, 0xE000},    {28, 0x1000000}};
  for (const auto& c : ctrl) gte_write_ctrl(ctx, c[0], c[1]);
  const uint32_t data[][2] = {{0, 0xFCE003E8}, {1, 0x7D0}, {2, 0x0258FA24}, {3, 0xFFFFF63C}, {4, 0x012C012C}, {5, 0x200}};
  for (const auto& d : data) gte_write_data(ctx, d[0], d[1]);
}

void run_command(benchmark::State& state, uint32_t command) {
  PsxCpuContext ctx;
  load_scene(&ctx);
  for (auto _ : state) {
    gte_execute_at(&ctx, command, 0x80010000);
    benchmark::DoNotOptimize(ctx.gte_data[14]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Rtpt(benchmark::State& state) { run_command(state, kRTPT); }
void BM_Rtps(benchmark::State& state) { run_command(state, kRTPS); }
void BM_Nclip(benchmark::State& state) { run_command(state, kNCLIP); }

void BM_RtpsThenNclip(benchmark::State& state) {
  PsxCpuContext ctx;
  load_scene(&ctx);
  for (auto _ : state) {
    gte_execute_at(&ctx, kRTPS, 0x80010000);
    gte_execute_at(&ctx, kNCLIP, 0x80010004);
    benchmark::DoNotOptimize(ctx.gte_data[24]);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Mtc2(benchmark::State& state) {
  PsxCpuContext ctx;
  load_scene(&ctx);
  uint32_t v = 0;
  for (auto _ : state) {
    gte_write_data(&ctx, 0, v++);
    benchmark::DoNotOptimize(ctx.gte_data[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// The layers that record every projected vertex, on and off around a run.
struct PrecisionOn {
  PrecisionOn() {
    pgxp_set_enabled(1);
    gte_geometry_correction_set(1);
    gte_native_provenance_set_enabled(1);
  }
  ~PrecisionOn() {
    gte_native_provenance_set_enabled(0);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
  }
};

void BM_RtptPrecisionOn(benchmark::State& state) {
  const PrecisionOn on;
  run_command(state, kRTPT);
}

// ADDU r8 = r9 + r10 with neither operand carrying a record.
constexpr uint32_t kAddu = 9u << 21 | 10u << 16 | 8u << 11 | 0x21;

// An ALU tap, as the interpreter calls it, on operands without a record.
using AluTap = void (*)(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t);
template <AluTap tap>
void tap_without_record(benchmark::State& state) {
  const PrecisionOn on;
  PsxCpuContext ctx;
  load_scene(&ctx);
  uint32_t v = 0;
  for (auto _ : state) {
    tap(&ctx, kAddu, v, v, 1);
    benchmark::DoNotOptimize(++v);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProvenanceTapWithoutRecord(benchmark::State& state) {
  tap_without_record<gte_native_provenance_cpu_alu>(state);
}
void BM_PgxpTapWithoutRecord(benchmark::State& state) { tap_without_record<psx_pgxp_alu>(state); }

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Rtps);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_RtpsThenNclip);
BENCHMARK(BM_Mtc2);
BENCHMARK(BM_RtptPrecisionOn);
BENCHMARK(BM_ProvenanceTapWithoutRecord);
BENCHMARK(BM_PgxpTapWithoutRecord);

// Resident set size in MiB.
double resident_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

void report_resident_memory() {
  const double before = resident_mib();
  {
    const PrecisionOn on;
    const double enabled = resident_mib();
    PsxCpuContext ctx;
    load_scene(&ctx);
    for (int i = 0; i < 1000; ++i) gte_execute_at(&ctx, kRTPT, 0x80010000);
    std::printf("resident memory: %.1f MiB before the precision layers, %.1f MiB with PGXP, the grid and "
                "provenance enabled, %.1f MiB after 1,000 RTPT\n",
                before, enabled, resident_mib());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_memory_init();
  report_resident_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
