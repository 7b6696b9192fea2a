// Host output costs: the resampling ring's pull (the 32-tap interpolator on
// SDL's audio thread, frames per second) and push, and the 60 fps smoothing
// of a 640 x 480 picture (a repeat and a blend per pair of frames).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/audio/resample_ring.h"
#include "host/frame/frame_smoothing.h"
#include "host/runtime/presentation_settings.h"

namespace {

void BM_RingPull(benchmark::State& state) {
  RabConfig c;
  rab_config_defaults(&c);
  c.in_rate = 44100;
  c.out_rate = 48000;
  RabBuffer rb{};
  rab_init(&rb, &c);
  std::vector<int16_t> in(2 * 941), out(2 * 1024);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 997) & 0x3FFF);
  for (int i = 0; i < 10; ++i) rab_push(&rb, in.data(), 941);
  for (auto _ : state) {
    rab_push(&rb, in.data(), 941);  // about what 1,024 output frames consume
    rab_pull(&rb, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  rab_free(&rb);
}
BENCHMARK(BM_RingPull);

void BM_Smoothing640x480(benchmark::State& state) {
  g_host_present_flag = 1;
  const uint32_t n = 640 * 480;
  std::vector<uint32_t> a(n, 0xFF404040u), b(n, 0xFF484848u), frame(n);
  bool odd = false;
  for (auto _ : state) {
    // a a b b ...: every second offer is a repeat, every other a blend.
    const std::vector<uint32_t>& src = odd ? b : a;
    frame = src;
    apply_60fps_smoothing(frame.data(), 640, 480, 1);
    frame = src;
    apply_60fps_smoothing(frame.data(), 640, 480, 1);
    odd = !odd;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_Smoothing640x480);

}  // namespace

BENCHMARK_MAIN();
