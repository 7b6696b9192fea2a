// What the texture-bank tests write into guest memory: float words of a
// precision block, and an ordering table's walk by DMA channel 2.
#pragma once

#include <stdint.h>

#include <cstring>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"

namespace texture_packets {

inline void write_floats(uint32_t address, const std::vector<float>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t word;
    std::memcpy(&word, &values[i], 4);
    psx_write_word(address + uint32_t(4 * i), word);
  }
}

// Walks the ordering table from entry through DMA channel 2; true once the
// channel is idle again.
inline bool walk(uint32_t entry) {
  psx_write_word(0x1F8010F0, 0x0FEDCBA9);  // every channel enabled
  psx_write_word(0x1F8010A0, entry);
  psx_write_word(0x1F8010A4, 0);
  psx_write_word(0x1F8010A8, 0x01000401);  // busy, linked list, from RAM
  for (int i = 0; i < 1000 && (psx_read_word(0x1F8010A8) & 0x01000000); ++i) dma_advance(1);
  return (psx_read_word(0x1F8010A8) & 0x01000000) == 0;
}

}  // namespace texture_packets
