// Pictures the OpenGL renderer tests write for a person to look at, next
// to the test binary whatever the working directory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace gl_test {

// A file name in the test binary's directory.
std::string output_path(const std::string& name);
// Writes RGBA8 rows given from the bottom (as GL reads them) as a PNG with
// the top row first; false on failure.
bool write_png(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba_bottom_up);

}  // namespace gl_test
