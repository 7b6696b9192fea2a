// The widescreen layer's costs on the paths that run per object and per
// list: one guest cull hook call (16:9 squeezed, with a gameplay gate read
// from guest RAM: the margin's whole road), one aspect-cone decision over
// objects inside, near and outside the widened cone, and the ordering-table
// pre-pass plus the walk's node checks over a 2,000-node list against the
// DMA walk of the same list with widescreen off. The GPU's drawing area
// stays at its reset value (one pixel), so the walk is the transfer path
// and GP0's own cost.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "bench/bench_memory.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

constexpr uint32_t kGate = 0x80001000, kForward = 0x80003000, kObjects = 0x80004000, kConeSite = 0x80005000;
constexpr uint32_t kOt = 0x10000, kEntries = 1000, kPackets = 0x20000;

void set_ram(uint32_t address, const std::vector<uint32_t>& words) {
  memcpy(memory_get_ram_ptr() + (address & 0x1FFFFF), words.data(), 4 * words.size());
}

void machine(int mode) {
  bench_memory_init();
  psx_cycles_reset_for_boot();
  gpu_init();
  dma_init();
  dma_write(0x1F8010F0, 0x0FEDCBA9);
  gpu_ws_init();
  if (mode) {
    gpu_ws_configure(16, 9, 0, 0, mode);
    gpu_ws_set_full_2d(1);
    const uint32_t values[] = {7};
    gpu_ws_set_gameplay_state_gate(kGate, values, 1);
    set_ram(kGate, {7});
  }
}

void BM_WsCullHook(benchmark::State& state) {
  machine(1);
  uint32_t x = 0, sum = 0;
  for (auto _ : state) {
    sum += psx_ws_guest_cull_screen_bias(x, 39);
    x = (x + 7) & 511;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_WsConeDecision(benchmark::State& state) {
  machine(1);
  gpu_ws_set_cull_guard_pixels(20);
  set_ram(kForward, {4096u << 16, 0});
  const uint32_t sites[] = {kConeSite}, words[] = {0x0109582A}, counts[] = {0x80003100, 0, 0}, masks[] = {2, 0, 0};
  const int32_t thresholds[] = {916}, obj[] = {4}, x[] = {8}, z[] = {9}, y[] = {10}, guard[] = {1}, caps[] = {8, 0, 0};
  gpu_ws_set_aspect_cone(sites, words, thresholds, obj, x, z, y, guard, 1, kForward, 6, 16, 2, counts, caps, masks);
  set_ram(0x80003100, {3});
  std::vector<uint32_t> objects;
  for (uint32_t k = 0; k < 64; ++k) {
    set_ram(kObjects + 16 * k + 4, {(1u + (k & 1)) << 16});
    objects.push_back(kObjects + 16 * k);
  }
  uint32_t i = 0, kept = 0;
  for (auto _ : state) {
    const int32_t lateral = 200 + int32_t(i % 100);  // inner, widened and outside the cone
    kept += psx_ws_aspect_cone_result(kConeSite, 1, objects[i & 63], lateral, 400, 0) == 0;
    ++i;
  }
  benchmark::DoNotOptimize(kept);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// 1,000 ordering-table entries with 1,000 packets linked in (2,000 nodes):
// 3D quads and triangles in the deep entries, a HUD of sprites and bars in
// entry 0.
uint32_t build_list() {
  dma_write(0x1F8010E0, kOt + 4 * (kEntries - 1));
  dma_write(0x1F8010E4, kEntries);
  dma_write(0x1F8010E8, 0x11000002);
  while (dma_read(0x1F8010E8) & (1u << 24)) dma_advance(0x100000);
  uint32_t at = kPackets;
  uint32_t* ot = reinterpret_cast<uint32_t*>(memory_get_ram_ptr() + kOt);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t entry = i < 960 ? kEntries - 1 - i : 0, v = (i % 200) << 16 | (i % 300);
    std::vector<uint32_t> packet;
    if (i < 960 && (i & 1)) packet = {0x2C808080, v, 0x7FC00000, v + 16, 0x00050010, v + 0x100000, 0x1000, v + 0x100010, 0x1010};
    else if (i < 960) packet = {0x30FF0000, v, 0x0000FF00, v + 8, 0x000000FF, v + 0x80000};
    else if (i & 1) packet = {0x7C808080, (i - 960) * 8 << 16 | (i * 8) % 320, 0x7FC00000};
    else packet = {0x60FFFFFF, (i - 960) * 6 << 16 | (i * 8) % 320, 0x00040020};
    std::vector<uint32_t> node = {uint32_t(packet.size()) << 24 | (ot[entry] & 0xFFFFFF)};
    node.insert(node.end(), packet.begin(), packet.end());
    set_ram(at, node);
    ot[entry] = at;
    at += 4 * uint32_t(node.size());
  }
  return kOt + 4 * (kEntries - 1);
}

void BM_WsDmaWalk(benchmark::State& state) {
  machine(0);
  const uint32_t start = build_list();
  for (auto _ : state) {
    dma_write(0x1F8010A0, start);
    dma_write(0x1F8010A4, 0);
    dma_write(0x1F8010A8, 0x01000401);
    while (dma_read(0x1F8010A8) & (1u << 24)) dma_advance(0x100000);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_WsPrepassAndValidation(benchmark::State& state) {
  machine(1);
  gpu_ws_set_auto_ui_squash(1);
  const uint32_t start = build_list();
  uint32_t nodes = 0;
  for (auto _ : state) {
    gpu_ws_prepass_linked_list(start);
    nodes = 0;
    for (uint32_t node = start & 0x1FFFFC;; ++nodes) {
      const uint32_t header = psx_read_word(node);
      gpu_ws_validate_linked_list_header(node, header);
      gpu_ws_validate_linked_list_node(node, header >> 24);
      if ((header & 0xFFFFFF) == 0xFFFFFF) break;
      node = header & 0x1FFFFC;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["nodes"] = nodes + 1;
}

}  // namespace

BENCHMARK(BM_WsCullHook);
BENCHMARK(BM_WsConeDecision);
BENCHMARK(BM_WsDmaWalk);
BENCHMARK(BM_WsPrepassAndValidation);
BENCHMARK_MAIN();
