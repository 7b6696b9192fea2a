// What the uiot program's tests share: its frame and node counts, its PASS
// line, and the capture of its texture into the VRAM resources.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_context.h"

namespace uiot_test {

constexpr uint32_t kFrames = 3;
// Eight table entries and eleven packets.
constexpr uint32_t kNodes = 8 + 11;

// True when the program printed its PASS line and no FAIL line.
bool passed();
// The image-load capture of the texture at (rect, texels) in guest RAM,
// read through context's load functions: one image group, committed. The
// VRAM resources' result (0 done).
int capture_texture(const PsxCpuContext& context, uint32_t rect, uint32_t texels);

}  // namespace uiot_test
