// Helpers for the SPU tests: a fresh SPU per test, register access by
// address, hand-built ADPCM blocks placed in sound RAM, and voice set-up.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/spu/spu.h"

namespace spu_test {

constexpr uint32_t kSpuCnt = 0x1F801DAA;
constexpr uint16_t kOn = 0x8000;     // SPUCNT: SPU enabled
constexpr uint16_t kIrqOn = 0x0040;  // SPUCNT: IRQ enabled
// ADSR: fastest linear attack, slow decay to sustain level 0xF, sustain held
// forever (rate 127), release rate given in the high word's low five bits.
constexpr uint16_t kAdsrLoHold = 0x00FF;
constexpr uint16_t kAdsrHiHold = 0x1FC0;

inline void reg(uint32_t address, uint16_t value) { spu_write(address, value, 2); }
inline uint16_t reg(uint32_t address) { return uint16_t(spu_read(address)); }
inline uint32_t voice_addr(int v, uint32_t offset) { return 0x1F801C00 + 16 * v + offset; }

// A 16-byte ADPCM block: header (shift, filter), flags, 28 nibbles.
inline std::array<uint8_t, 16> block(int shift, int filter, int flags, const std::array<int, 28>& nibbles) {
  std::array<uint8_t, 16> b{};
  b[0] = uint8_t((filter << 4) | shift);
  b[1] = uint8_t(flags);
  for (int i = 0; i < 28; ++i) b[2 + i / 2] |= uint8_t((nibbles[i] & 0xF) << ((i & 1) * 4));
  return b;
}
inline std::array<uint8_t, 16> constant_block(int nibble, int flags) {
  std::array<int, 28> n;
  n.fill(nibble);
  return block(0, 0, flags, n);
}

inline void put(uint32_t address, const std::array<uint8_t, 16>& b) {
  std::memcpy(spu_get_ram_ptr() + address, b.data(), b.size());
}

// Loop flags of a block.
constexpr int kLoopEnd = 1, kRepeat = 2, kLoopStart = 4;

// Programs a voice: start address (bytes, a multiple of 16), pitch, ADSR and
// both volumes.
inline void setup_voice(int v, uint32_t start, uint16_t pitch, uint16_t adsr_lo = kAdsrLoHold,
                        uint16_t adsr_hi = kAdsrHiHold, uint16_t volume = 0x3FFF) {
  reg(voice_addr(v, 0x0), volume);
  reg(voice_addr(v, 0x2), volume);
  reg(voice_addr(v, 0x4), pitch);
  reg(voice_addr(v, 0x6), uint16_t(start / 8));
  reg(voice_addr(v, 0x8), adsr_lo);
  reg(voice_addr(v, 0xA), adsr_hi);
}

inline void key_on(uint32_t mask) {
  if (mask & 0xFFFF) reg(0x1F801D88, uint16_t(mask));
  if (mask >> 16) reg(0x1F801D8A, uint16_t(mask >> 16));
}
inline void key_off(uint32_t mask) {
  if (mask & 0xFFFF) reg(0x1F801D8C, uint16_t(mask));
  if (mask >> 16) reg(0x1F801D8E, uint16_t(mask >> 16));
}

inline std::vector<int16_t> render(int frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  for (int done = 0; done < frames;) {
    int n = frames - done < 2048 ? frames - done : 2048;
    spu_render(out.data() + 2 * done, n);
    done += n;
  }
  return out;
}

inline SpuVoiceState voice(int v) {
  SpuVoiceState s{};
  EXPECT_EQ(spu_get_voice_state(v, &s), 1);
  return s;
}

inline SpuGlobalState global() {
  SpuGlobalState g{};
  EXPECT_EQ(spu_get_global_state(&g), 1);
  return g;
}

inline int16_t ram16(uint32_t address) {
  const uint8_t* r = spu_get_ram_ptr();
  return int16_t(uint16_t(r[address] | r[address + 1] << 8));
}

class SpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_set_sync_callback(nullptr);
    spu_init();
    i_stat = 0;
  }
  void TearDown() override { spu_set_sync_callback(nullptr); }
};

}  // namespace spu_test
