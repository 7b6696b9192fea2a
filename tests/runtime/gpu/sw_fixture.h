// Shared set-up of the software rasteriser tests: the backend on a VRAM
// image of its own, scale 1, no wide target, dirty tracking off.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/render/vram_dirty.h"

namespace sw_test {

extern uint16_t g_image[1024 * 512];

inline uint16_t& px(int x, int y) { return g_image[(y & 511) * 1024 + (x & 1023)]; }
inline uint16_t rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
// The columns of row y that differ from value, as [first, last] runs.
std::vector<std::pair<int, int>> runs(int y, uint16_t background = 0);

}  // namespace sw_test

class SwTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
