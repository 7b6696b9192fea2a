// Composite GP0 scenes shared by the renderers' golden and differential
// tests: a 320 x 240 2D scene (shaded backdrop, CLUT sprites, mirrored,
// modulated and windowed sprites, the four blending modes, lines, masks, a
// fill and a copy) and a 3D scene (a textured fan with alternating
// blending, a gouraud colour wheel, a shaded textured quad). Words go
// through the memory bus as guest stores would.
#pragma once

#include <stdint.h>

#include <vector>

namespace gpu_scenes {

constexpr int kW = 320, kH = 240;

uint32_t xy(int x, int y);
uint32_t tex(int u, int v, uint32_t high = 0);
uint32_t rgb(int r, int g, int b);
uint16_t px555(int r, int g, int b);
uint32_t clut_field(int x, int y);

void words(const std::vector<uint32_t>& w);
// Uploads a w x h block of pixels through GP0 0xA0.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels);
// Drawing area 320 x 240 at the origin, no offset, mask bits and window.
void environment();
// A 16 x 16 four-bit texture at (640, 0) with its CLUT at (640, 256).
void four_bit_texture();
// A 64 x 64 fifteen-bit texture at (512, 256).
void direct_texture();

void scene_2d();
void scene_3d();

}  // namespace gpu_scenes
