// The test encoder. It mirrors the decoder's scaling: with the basis loaded
// as the scale matrix, a coefficient K comes out as K / 16 times the
// orthonormal DCT basis, a DC entry v gives K / 16 = v x Q[0] - 1/2 and an AC
// entry v with m = Q[k] x scale gives floor(m x v / 8) - 1/2 (toward zero),
// so the encoder rounds the orthonormal coefficients to the nearest entry.
#include "mdec_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mdec_test {
namespace {

// JPEG zig-zag order: k to row * 8 + column (row: vertical frequency).
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

double basis(int k, int n) {
  // These factors make the basis orthonormal. In two dimensions the DC basis is 1/8 everywhere, so
  // a flat block of value c gives f[0] = 64 x c / 8 = 8c.
  double a = k == 0 ? std::sqrt(1.0 / 8) : std::sqrt(2.0 / 8);
  return a * std::cos((2 * n + 1) * k * M_PI / 16.0);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The upper six bits hold the run or scale, which must be 0 to 63, and the lower ten the value in
// two's complement: entry(2, -1) is 0x0BFF.
uint16_t entry(int run_or_scale, int v) { return uint16_t(run_or_scale << 10 | (v & 0x3FF)); }

// One 8 x 8 block of signed samples to its entries.
void encode_block(const double x[64], const uint8_t* q, int scale, std::vector<uint16_t>& out) {
  double f[64];
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 8; ++h) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int c = 0; c < 8; ++c) s += x[y * 8 + c] * basis(v, y) * basis(h, c);
      f[v * 8 + h] = s;
    }
  // This adds back the half that the decoder takes off toward zero. With Q[0] = 2 and f[0] = 7.5,
  // 8 / 2 gives entry 4, which decodes to 4 x 2 - 1/2 = 7.5.
  auto toward = [](double c) { return c + (c > 0 ? 0.5 : c < 0 ? -0.5 : 0); };
  // A zero Q[0] must not reach the division, so DC then becomes half the coefficient.
  int dc = q[0] ? int(std::lround(toward(f[0]) / q[0])) : int(std::lround(f[0] / 2));
  // The first entry carries the scale where later ones carry a run, and it is written even when DC
  // is zero.
  out.push_back(entry(scale, clamp(dc, -512, 511)));
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    // A zero step makes every AC value it covers zero. With m = 16, a coefficient of 3.5 gives 4 x
    // 8 / 16 = 2.
    int m = q[k] * scale;
    int v = m ? int(std::lround(toward(f[kZigZag[k]]) * 8.0 / m)) : 0;
    // The clamp has to come before the ten-bit mask in entry(), where 512 would turn into -512.
    v = clamp(v, -512, 511);
    if (v == 0) {
      ++run;
      continue;
    }
    out.push_back(entry(run, v));
    run = 0;
  }
  // The end code has the run field 63, which no coefficient can produce: the longest run before k
  // = 63 is 62. Zeros still counted in run are dropped, as the end code implies them.
  out.push_back(0xFE00);
}

double luma_of(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

}  // namespace

Tables fine_tables() {
  Tables t;
  for (int i = 0; i < 64; ++i) t.luma[i] = t.chroma[i] = 16;
  // DC has its own step because neither the scale nor the division by 8 applies to it.
  t.luma[0] = t.chroma[0] = 2;
  return t;
}

std::vector<uint32_t> set_scale_command() {
  std::vector<uint32_t> w = {0x60000000};
  int16_t e[64];
  // Row k holds frequency k in units of 1/32768. 0x5A82 is 32768 x sqrt(1/2), the smaller DC
  // factor. The largest other value, 32138, still fits in int16_t.
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      e[k * 8 + j] = int16_t(k == 0 ? 0x5A82 : std::lround(32768.0 * std::cos((2 * j + 1) * k * M_PI / 16.0)));
  // The first value goes into the low half. Without the uint16_t casts a negative one would
  // sign-extend over its neighbour.
  for (int i = 0; i < 64; i += 2) w.push_back(uint16_t(e[i]) | uint32_t(uint16_t(e[i + 1])) << 16);
  return w;
}

std::vector<uint32_t> set_quant_command(const Tables& t) {
  std::vector<uint32_t> w = {0x40000001};
  // The tables go out in the order they are stored, which is zig-zag order, since encode_block
  // indexes them by k.
  uint8_t bytes[128];
  std::copy(t.luma, t.luma + 64, bytes);
  std::copy(t.chroma, t.chroma + 64, bytes + 64);
  for (int i = 0; i < 128; i += 4)
    w.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
  return w;
}

