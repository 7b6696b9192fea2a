/*
 * Decodes a PNG to 8-bit RGB with a copy of stb_image private to this unit, and maps window points
 * to pixels by picture size over ImGui's DisplaySize. An ImGui context must therefore be current,
 * with the display size the picture was taken at. Each call loads the file anew and frees it
 * before returning.
 */
#include "screen_pixels.h"

#include <algorithm>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace launcher_test {

uint32_t screenshot_pixel(const std::string& png, ImVec2 p) {
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!px) return 0;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const int x = int(p.x * float(w) / size.x), y = int(p.y * float(h) / size.y);
  uint32_t rgb = 0;
  // A point off the picture gives 0 too, the same value as a black pixel.
  if (x >= 0 && y >= 0 && x < w && y < h) {
    const stbi_uc* c = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
    rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  stbi_image_free(px);
  return rgb;
}

int screenshot_pixels_near(const std::string& png, ImVec2 lo, ImVec2 hi, uint32_t rgb, int tolerance) {
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!px) return -1;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float sx = float(w) / size.x, sy = float(h) / size.y;
  int count = 0;
  // hi is exclusive, so an empty or reversed rectangle counts 0 pixels, not -1.
  for (int y = std::max(0, int(lo.y * sy)); y < std::min(h, int(hi.y * sy)); ++y)
    for (int x = std::max(0, int(lo.x * sx)); x < std::min(w, int(hi.x * sx)); ++x) {
      const stbi_uc* c = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
      bool near = true;
      // k = 0, 1, 2 shifts by 16, 8, 0: red, green, blue. Tolerance 0 asks for equality.
      for (int k = 0; k < 3; ++k) near &= std::abs(int(c[k]) - int(rgb >> (16 - 8 * k) & 0xFF)) <= tolerance;
      count += near;
    }
  stbi_image_free(px);
  return count;
}

}  // namespace launcher_test
