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
// vram() with the elements' textures: the 4-bit page at x 896, y 256
// (the horizon's band, the shadows' disc at u 128, v 240, the effect's
// sprite, the trees at u 0, v 64 and the minimap's map at u 0, v 128) in
// stripes of indices 1 to 15 and its CLUTs at (256 to 303, 510 and 511)
// in greys and ambers; the clouds' 4-bit page at x 960, y 256 with its
// CLUT at (304, 510) in whites, and the trees' sixteen fade CLUTs at
// (240, 496 + k) in greens darkening with k. No entry carries the
// semi-transparency bit, so every texel is drawn.
std::vector<uint16_t> element_vram();
// The third picture's elements: a grove of trees standing on the lower
// screen, clouds in the upper sky, the minimap with three markers.
void place_trees(world_fixture::TreeScene& s);
void place_clouds(world_fixture::CloudScene& s);
void place_minimap(world_fixture::MinimapScene& s);
// The elements' page and the first of their CLUTs, as page and CLUT words.
constexpr uint16_t kElementPage = 0x003E, kElementClut = 510u << 6 | 256u >> 4;
// The second picture's elements around the terrain (lowered by the caller
// to OFY 300): the sky above its far edge, the horizon band just over it,
// the effects on the elements' page, five entity shadows ahead.
void place_sky(world_fixture::SkyScene& s);
void place_horizon(world_fixture::HorizonScene& s);
void place_effects(world_fixture::EffectsScene& s);
void place_shadows(world_fixture::ShadowScene& s);
// The words into VRAM through GP0, and the drawing environment of the
// display (area 0, 0 to 319, 239, no offset, no texture window).
void upload(const std::vector<uint16_t>& vram);
// An element's ordering table sent through DMA channel 2 from its last
// entry, as the game sends it.
void send_list(uint32_t last_entry);

// The guest's own picture of a frame the elements drew: the software
// rasteriser with nothing staged and the VRAM uploaded again, then each
// element's RAM (as it stood after its routine) restored and its ordering
// table sent again; the VRAM words it drew.
void guest_replay_begin(const std::vector<uint16_t>& start);
void guest_replay_element(const std::vector<uint8_t>& ram, uint32_t last_entry);
std::vector<uint16_t> guest_replay_vram();
template <class Elements>
std::vector<uint16_t> guest_vram(const std::vector<uint16_t>& start, const std::vector<std::vector<uint8_t>>& ram,
                                 const Elements& elements) {
  guest_replay_begin(start);
  for (size_t i = 0; i < ram.size(); ++i) guest_replay_element(ram[i], elements[i].last_entry);
  return guest_replay_vram();
}

}  // namespace world_scene
