// The scripted pad 1 of the demo's end-to-end runs, and what it must do to
// the demo's sprite: right held from VBlank 120, up from 150, nothing from
// 170. The demo prints "demo: pad <buttons> at <x>,<y>" on every change of
// the buttons.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace demo_script {

constexpr uint16_t kNoButtons = 0xFFFF, kRight = 0xFFDF, kUp = 0xFFEF;
constexpr int kRightFrom = 120, kUpFrom = 150, kReleaseAt = 170;

inline uint16_t pad_at(int vblank) {
  return vblank >= kRightFrom && vblank < kUpFrom ? kRight : vblank >= kUpFrom && vblank < kReleaseAt ? kUp
                                                                                                      : kNoButtons;
}

// The sprite went right while right was held, then up.
inline void expect_sprite_moved(const std::vector<std::string>& console_lines, const std::string& console) {
  std::map<unsigned, std::pair<int, int>> at;
  for (const std::string& line : console_lines) {
    unsigned buttons;
    int x, y;
    if (std::sscanf(line.c_str(), "demo: pad %x at %d,%d", &buttons, &x, &y) == 3) at[buttons] = {x, y};
  }
  ASSERT_TRUE(at.count(kRight) && at.count(kUp) && at.count(kNoButtons)) << console;
  const auto [x0, y0] = at[kRight];  // where right was pressed
  const auto [x1, y1] = at[kUp];     // where up replaced it
  const auto [x2, y2] = at[kNoButtons];
  EXPECT_GT(x1, x0 + 20);
  EXPECT_EQ(y1, y0);
  EXPECT_EQ(x2, x1);
  EXPECT_LT(y2, y1 - 10);
}

}  // namespace demo_script
