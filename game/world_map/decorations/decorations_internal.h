// What the trees' capture, build, cutover and shadow pass share. C++ only.
#pragma once

#include <cstdint>

#include "game/world_map/decorations/decorations_builder.h"

namespace world_decorations {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 2u << 20;
constexpr int32_t kMaxMargin = 0x3FFFFF5F;

}  // namespace world_decorations

// The billboards' material: page 0x001E, the first fade palette, opaque,
// the request's drawing area, offset, dither and mask bits.
RenderMaterial od_world_decorations_material(const DecorationCaptureRequest& request);
