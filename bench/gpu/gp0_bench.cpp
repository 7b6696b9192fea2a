// GP0 throughput: words per second through gpu_write_gp0 as the DMA
// controller feeds it (one source record per block), for the three shapes
// of GP0 traffic: CPU-to-VRAM data, a drawing list of mixed primitives with
// environment changes, and environment words. The drawing area stays at its
// reset value (one pixel), so the figures are the GP0 path's own cost; the
// rasteriser's are in sw_raster_bench.cpp.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/gpu.h"

namespace {

void start() {
  gpu_init();
  GpuGp0Source src = {GPU_GP0_SOURCE_DMA_BLOCK, 0x00100000, 0x00100000 / 4, 0x00100000 / 4};
  gpu_set_gp0_source(&src);
}

void run(benchmark::State& state, const std::vector<uint32_t>& words) {
  start();
  for (auto _ : state)
    for (uint32_t w : words) gpu_write_gp0(w);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
}

void BM_Gp0UploadWords(benchmark::State& state) {
  std::vector<uint32_t> words = {0xA0000000, 0x00000000, 0x01000100};  // 256 x 256
  for (uint32_t i = 0; i < 256 * 256 / 2; ++i) words.push_back(i * 0x00010001u);
  run(state, words);
}

void BM_Gp0DrawingList(benchmark::State& state) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 64; ++i) {
    uint32_t v = uint32_t(i) << 16 | uint32_t(i);
    words.insert(words.end(), {0xE1000200u | uint32_t(i & 15), 0xE5000000u | uint32_t(i)});
    words.insert(words.end(), {0x2C808080, v, 0x7FC00000, v + 16, 0x00050010, v + 0x100000, 0x1000, v + 0x100010,
                               0x1010});                                                // textured quad
    words.insert(words.end(), {0x30FF0000, v, 0x0000FF00, v + 8, 0x000000FF, v + 0x80000});  // shaded triangle
    words.insert(words.end(), {0x64808080, v, 0x7FC00000, 0x00100010});                    // sprite
    words.insert(words.end(), {0x40FFFFFF, v, v + 0x100010});                               // line
    words.insert(words.end(), {0x48FFFFFF, v, v + 4, v + 0x40004, 0x55555555});             // polyline
  }
  run(state, words);
}

void BM_Gp0EnvironmentWords(benchmark::State& state) {
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 1024; ++i)
    words.push_back((0xE1000000u + ((i % 6) << 24)) | (i & 0x3FF));
  run(state, words);
}

}  // namespace

BENCHMARK(BM_Gp0UploadWords);
BENCHMARK(BM_Gp0DrawingList);
BENCHMARK(BM_Gp0EnvironmentWords);
BENCHMARK_MAIN();
