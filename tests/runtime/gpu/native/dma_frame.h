// One frame of GP0 packets for the native road's tests, laid in guest RAM
// and sent to the GPU by DMA channel 2: environment, fill, flat triangle,
// upload, textured quad, copy and a line (the drawing packets are 2, 4 and
// 6). The block lies at kBlockAt, the list's first node at kListAt.
#pragma once

#include <stdint.h>

#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "tests/runtime/gpu/gpu_fixture.h"

namespace dma_frame {

constexpr uint32_t kDpcr = 0x1F8010F0, kMadr2 = 0x1F8010A0, kBcr2 = 0x1F8010A4, kChcr2 = 0x1F8010A8;
constexpr uint32_t kBlockFromRam = 1u << 24 | 1u << 9 | 1u, kListFromRam = 1u << 24 | 2u << 9 | 1u;
constexpr uint32_t kBlockAt = 0x4000, kListAt = 0x5000;

inline uint32_t vertex(int x, int y) { return uint32_t(y) << 16 | uint32_t(x); }

inline const std::vector<std::vector<uint32_t>> kFrame = {
    {0xE1000008},
    {0x02102030, vertex(16, 16), vertex(32, 16)},
    {0x20112233, vertex(10, 10), vertex(40, 10), vertex(10, 40)},
    {0xA0000000, vertex(256, 32), 0x00020002, 0x7FFF001F, 0x03E07C00},
    {0x2C808080, vertex(0, 0), 0x00000000, vertex(16, 0), 0x00080010, vertex(0, 16), 0x00000010, vertex(16, 16),
     0x00001010},
    {0x80000000, vertex(256, 32), vertex(384, 64), 0x00020002},
    {0x40FFFFFF, vertex(0, 0), vertex(20, 5)},
};

// The DMA channel 2 transfers of the block (words long) and of the list.
inline void run_block(uint32_t words) {
  psx_write_word(kMadr2, kBlockAt);
  psx_write_word(kBcr2, 1u << 16 | words);
  psx_write_word(kChcr2, kBlockFromRam);
  dma_advance(words + 1);
}
inline void run_list() {
  psx_write_word(kMadr2, kListAt);
  psx_write_word(kBcr2, 0);
  psx_write_word(kChcr2, kListFromRam);
  dma_advance(200);
}

inline uint64_t vram_digest() {
  const uint16_t* v = gpu_get_vram_ptr();
  return gpu_test::pixel_digest(std::vector<uint16_t>(v, v + 1024 * 512));
}

}  // namespace dma_frame
