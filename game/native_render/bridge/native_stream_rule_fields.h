// The fields of a draw that the stream's draw rules read, compared between a
// staged draw and the guest's. Every staged draw passed the rules when it
// was taken, so a guest draw equal to it in all of these fields passes them
// too, and matches it exactly (the exact match compares some of the same
// fields); only a guest draw that differs somewhere here needs the rules and
// the match field by field. Padding bytes are left out; bytes are compared
// under a mask, 16 at a time (32-byte chunks measured no faster here: the
// fields are a few hundred bytes, read once). Guest thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream_draw_store.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace native_stream {

namespace rule_fields {

typedef uint64_t Chunk __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Chunk load(const uint8_t* p) {
  Chunk c;
  __builtin_memcpy(&c, p, sizeof c);
  return c;
}

constexpr size_t kHeader = offsetof(GpuSemanticDraw, triangles);  // up to the first triangle
constexpr size_t kVertex = kVertexHead;                          // a vertex's leading bytes

template <size_t N>
struct Mask {
  alignas(16) uint8_t bytes[N] = {};
  constexpr void mark(size_t at, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[at + i] = 0xFF;
  }
};

#define NATIVE_STREAM_RULE_FIELD(mask, type, field) mask.mark(offsetof(type, field), sizeof(type::field))

constexpr Mask<kHeader> header_mask() {
  Mask<kHeader> m;
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, texpage);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, page_x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, page_y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, clut_x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, clut_y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, draw_left);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, draw_top);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, draw_right);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, draw_bottom);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, offset_x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, offset_y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, depth);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, window_mask_x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, window_mask_y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, window_offset_x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, window_offset_y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, gouraud);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, textured);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, raw_texture);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, semi_transparent);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, semi_mode);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, dither);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, set_mask);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, check_mask);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, kind);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, classification);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, field_wave);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, field_wave_column);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticDraw, triangle_count);
  return m;
}

// A vertex's position, texel coordinates, colour, projective flag and its
// payload words.
constexpr Mask<kVertex> vertex_mask() {
  Mask<kVertex> m;
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, x);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, y);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, u);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, v);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, r);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, g);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, b);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, projective_payload);
  NATIVE_STREAM_RULE_FIELD(m, GpuSemanticVertex, projective);
  return m;
}

#undef NATIVE_STREAM_RULE_FIELD

static_assert(kHeader % 32 == 0 && kVertex == 32 && offsetof(GpuSemanticDraw, line_count) >= kHeader,
              "the header the rules read ends where the first triangle starts");
static_assert(offsetof(GpuSemanticVertex, projective) < kVertex &&
                  offsetof(GpuSemanticVertex, projective_payload) + sizeof(GpuSemanticVertex::projective_payload) <=
                      kVertex,
              "the vertex fields the rules read lead the vertex");
static_assert(offsetof(GpuSemanticTriangle, index) == 0 && offsetof(GpuSemanticTriangle, count) == 1,
              "a triangle's header leads it");

inline constexpr Mask<kHeader> kHeaderMask = header_mask();
inline constexpr Mask<kVertex> kVertexMask = vertex_mask();

// The masked XOR of n bytes (a whole number of chunks), folded to one chunk.
template <size_t N>
[[gnu::always_inline]] inline Chunk masked_difference(const uint8_t* a, const uint8_t* b, const uint8_t* mask) {
  Chunk d{};
  for (size_t i = 0; i < N; i += sizeof(Chunk)) d |= (load(a + i) ^ load(b + i)) & load(mask + i);
  return d;
}

[[gnu::always_inline]] inline Chunk vertex_difference(const uint8_t* a, const GpuSemanticVertex& b) {
  return masked_difference<kVertex>(a, reinterpret_cast<const uint8_t*>(&b), kVertexMask.bytes);
}

// Vertex k of staged's triangle (or segment) i, in place or compact.
template <bool Compact>
inline const uint8_t* staged_vertex(const GpuSemanticDraw& staged, uint32_t i, uint32_t k) {
  if constexpr (Compact) return compact_vertex(staged, i, k);
  return reinterpret_cast<const uint8_t*>(staged.kind == GPU_SEMANTIC_LINE ? &staged.lines[i].v[k]
                                                                           : &staged.triangles[i].v[k]);
}

}  // namespace rule_fields

// True when guest holds staged's values in every field the rules read for a
// draw of staged's kind and counts. staged must be valid and kept whole or
// as a prefix (Compact false) or kept compact (native_stream_draw_store.h);
// its segment count is read only for lines (a valid polygon has none), and
// a compact polygon's triangle headers are the ones its counts give.
template <bool Compact = false>
inline bool rule_fields_equal(const GpuSemanticDraw& staged, const GpuSemanticDraw& guest) {
  using namespace rule_fields;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(&staged);
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&guest);
  Chunk d = masked_difference<kHeader>(s, g, kHeaderMask.bytes);
  if (staged.kind == GPU_SEMANTIC_LINE) {
    if (guest.line_count != staged.line_count) return false;
    for (uint8_t i = 0; i < staged.line_count; ++i)
      d |= vertex_difference(staged_vertex<Compact>(staged, i, 0), guest.lines[i].v[0]) |
           vertex_difference(staged_vertex<Compact>(staged, i, 1), guest.lines[i].v[1]);
  } else {
    if (guest.line_count != 0) return false;
    for (uint8_t i = 0; i < staged.triangle_count; ++i) {
      const GpuSemanticTriangle& gt = guest.triangles[i];
      if constexpr (Compact) {
        if (gt.index != i || gt.count != staged.triangle_count) return false;
      } else if (staged.triangles[i].index != gt.index || staged.triangles[i].count != gt.count) {
        return false;
      }
      d |= vertex_difference(staged_vertex<Compact>(staged, i, 0), gt.v[0]) |
           vertex_difference(staged_vertex<Compact>(staged, i, 1), gt.v[1]) |
           vertex_difference(staged_vertex<Compact>(staged, i, 2), gt.v[2]);
    }
  }
  return (d[0] | d[1]) == 0;
}

// rule_fields_equal() for an entry's draw as it is kept (whole, prefix or
// compact): one call.
bool rule_fields_equal_kept(const GpuSemanticDraw& staged, uint16_t prefix, const GpuSemanticDraw& guest);

}  // namespace native_stream
