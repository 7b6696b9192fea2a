/*
 * Clears one shared VRAM image and resets the rasteriser around each test, and lists a row's drawn
 * pixels.
 */
#include "sw_fixture.h"

#include <string.h>

namespace sw_test {

uint16_t g_image[1024 * 512];

std::vector<std::pair<int, int>> runs(int y, uint16_t background) {
  std::vector<std::pair<int, int>> out;
  for (int x = 0; x < 1024; ++x) {
    if (px(x, y) == background) continue;
    // A pixel right after the last run extends it: columns 3, 4 and 7 give {3, 4} and {7, 7}.
    if (!out.empty() && out.back().second == x - 1) out.back().second = x;
    else out.push_back({x, x});
  }
  return out;
}

}  // namespace sw_test

void SwTest::SetUp() {
  memset(sw_test::g_image, 0, sizeof sw_test::g_image);
  sw_renderer_init(sw_test::g_image);
  sw_renderer_set_scale(1);
  sw_wide_configure(0, 0);
  sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  sw_set_perspective_triangle(0, 0, 0, 0);
  gpu_vram_dirty_set_tracking(0);
}

void SwTest::TearDown() {
  sw_renderer_set_scale(1);
  sw_wide_configure(0, 0);
  gpu_vram_dirty_set_tracking(0);
}
