// Cost of guest memory accesses: RAM word loads and stores through the CPU
// record's bus pointers (the road every generated store and every non-inline
// load takes), scratchpad and I/O reads, and the inline RAM load and
// instruction tick of generated code for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_memory.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/memory.h"

namespace {

PsxCpuContext* guest() {
  static PsxCpuContext ctx;
  static bool ready = false;
  if (!ready) {
    bench_memory_init();
    psx_cpu_context_reset(&ctx);
    memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    ready = true;
  }
  return &ctx;
}

// Word loads walking a region in 4-byte steps (64 KiB of RAM, or the whole
// scratchpad), as a loop over an array would.
void BM_LoadWord(benchmark::State& state, uint32_t base, uint32_t span_mask) {
  PsxCpuContext* ctx = guest();
  PsxLoadFn load = ctx->load32;
  benchmark::DoNotOptimize(load);
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    sum += load(base + (i & span_mask));
    i += 4;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_LoadWord, ram, 0x80100000u, 0xFFFCu);
BENCHMARK_CAPTURE(BM_LoadWord, scratchpad, 0x1F800000u, 0x3FCu);

void BM_RamStoreWord(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  PsxStore32Fn store = ctx->store32;
  benchmark::DoNotOptimize(store);
  uint32_t i = 0;
  for (auto _ : state) {
    store(0x80100000 + (i & 0xFFFC), i);
    i += 4;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamStoreWord);

void BM_RamStoreByte(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  PsxStore8Fn store = ctx->store8;
  benchmark::DoNotOptimize(store);
  uint32_t i = 0;
  for (auto _ : state) {
    store(0x80100000 + (i & 0xFFFF), uint8_t(i));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamStoreByte);

// I/O reads bring the devices up to date first, then route to the register.
void BM_IoRead(benchmark::State& state, uint32_t address) {
  PsxCpuContext* ctx = guest();
  PsxLoadFn load = ctx->load32;
  benchmark::DoNotOptimize(load);
  uint32_t sum = 0;
  for (auto _ : state) sum += load(address);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_IoRead, i_stat, 0x1F801070u);
BENCHMARK_CAPTURE(BM_IoRead, gpustat, 0x1F801814u);

// The inline RAM load of generated code with load-delay timing on, and a
// plain instruction tick, inside a generated function (batch unbounded).
void BM_InlineLoadWord(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  g_psx_load_delay = 1;
  g_psx_cyc_bb_defer = 1;
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    sum += psx_cyc_load_word_fast(ctx, 0x80100000 + (i & 0xFFFC), 8, 1u << 4);
    i += 4;
    if ((i & 0xFFFF) == 0) psx_cyc_flush();
  }
  psx_cyc_flush();
  g_psx_cyc_bb_defer = 0;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineLoadWord);

void BM_InstructionTick(benchmark::State& state) {
  PsxCpuContext* ctx = guest();
  g_psx_cyc_bb_defer = 1;
  uint32_t i = 0;
  for (auto _ : state) {
    psx_cyc_tick(ctx, (1u << 2) | (1u << 3));
    if ((++i & 0xFFFF) == 0) psx_cyc_flush();
  }
  psx_cyc_flush();
  g_psx_cyc_bb_defer = 0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstructionTick);

}  // namespace

BENCHMARK_MAIN();
