// A small MDEC stream encoder for tests and benchmarks: colour conversion,
// 4:2:0 subsampling, forward DCT, quantisation and run-length coding into
// the command words the decoder takes, plus test images and the helpers
// that turn decoded output back into an image.
#pragma once

#include <cstdint>
#include <vector>

namespace mdec_test {

struct Tables {
  uint8_t luma[64];
  uint8_t chroma[64];
};

// Fine quantisation: DC step 2, AC step 2 at scale 1.
Tables fine_tables();

// The command that loads the usual DCT basis as the scale matrix.
std::vector<uint32_t> set_scale_command();
// The command that loads both quantisation tables.
std::vector<uint32_t> set_quant_command(const Tables& t);

// A decode command (word 0) and its data for an RGB image whose sides are
// multiples of 16; macroblocks go left to right, top to bottom. depth is 2
// (24-bit) or 3 (15-bit).
std::vector<uint32_t> encode_frame(const std::vector<uint8_t>& rgb, int width, int height, int depth,
                                   const Tables& t, int scale);

// Eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black.
std::vector<uint8_t> colour_bars(int width, int height);
// Bars under a diagonal gradient and fine stripes: more coefficients per block.
std::vector<uint8_t> busy_pattern(int width, int height);

// The decoder's unsigned output (macroblock after macroblock) as an RGB
// image; 15-bit pixels are widened by << 3.
std::vector<uint8_t> image_from_output(const std::vector<uint8_t>& bytes, int width, int height, int depth);

struct ImageError {
  double mean_abs;  // per channel value
  int max_abs;
  double psnr_db;
};
ImageError compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace mdec_test
