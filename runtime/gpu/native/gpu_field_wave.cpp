// The game's field wave effect (see gpu_semantic.h): the picture drawn as
// 15-bit textured columns 16 pixels apart whose x positions follow a moving
// wave. Column draws are tagged with their index, the effect's transfers are
// recognised, and the columns' positions are rebuilt from the effect's
// parameters, recorded as the columns are drawn or searched for around the
// live ones.
//
// Every address here is the game's own data; this file is the one place
// that names them.
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

constexpr uint32_t kActive = 0x800B2078;      // low half non-zero while the effect runs
constexpr uint32_t kAmplitude = 0x800B2080;   // high half
constexpr uint32_t kStep = 0x800B2088;        // high half: angle advance per column
constexpr uint32_t kPhaseStep = 0x800B2090;   // high half: phase advance per frame
constexpr uint32_t kPhase = 0x800B20B0;       // low half
constexpr uint32_t kTransferBuffers[2] = {0x800B20B4, 0x800B20B8};  // pointers, 360 bytes each
constexpr uint32_t kPacketBuffers[2] = {0x800B20BC, 0x800B20C0};    // pointers, 340 packets of 40 bytes
constexpr uint32_t kWaveTable = 0x800523F0;   // 4,096 words; high half a signed 4.12 value
constexpr uint32_t kTransferBytes = 360, kPacketBytes = 40, kPacketSpan = 13600;
constexpr int kObserved = 20;  // columns 0..19 are observed, 1..19 compared

// A guest RAM word, or 0 without RAM.
uint32_t word(uint32_t address) {
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t size = memory_get_ram_size();
  if (!ram || size < 4) return 0;
  const uint32_t at = (address & 0x1FFFFFFFu) % size & ~3u;
  uint32_t v;
  memcpy(&v, ram + at, 4);
  return v;
}
uint16_t high(uint32_t address) { return uint16_t(word(address) >> 16); }

bool active() { return (word(kActive) & 0xFFFF) != 0; }

// A buffer pointer read from the game's data: valid when, masked to 29
// bits, it lies in the first 2 MiB.
bool pointer(uint32_t at, uint32_t* out) {
  const uint32_t p = word(at);
  if (p & 0x1FE00000u) return false;
  *out = p & 0x1FFFFFFFu;
  return true;
}

int32_t wave(uint32_t angle) { return int16_t(high(kWaveTable + 4 * (angle & 4095))); }

struct Parameters {
  uint16_t amplitude, step, phase;
};

int32_t column_x(const Parameters& p, int32_t column) {
  const uint32_t angle = uint32_t(p.phase) + uint32_t(p.step) * uint32_t(column);
  return column * 16 + ((int32_t(p.amplitude) * wave(angle)) >> 12);
}

struct Ring {
  Parameters entries[16];
  uint32_t count;
} s_ring;

void record(const Parameters& p) {
  if (s_ring.count) {
    const Parameters& n = s_ring.entries[(s_ring.count - 1) % 16];
    if (n.amplitude == p.amplitude && n.step == p.step && n.phase == p.phase) return;
  }
  s_ring.entries[s_ring.count % 16] = p;
  ++s_ring.count;
}

bool matches(const Parameters& p, const int16_t* observed) {
  for (int j = 1; j < kObserved; ++j)
    if (int16_t(column_x(p, j)) != observed[j]) return false;
  return true;
}

void fill(const Parameters& p, int first, uint32_t count, int16_t* out) {
  for (uint32_t k = 0; k < count; ++k) out[k] = int16_t(column_x(p, first + int32_t(k)));
}

Parameters live() { return Parameters{high(kAmplitude), high(kStep), uint16_t(word(kPhase))}; }

}  // namespace

void gpu_native_field_wave_tag(uint8_t command, GpuSemanticDraw* draw, const GpuGp0Source* source) {
  if (!draw) return;
  draw->field_wave = 0;
  draw->field_wave_column = 0;
  if (command != 0x2C || draw->triangle_count != 2 || !draw->textured || draw->depth != 2) return;
  if (!source || source->kind != GPU_GP0_SOURCE_DMA_LIST || !active()) return;
  const uint32_t a = source->guest_address & 0x1FFFFFFFu;
  for (uint32_t at : kPacketBuffers) {
    uint32_t b;
    if (!pointer(at, &b) || a < b + 4) continue;
    const uint32_t offset = a - b - 4;
    if (offset >= kPacketSpan || offset % kPacketBytes) continue;
    draw->field_wave = 1;
    draw->field_wave_column = uint16_t(offset / kPacketBytes);
    record(live());
    return;
  }
}

int gpu_native_field_wave_transfer(uint32_t address) {
  if (address == 0xFFFFFFFFu || !active()) return 0;
  const uint32_t a = address & 0x1FFFFFFFu;
  for (uint32_t at : kTransferBuffers) {
    uint32_t b;
    if (pointer(at, &b) && a >= b && a - b < kTransferBytes) return 1;
  }
  return 0;
}

int gpu_native_field_wave_columns(const int16_t* observed, int first, uint32_t count, int16_t* out) {
  if (!observed || !out || !memory_get_ram_ptr()) return 0;
  const uint32_t recorded = s_ring.count < 16 ? s_ring.count : 16;
  for (uint32_t k = 0; k < recorded; ++k) {
    const Parameters& p = s_ring.entries[(s_ring.count - 1 - k) % 16];
    if (matches(p, observed)) {
      fill(p, first, count, out);
      return 1;
    }
  }
  // The live parameters, the amplitude a step or two either side, the phase
  // of this and the 15 frames before, then any phase.
  const Parameters now = live();
  const uint16_t advance = high(kPhaseStep);
  const int amplitude_steps[5] = {0, 1, -1, 2, -2};
  for (int da : amplitude_steps) {
    Parameters p{uint16_t(now.amplitude + da), now.step, now.phase};
    for (int f = 0; f < 16; ++f) {
      p.phase = uint16_t((now.phase - f * advance) & 0xFFFF);
      if (matches(p, observed)) {
        fill(p, first, count, out);
        return 1;
      }
    }
    for (uint32_t phase = 0; phase < 4096; ++phase) {
      p.phase = uint16_t(phase);
      if (matches(p, observed)) {
        fill(p, first, count, out);
        return 1;
      }
    }
  }
  return 0;
}

// How many parameter sets the ring has recorded since the start.
uint32_t gpu_native_field_wave_ring_count(void) { return s_ring.count; }
