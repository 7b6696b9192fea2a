// The shared GP0 scenes (see gpu_scenes.h).
#include "gpu_scenes.h"

#include <cmath>

#include "runtime/core/memory/memory.h"

namespace gpu_scenes {

uint32_t xy(int x, int y) { return (uint32_t(y) & 0x7FF) << 16 | (uint32_t(x) & 0x7FF); }
uint32_t tex(int u, int v, uint32_t high) { return high << 16 | uint32_t(v & 0xFF) << 8 | uint32_t(u & 0xFF); }
uint32_t rgb(int r, int g, int b) { return uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); }
uint16_t px555(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
uint32_t clut_field(int x, int y) { return uint32_t(y) << 6 | uint32_t(x / 16); }

void words(const std::vector<uint32_t>& w) {
  for (uint32_t v : w) psx_write_word(0x1F801810, v);
}

// Uploads a w x h block of pixels through GP0 0xA0.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
  std::vector<uint32_t> out = {0xA0000000, xy(x, y), uint32_t(h) << 16 | uint32_t(w)};
  for (size_t i = 0; i < pixels.size(); i += 2)
    out.push_back(pixels[i] | uint32_t(i + 1 < pixels.size() ? pixels[i + 1] : 0) << 16);
  words(out);
}

void environment() {
  words({0xE3000000, 0xE4000000 | (kH - 1) << 10 | (kW - 1), 0xE5000000, 0xE6000000, 0xE2000000});
}

// A 16 x 16 four-bit texture at (640, 0) and its CLUT at (640, 256): rings
// of indices 1..15 with index 0 (transparent) in the corners.
void four_bit_texture() {
  std::vector<uint16_t> texels(4 * 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) {
      int du = u * 2 - 15, dv = v * 2 - 15, r2 = du * du + dv * dv;
      int index = r2 > 240 ? 0 : 1 + (r2 / 17) % 15;
      texels[v * 4 + u / 4] |= uint16_t(index << ((u & 3) * 4));
    }
  upload(640, 0, 4, 16, texels);
  std::vector<uint16_t> clut(16);
  for (int i = 1; i < 16; ++i) clut[i] = px555(31 - i * 2, i * 2, 16 + i) | (i & 1 ? 0x8000 : 0);
  upload(640, 256, 16, 1, clut);
}

// A 64 x 64 fifteen-bit texture at (512, 256): a checker of two gradients.
void direct_texture() {
  std::vector<uint16_t> texels(64 * 64);
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u)
      texels[v * 64 + u] = ((u / 8 + v / 8) & 1) ? px555(u / 2, 31 - v / 2, 8) : px555(4, v / 3, u / 2 + 8);
  upload(512, 256, 64, 64, texels);
}

