// Pictures the OpenGL renderer tests write for a person to look at, in the
// working folder (under ctest a scratch folder of the test's own, removed
// after it; a test program run by hand leaves them where it is run).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace gl_test {

// Writes RGBA8 rows given from the bottom (as GL reads them) as a PNG with
// the top row first; false on failure.
bool write_png(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba_bottom_up);

}  // namespace gl_test
