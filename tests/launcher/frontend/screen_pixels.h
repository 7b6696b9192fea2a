// Pixels of a screenshot the harness wrote, addressed in window coordinates.
#pragma once

#include <imgui.h>
#include <stdint.h>

#include <string>

namespace launcher_test {

// 0xRRGGBB of the PNG's pixel under the window point p; 0 when unreadable.
uint32_t screenshot_pixel(const std::string& png, ImVec2 p);

}  // namespace launcher_test
