// A flag sheet for the tests: 26 x 26 cells of 4 pixels, row and column
// the flag's two letters, holding only the given flags, each one solid
// colour (0xRRGGBB).
#pragma once

#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace launcher_test {

inline bool write_flag_sheet(const std::string& path, const std::vector<std::pair<const char*, uint32_t>>& flags) {
  const int cell = 4, side = 26 * cell;
  std::vector<unsigned char> rgba(size_t(side) * side * 4, 0);
  for (const auto& [code, colour] : flags)
    for (int y = (code[0] - 'A') * cell; y < (code[0] - 'A' + 1) * cell; ++y)
      for (int x = (code[1] - 'A') * cell; x < (code[1] - 'A' + 1) * cell; ++x) {
        unsigned char* p = &rgba[(size_t(y) * side + size_t(x)) * 4];
        p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 255;
      }
  return stbi_write_png(path.c_str(), side, side, 4, rgba.data(), side * 4) != 0;
}

}  // namespace launcher_test
