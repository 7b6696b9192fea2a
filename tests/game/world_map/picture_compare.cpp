// The pictures' comparison (see picture_compare.h).
#include "picture_compare.h"

#include "world_scene.h"

namespace picture_compare {
namespace {

using world_scene::kHeight;
using world_scene::kMarker;
using world_scene::kWidth;

// The native picture's pixels still holding the marker, per scale-1 pixel
// of a picture `width` wide: 0 to scale x scale.
std::vector<int> native_marker_counts(const std::vector<uint8_t>& rgb, int scale, int width) {
  std::vector<int> counts(size_t(width) * kHeight, 0);
  const int w = width * scale;
  for (int y = 0; y < kHeight * scale; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bytes a pixel in rows of w: at scale 2 and width 320, pixel (3, 1) starts at byte
      // (640 + 3) x 3 = 1929.
      const uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
      // The marker is full red and blue without green; no colour of the
      // scene comes near it.
      if (p[0] >= 240 && p[1] <= 8 && p[2] >= 240) ++counts[size_t(y / scale) * width + size_t(x / scale)];
    }
  return counts;
}

}  // namespace

uint64_t display_digest(const std::vector<uint16_t>& vram) {
  uint64_t d = 0x14650FB0739D0383ull;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Guest rows are 1,024 words apart, so the words right of column 319 stay out of the digest.
      const uint16_t w = vram[size_t(y) * 1024 + size_t(x)];
      d = (d ^ (w & 0xFF)) * 0x100000001B3ull;
      d = (d ^ (w >> 8)) * 0x100000001B3ull;
    }
  return d;
}

Coverage compare(const std::vector<uint16_t>& guest, const std::vector<uint8_t>& rgb, int scale, int margin) {
  const int width = kWidth + 2 * margin;
  const std::vector<int> marker = native_marker_counts(rgb, scale, width);
  const auto guest_drawn = [&](int x, int y) { return guest[size_t(y) * 1024 + size_t(x)] != kMarker; };
  Coverage c;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // One sub-pixel without the marker counts as drawn: at scale 2 a count of 3 is drawn, 4 is
      // not. Guest column x lies at margin + x in the widened picture, so with a margin of 53
      // guest column 0 is compared with native column 53.
      const bool g = guest_drawn(x, y), n = marker[size_t(y) * width + size_t(margin + x)] < scale * scale;
      (g ? c.covered : c.uncovered) += 1;
      if (g == n) continue;
      // Looks for guest coverage of the other kind among the eight neighbours; one is enough to
      // excuse the mismatch. Neighbours off the picture are skipped, so the display's border does
      // not count as an edge by itself.
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < kWidth && yy < kHeight && guest_drawn(xx, yy) != g) edge = true;
        }
      if (!edge) ++c.apart;
    }
  return c;
}

std::vector<int> margin_drawn(const std::vector<uint8_t>& rgb, int scale, int margin) {
  const int width = kWidth + 2 * margin;
  const std::vector<int> marker = native_marker_counts(rgb, scale, width);
  std::vector<int> rows(kHeight, 0);
  // The guest's 320 columns are stepped over, so a margin of 0 leaves 240 zeros.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x)
      if ((x < margin || x >= margin + kWidth) && marker[size_t(y) * width + size_t(x)] < scale * scale) ++rows[y];
  return rows;
}

}  // namespace picture_compare
