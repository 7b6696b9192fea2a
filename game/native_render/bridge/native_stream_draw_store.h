// How the native stream keeps a draw in its entries and its consumed ring:
// the bytes up to the end of the draw's last triangle or line segment (the
// prefix), then its last 32 bytes moved down beside them. The span between
// is zero in the draw it was taken from and is not kept, so a one-triangle
// draw keeps 364 of its 992 bytes and a quad 632; a draw with anything else
// in that span is kept whole. A draw of one or two triangles or segments
// whose vertices are zero past their leading 32 bytes is kept compact: its
// prefix less those vertex rests, and less each triangle's header when it
// is the one the counts give (a one-triangle draw keeps 192 bytes, in the
// short record of its slot). The
// draw's header (the bytes before its first triangle) reads in place in
// every form; a compact draw's vertices are read through compact_vertex(),
// and a compact polygon's triangle i has index i and the draw's count.
// Everything else goes through these functions, which give back the draw
// byte for byte. They move only the kept bytes and the zero spans, 32
// bytes at a time on hosts with AVX2 and 16 otherwise. Guest thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"

namespace native_stream {

constexpr uint32_t kDrawSize = sizeof(GpuSemanticDraw);
constexpr uint32_t kDrawTail = kDrawSize - offsetof(GpuSemanticDraw, interpolation_scene);
constexpr uint32_t kDrawWhole = kDrawSize - kDrawTail;  // a prefix that leaves nothing out
constexpr uint32_t kVertexHead = 32;                     // the bytes a compact draw keeps of a vertex
constexpr uint16_t kCompact = 0x8000;                    // marks a compact draw's prefix

inline bool is_compact(uint16_t prefix) { return (prefix & kCompact) != 0; }

// The prefixes of one or two triangles or segments.
constexpr uint32_t kTriangles1 = offsetof(GpuSemanticDraw, triangles) + sizeof(GpuSemanticTriangle);
constexpr uint32_t kTriangles2 = kTriangles1 + sizeof(GpuSemanticTriangle);
constexpr uint32_t kSegments1 = offsetof(GpuSemanticDraw, lines) + sizeof(GpuSemanticLine);
constexpr uint32_t kSegments2 = kSegments1 + sizeof(GpuSemanticLine);

// A draw slot: a short record, dense with the other slots' short records,
// and a whole one. A compact polygon (at most 288 bytes kept) lies in the
// short record, so that the draws the stream reads one after another lie
// in consecutive lines and pages; any other draw lies in the whole record.
constexpr uint32_t kShortKept = 320;
struct DrawSlot {
  uint8_t* short_record;
  GpuSemanticDraw* whole;
};

constexpr bool kept_short(uint16_t prefix) {
  return prefix == (kTriangles1 | kCompact) || prefix == (kTriangles2 | kCompact);
}

// The draw a slot keeps with this prefix, where it lies.
inline const GpuSemanticDraw& kept_in(const DrawSlot& slot, uint16_t prefix) {
  return kept_short(prefix) ? *reinterpret_cast<const GpuSemanticDraw*>(slot.short_record) : *slot.whole;
}

// Where a compact draw keeps vertex k of its triangle (or segment) i.
constexpr uint32_t compact_vertex_at(bool line, uint32_t i, uint32_t k) {
  return line ? uint32_t(offsetof(GpuSemanticDraw, lines) + (2 * i + k) * kVertexHead)
              : uint32_t(offsetof(GpuSemanticDraw, triangles) + (3 * i + k) * kVertexHead);
}

inline const uint8_t* compact_vertex(const GpuSemanticDraw& stored, uint32_t i, uint32_t k) {
  return reinterpret_cast<const uint8_t*>(&stored) + compact_vertex_at(stored.kind == GPU_SEMANTIC_LINE, i, k);
}

// The three operations below in the chunks this host (or a test) moves
// kept draws in, chosen once so that each call goes straight to its road.
struct DrawRoads {
  uint16_t (*store)(const DrawSlot& into, const GpuSemanticDraw& from);
  void (*load)(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix);
  bool (*take_if_equal)(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix,
                        const GpuSemanticDraw& other);
};
extern DrawRoads g_draw_roads;

// Keeps from in the slot; returns the prefix to keep beside it.
inline uint16_t store_draw(const DrawSlot& into, const GpuSemanticDraw& from) { return g_draw_roads.store(into, from); }

// The whole draw back.
inline void load_draw(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix) {
  g_draw_roads.load(out, stored, prefix);
}

// True when other is byte for byte the draw stored keeps; out then holds
// the whole draw (out may be other itself).
inline bool take_if_equal(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix,
                          const GpuSemanticDraw& other) {
  return g_draw_roads.take_if_equal(out, stored, prefix, other);
}

}  // namespace native_stream
