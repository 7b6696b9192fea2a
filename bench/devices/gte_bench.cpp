// GTE command throughput with the side channels off: RTPT, RTPS and NCLIP
// through gte_execute_at as generated code calls them (register file in the
// CPU record, working record built and written back, busy time handed to
// the clock), and the MTC2 transfer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/devices/gte.h"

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

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Rtps);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_RtpsThenNclip);
BENCHMARK(BM_Mtc2);

}  // namespace

BENCHMARK_MAIN();
