// The field wave effect over a guest RAM fixture at the game's addresses:
// effect words, transfer and packet buffer pointers and a synthetic wave
// table. Column draws tagged by their packet address, the transfer test,
// the parameter ring and the reconstruction of column positions from the
// ring and by the search around the live parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

constexpr uint32_t kPackets = 0x80100000, kTransfer = 0x80108000, kSecondTransfer = 0x8010A000;

void put(uint32_t address, uint32_t value) { psx_write_word(address, value); }
void put_high(uint32_t address, uint16_t value) { put(address, uint32_t(value) << 16); }

// A column position as the effect computes it, with the test's wave.
int16_t wave_at(uint32_t angle) { return int16_t(std::lround(4096 * std::sin(angle * 6.283185307179586 / 4096))); }
int16_t column_x(int amplitude, int step, int phase, int j) {
  return int16_t(j * 16 + ((amplitude * wave_at(uint32_t(phase + step * j) & 4095)) >> 12));
}

class FieldWave : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    for (uint32_t i = 0; i < 4096; ++i) put_high(0x800523F0 + 4 * i, uint16_t(wave_at(i)));
    put(0x800B2078, 1);            // active
    put_high(0x800B2080, 40);      // amplitude
    put_high(0x800B2088, 64);      // step
    put_high(0x800B2090, 24);      // phase advance
    put(0x800B20B0, 1000);         // phase
    put(0x800B20B4, kTransfer);
    put(0x800B20B8, kSecondTransfer);
    put(0x800B20BC, 0x80300000);   // beyond 2 MiB: not a pointer
    put(0x800B20C0, kPackets);
  }
  // A decoded 0x2C quad on a 15-bit page, drawn from the list at address.
  static GpuSemanticDraw column_draw(uint8_t command, uint32_t address, GpuGp0Source* source) {
    GpuSemanticDraw d{};
    d.triangle_count = 2;
    d.textured = 1;
    d.depth = 2;
    d.field_wave = 7;  // cleared by every tag
    *source = GpuGp0Source{GPU_GP0_SOURCE_DMA_LIST, address, 0, 0};
    gpu_native_field_wave_tag(command, &d, source);
    return d;
  }
};

TEST_F(FieldWave, ColumnsByPacketAddress) {
  struct Case {
    const char* what;
    uint8_t command;
    uint32_t address;
    int column;  // -1 not a column
  } cases[] = {
      {"start + 44 is column 1", 0x2C, kPackets + 44, 1},
      {"start + 4 is column 0", 0x2C, kPackets + 4, 0},
      {"a semi-transparent 0x2D is not tagged", 0x2D, kPackets + 44, -1},
      {"off the 40-byte grid", 0x2C, kPackets + 46, -1},
      {"13,600 bytes after start + 4", 0x2C, kPackets + 4 + 13600, -1},
      {"the last column", 0x2C, kPackets + 4 + 13560, 339},
      {"before the buffer", 0x2C, kPackets, -1},
  };
  for (const Case& c : cases) {
    GpuGp0Source source;
    const GpuSemanticDraw d = column_draw(c.command, c.address, &source);
    EXPECT_EQ(d.field_wave, c.column >= 0 ? 1 : 0) << c.what;
    EXPECT_EQ(d.field_wave_column, c.column >= 0 ? c.column : 0) << c.what;
  }
  GpuSemanticDraw d{};
  d.triangle_count = 2, d.textured = 1, d.depth = 1;  // an 8-bit page
  const GpuGp0Source list{GPU_GP0_SOURCE_DMA_LIST, kPackets + 44, 0, 0};
  gpu_native_field_wave_tag(0x2C, &d, &list);
  EXPECT_EQ(d.field_wave, 0) << "not a 15-bit page";
  d.depth = 2;
  const GpuGp0Source block{GPU_GP0_SOURCE_DMA_BLOCK, kPackets + 44, 0, 0};
  gpu_native_field_wave_tag(0x2C, &d, &block);
  EXPECT_EQ(d.field_wave, 0) << "not from a linked list";
  put(0x800B2078, 0x10000);  // only the high half set: inactive
  gpu_native_field_wave_tag(0x2C, &d, &list);
  EXPECT_EQ(d.field_wave, 0) << "effect inactive";
}

TEST_F(FieldWave, TransferTest) {
  EXPECT_EQ(gpu_native_field_wave_transfer(kTransfer), 1);
  EXPECT_EQ(gpu_native_field_wave_transfer(kSecondTransfer + 356), 1);
  EXPECT_EQ(gpu_native_field_wave_transfer(kTransfer + 360), 0);
  EXPECT_EQ(gpu_native_field_wave_transfer(kTransfer & 0x1FFFFFFF), 1) << "the physical address";
  EXPECT_EQ(gpu_native_field_wave_transfer(0xFFFFFFFF), 0);
  put(0x800B20B8, kSecondTransfer | 0x00200000);  // bit 21: beyond the first 2 MiB, not a pointer
  EXPECT_EQ(gpu_native_field_wave_transfer(kSecondTransfer), 0);
  EXPECT_EQ(gpu_native_field_wave_transfer(kSecondTransfer | 0x00200000), 0);
  EXPECT_EQ(gpu_native_field_wave_transfer(kTransfer), 1) << "the other pointer still counts";
  put(0x800B2078, 0);
  for (uint32_t a : {kTransfer, kSecondTransfer, kTransfer + 100}) EXPECT_EQ(gpu_native_field_wave_transfer(a), 0);
}

TEST_F(FieldWave, RingAndReconstruction) {
  int16_t observed[20], out[24];
  const auto observe = [&](int amplitude, int phase) {
    for (int j = 0; j < 20; ++j) observed[j] = column_x(amplitude, 64, phase, j);
  };
  // Two columns drawn with new parameters record one entry.
  put(0x800B20B0, 1500);
  const uint32_t before = gpu_native_field_wave_ring_count();
  GpuGp0Source source;
  column_draw(0x2C, kPackets + 4, &source);
  column_draw(0x2C, kPackets + 44, &source);
  EXPECT_EQ(gpu_native_field_wave_ring_count(), before + 1);

  // From the ring, after the live parameters moved on.
  put_high(0x800B2080, 90);
  put(0x800B20B0, 3000);
  observe(40, 1500);
  ASSERT_EQ(gpu_native_field_wave_columns(observed, 2, 24, out), 1);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(out[k], column_x(40, 64, 1500, 2 + k)) << k;

  // By the search: amplitude + 2 at the live phase, then an earlier frame's
  // phase, then any phase.
  struct Case {
    const char* what;
    int amplitude, phase;
  } cases[] = {{"amplitude + 2", 92, 3000}, {"three frames ago", 89, 3000 - 3 * 24}, {"any phase", 88, 77}};
  for (const Case& c : cases) {
    observe(c.amplitude, c.phase);
    ASSERT_EQ(gpu_native_field_wave_columns(observed, 0, 20, out), 1) << c.what;
    EXPECT_EQ(std::memcmp(out, observed, sizeof observed), 0) << c.what;
  }
  observe(95, 3000);
  EXPECT_EQ(gpu_native_field_wave_columns(observed, 0, 20, out), 0) << "amplitude + 5 is not searched";
  EXPECT_EQ(gpu_native_field_wave_columns(nullptr, 0, 20, out), 0);
}

}  // namespace
