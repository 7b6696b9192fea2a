// The native stream's kept draws (native_stream_draw_store.h). Each
// operation is written once over a chunk type and built twice: with 32-byte
// chunks in an AVX2 function, chosen when the host has AVX2, and with
// 16-byte chunks (SSE2, which every x86-64 host has) otherwise; the 32-byte
// road takes about a sixth off the stream's stage, reserve and consume
// (bench_guest_render_stream). Every span is a whole number of 4-byte words;
// one shorter than a chunk goes word by word, and a longer one ends with a
// chunk that overlaps the one before.
#include "game/native_render/bridge/native_stream_draw_store.h"

#include <string.h>

#include "game/native_render/bridge/native_stream_seam.h"

// The 32-byte chunk is only ever used inside the AVX2 functions, where every
// helper below is inlined. Between the helpers, built alike for the
// baseline, a chunk goes by value (both sides of such a call agree on how;
// clang and GCC only warn). The zero test is built for AVX2, so it takes it
// by reference: clang refuses a vector wider than 16 bytes by value between
// functions built for different instruction sets.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace native_stream {

namespace {

typedef uint64_t Narrow __attribute__((vector_size(16)));
typedef uint64_t Wide __attribute__((vector_size(32)));

static_assert(kDrawWhole % 4 == 0 && kDrawTail == 32, "kept spans are whole words; the tail is 32 bytes");

template <class V>
[[gnu::always_inline]] inline V load(const uint8_t* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void put(uint8_t* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline uint32_t word(const uint8_t* p) {
  uint32_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

[[gnu::always_inline]] inline bool none(Narrow v) { return (v[0] | v[1]) == 0; }

// One test instruction; inlined once its caller is inlined into an AVX2
// function, the only place a 32-byte chunk is used.
[[gnu::target("avx2")]] inline bool none(const Wide& v) {
  typedef long long V4 __attribute__((vector_size(32)));
  return __builtin_ia32_ptestz256(V4(v), V4(v)) != 0;
}

// The OR of a ^ b over n bytes (b null: of a alone), folded to one chunk.
template <class V>
[[gnu::always_inline]] inline V difference(const uint8_t* a, const uint8_t* b, size_t n) {
  constexpr size_t W = sizeof(V);
  V acc{};
  if (n < W) {
    uint32_t w = 0;
    for (size_t i = 0; i < n; i += 4) w |= word(a + i) ^ (b ? word(b + i) : 0);
    acc[0] = w;
    return acc;
  }
  size_t i = 0;
#pragma GCC unroll 32
  for (; i + W <= n; i += W) acc |= b ? load<V>(a + i) ^ load<V>(b + i) : load<V>(a + i);
  if (i < n) acc |= b ? load<V>(a + n - W) ^ load<V>(b + n - W) : load<V>(a + n - W);
  return acc;
}

template <class V>
[[gnu::always_inline]] inline void copy(uint8_t* to, const uint8_t* from, size_t n) {
  constexpr size_t W = sizeof(V);
  if (n < W) {
    for (size_t i = 0; i < n; i += 4) __builtin_memcpy(to + i, from + i, 4);
    return;
  }
  size_t i = 0;
#pragma GCC unroll 32
  for (; i + W <= n; i += W) put(to + i, load<V>(from + i));
  if (i < n) put(to + n - W, load<V>(from + n - W));
}

template <class V>
[[gnu::always_inline]] inline void zero(uint8_t* to, size_t n) {
  constexpr size_t W = sizeof(V);
  if (n < W) {
    for (size_t i = 0; i < n; i += 4) __builtin_memset(to + i, 0, 4);
    return;
  }
  size_t i = 0;
#pragma GCC unroll 64
  for (; i + W <= n; i += W) put(to + i, V{});
  if (i < n) put(to + n - W, V{});
}

const uint8_t* bytes(const GpuSemanticDraw& d) { return reinterpret_cast<const uint8_t*>(&d); }
uint8_t* bytes(GpuSemanticDraw& d) { return reinterpret_cast<uint8_t*>(&d); }

// The span after the last triangle or segment, by the draw's own counts.
uint32_t counted_prefix(const GpuSemanticDraw& d) {
  if (d.kind == GPU_SEMANTIC_POLYGON && d.line_count == 0 && d.triangle_count <= 2)
    return uint32_t(offsetof(GpuSemanticDraw, triangles) + d.triangle_count * sizeof(GpuSemanticTriangle));
  if (d.kind == GPU_SEMANTIC_LINE && d.triangle_count == 0 && d.line_count <= 2)
    return uint32_t(offsetof(GpuSemanticDraw, lines) + d.line_count * sizeof(GpuSemanticLine));
  return kDrawWhole;
}

// The prefixes draws are kept with (one or two triangles, one or two
// segments, the whole draw) get code of their own with every span's size
// fixed; any other prefix takes the same code with sizes read at run time.

// A compact draw keeps only the leading bytes of each of its vertices (the
// rest is zero in the draw it was taken from). A polygon keeps its header
// (the bytes before its first triangle) and each vertex's leading bytes: a
// triangle's own header (its index, the triangle count and two zero bytes)
// follows from the counts, so a one-triangle draw fits in three lines. A
// line keeps the spans from the start (or the end of the vertex before) to
// the end of each vertex's leading bytes. The spans lie one after another,
// then the tail.
constexpr uint32_t kVertexSize = sizeof(GpuSemanticVertex);
constexpr uint32_t kVertexRest = kVertexSize - kVertexHead;
constexpr uint32_t kHeaderSize = offsetof(GpuSemanticDraw, triangles);

struct CompactLayout {
  uint32_t vertices;
  uint32_t at[6];  // each vertex's offset in the draw
  uint32_t triangles;
  uint32_t triangle_at[2];  // each triangle's offset in the draw, its header left out
  uint32_t spans;
  uint32_t from[7], size[7];  // the kept spans; each ends with a vertex's leading bytes, or is the header
  constexpr uint32_t stored_at(uint32_t n) const {
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) at += size[i];
    return at;
  }
  constexpr uint32_t stored_prefix() const { return stored_at(spans); }
  // The first word of triangle t, as a valid draw of these counts holds it.
  constexpr uint32_t triangle_header(uint32_t t) const { return t | triangles << 8; }
};

constexpr CompactLayout compact_layout(uint32_t prefix) {
  CompactLayout l{};
  const uint32_t triangles = prefix == kTriangles1 ? 1 : prefix == kTriangles2 ? 2 : 0;
  const uint32_t segments = prefix == kSegments1 ? 1 : prefix == kSegments2 ? 2 : 0;
  if (triangles) {
    l.from[0] = 0, l.size[0] = kHeaderSize, l.spans = 1;
    for (uint32_t t = 0; t < triangles; ++t) {
      l.triangle_at[l.triangles++] = uint32_t(kHeaderSize + t * sizeof(GpuSemanticTriangle));
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = uint32_t(l.triangle_at[t] + offsetof(GpuSemanticTriangle, v) + k * kVertexSize);
        l.at[l.vertices++] = at;
        l.from[l.spans] = at, l.size[l.spans++] = kVertexHead;
      }
    }
  }
  for (uint32_t i = 0; i < segments; ++i)
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t at = uint32_t(offsetof(GpuSemanticDraw, lines) + i * sizeof(GpuSemanticLine) + k * kVertexSize);
      const uint32_t from = l.vertices ? l.at[l.vertices - 1] + kVertexSize : 0;
      l.at[l.vertices++] = at;
      l.from[l.spans] = from, l.size[l.spans++] = at + kVertexHead - from;
    }
  return l;
}

static_assert(offsetof(GpuSemanticTriangle, v) + 3 * kVertexSize == sizeof(GpuSemanticTriangle) &&
                  2 * kVertexSize == sizeof(GpuSemanticLine),
              "a triangle ends with its last vertex, a segment is its two vertices");
static_assert(offsetof(GpuSemanticTriangle, index) == 0 && offsetof(GpuSemanticTriangle, count) == 1 &&
                  offsetof(GpuSemanticTriangle, v) == 4,
              "a triangle's header is one word: its index, its count and two bytes of padding");
static_assert(compact_layout(kTriangles1).stored_prefix() + kDrawTail == 3 * 64 &&
                  compact_layout(kTriangles2).stored_prefix() == kTriangles2 - 6 * kVertexRest - 2 * 4 &&
                  compact_layout(kSegments2).stored_prefix() == kSegments2 - 4 * kVertexRest,
              "a compact draw keeps its prefix less each vertex's rest and each triangle's header");
static_assert(kVertexHead % 4 == 0 && kVertexRest % 4 == 0 && kHeaderSize % 4 == 0, "compact spans are whole words");
static_assert(compact_layout(kTriangles2).stored_prefix() + kDrawTail <= kShortKept &&
                  compact_layout(kTriangles1).stored_prefix() + kDrawTail <= kShortKept && kShortKept % 64 == 0,
              "a compact polygon fits in a short record of whole lines");

// compact_vertex_at() reads the vertices where these layouts put them: the
// leading bytes of vertex j end span j of a line, and span j + 1 (after the
// header) of a polygon.
constexpr bool vertices_where_read(uint32_t prefix, bool line, uint32_t per_primitive) {
  const CompactLayout l = compact_layout(prefix);
  for (uint32_t j = 0; j < l.vertices; ++j) {
    const uint32_t span = line ? j : j + 1;
    if (l.stored_at(span) + l.size[span] - kVertexHead != compact_vertex_at(line, j / per_primitive, j % per_primitive))
      return false;
  }
  return true;
}
static_assert(vertices_where_read(kTriangles2, false, 3) && vertices_where_read(kSegments2, true, 2),
              "compact vertices lie where compact_vertex_at() says");

#define NATIVE_STREAM_BY_PREFIX(prefix, call, compact_call)                   \
  switch (prefix) {                                                           \
    case kTriangles1: return call(kTriangles1);                               \
    case kTriangles2: return call(kTriangles2);                               \
    case kSegments1: return call(kSegments1);                                 \
    case kSegments2: return call(kSegments2);                                 \
    case kTriangles1 | kCompact: return compact_call(kTriangles1);            \
    case kTriangles2 | kCompact: return compact_call(kTriangles2);            \
    case kSegments1 | kCompact: return compact_call(kSegments1);              \
    case kSegments2 | kCompact: return compact_call(kSegments2);              \
    case kDrawWhole: return call(kDrawWhole);                                 \
    default: return call(prefix);                                             \
  }

template <class V>
[[gnu::always_inline]] inline uint16_t store_fixed(GpuSemanticDraw& into, const GpuSemanticDraw& from,
                                                   uint32_t counted) {
  static_assert(!kept_short(kTriangles1) && !kept_short(kTriangles2) && !kept_short(kDrawWhole),
                "a draw kept as its prefix lies in the whole record");
  const uint32_t prefix =
      none(difference<V>(bytes(from) + counted, nullptr, kDrawWhole - counted)) ? counted : kDrawWhole;
  if (prefix == counted) {
    copy<V>(bytes(into), bytes(from), counted);
    copy<V>(bytes(into) + counted, bytes(from) + kDrawWhole, kDrawTail);
  } else {
    copy<V>(bytes(into), bytes(from), kDrawSize);
  }
  return uint16_t(prefix);
}

// The draw compact when its vertices' rests are zero, else as store_fixed()
// would keep it.
// Non-zero when a triangle's header is not the one the layout's counts give.
template <uint32_t P>
[[gnu::always_inline]] inline uint32_t triangle_header_faults(const uint8_t* d) {
  constexpr CompactLayout L = compact_layout(P);
  uint32_t faults = 0;
  for (uint32_t t = 0; t < L.triangles; ++t) faults |= word(d + L.triangle_at[t]) ^ L.triangle_header(t);
  return faults;
}

// The draw compact when its vertices' rests are zero and its triangles'
// headers follow from its counts, else as store_fixed() would keep it.
template <class V, uint32_t P>
[[gnu::always_inline]] inline uint16_t store_compact(const DrawSlot& into, const GpuSemanticDraw& from) {
  constexpr CompactLayout L = compact_layout(P);
  const uint8_t* f = bytes(from);
  uint8_t* t = kept_short(uint16_t(P | kCompact)) ? into.short_record : bytes(*into.whole);
  V rests{};
#pragma GCC unroll 6
  for (uint32_t j = 0; j < L.vertices; ++j) rests |= difference<V>(f + L.at[j] + kVertexHead, nullptr, kVertexRest);
  if (triangle_header_faults<P>(f) != 0 || !none(rests | difference<V>(f + P, nullptr, kDrawWhole - P)))
    return store_fixed<V>(*into.whole, from, P);
#pragma GCC unroll 7
  for (uint32_t n = 0; n < L.spans; ++n) copy<V>(t + L.stored_at(n), f + L.from[n], L.size[n]);
  copy<V>(t + L.stored_prefix(), f + kDrawWhole, kDrawTail);
  return uint16_t(P | kCompact);
}

template <class V>
[[gnu::always_inline]] inline uint16_t store_as(const DrawSlot& into, const GpuSemanticDraw& from) {
  switch (counted_prefix(from)) {
    case kTriangles1: return store_compact<V, kTriangles1>(into, from);
    case kTriangles2: return store_compact<V, kTriangles2>(into, from);
    case kSegments1: return store_compact<V, kSegments1>(into, from);
    case kSegments2: return store_compact<V, kSegments2>(into, from);
    default: return store_fixed<V>(*into.whole, from, kDrawWhole);
  }
}

template <class V>
[[gnu::always_inline]] inline void load_fixed(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint32_t prefix) {
  copy<V>(bytes(*out), bytes(stored), prefix);
  zero<V>(bytes(*out) + prefix, kDrawWhole - prefix);
  copy<V>(bytes(*out) + kDrawWhole, bytes(stored) + prefix, kDrawTail);
}

template <class V, uint32_t P>
[[gnu::always_inline]] inline void load_compact(GpuSemanticDraw* out, const GpuSemanticDraw& stored) {
  constexpr CompactLayout L = compact_layout(P);
  const uint8_t* s = bytes(stored);
  uint8_t* o = bytes(*out);
#pragma GCC unroll 7
  for (uint32_t n = 0; n < L.spans; ++n) copy<V>(o + L.from[n], s + L.stored_at(n), L.size[n]);
#pragma GCC unroll 6
  for (uint32_t j = 0; j < L.vertices; ++j) zero<V>(o + L.at[j] + kVertexHead, kVertexRest);
  for (uint32_t t = 0; t < L.triangles; ++t) {
    const uint32_t header = L.triangle_header(t);
    __builtin_memcpy(o + L.triangle_at[t], &header, 4);
  }
  zero<V>(o + P, kDrawWhole - P);
  copy<V>(o + kDrawWhole, s + L.stored_prefix(), kDrawTail);
}

template <class V>
[[gnu::always_inline]] inline void load_as(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint32_t prefix) {
#define NATIVE_STREAM_LOAD(p) load_fixed<V>(out, stored, p)
#define NATIVE_STREAM_LOAD_COMPACT(p) load_compact<V, p>(out, stored)
  NATIVE_STREAM_BY_PREFIX(prefix, NATIVE_STREAM_LOAD, NATIVE_STREAM_LOAD_COMPACT)
#undef NATIVE_STREAM_LOAD_COMPACT
#undef NATIVE_STREAM_LOAD
}

template <class V>
[[gnu::always_inline]] inline bool equal_fixed(const uint8_t* a, const uint8_t* b, uint32_t prefix) {
  return none(difference<V>(a, b, prefix) | difference<V>(b + prefix, nullptr, kDrawWhole - prefix) |
              difference<V>(a + prefix, b + kDrawWhole, kDrawTail));
}

// The kept spans equal, and the other draw's vertex rests, triangle
// headers, the span after its prefix and its tail as the stored draw's
// (zero, from the counts, zero, kept).
template <class V, uint32_t P>
[[gnu::always_inline]] inline bool equal_compact(const uint8_t* a, const uint8_t* b) {
  constexpr CompactLayout L = compact_layout(P);
  V d = difference<V>(b + P, nullptr, kDrawWhole - P) | difference<V>(a + L.stored_prefix(), b + kDrawWhole, kDrawTail);
#pragma GCC unroll 7
  for (uint32_t n = 0; n < L.spans; ++n) d |= difference<V>(a + L.stored_at(n), b + L.from[n], L.size[n]);
#pragma GCC unroll 6
  for (uint32_t j = 0; j < L.vertices; ++j) d |= difference<V>(b + L.at[j] + kVertexHead, nullptr, kVertexRest);
  return triangle_header_faults<P>(b) == 0 && none(d);
}

template <class V>
[[gnu::always_inline]] inline bool equal_as(const GpuSemanticDraw& stored, uint32_t prefix,
                                            const GpuSemanticDraw& other) {
  const uint8_t *a = bytes(stored), *b = bytes(other);
#define NATIVE_STREAM_EQUAL(p) equal_fixed<V>(a, b, p)
#define NATIVE_STREAM_EQUAL_COMPACT(p) equal_compact<V, p>(a, b)
  NATIVE_STREAM_BY_PREFIX(prefix, NATIVE_STREAM_EQUAL, NATIVE_STREAM_EQUAL_COMPACT)
#undef NATIVE_STREAM_EQUAL_COMPACT
#undef NATIVE_STREAM_EQUAL
}

#undef NATIVE_STREAM_BY_PREFIX

// The stored draw into out when other is it, in one call while the stored
// bytes are still in the first-level cache.
template <class V>
[[gnu::always_inline]] inline bool take_equal_as(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint32_t prefix,
                                                 const GpuSemanticDraw& other) {
  if (!equal_as<V>(stored, prefix, other)) return false;
  load_as<V>(out, stored, prefix);
  return true;
}

const bool s_have_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
__attribute__((target("avx2"))) uint16_t store_wide(const DrawSlot& into, const GpuSemanticDraw& from) {
  return store_as<Wide>(into, from);
}
__attribute__((target("avx2"))) void load_wide(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix) {
  load_as<Wide>(out, stored, prefix);
}
__attribute__((target("avx2"))) bool take_equal_wide(GpuSemanticDraw* out, const GpuSemanticDraw& stored,
                                                     uint16_t prefix, const GpuSemanticDraw& other) {
  return take_equal_as<Wide>(out, stored, prefix, other);
}

uint16_t store_narrow(const DrawSlot& into, const GpuSemanticDraw& from) { return store_as<Narrow>(into, from); }
void load_narrow(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix) {
  load_as<Narrow>(out, stored, prefix);
}
bool take_equal_narrow(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix,
                       const GpuSemanticDraw& other) {
  return take_equal_as<Narrow>(out, stored, prefix, other);
}

constexpr DrawRoads kWide{store_wide, load_wide, take_equal_wide};
constexpr DrawRoads kNarrow{store_narrow, load_narrow, take_equal_narrow};

}  // namespace

DrawRoads g_draw_roads = s_have_avx2 ? kWide : kNarrow;

}  // namespace native_stream

bool guest_render_native_stream_seam_set_chunk_bytes(uint32_t bytes) {
  using namespace native_stream;
  if ((bytes == 32 && !s_have_avx2) || (bytes != 16 && bytes != 32)) return false;
  g_draw_roads = bytes == 32 ? kWide : kNarrow;
  return true;
}

uint32_t guest_render_native_stream_seam_host_chunk_bytes(void) {
  using namespace native_stream;
  return s_have_avx2 ? 32 : 16;
}
