// The world map's pictures compared: the guest's display digest, and the
// coverage of the native picture against the guest's (see world_scene.h
// for the marker that shows an undrawn pixel).
#pragma once

#include <cstdint>
#include <vector>

namespace picture_compare {

// FNV-1a over the display's 320 x 240 words, low byte first.
uint64_t display_digest(const std::vector<uint16_t>& vram);

struct Coverage {
  int covered = 0, uncovered = 0;  // the guest's pixels drawn and not
  int apart = 0;                   // drawn in one picture only, away from an edge
};
// vram: the guest's 1024 x 512 words; rgb: the native picture at `scale`,
// `margin` columns on either side of the guest's 320 when the view is
// widened. A scale-1 pixel counts as drawn natively unless all its
// scale x scale pixels hold the marker; within a pixel of a change in the
// guest's own coverage the two may differ.
Coverage compare(const std::vector<uint16_t>& vram, const std::vector<uint8_t>& rgb, int scale, int margin = 0);

// A widened native picture's margins: per scale-1 row, the pixels drawn
// in both margins together (0 to 2 x margin).
std::vector<int> margin_drawn(const std::vector<uint8_t>& rgb, int scale, int margin);

}  // namespace picture_compare