std::vector<uint32_t> encode_frame(const std::vector<uint8_t>& rgb, int width, int height, int depth,
                                   const Tables& t, int scale) {
  std::vector<uint16_t> e;
  for (int my = 0; my < height; my += 16)
    for (int mx = 0; mx < width; mx += 16) {
      double y[4][64], cr[64], cb[64];
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
          const uint8_t* p = &rgb[(size_t(my + r) * width + mx + c) * 3];
          // Blocks 0 to 3 are top left, top right, bottom left and bottom right. Pixel r = 3, c =
          // 10 goes to block 1 at index 3 x 8 + 2 = 26.
          y[(r / 8) * 2 + c / 8][(r % 8) * 8 + c % 8] = std::clamp(luma_of(p) - 128, -128.0, 127.0);
        }
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          double sr = 0, sb = 0;
          // Each chroma sample sums a 2 x 2 pixel square, and the division by 4 below makes it the
          // mean.
          for (int d = 0; d < 4; ++d) {
            const uint8_t* p = &rgb[(size_t(my + 2 * r + d / 2) * width + mx + 2 * c + d % 2) * 3];
            double l = luma_of(p);
            sr += (p[0] - l) / 1.402;
            sb += (p[2] - l) / 1.772;
          }
          cr[r * 8 + c] = std::clamp(sr / 4, -128.0, 127.0);
          cb[r * 8 + c] = std::clamp(sb / 4, -128.0, 127.0);
        }
      // The order Cr, Cb, then the four luma blocks is the one the MDEC reads for colour
      // macroblocks.
      encode_block(cr, t.chroma, scale, e);
      encode_block(cb, t.chroma, scale, e);
      for (auto& b : y) encode_block(b, t.luma, scale, e);
    }
  // Whole words: the last block may end at the end of the data instead of
  // with its end code.
  if (e.size() % 2) e.pop_back();
  // An entry dropped for parity is always an end code, as each block finishes with one. The word
  // count goes in unmasked, so the frame must be small enough for the count field.
  std::vector<uint32_t> w = {0x20000000u | uint32_t(depth) << 27 | uint32_t(e.size() / 2)};
  for (size_t i = 0; i < e.size(); i += 2) w.push_back(e[i] | uint32_t(e[i + 1]) << 16);
  return w;
}

std::vector<uint8_t> colour_bars(int width, int height) {
  static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  std::vector<uint8_t> img(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::copy(bars[x * 8 / width], bars[x * 8 / width] + 3, &img[(size_t(y) * width + x) * 3]);
  return img;
}

std::vector<uint8_t> busy_pattern(int width, int height) {
  std::vector<uint8_t> img = colour_bars(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t& v = img[(size_t(y) * width + x) * 3 + c];
        // The sum peaks below 153 + 63.75 + 24 = 240.75, so the stripes stay visible even on white
        // bars.
        double g = 0.6 * v + 0.25 * (x + y) * 255.0 / (width + height) + (((x + 2 * y + c) / 3) % 2 ? 24 : 0);
        v = uint8_t(std::clamp(g, 0.0, 255.0));
      }
  return img;
}

std::vector<uint8_t> image_from_output(const std::vector<uint8_t>& bytes, int width, int height, int depth) {
  std::vector<uint8_t> img(size_t(width) * height * 3);
  size_t mb_bytes = depth == 2 ? 768 : 512;
  int per_row = width / 16;
  // An incomplete last macroblock is skipped and surplus data ignored. Areas without data stay
  // black from the zero-filled vector.
  for (size_t m = 0; m * mb_bytes + mb_bytes <= bytes.size() && m < size_t(per_row * (height / 16)); ++m) {
    const uint8_t* mb = &bytes[m * mb_bytes];
    int ox = int(m % per_row) * 16, oy = int(m / per_row) * 16;
    for (int p = 0; p < 256; ++p) {
      uint8_t* dst = &img[(size_t(oy + p / 16) * width + ox + p % 16) * 3];
      if (depth == 2) {
        std::copy(mb + p * 3, mb + p * 3 + 3, dst);
      } else {
        // Pixels are stored low byte first with red in bits 0-4. Full intensity 31 becomes 248,
        // not 255, and bit 15 is ignored.
        unsigned v = mb[p * 2] | mb[p * 2 + 1] << 8;
        for (int c = 0; c < 3; ++c) dst[c] = uint8_t(((v >> (5 * c)) & 31) << 3);
      }
    }
  }
  return img;
}

ImageError compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0, sq = 0;
  int worst = 0;
  // Only the common length is compared, so a size mismatch does not show in the result.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = std::abs(int(a[i]) - int(b[i]));
    sum += d;
    sq += double(d) * d;
    worst = std::max(worst, d);
  }
  double mse = n ? sq / n : 0;
  // 99 dB stands in for the infinite ratio of identical or empty inputs. A constant error of 1
  // gives about 48.1 dB.
  return {n ? sum / n : 0, worst, mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0};
}

}  // namespace mdec_test
