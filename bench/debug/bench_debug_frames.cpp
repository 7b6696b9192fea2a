// The debug server's per-frame and per-store costs: the frame recorder
// without and with the display ring (software renderer, a 320 × 240
// display), the parity trace's note of a RAM store with six watches and a
// whole RAM store through the bus with the trace armed and disarmed, and
// the PNG encoder's pixel rate.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/bench_memory.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/parity_trace.h"
#include "debug/png_writer.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "tests/debug/debug_client.h"

extern "C" {
uint64_t s_frame_count = 0;
}

namespace {

PsxCpuContext* machine() {
  static PsxCpuContext ctx;
  static bool ready = false;
  if (!ready) {
    bench_memory_init();
    psx_cpu_context_reset(&ctx);
    memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    gpu_init();
    for (uint32_t word : {0x00000000u, 0x08000001u, 0x05000000u, 0x06C60260u, 0x07042018u, 0x03000000u})
      gpu_write_gp1(word);  // 320 x 240, 15-bit, on
    for (int attempt = 0; attempt < 20 && debug_server_init(debug_client::free_port()) != 0; ++attempt) {
    }
    debug_server_set_cpu(&ctx);
    ready = true;
  }
  return &ctx;
}

void BM_RecordFrame(benchmark::State& state) {
  machine();
  for (auto _ : state) benchmark::DoNotOptimize(debug_server_record_frame());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame);

void BM_RecordFrameDisplayRing(benchmark::State& state) {
  machine();
  setenv("PSX_DISPLAY_RING", "1", 1);
  debug_frame_recorder_reset_for_tests();
  for (auto _ : state) benchmark::DoNotOptimize(debug_server_record_frame());
  unsetenv("PSX_DISPLAY_RING");
  debug_frame_recorder_reset_for_tests();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrameDisplayRing)->Unit(benchmark::kMicrosecond);

void BM_RamStore(benchmark::State& state) {
  PsxCpuContext* ctx = machine();
  const bool armed = state.range(0) != 0;
  const uint32_t watch[6] = {0x80010000, 0x80020000, 0x80030000, 0x80040000, 0x80050000, 0x80060000};
  parity_trace_config(0, 0, 136, 0, watch, 6);
  parity_trace_arm(armed);
  PsxStore32Fn store = ctx->store32;
  benchmark::DoNotOptimize(store);
  uint32_t i = 0;
  for (auto _ : state) {
    store(0x80100000 + (i & 0xFFFC), i);
    i += 4;
  }
  parity_trace_arm(0);
  state.SetLabel(armed ? "parity armed, six watches" : "parity disarmed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamStore)->Arg(0)->Arg(1);

// The trace's own share of an armed store: the call the bus makes.
void BM_ParityNoteWrite(benchmark::State& state) {
  machine();
  const uint32_t watch[6] = {0x80010000, 0x80020000, 0x80030000, 0x80040000, 0x80050000, 0x80060000};
  parity_trace_config(0, 0, 136, 0, watch, 6);
  parity_trace_arm(1);
  uint32_t i = 0;
  for (auto _ : state) {
    parity_trace_note_write(0x100000 + (i & 0xFFFC), 4, 0x80012340);
    i += 4;
  }
  parity_trace_arm(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParityNoteWrite);

void BM_PngEncode(benchmark::State& state) {
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
  FILE* sink = fopen("/dev/null", "wb");
  for (auto _ : state) benchmark::DoNotOptimize(debug_write_png_rgb(sink, rgb.data(), 640, 480));
  fclose(sink);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
