// DMA word moves: words per second through the controller's transfer loops,
// measured from a CHCR start to its completion, for the ordering-table
// clear, a GPU block upload, a GPU linked-list walk of mixed primitives and
// an SPU upload. The GPU's drawing area stays at its reset value (one
// pixel), so the GPU figures are the transfer path plus GP0's own cost (see
// bench/gpu/gp0_bench.cpp for GP0 alone).
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "bench/bench_memory.h"

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint32_t kChcr2 = 0x1F8010A8, kChcr4 = 0x1F8010C8, kChcr6 = 0x1F8010E8;

void init_machine() {
  bench_memory_init();
  psx_cycles_reset_for_boot();
  gpu_init();
  spu_init();
  dma_init();
  dma_write(0x1F8010F0, 0x0FEDCBA9);  // every channel enabled
}

void set_ram(uint32_t address, const std::vector<uint32_t>& words) {
  memcpy(memory_get_ram_ptr() + address, words.data(), 4 * words.size());
}

// Starts a channel and runs it to its completion.
void run(int n, uint32_t madr, uint32_t bcr, uint32_t chcr) {
  const uint32_t base = 0x1F801080 + 16 * uint32_t(n);
  dma_write(base, madr);
  dma_write(base + 4, bcr);
  dma_write(base + 8, chcr);
  while (dma_read(base + 8) & (1u << 24)) dma_advance(0x100000);
}

void BM_DmaOtcClear(benchmark::State& state) {
  init_machine();
  for (auto _ : state) run(6, 0x13FFC, 0x4000, 0x11000002);
  state.SetItemsProcessed(int64_t(state.iterations()) * 0x4000);
}

void BM_DmaGpuBlockUpload(benchmark::State& state) {
  init_machine();
  std::vector<uint32_t> words = {0xA0000000, 0x00000000, 0x01000100};  // 256 x 256
  for (uint32_t i = 0; i < 256 * 256 / 2; ++i) words.push_back(i * 0x00010001u);
  words.push_back(0);  // 32,772 words: 2,049 blocks of 16
  set_ram(0x100000, words);
  for (auto _ : state) run(2, 0x100000, 2049u << 16 | 16, 0x01000201);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}

// 1,024 ordering-table entries holding 512 packets of mixed primitives;
// returns the words and headers of the list.
uint32_t build_list() {
  run(6, 0x10000 + 4 * 1023, 1024, 0x11000002);
  uint32_t at = 0x20000, words = 0, nodes = 1024;
  auto add = [&](uint32_t entry, const std::vector<uint32_t>& packet) {
    uint32_t* ot = reinterpret_cast<uint32_t*>(memory_get_ram_ptr() + 0x10000) + entry;
    std::vector<uint32_t> node = {uint32_t(packet.size()) << 24 | (*ot & 0xFFFFFF)};
    node.insert(node.end(), packet.begin(), packet.end());
    set_ram(at, node);
    *ot = at;
    at += 4 * uint32_t(node.size());
    words += uint32_t(packet.size());
    ++nodes;
  };
  for (uint32_t i = 0; i < 128; ++i) {
    uint32_t v = i << 16 | i;
    add(i * 8, {0x2C808080, v, 0x7FC00000, v + 16, 0x00050010, v + 0x100000, 0x1000, v + 0x100010, 0x1010});
    add(i * 8 + 1, {0x30FF0000, v, 0x0000FF00, v + 8, 0x000000FF, v + 0x80000});
    add(i * 8 + 2, {0x64808080, v, 0x7FC00000, 0x00100010});
    add(i * 8 + 3, {0xE1000200u | (i & 15), 0xE5000000u | i});
  }
  return words + nodes;
}

void BM_DmaGpuListWalk(benchmark::State& state) {
  init_machine();
  const uint32_t items = build_list();
  for (auto _ : state) run(2, 0x10000 + 4 * 1023, 0, 0x01000401);
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
  state.counters["words_per_list"] = items;
}

// The same walk paced by the guest clock as generated code drives it: 64
// cycles at a time, the device service stepping to each of the walk's
// events.
void BM_DmaGpuListWalkThroughClock(benchmark::State& state) {
  init_machine();
  const uint32_t items = build_list();
  for (auto _ : state) {
    dma_write(0x1F8010A0, 0x10000 + 4 * 1023);
    dma_write(0x1F8010A8, 0x01000401);
    while (dma_read(0x1F8010A8) & (1u << 24)) psx_advance_cycles_slow(64);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

void BM_DmaSpuUpload(benchmark::State& state) {
  init_machine();
  for (auto _ : state) run(4, 0x100000, 0x00400010, 0x01000201);  // 64 blocks of 16 words
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

}  // namespace

BENCHMARK(BM_DmaOtcClear);
BENCHMARK(BM_DmaGpuBlockUpload);
BENCHMARK(BM_DmaGpuListWalk);
BENCHMARK(BM_DmaGpuListWalkThroughClock);
BENCHMARK(BM_DmaSpuUpload);
BENCHMARK_MAIN();
