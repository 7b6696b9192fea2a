// SPU cost: the mixer with all 24 voices, noise, CD input and reverb
// running (time per stereo frame; 44,100 frames make one second of audio),
// and a register access whose synchronisation finds nothing owed (the host
// pump is installed but no 768-cycle sample has passed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/devices/spu/spu.h"

namespace {

void reg(uint32_t address, uint16_t value) { spu_write(address, value, 2); }

// Eight ADPCM blocks of a looping waveform at 0x1000, a reverb set-up over
// the top 64 KiB, and all 24 voices keyed on at different pitches.
void start_full_mix(bool irq) {
  spu_set_sync_callback(nullptr);
  spu_init();
  uint8_t* ram = spu_get_ram_ptr();
  for (int b = 0; b < 8; ++b) {
    uint8_t* blk = ram + 0x1000 + 16 * b;
    blk[0] = uint8_t(((b % 4) << 4) | (2 + b % 6));
    blk[1] = uint8_t(b == 0 ? 4 : b == 7 ? 3 : 0);
    for (int i = 2; i < 16; ++i) blk[i] = uint8_t((i * 37 + b * 11) ^ 0x5A);
  }
  reg(0x1F801DAA, uint16_t(0x8000 | 0x0080 | 0x0005 | (irq ? 0x0040 : 0)));
  reg(0x1F801DA4, 0x1);  // IRQ address in the capture area's first unit, never reached after it fires
  reg(0x1F801D80, 0x3FFF);
  reg(0x1F801D82, 0x3FFF);
  reg(0x1F801D84, 0x2000);
  reg(0x1F801D86, 0x2000);
  reg(0x1F801DB0, 0x4000);
  reg(0x1F801DB2, 0x4000);
  reg(0x1F801DA2, 0xE000);
  // Reverb: delays and tap addresses spread over the 64 KiB work area
  // (0x2000 units), moderate volumes, full input volume.
  for (int i = 0; i < 2; ++i) reg(0x1F801DC0 + 2 * i, uint16_t(0x0100 + 0x60 * i));
  for (int i = 0; i < 8; ++i) reg(0x1F801DC4 + 2 * i, uint16_t(0x3000 + 0x0400 * i));
  for (int i = 0; i < 20; ++i) reg(0x1F801DD4 + 2 * i, uint16_t(0x1F00 - 0x0180 * i));
  reg(0x1F801DFC, 0x7FFF);
  reg(0x1F801DFE, 0x7FFF);
  reg(0x1F801D98, 0xFFFF);
  reg(0x1F801D9A, 0x00FF);
  reg(0x1F801D94, 0x0001);  // voice 0 plays noise
  for (int v = 0; v < 24; ++v) {
    uint32_t base = 0x1F801C00 + 16 * v;
    reg(base + 0x0, v % 3 == 0 ? 0xC07F : 0x1800);  // some volumes in sweep mode
    reg(base + 0x2, 0x1800);
    reg(base + 0x4, uint16_t(0x0800 + v * 0x01A3));
    reg(base + 0x6, 0x1000 / 8);
    reg(base + 0x8, 0x00FF);
    reg(base + 0xA, 0x1FC0);
  }
  reg(0x1F801D88, 0xFFFF);
  reg(0x1F801D8A, 0x00FF);
}

void BM_SpuMixFullWithReverb(benchmark::State& state) {
  start_full_mix(state.range(0) != 0);
  constexpr int kChunk = 2048;
  std::vector<int16_t> out(2 * kChunk), cd(2 * kChunk);
  for (int i = 0; i < kChunk; ++i) cd[2 * i] = cd[2 * i + 1] = int16_t(8000 * std::sin(i * 0.05));
  for (auto _ : state) {
    state.PauseTiming();
    spu_cd_audio_push(cd.data(), kChunk);  // keeps CD input flowing
    state.ResumeTiming();
    spu_render(out.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
  }
  SpuGlobalState g{};
  spu_get_global_state(&g);
  if (g.active_mask != 0xFFFFFF) state.SkipWithError("a voice stopped");
  state.SetItemsProcessed(state.iterations() * kChunk);
  // Seconds per stereo frame.
  state.counters["per_frame"] = benchmark::Counter(double(state.iterations()) * kChunk,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpuMixFullWithReverb)->ArgName("irq")->Arg(0)->Arg(1);

// The host pump's work with nothing owed: frames owed = cycles since the
// last render / 768, and none have passed.
uint64_t s_pumped_to = 0;
void pump_nothing_owed() {
  uint64_t owed = (psx_get_cycle_count() - s_pumped_to) / 768;
  if (owed == 0) return;
  s_pumped_to += owed * 768;
}

void BM_SpuRegisterReadSynced(benchmark::State& state) {
  spu_init();
  s_pumped_to = psx_get_cycle_count();
  spu_set_sync_callback(pump_nothing_owed);
  for (auto _ : state) benchmark::DoNotOptimize(spu_read(0x1F801DAA));
  spu_set_sync_callback(nullptr);
}
BENCHMARK(BM_SpuRegisterReadSynced);

void BM_SpuRegisterWriteSynced(benchmark::State& state) {
  spu_init();
  s_pumped_to = psx_get_cycle_count();
  spu_set_sync_callback(pump_nothing_owed);
  uint16_t v = 0;
  for (auto _ : state) spu_write(0x1F801C04, v++, 2);  // voice 0 pitch
  spu_set_sync_callback(nullptr);
}
BENCHMARK(BM_SpuRegisterWriteSynced);

}  // namespace

BENCHMARK_MAIN();
