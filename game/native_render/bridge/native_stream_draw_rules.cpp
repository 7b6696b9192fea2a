// The native stream's draw rules (native_stream_internal.h), which the
// render transactions share. Nearly every draw checked passes, so the rules
// are summed as fault bits rather than tested one by one, and neighbouring
// small fields are tested together: the four texture-window bytes in one
// word, the flag bytes in two, a vertex's x, y, u and v in one 16-byte
// chunk ORed over all vertices. Guest thread only.
#include <stddef.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace native_stream {

namespace {

typedef uint32_t Words __attribute__((vector_size(16)));

template <class T>
T bytes_at(const void* base, size_t at) {
  T v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof v);
  return v;
}

// Field groups read as one little-endian word; the byte past each group is
// padding, masked off.
static_assert(offsetof(GpuSemanticDraw, window_mask_y) == offsetof(GpuSemanticDraw, window_mask_x) + 1 &&
              offsetof(GpuSemanticDraw, window_offset_x) == offsetof(GpuSemanticDraw, window_mask_x) + 2 &&
              offsetof(GpuSemanticDraw, window_offset_y) == offsetof(GpuSemanticDraw, window_mask_x) + 3);
static_assert(offsetof(GpuSemanticDraw, raw_texture) == offsetof(GpuSemanticDraw, textured) + 1 &&
              offsetof(GpuSemanticDraw, semi_transparent) == offsetof(GpuSemanticDraw, textured) + 2 &&
              offsetof(GpuSemanticDraw, semi_mode) >= offsetof(GpuSemanticDraw, textured) + 4);
static_assert(offsetof(GpuSemanticDraw, set_mask) == offsetof(GpuSemanticDraw, dither) + 1 &&
              offsetof(GpuSemanticDraw, check_mask) == offsetof(GpuSemanticDraw, dither) + 2 &&
              offsetof(GpuSemanticDraw, kind) >= offsetof(GpuSemanticDraw, dither) + 4);
static_assert(offsetof(GpuSemanticVertex, y) == 4 && offsetof(GpuSemanticVertex, u) == 8 &&
              offsetof(GpuSemanticVertex, v) == 12, "x, y, u, v lead the vertex");
static_assert(offsetof(GpuSemanticVertex, g) == offsetof(GpuSemanticVertex, r) + 1 &&
              offsetof(GpuSemanticVertex, b) == offsetof(GpuSemanticVertex, r) + 2 &&
              offsetof(GpuSemanticVertex, projective_payload) >= offsetof(GpuSemanticVertex, r) + 4);
static_assert(offsetof(GpuSemanticTriangle, count) == offsetof(GpuSemanticTriangle, index) + 1);

constexpr uint32_t kFlagBytes = 0x00FEFEFEu;   // three flag bytes above 1
constexpr uint32_t kColourBytes = 0x00FFFFFFu;  // r, g, b

// The vertex rules summed over a draw's vertices: fractional parts of x,
// y, u and v; projective flags (all at most the limit exactly when their OR
// is: the limit is 0 or 1); payload words of vertices without the flag
// (flags above 1 fail on their own); colours that differ from the first
// vertex of their triangle or segment.
struct VertexFaults {
  Words position{};
  uint32_t projective = 0;
  uint64_t payload = 0;
  uint32_t colour = 0;

  void add(const GpuSemanticVertex& v, uint32_t first_colour) {
    position |= bytes_at<Words>(&v, offsetof(GpuSemanticVertex, x));
    projective |= v.projective;
    payload |= bytes_at<uint64_t>(&v, offsetof(GpuSemanticVertex, projective_payload)) &
               (uint64_t(v.projective) - 1);
    colour |= bytes_at<uint32_t>(&v, offsetof(GpuSemanticVertex, r)) ^ first_colour;
  }
  bool pass(uint32_t projective_limit, bool flat) const {
    const Words fractions = position & 0xFFFFu;
    return ((fractions[0] | fractions[1] | fractions[2] | fractions[3]) | payload |
            (flat ? colour & kColourBytes : 0)) == 0 &&
           projective <= projective_limit;
  }
};

