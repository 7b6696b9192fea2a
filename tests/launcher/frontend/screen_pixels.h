// Pixels of a screenshot the harness wrote, addressed in window coordinates.
#pragma once

#include <imgui.h>
#include <stdint.h>

#include <string>

namespace launcher_test {

// 0xRRGGBB of the PNG's pixel under the window point p; 0 when unreadable.
uint32_t screenshot_pixel(const std::string& png, ImVec2 p);
// How many of the PNG's pixels under the window rectangle lo..hi lie within
// tolerance of 0xRRGGBB in every channel; -1 when unreadable.
int screenshot_pixels_near(const std::string& png, ImVec2 lo, ImVec2 hi, uint32_t rgb, int tolerance);

}  // namespace launcher_test
