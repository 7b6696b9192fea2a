// The native stream's draw rules (native_stream_internal.h), which the
// render transactions share. Nearly every draw checked passes, so the rules
// are summed as fault bits rather than tested one by one, and many fields
// are tested at once: every upper bound of the header (the draw's fields up
// to its first triangle) is a limit per byte, compared sixteen bytes at a
// time, and a vertex's x, y, u and v are one 16-byte chunk ORed over all
// vertices. Guest thread only.
#include <emmintrin.h>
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

constexpr uint32_t kColourBytes = 0x00FFFFFFu;  // r, g, b

static_assert(offsetof(GpuSemanticVertex, y) == 4 && offsetof(GpuSemanticVertex, u) == 8 &&
              offsetof(GpuSemanticVertex, v) == 12, "x, y, u, v lead the vertex");
static_assert(offsetof(GpuSemanticVertex, g) == offsetof(GpuSemanticVertex, r) + 1 &&
              offsetof(GpuSemanticVertex, b) == offsetof(GpuSemanticVertex, r) + 2 &&
              offsetof(GpuSemanticVertex, projective_payload) >= offsetof(GpuSemanticVertex, r) + 4);
static_assert(offsetof(GpuSemanticTriangle, count) == offsetof(GpuSemanticTriangle, index) + 1);

// The header's upper bounds as a limit for each of its bytes (little
// endian). A bound of the form 2^k - 1 holds exactly when every byte is at
// most the bound's own byte, and so does any bound below 256; the drawing
// offsets are biased by 1024 first, so that -1024..1023 becomes 0..2047.
// Bytes without a bound here (fields the rules test otherwise, padding,
// fields the rules do not read) have the limit 0xFF.
constexpr size_t kHeader = offsetof(GpuSemanticDraw, triangles);
static_assert(kHeader == 64, "the header is four 16-byte chunks");

struct HeaderLimits {
  alignas(16) uint8_t limit[kHeader];
  alignas(16) uint16_t bias[kHeader / 2] = {};
  constexpr HeaderLimits() : limit() {
    for (uint8_t& b : limit) b = 0xFF;
  }
  constexpr void bound(size_t at, size_t size, uint32_t most) {
    for (size_t i = 0; i < size; ++i) limit[at + i] = uint8_t(i < 4 ? most >> (8 * i) : 0);
  }
};

#define NATIVE_STREAM_BOUND(field, most) \
  l.bound(offsetof(GpuSemanticDraw, field), sizeof(GpuSemanticDraw::field), most)

constexpr HeaderLimits header_limits() {
  HeaderLimits l;
  NATIVE_STREAM_BOUND(clut_x, 1023);  // and a multiple of 16, tested apart
  NATIVE_STREAM_BOUND(clut_y, 511);
  NATIVE_STREAM_BOUND(draw_right, 1023);
  NATIVE_STREAM_BOUND(offset_x, 2047);
  NATIVE_STREAM_BOUND(offset_y, 2047);
  NATIVE_STREAM_BOUND(window_mask_x, 31);
  NATIVE_STREAM_BOUND(window_mask_y, 31);
  NATIVE_STREAM_BOUND(window_offset_x, 31);
  NATIVE_STREAM_BOUND(window_offset_y, 31);
  NATIVE_STREAM_BOUND(gouraud, 1);
  NATIVE_STREAM_BOUND(textured, 1);
  NATIVE_STREAM_BOUND(raw_texture, 1);
  NATIVE_STREAM_BOUND(semi_transparent, 1);
  NATIVE_STREAM_BOUND(dither, 1);
  NATIVE_STREAM_BOUND(set_mask, 1);
  NATIVE_STREAM_BOUND(check_mask, 1);
  NATIVE_STREAM_BOUND(classification, 2);
  NATIVE_STREAM_BOUND(field_wave, 1);
  static_assert(offsetof(GpuSemanticDraw, offset_x) % 2 == 0 && offsetof(GpuSemanticDraw, offset_y) % 2 == 0);
  l.bias[offsetof(GpuSemanticDraw, offset_x) / 2] = 1024;
  l.bias[offsetof(GpuSemanticDraw, offset_y) / 2] = 1024;
  return l;
}

#undef NATIVE_STREAM_BOUND

constexpr HeaderLimits kHeaderLimits = header_limits();

// True when a byte of the header is above its limit: the bytes' excess
// over their limits (a saturating subtraction) is ORed over the header.
bool header_out_of_bounds(const GpuSemanticDraw* d) {
  const uint8_t* header = reinterpret_cast<const uint8_t*>(d);
  const uint8_t* limit = kHeaderLimits.limit;
  const uint8_t* bias = reinterpret_cast<const uint8_t*>(kHeaderLimits.bias);
  __m128i over = _mm_setzero_si128();
  for (size_t at = 0; at < kHeader; at += 16) {
    const __m128i bytes = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(header + at)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(bias + at)));
    over = _mm_or_si128(over, _mm_subs_epu8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(limit + at))));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF;
}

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
  if (header_out_of_bounds(d)) return false;
  const uint16_t page = d->texpage;
  const uint32_t page_depth = (page >> 7) & 3u;
  // The page word's fields; a depth and semi-transparency mode equal to two
  // of its bits are in range too.
  uint32_t faults = uint32_t(page_depth == 3) | uint32_t(d->page_x != (page & 0xF)) |
                    uint32_t(d->page_y != ((page >> 4) & 1)) | uint32_t(d->semi_mode != ((page >> 5) & 3u)) |
                    uint32_t(d->depth != page_depth);
  faults |= uint32_t(d->field_wave ? d->field_wave_column >= 340 : d->field_wave_column != 0) |
            uint32_t((d->clut_x & 0xF) != 0) | uint32_t(d->raw_texture > d->textured);
  faults |= uint32_t(d->draw_right < d->draw_left) | uint32_t(d->draw_bottom < d->draw_top) |
            uint32_t(d->draw_bottom > bottom_limit);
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
