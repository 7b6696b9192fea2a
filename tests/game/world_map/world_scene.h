// The world map's pictures: one scene that the world-map elements draw
// into, each from its own tables, and the VRAM it draws from. The terrain
// is seen from 2,400 units above the ground (H 192) over gentle hills,
// the window's far row absent so that the near rows fit within the
// routine's 2,046 triangles, its cells on the blocks of four texture
// pages and one tile of water; the VRAM holds the display cleared to a marker colour,
// the eight 4-bit pages at x 512 + 64 s, y 256, and the 32 fog-band CLUTs
// of both sets at (0, 480 + band / 2) and (0, 496 + band / 2). No texel,
// CLUT entry or modulated colour of the scene is the marker, so a pixel
// still holding it was not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "world_fixture.h"

namespace world_scene {

constexpr uint16_t kMarker = 0x7C1F;  // magenta
constexpr int kWidth = 320, kHeight = 240;

world_fixture::Frame terrain_frame();
// 1024 x 512 words.
std::vector<uint16_t> vram();
// The words into VRAM through GP0, and the drawing environment of the
// display (area 0, 0 to 319, 239, no offset, no texture window).
void upload(const std::vector<uint16_t>& vram);

}  // namespace world_scene
