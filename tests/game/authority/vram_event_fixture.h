// A GPU VRAM event over a rectangle of pixels, as the GPU sends it to the
// authority; the tests set the fields of their kind on top.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"

inline GpuVramEvent vram_event(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                               const std::vector<uint16_t>& pixels) {
  GpuVramEvent e{};
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  e.pixels = pixels.empty() ? nullptr : pixels.data();
  e.count = pixels.empty() ? uint64_t(w) * h : pixels.size();
  return e;
}
