// Pictures in the working folder (see gl_test_picture.h).
#include "gl_test_picture.h"

#include <algorithm>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace gl_test {

// PNG rows start at the top, so output row y comes from input row h - 1 - y: with h = 3, row 0 is
// input row 2. The input holds w * h * 4 bytes.
bool write_png(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba_bottom_up) {
  const size_t row = size_t(w) * 4;
  std::vector<uint8_t> top_down(row * size_t(h));
  for (int y = 0; y < h; ++y) std::copy_n(&rgba_bottom_up[size_t(h - 1 - y) * row], row, &top_down[size_t(y) * row]);
  return stbi_write_png(name.c_str(), w, h, 4, top_down.data(), int(row)) != 0;
}

}  // namespace gl_test
