// The world map benches' copy of guest RAM and the scratchpad, taken once
// the fixture is written and restored before each cutover (the cutovers
// write guest memory). C++ only.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "world_fixture.h"

namespace world_map_bench {

struct GuestMemory {
  std::vector<uint8_t> ram;
  uint32_t scratch[256] = {};
  void take() {
    ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x200000);
    for (uint32_t i = 0; i < 256; ++i) scratch[i] = world_fixture::read32(0x1F800000u + 4 * i);
  }
  void restore() const {
    std::memcpy(memory_get_ram_ptr(), ram.data(), ram.size());
    for (uint32_t i = 0; i < 256; ++i) world_fixture::write32(0x1F800000u + 4 * i, scratch[i]);
  }
};

}  // namespace world_map_bench