// 2D: a shaded backdrop, sprites with a CLUT, mirrored and modulated
// sprites (by colours on and off the grid of 8-level steps), sprites
// flipped by E1 bits 12 and 13, a texture window, the four blending modes,
// lines, masks, a fill and a copy.
void scene_2d() {
  environment();
  four_bit_texture();
  direct_texture();
  words({0x38200010, xy(0, 0), 0x00402000, xy(kW, 0), 0x00102040, xy(0, kH), 0x00000000, xy(kW, kH)});
  words({0xE100000A});  // page (640, 0), 4-bit
  uint32_t clut = clut_field(640, 256);
  for (int i = 0; i < 6; ++i) words({0x7C808080, xy(8 + i * 20, 8), tex(0, 0, clut)});
  words({0x7D808080, xy(8, 28), tex(0, 0, clut)});                  // raw
  words({0x7C404080, xy(28, 28), tex(0, 0, clut)});                 // modulated towards blue
  words({0x7CD46F13, xy(130, 8), tex(0, 0, clut)});                 // modulated off the 8-level grid
  words({0x7C25B0E9, xy(150, 8), tex(0, 0, clut)});
  for (uint32_t flip = 0; flip < 4; ++flip)  // a 15-bit sprite as it is, flipped along x, y, both
    words({0xE1000118 | flip << 12, 0x7D000000, xy(170 + int(flip) * 20, 8), tex(31, 31)});
  words({0xE100000A});
  words({0x7EFFFFFF, xy(48, 28), tex(0, 0, clut)});                 // semi-transparent texels
  words({0x2C808080, xy(70, 28), tex(15, 0, clut), xy(102, 28), tex(0, 0, 0x000A), xy(70, 60), tex(15, 15),
         xy(102, 60), tex(0, 15)});                                 // mirrored, doubled
  words({0xE2000000 | 30 << 0 | 30 << 5, 0x64808080, xy(110, 28), tex(0, 0, clut), 0x00200040, 0xE2000000});  // 16-texel tiles
  const uint32_t modes[4] = {0x00, 0x20, 0x40, 0x60};
  for (int m = 0; m < 4; ++m) {
    words({0xE1000000 | modes[m]});
    words({0x62000000 | rgb(200, 100, 40), xy(10 + m * 75, 80), 0x00300040});
    words({0x62000000 | rgb(40, 160, 220), xy(30 + m * 75, 100), 0x00300040});
  }
  words({0xE1000000});
  words({0x40FFFFFF, xy(10, 150), xy(300, 170)});
  words({0x48FFFF00, xy(10, 180), xy(60, 140), xy(110, 190), xy(160, 140), 0x55555555});
  words({0x580000FF, xy(170, 190), 0x0000FF00, xy(220, 140), 0x00FF0000, xy(270, 190), 0x00FFFFFF, xy(310, 150),
         0x55555555});
  words({0xE6000001, 0x60303030, xy(200, 200), 0x00180060, 0xE6000002});  // masked block, then protected
  words({0x6000FF00, xy(180, 210), 0x00100080, 0xE6000000});
  words({0x02102030, xy(16, 208), 0x00200040});                        // fill, ignores the area
  words({0x80000000, xy(8, 8), xy(250, 8), 0x00400040});               // copy the sprites' corner
}

// 3D: a textured fan with alternating blending, a gouraud colour wheel and
// a shaded textured quad.
void scene_3d() {
  environment();
  direct_texture();
  words({0x02201008, 0, uint32_t(kH) << 16 | kW});
  const uint32_t page = 8 | 1 << 4 | 2 << 7;  // (512, 256), 15-bit, mode 0
  const int cx = 110, cy = 120, n = 12;
  int px[n + 1], py[n + 1];
  for (int i = 0; i <= n; ++i) {
    double a = i * 6.283185307179586 / n;
    px[i] = cx + int(95 * std::cos(a));
    py[i] = cy + int(95 * std::sin(a));
  }
  for (int i = 0; i < n; ++i) {
    uint32_t cmd = (i & 1 ? 0x26000000 : 0x24000000) | 0x808080;
    words({cmd, xy(cx, cy), tex(32, 32), xy(px[i], py[i]), tex(32 + (px[i] - cx) / 3, 32 + (py[i] - cy) / 3, page),
           xy(px[i + 1], py[i + 1]), tex(32 + (px[i + 1] - cx) / 3, 32 + (py[i + 1] - cy) / 3)});
  }
  const int wx = 260, wy = 60;
  const uint32_t wheel[6] = {rgb(255, 0, 0), rgb(255, 255, 0), rgb(0, 255, 0), rgb(0, 255, 255), rgb(0, 0, 255),
                             rgb(255, 0, 255)};
  for (int i = 0; i < 6; ++i) {
    double a0 = i * 1.0471975511965976, a1 = (i + 1) * 1.0471975511965976;
    words({0x30FFFFFF, xy(wx, wy), wheel[i], xy(wx + int(50 * std::cos(a0)), wy + int(50 * std::sin(a0))),
           wheel[(i + 1) % 6], xy(wx + int(50 * std::cos(a1)), wy + int(50 * std::sin(a1)))});
  }
  words({0x3C0000FF, xy(215, 140), tex(0, 0, 0), 0x0000FF00, xy(305, 150), tex(63, 0, page), 0x00FF0000, xy(225, 230),
         tex(0, 63), 0x00FFFFFF, xy(300, 220), tex(63, 63)});
}

}  // namespace gpu_scenes
