// MDEC decoding speed in macroblocks per second: a whole 320 x 240 frame
// (300 macroblocks) fed through the DMA input port and drained through the
// output port, for a flat colour-bar frame and a busier one, in 24 and 15
// bits. The fastest movie needs 300 x 42 = 12,600 macroblocks a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "mdec_encoder.h"
#include "runtime/devices/mdec/mdec.h"

namespace {

using namespace mdec_test;

constexpr int kW = 320, kH = 240, kMacroblocks = (kW / 16) * (kH / 16);

std::vector<uint32_t> stream(bool busy, int depth) {
  const Tables t = fine_tables();
  std::vector<uint32_t> s = set_quant_command(t);
  std::vector<uint32_t> scale = set_scale_command();
  s.insert(s.end(), scale.begin(), scale.end());
  std::vector<uint32_t> frame = encode_frame(busy ? busy_pattern(kW, kH) : colour_bars(kW, kH), kW, kH, depth, t, 2);
  s.insert(s.end(), frame.begin(), frame.end());
  return s;
}

void BM_DecodeFrame(benchmark::State& state, bool busy, int depth) {
  mdec_init();
  const std::vector<uint32_t> in = stream(busy, depth);
  std::vector<uint32_t> out(kW * kH);
  uint32_t tables = 2 + 64;  // the two table commands run once
  mdec_dma_write_words(in.data(), tables);
  for (auto _ : state) {
    uint32_t taken = mdec_dma_write_words(in.data() + tables, uint32_t(in.size() - tables));
    uint32_t words = mdec_dma_read_words(out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(taken);
    benchmark::DoNotOptimize(words);
  }
  state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * kMacroblocks, benchmark::Counter::kIsRate);
  state.counters["words/frame"] = double(in.size() - tables);
}

BENCHMARK_CAPTURE(BM_DecodeFrame, bars_24bit, false, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, bars_15bit, false, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, busy_24bit, true, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, busy_15bit, true, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