uint32_t colour_of(const GpuSemanticVertex& v) { return bytes_at<uint32_t>(&v, offsetof(GpuSemanticVertex, r)); }

}  // namespace

bool draw_valid(const GpuSemanticDraw* d, uint32_t bottom_limit) {
  if (!d) return false;
  const uint16_t page = d->texpage;
  const uint32_t page_depth = (page >> 7) & 3u;
  uint32_t faults = uint32_t(d->classification > 2) | uint32_t(d->field_wave > 1) |
                    uint32_t(d->field_wave ? d->field_wave_column >= 340 : d->field_wave_column != 0) |
                    uint32_t(d->gouraud > 1);
  // The page word's fields; a depth and semi-transparency mode equal to two
  // of its bits are in range too.
  faults |= uint32_t(page_depth == 3) | uint32_t(d->page_x != (page & 0xF)) |
            uint32_t(d->page_y != ((page >> 4) & 1)) | uint32_t(d->semi_mode != ((page >> 5) & 3u)) |
            uint32_t(d->depth != page_depth);
  // CLUT x a multiple of 16 below 1024, CLUT y below 512 (negatives are
  // large as unsigned).
  faults |= uint32_t((uint16_t(d->clut_x) & ~0x3F0u) != 0) | uint32_t(uint16_t(d->clut_y) >= 512);
  faults |= uint32_t(d->draw_right < d->draw_left) | uint32_t(d->draw_right >= 1024) |
            uint32_t(d->draw_bottom < d->draw_top) | uint32_t(d->draw_bottom > bottom_limit);
  faults |= uint32_t(uint16_t(d->offset_x + 1024) > 2047) | uint32_t(uint16_t(d->offset_y + 1024) > 2047);
  faults |= uint32_t((bytes_at<uint32_t>(d, offsetof(GpuSemanticDraw, window_mask_x)) & 0xE0E0E0E0u) != 0);
  faults |= uint32_t(((bytes_at<uint32_t>(d, offsetof(GpuSemanticDraw, textured)) |
                       bytes_at<uint32_t>(d, offsetof(GpuSemanticDraw, dither))) &
                      kFlagBytes) != 0) |
            uint32_t(d->raw_texture > d->textured);
  if (faults) return false;
  const bool flat = d->gouraud == 0;
  VertexFaults v;
  if (d->kind == GPU_SEMANTIC_LINE) {
    if (d->classification != 0 || d->textured || d->triangle_count != 0) return false;
    if (d->line_count < 1 || d->line_count > 2) return false;
    for (uint8_t i = 0; i < d->line_count; ++i) {
      const GpuSemanticLine& l = d->lines[i];
      const uint32_t first = colour_of(l.v[0]);
      v.add(l.v[0], first);
      v.add(l.v[1], first);
    }
    return v.pass(1, flat);
  }
  if (d->kind != GPU_SEMANTIC_POLYGON) return false;
  if (d->line_count != 0 || d->triangle_count < 1 || d->triangle_count > 2) return false;
  const uint16_t header_of_first = uint16_t(d->triangle_count << 8);
  for (uint8_t i = 0; i < d->triangle_count; ++i) {
    const GpuSemanticTriangle& t = d->triangles[i];
    faults |= uint32_t(bytes_at<uint16_t>(&t, offsetof(GpuSemanticTriangle, index)) != (header_of_first | i));
    const uint32_t first = colour_of(t.v[0]);
    v.add(t.v[0], first);
    v.add(t.v[1], first);
    v.add(t.v[2], first);
  }
  return faults == 0 && v.pass(d->classification == 0 ? 1 : 0, flat);
}

}  // namespace native_stream

bool guest_render_native_stream_draw_valid(const GpuSemanticDraw* d) { return native_stream::draw_valid(d, 511); }
