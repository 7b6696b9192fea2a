// The world map's picture scene (see world_scene.h).
#include "world_scene.h"

#include <cmath>

#include "runtime/gpu/gpu.h"

namespace world_scene {
namespace {

uint16_t rgb15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// The CLUT of fog band row `row` (0 near, 15 far) of a set: land greens
// and browns, or the water's blues, darkening with distance.
void clut(std::vector<uint16_t>& v, int set, int row) {
  const int y = 480 + 16 * set + row;
  for (int i = 0; i < 16; ++i) {
    const int light = 31 - row;  // 16..31
    const int r = set ? 2 + i / 4 : 6 + (i % 5) * 3, g = set ? 8 + i / 2 : 10 + i, b = set ? 16 + i / 2 : 3 + i / 3;
    v[size_t(y) * 1024 + size_t(i)] = rgb15(1 + r * light / 31, 1 + g * light / 31, 1 + b * light / 31);
  }
}

// 4-bit page s: 16 x 16 blocks of 16 x 16 texels, each block a pattern of
// its own, a lighter rim at the block's edge.
void page(std::vector<uint16_t>& v, int s) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = 4 * x + n, bu = u >> 4, bv = y >> 4;
        const bool rim = (u & 15) == 0 || (y & 15) == 0;
        const int index = rim ? 15 : 1 + ((u / (2 + (bu + s) % 3) + y / (2 + bv % 3) + bu * bv + s) % 12);
        w |= uint16_t(index << (4 * n));
      }
      v[size_t(256 + y) * 1024 + size_t(512 + 64 * s + x)] = w;
    }
}

}  // namespace

world_fixture::Frame terrain_frame() {
  world_fixture::Frame f;
  f.h = 192;
  f.second.translation[2] = 2400;
  // The window's far row lies above the screen, yet its triangles pass
  // the routine's culling (a corner above the top counts as on screen):
  // left present they would spend the 2,046 before the near rows.
  for (int w = 0; w < 5; ++w) f.presence[w] = -1;
  f.column_phase = 300;
  f.row_phase = 900;
  f.vertex = [](uint32_t index, uint32_t q, uint32_t c, uint32_t r) {
    // World position of the corner in cells across the map, for the hills.
    const double x = double((index % 9) * 16 + (q & 1) * 8 + c), z = double((index / 9) * 16 + (q >> 1) * 8 + r);
    const int height = int(std::lround(6 * std::sin(x / 5.0) + 5 * std::cos(z / 7.0)));
    const bool water = index == 31;
    uint32_t word = uint32_t(uint8_t(int8_t(water ? 0 : height)));
    word |= (index % 4) << 8;                        // texture page
    word |= water ? 0x1800u : 0;                     // water, the second CLUT set
    word |= ((c * 3 + r) % 4) << 13;                 // UV orientation
    word |= (c + r) % 2 ? 0x8000u : 0;               // split
    word |= ((c % 4) + 4 * (index % 4)) << 16;       // u block
    word |= ((r % 4) + 4 * (q % 4)) << 20;           // v block
    return word;
  };
  return f;
}

std::vector<uint16_t> vram() {
  std::vector<uint16_t> v(1024 * 512, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) v[size_t(y) * 1024 + size_t(x)] = kMarker;
  for (int s = 0; s < 8; ++s) page(v, s);
  for (int set = 0; set < 2; ++set)
    for (int row = 0; row < 16; ++row) clut(v, set, row);
  return v;
}

void upload(const std::vector<uint16_t>& v) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(0);
  gpu_write_gp0(512u << 16 | 1024u);
  for (size_t i = 0; i + 1 < v.size(); i += 2) gpu_write_gp0(uint32_t(v[i]) | uint32_t(v[i + 1]) << 16);
  for (uint32_t w : {0xE1000000u, 0xE2000000u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u,
                     0xE6000000u})
    gpu_write_gp0(w);
}

}  // namespace world_scene
