// Render baseline benchmark: the median time of one VBlank observation of the
// armed baseline (the cycle, GPU and audio counters, the hash of all of VRAM
// and of a 320 x 240 15-bit display, and the renderer's CPU sync) on
// initialised devices with random VRAM. Prints milliseconds.
//   bench_render_baseline [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "state/replay/render_baseline.h"

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // No BIOS code runs: a ROM of zeros in a private folder.
  char folder[] = "/tmp/corvane_baseline_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string bios = std::string(folder) + "/zero.bin";
  if (FILE* f = std::fopen(bios.c_str(), "wb")) {
    const std::vector<char> zeros(PSX_BIOS_BYTES);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  memory_init(bios.c_str());
  std::remove(bios.c_str());
  rmdir(folder);
  gpu_init();
  spu_init();
  audio_trace_init();
  std::mt19937 rng(7);
  uint16_t* vram = gpu_get_vram_ptr();
  for (uint32_t i = 0; i < 1024u * 512u; ++i) vram[i] = uint16_t(rng());
  gpu_write_gp1(0x03000000);
  gpu_write_gp1(0x06000000 | 0xC60u << 12 | 0x260u);
  gpu_write_gp1(0x07000000 | 0x100u << 10 | 0x010u);
  gpu_write_gp1(0x08000001u);

  const NativeRenderBaselineRequest request = {0x80010000u, 65536, 1};
  if (!native_render_baseline_arm(&request)) {
    std::fprintf(stderr, "bench_render_baseline: arming refused\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    const auto a = std::chrono::steady_clock::now();
    native_render_baseline_observe_vblank_impl();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  NativeRenderBaselineState s;
  native_render_baseline_snapshot(&s);
  if (s.reason != NATIVE_RENDER_BASELINE_INCOMPLETE || s.vblank_delta != uint64_t(reps)) {
    std::fprintf(stderr, "bench_render_baseline: the baseline failed with reason %u\n", s.reason);
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("render baseline VBlank observation: median %.3f ms, max %.3f ms over %d (goal <= 2 ms)\n",
              ms[ms.size() / 2], ms.back(), reps);
  return 0;
}
