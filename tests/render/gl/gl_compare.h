// Comparing a picture drawn by OpenGL with the software rasteriser's, as
// VRAM words, within what the two rasterisers may differ by.
//
// Where both drew, colours match exactly unless the content allows a few
// 5-bit steps (shading, modulation, dithering, blending); coverage may
// differ only on a primitive's outline, where the other picture holds the
// pixel's value next to it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace gl_test {

struct Tolerance {
  bool outlines;    // coverage may differ on a primitive's outline
  int steps;        // 5-bit steps a channel may differ by where both drew
  bool texel_mask;  // textured content: OpenGL writes a texel's STP bit as the
                    // mask bit, the software rasteriser keeps it clear
};
constexpr Tolerance kExact = {false, 0, false};
constexpr Tolerance kExactTextured = {false, 0, true};
constexpr Tolerance kFlat = {true, 0, false};
constexpr Tolerance kFlatTextured = {true, 0, true};
// The software rasteriser interpolates shading in 5-bit channels with
// truncated steps, which drifts up to two steps from the 8-bit
// interpolation GL does; a step more where GL dithers (the software
// rasteriser never dithers).
constexpr Tolerance kShaded = {true, 2, true};
constexpr Tolerance kDithered = {true, 3, true};

struct Diff {
  int total = 0, within = 0, outline = 0, bad = 0;
  std::vector<uint8_t> mask;  // 1 per differing pixel
  std::string examples;       // the first pixels out of tolerance
};

// Two w x h pictures of VRAM words, row by row.
Diff compare(const uint16_t* sw, const uint16_t* gl, int w, int h, const Tolerance& t);
// "<total> differing (<within> within tolerance, <outline> on outlines, <bad> out)".
std::string summary(const Diff& d);

}  // namespace gl_test
