// The overlay cutover site probe that the route dispatch runs on every FT4
// bypass site: a stream of pairs, one in four a site and the rest the
// words of other code. Goal: at most 10 ns a probe.
#include <benchmark/benchmark.h>

#include "game/authority/proofs/overlay_cutover_sites.h"

namespace {

void BM_OverlayCutoverRelevant(benchmark::State& state) {
  uint32_t pcs[256], words[256];
  for (uint32_t i = 0; i < 256; ++i) {
    if (i % 4 == 0 && od_render_overlay_cutover_site_at(i / 4, &pcs[i], &words[i])) {
      pcs[i] |= 0x80000000u;
    } else {
      pcs[i] = 0x80010000u + i * 0x124u;
      words[i] = 0x27BDFFE8u + i;
    }
  }
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t k = i++ & 255;
    benchmark::DoNotOptimize(od_render_overlay_cutover_relevant(pcs[k], words[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayCutoverRelevant);

}  // namespace
