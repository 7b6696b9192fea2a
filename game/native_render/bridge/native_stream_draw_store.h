// How the native stream keeps a draw in its entries and its consumed ring:
// the bytes up to the end of the draw's last triangle or line segment (the
// prefix), then its last 32 bytes moved down beside them. The span between
// is zero in the draw it was taken from and is not kept, so a one-triangle
// draw keeps 364 of its 992 bytes and a quad 632; a draw with anything else
// in that span is kept whole. Fields inside the prefix read in place (the
// exact match needs only those); everything else goes through these
// functions, which give back the draw byte for byte. Guest thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/gpu/native/gpu_semantic.h"

namespace native_stream {

constexpr uint32_t kDrawSize = sizeof(GpuSemanticDraw);
constexpr uint32_t kDrawTail = kDrawSize - offsetof(GpuSemanticDraw, interpolation_scene);
constexpr uint32_t kDrawWhole = kDrawSize - kDrawTail;  // a prefix that leaves nothing out

inline bool zero_bytes(const uint8_t* p, uint32_t n) {
  static const uint8_t kZero[kDrawSize] = {};
  return memcmp(p, kZero, n) == 0;
}

// The prefix a draw is kept with.
inline uint32_t draw_prefix(const GpuSemanticDraw& d) {
  uint32_t prefix = kDrawWhole;
  if (d.kind == GPU_SEMANTIC_POLYGON && d.line_count == 0 && d.triangle_count <= 2)
    prefix = uint32_t(offsetof(GpuSemanticDraw, triangles) + d.triangle_count * sizeof(GpuSemanticTriangle));
  else if (d.kind == GPU_SEMANTIC_LINE && d.triangle_count == 0 && d.line_count <= 2)
    prefix = uint32_t(offsetof(GpuSemanticDraw, lines) + d.line_count * sizeof(GpuSemanticLine));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);
  return zero_bytes(bytes + prefix, kDrawWhole - prefix) ? prefix : kDrawWhole;
}

// Keeps from in into; returns the prefix to keep beside it.
inline uint16_t store_draw(GpuSemanticDraw& into, const GpuSemanticDraw& from) {
  const uint32_t prefix = draw_prefix(from);
  uint8_t* to = reinterpret_cast<uint8_t*>(&into);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&from);
  memcpy(to, src, prefix);
  memcpy(to + prefix, src + kDrawWhole, kDrawTail);
  return uint16_t(prefix);
}

// A kept draw copied as it is kept (into another entry or the ring).
inline void copy_stored(GpuSemanticDraw& into, const GpuSemanticDraw& stored, uint16_t prefix) {
  memcpy(&into, &stored, prefix + kDrawTail);
}

// The whole draw back.
inline void load_draw(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix) {
  uint8_t* to = reinterpret_cast<uint8_t*>(out);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&stored);
  memcpy(to, src, prefix);
  memset(to + prefix, 0, kDrawWhole - prefix);
  memcpy(to + kDrawWhole, src + prefix, kDrawTail);
}

// Byte for byte equal to the draw it keeps.
inline bool stored_draw_equal(const GpuSemanticDraw& stored, uint16_t prefix, const GpuSemanticDraw& other) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&stored);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&other);
  return memcmp(a, b, prefix) == 0 && zero_bytes(b + prefix, kDrawWhole - prefix) &&
         memcmp(a + prefix, b + kDrawWhole, kDrawTail) == 0;
}

}  // namespace native_stream
