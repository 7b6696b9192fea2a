// The mod memory regions from an empty process: bump allocation with its
// alignment rules, what the bus and the DMA resolver see, and the snapshot
// with its layout cookie. The regions only grow while a process runs, so
// this program holds this one scenario and nothing else allocates in it.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"

namespace {

TEST(ModMemory, RegionsFromEmpty) {
  EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
  EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
  EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);  // nothing allocated yet
  uint8_t header[16] = {1, 0, 0, 0, 0, 0, 0x80, 0};
  EXPECT_EQ(psx_mod_memory_snapshot_read(header, 16), 0);

  // Allocation rules.
  struct Case { uint32_t length, alignment, address; } refused[] = {
      {0, 0, 0}, {16, 3, 0}, {16, 8192, 0}, {0x100001, 0, 0},
  };
  for (const auto& c : refused) EXPECT_EQ(psx_mod_memory_alloc(c.length, c.alignment), c.address);
  EXPECT_EQ(psx_mod_memory_alloc(8, 0), 0x9F000000u);
  EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x454F489Au);  // M = 8, G = 0
  EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 24u);
  EXPECT_EQ(psx_mod_memory_alloc(16, 4096), 0x9F001000u);
  EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0x1010u + 16);
  EXPECT_EQ(psx_mod_memory_alloc(1, 1), 0x9F001010u);
  EXPECT_EQ(psx_mod_memory_alloc(0x100000, 0), 0u);  // no room left

  // The bus reaches allocated bytes, and only those.
  psx_write_word(0x9F001000, 0xCAFEF00D);
  EXPECT_EQ(psx_read_word(0xBF001000), 0xCAFEF00Du);
  EXPECT_EQ(psx_read_half(0x1F001002), 0xCAFEu);
  EXPECT_EQ(psx_read_word(0x9F00100E), 0xFFFFFFFFu);  // runs past the used length (0x1011)
  EXPECT_EQ(psx_read_word(0x9F002000), 0xFFFFFFFFu);

  // GPU-DMA region: resolver and host pointers.
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800010), 0x10u);  // folded into RAM
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(0x14, 0), 0x80800000u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800010), 0x800010u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80800014), 0x14u);
  EXPECT_NE(psx_mod_gpu_dma_host(0x80800000, 0x14), nullptr);
  EXPECT_EQ(psx_mod_gpu_dma_host(0x80800000, 0x15), nullptr);
  EXPECT_EQ(psx_mod_gpu_dma_host(0x80000000, 4), nullptr);
  psx_write_word(0x80800010, 0x11223344);
  EXPECT_EQ(psx_mod_gpu_dma_host(0x80800010, 4)[0], 0x44);
  EXPECT_EQ(psx_read_word(0x00800010), 0x11223344u);

  // Snapshot round trip and its refusals.
  const uint32_t m = 0x1011, g = 0x14, size = m + g + 16;
  ASSERT_EQ(psx_mod_memory_snapshot_bytes(), size);
  EXPECT_EQ(psx_mod_memory_layout_cookie(), (m * 16777619u) ^ g ^ 0x4D4F4402u);
  std::vector<uint8_t> snap(size);
  psx_mod_memory_snapshot_write(snap.data());
  psx_write_word(0x9F001000, 0);
  psx_write_word(0x80800010, 0);
  ASSERT_EQ(psx_mod_memory_snapshot_read(snap.data(), size), 1);
  EXPECT_EQ(psx_read_word(0x9F001000), 0xCAFEF00Du);
  EXPECT_EQ(psx_read_word(0x80800010), 0x11223344u);

  struct Bad { size_t offset; uint8_t value; uint32_t size; } bad[] = {
      {0, 2, size},        // version
      {6, 0x81, size},     // GPU-DMA base
      {8, 0x12, size},     // mod memory length differs from the current one
      {12, 0x15, size},    // GPU-DMA length
      {0, 1, size - 1},    // size
  };
  for (const auto& b : bad) {
    std::vector<uint8_t> copy = snap;
    copy[b.offset] = b.value;
    EXPECT_EQ(psx_mod_memory_snapshot_read(copy.data(), b.size), 0) << b.offset;
  }
  EXPECT_EQ(psx_mod_memory_snapshot_read(nullptr, size), 0);
}

}  // namespace
