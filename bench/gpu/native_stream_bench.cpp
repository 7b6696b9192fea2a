// The native packet stream's throughput: textured-quad packets per second
// through word collection, matching against a sealed preflight reservation
// and submission into semantic drawing slots that do nothing. The native
// layer is the tests' scripted stream, counting the packet attributions
// instead of logging their text, so that the figure is the stream's own;
// the reservation of each frame is made outside the timed part.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/memory/memory.h"
#include "bench/bench_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_submit.h"
#include "tests/runtime/gpu/native/native_stream_double.h"
#include "tests/runtime/gpu/recording_backend.h"

extern "C" {
uint64_t s_frame_count = 0;
}

namespace {

constexpr uint32_t kFrameAt = 0x10000, kPackets = 2048, kWords = 9;

struct Frame {
  std::vector<uint32_t> words;
  std::vector<GpuGp0Source> sources;
};

Frame make_frame() {
  Frame f;
  for (uint32_t i = 0; i < kPackets; ++i) {
    const uint32_t v = (i & 0xFF) << 16 | (i & 0x1FF);
    const uint32_t packet[kWords] = {0x2C808080, v, 0x7FC00000, v + 16, 0x00050010, v + 0x100000, 0x1000,
                                     v + 0x100010, 0x1010};
    for (uint32_t k = 0; k < kWords; ++k) {
      const uint32_t a = kFrameAt + 4 * uint32_t(f.words.size());
      f.words.push_back(packet[k]);
      f.sources.push_back(GpuGp0Source{GPU_GP0_SOURCE_DMA_BLOCK, a, a / 4, kFrameAt / 4});
    }
  }
  return f;
}

// Stages a draw for every packet and seals one reservation over the frame.
void reserve(const Frame& f) {
  stream_double::reset();
  GpuNativeEnvironment env;
  gpu_native_environment_get(&env);
  for (uint32_t i = 0; i < kPackets; ++i) {
    const GpuGp0Source& s = f.sources[i * kWords];
    GpuNativePacketIdentity id{};
    id.address = s.guest_address;
    id.node_address = s.node * 4;
    id.kind = s.kind;
    id.command = 0x2C;
    id.word_count = kWords;
    GpuSemanticDraw d{};
    gpu_native_semantic_from_gp0(&f.words[i * kWords], kWords, &env, &d);
    stream_double::stage(id, d);
  }
  gpu_native_preflight_reservation_begin();
  for (uint32_t i = 0; i < kPackets; ++i)
    gpu_native_preflight_gp0_packet(&f.words[i * kWords], kWords, &f.sources[i * kWords]);
  gpu_native_preflight_reservation_seal();
}

void BM_NativeStreamTexturedQuads(benchmark::State& state) {
  bench_memory_init();
  GrBackendOps table = gpu_test::recording_table();
  table.stream_barrier = [] { return 0; };
  table.draw_semantic_immediate = [](const GpuSemanticDraw*) { return 0; };
  gpu_test::use(table);
  gpu_init();
  gpu_native_packet_stream_reset();
  const Frame f = make_frame();
  for (auto _ : state) {
    state.PauseTiming();
    reserve(f);
    stream_double::script().count_attributions = true;
    state.ResumeTiming();
    for (size_t i = 0; i < f.words.size(); ++i)
      if (!gpu_native_submit_gp0_word(f.words[i], &f.sources[i])) state.SkipWithError("a packet was refused");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
  state.counters["packets_per_second"] =
      benchmark::Counter(double(state.iterations()) * kPackets, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_NativeStreamTexturedQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
