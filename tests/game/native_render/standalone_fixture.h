// What the standalone primitive tests share: a sprite of the quad builder
// projected by host 3D, and VRAM images and CLUTs committed through the
// image-load route, whose resources textured sprites then resolve.
#pragma once

#include <cstdint>
#include <functional>

#include "game/native_render/submission/render_submission.h"

namespace standalone_test {

// A square of side s at (x, y), projected by host 3D (no rotation, depth
// and projection distance 400: the screen positions are the corners) and
// built by the quad builder; untextured unless asked (then the geometry
// fixture's 8-bit page 5, 1 with its CLUT at (256, clut_y)).
SubmissionPrimitive sprite(int16_t x, int16_t y, int16_t s, bool textured = false, uint16_t clut_y = 480);

// Commits w x h 16-bit words (word(i) for the i-th) at (x, y) of VRAM as an
// image (OD_RENDER_VRAM_IMAGE) or a CLUT (OD_RENDER_VRAM_CLUT) of the
// image-load route, read from guest RAM: 0 when done, else the route's code.
int commit_vram(uint32_t kind, int16_t x, int16_t y, int16_t w, int16_t h, const std::function<uint16_t(uint32_t)>& word);

}  // namespace standalone_test
