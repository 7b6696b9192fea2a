// Native meshes (see native_mesh.h): creation and import, the checked views,
// and the expansion with its per-thread vertex cache.
//
// The cache holds one expanded vertex (with its depth-cued colour) and one
// stamp per geometry vertex: an expansion takes a fresh stamp, so a vertex
// shared by many faces is projected and cued once, and entries of an
// earlier expansion never match. It grows
// to the largest geometry a thread expanded and never shrinks. Each thread
// has its own, so the compile threads expand concurrently without a lock.
//
// The depth cue's reciprocal table is the host 3D operations' division
// table (the console's, a constant).
#include "game/native_render/native_work/native_mesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "game/native_render/native_work/native_import.h"

namespace {

// The header size doubles as the offset of the face list, so the create, the view and the
// expansion all measure from this one value.
constexpr uint64_t kInstanceHeaderBytes = sizeof(NativeMeshInstanceHeader);

// The serial goes into an import's identity block, so importing equal bytes twice under one owner
// gives two different blocks. Holder ids come from a counter of their own.
std::atomic<uint64_t> g_import_serial{0};
std::atomic<uint64_t> g_holder_counter{0};

uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

// Three faces and two extras take 216 + 6 = 222 bytes, rounded up to 224, plus 2 * 48, so 320 in
// all. The 64-bit arithmetic cannot wrap for 32-bit counts, which lets the view compare sizes
// before it relies on them.
uint64_t instance_size(uint64_t faces, uint64_t extras) {
  return align8(kInstanceHeaderBytes + 2 * faces) + sizeof(NativeMeshExtraTriangle) * extras;
}

// No padding is needed between the parts: four vertices and two triangles take 16 + 48 + 24 = 88
// bytes.
uint64_t geometry_size(uint64_t vertices, uint64_t triangles) {
  return sizeof(NativeMeshGeometryHeader) + sizeof(NativeMeshVertex) * vertices + sizeof(NativeMeshTriangle) * triangles;
}

// The next value of a counter that stops at all ones: 0 when exhausted.
uint64_t take(std::atomic<uint64_t>& counter) {
  // A failed exchange reloads v, so the limit is tested again on each round. Relaxed order is
  // enough because the counter only has to give distinct numbers and orders no other memory.
  uint64_t v = counter.load(std::memory_order_relaxed);
  do {
    if (v == UINT64_MAX) return 0;
  } while (!counter.compare_exchange_weak(v, v + 1, std::memory_order_relaxed));
  // The first value handed out is 1, which leaves 0 free to mean exhausted.
  return v + 1;
}

bool import_mesh(uint64_t tag, uint64_t owner_scope, const void* content, uint64_t size, ResourceSnapshotRef* out) {
  if (!owner_scope) return false;
  const uint64_t serial = take(g_import_serial);
  // Either counter running out leaves holder at 0, so the one test below covers both.
  const uint64_t holder = serial ? take(g_holder_counter) : 0;
  if (!holder) return false;
  const od_render_native::IdentityBlock block{{tag, owner_scope, serial, size}};
  return od_render_native::import_pinned(block, holder, owner_scope, content, size, out);
}

// The repository side of a view: the content of that digest.
const uint8_t* viewed_content(const ResourceSnapshotRef& r, uint64_t* size) {
  ResourceView v;
  // A zero id or generation is refused without asking the repository, and a nonzero answer from
  // the repository counts as a refusal. The digest comparison ties the bytes to the reference the
  // caller holds, and size is written only on success.
  if (!r.ref.identity_id || !r.ref.generation ||
      od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) || !v.data || v.digest != r.digest)
    return nullptr;
  *size = v.size;
  return v.data;
}

// The calling thread's vertex cache: per geometry vertex the expanded
// vertex without its texel and colour, and its depth-cued colour (the
// colour of every face that has it as third vertex).
struct CachedVertex {
  RenderVertex vertex;
  uint32_t colour;
};

struct VertexCache {
  CachedVertex* entries = nullptr;
  uint32_t* stamps = nullptr;
  // The length that both arrays are known to have. It is raised last in reserve, so after a
  // half-finished growth it still describes the shorter array.
  uint32_t capacity = 0;
  uint32_t counter = 0;
  ~VertexCache() {
    std::free(entries);
    std::free(stamps);
  }
  bool reserve(uint32_t n) {
    if (n <= capacity) return true;
    // The result goes through a temporary because a failed realloc leaves the old block alive and
    // still owned. On success the new pointer is stored at once, since the old one may be gone
    // even if the second realloc fails.
    void* p = std::realloc(entries, size_t(n) * sizeof(CachedVertex));
    if (!p) return false;
    entries = static_cast<CachedVertex*>(p);
    void* s = std::realloc(stamps, size_t(n) * sizeof(uint32_t));
    if (!s) return false;
    stamps = static_cast<uint32_t*>(s);
    // New slots get stamp 0, which next_stamp never returns, so an entry that was never filled
    // cannot match.
    std::fill(stamps + capacity, stamps + n, 0u);
    capacity = n;
    return true;
  }
  uint32_t next_stamp() {
    // Before the counter would wrap, every stamp is cleared and counting restarts at 1. Without
    // the clearing, an old entry could carry the same number as a new expansion and pass for
    // current.
    if (counter == UINT32_MAX) {
      std::fill(stamps, stamps + capacity, 0u);
      counter = 0;
    }
    return ++counter;
  }
};

thread_local VertexCache t_cache;

// A translated vertex in the 16-bit range, projected; false on overflow.
bool project(const Host3dState& s, const int32_t translation[3], int16_t x, int16_t y, int16_t z,
             ProjectedPosition& out) {
  // The sums are made in 64 bits so that a large translation cannot overflow before the range
  // check. For example x = 32767 with a translation of 1 gives 32768 and is refused instead of
  // wrapping to -32768.
  const int64_t p[3] = {int64_t(x) + translation[0], int64_t(y) + translation[1], int64_t(z) + translation[2]};
  for (int64_t c : p)
    if (c < -32768 || c > 32767) return false;
  const Host3dVertex v{int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), 0};
  uint32_t flags = 0;
  return od_host_3d_rtps(&s, &v, &out, &flags) != 0;
}

// Copying bytes allows any alignment, which the expansion needs: the second geometry vertex starts
// at byte 28, not a multiple of 8.
uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

namespace od_render_native_mesh {

// Setting UINT32_MAX makes this thread's next expansion clear its stamps and take stamp 1.
void test_set_stamp_counter(uint32_t counter) { t_cache.counter = counter; }

}  // namespace od_render_native_mesh

int od_render_native_mesh_geometry_create(uint64_t owner_scope, const NativeMeshVertex* vertices, uint32_t vertex_count,
                                          const NativeMeshTriangle* triangles, uint32_t triangle_count,
                                          ResourceSnapshotRef* out) {
  if (!out || !vertices || !triangles || vertex_count < 1 || vertex_count > OD_RENDER_MESH_MAX_VERTICES ||
      triangle_count < 1 || triangle_count > OD_RENDER_MESH_MAX_TRIANGLES)
    return 0;
  // The geometry view does not repeat this scan, so a bad index is caught here or, for content
  // made another way, during the expansion.
  for (uint32_t t = 0; t < triangle_count; ++t)
    for (uint16_t index : triangles[t].indices)
      if (index >= vertex_count) return 0;
  const uint64_t size = geometry_size(vertex_count, triangle_count);
  // The buffer need not be zeroed, as the three copies below cover every byte of it.
  auto* content = static_cast<uint8_t*>(std::malloc(size));
  if (!content) return 0;
  const NativeMeshGeometryHeader header{OD_RENDER_MESH_VERSION, vertex_count, triangle_count, 0};
  std::memcpy(content, &header, sizeof header);
  std::memcpy(content + sizeof header, vertices, sizeof(NativeMeshVertex) * vertex_count);
  std::memcpy(content + sizeof header + sizeof(NativeMeshVertex) * vertex_count, triangles,
              sizeof(NativeMeshTriangle) * triangle_count);
  const bool ok = import_mesh(OD_RENDER_MESH_GEOMETRY_TAG, owner_scope, content, size, out);
  std::free(content);
  return ok;
}

int od_render_native_mesh_instance_create(uint64_t owner_scope, const NativeMeshInstanceHeader* header,
                                          const uint16_t* faces, const NativeMeshExtraTriangle* extras,
                                          ResourceSnapshotRef* out) {
  if (!out || !header) return 0;
  const uint32_t nf = header->face_count, ne = header->extra_count;
  const Host3dState& s = header->state;
  // A list pointer may be null when its count is 0. The limits are tested before the sum, so nf +
  // ne is at most 131072 and cannot wrap. Face values are not compared with the geometry here; the
  // expansion does that.
  if ((nf && !faces) || (ne && !extras) || nf > OD_RENDER_MESH_MAX_TRIANGLES || ne > OD_RENDER_MESH_MAX_TRIANGLES ||
      nf + ne == 0 || header->geometry.ref.identity_id == 0 ||
      (!s.projection_distance && !s.depth_cue_slope && !s.depth_cue_base))
    return 0;
  const uint64_t size = instance_size(nf, ne);
  // Zeroed memory gives the gap between the face list and the extras a fixed value. With five
  // faces the list ends at byte 226 and the extras start at 232, and those six bytes are part of
  // the imported content.
  auto* content = static_cast<uint8_t*>(std::calloc(1, size));
  if (!content) return 0;
  // The version is set on a copy, so the caller's header stays as it was and whatever version it
  // held is ignored.
  NativeMeshInstanceHeader h = *header;
  h.version = OD_RENDER_MESH_VERSION;
  std::memcpy(content, &h, sizeof h);
  if (nf) std::memcpy(content + kInstanceHeaderBytes, faces, 2 * size_t(nf));
  if (ne) std::memcpy(content + align8(kInstanceHeaderBytes + 2 * uint64_t(nf)), extras, sizeof(NativeMeshExtraTriangle) * ne);
  const bool ok = import_mesh(OD_RENDER_MESH_INSTANCE_TAG, owner_scope, content, size, out);
  std::free(content);
  return ok;
}

int od_render_native_mesh_geometry_view(const uint8_t** out, ResourceSnapshotRef geometry) {
  if (!out) return 0;
  uint64_t size = 0;
  const uint8_t* p = viewed_content(geometry, &size);
  // The size is tested before the header is read, and the counts are bounded before they enter the
  // exact size comparison below. On any refusal *out is left unwritten.
  if (!p || size < sizeof(NativeMeshGeometryHeader)) return 0;
  NativeMeshGeometryHeader h;
  std::memcpy(&h, p, sizeof h);
  if (h.version != OD_RENDER_MESH_VERSION || h.vertex_count < 1 || h.vertex_count > OD_RENDER_MESH_MAX_VERTICES ||
      h.triangle_count < 1 || h.triangle_count > OD_RENDER_MESH_MAX_TRIANGLES ||
      size != geometry_size(h.vertex_count, h.triangle_count))
    return 0;
  *out = p;
  return 1;
}

int od_render_native_mesh_instance_view(const uint8_t** out, ResourceSnapshotRef instance) {
  if (!out) return 0;
  uint64_t size = 0;
  const uint8_t* p = viewed_content(instance, &size);
  if (!p || size < kInstanceHeaderBytes) return 0;
  // Byte 4 is the face count and byte 212, the last word of the 216-byte header, is the extra
  // count.
  const uint32_t version = load32(p), faces = load32(p + 4), extras = load32(p + 212);
  if (version != OD_RENDER_MESH_VERSION || faces > OD_RENDER_MESH_MAX_TRIANGLES ||
      extras > OD_RENDER_MESH_MAX_TRIANGLES || faces + extras == 0 || size != instance_size(faces, extras))
    return 0;
  *out = p;
  return 1;
}

// Works in three steps: a table-based quotient of projection distance and depth, a blend weight
// from the slope and base, then a blend per channel. With a null state or far colour the colour
// comes back unchanged.
uint32_t od_render_native_mesh_depth_cue(const Host3dState* state, uint32_t colour, const int32_t far_colour[3],
                                         uint16_t z) {
  if (!state || !far_colour) return colour;
  const int64_t h = state->projection_distance;
  // The largest quotient, just under 2.0 with 16 fraction bits. It stands whenever the distance is
  // at least twice the depth, so the division below is skipped for those.
  int64_t q = 0x1FFFF;
  if (h < 2 * int64_t(z)) {
    // Shifts the depth until its top bit is set, and the distance by as much, which keeps their
    // ratio. A depth of 1000 has six leading zeros and becomes 64000.
    const int s = std::countl_zero(z);
    const int64_t n = h << s, d = int64_t(z) << s;
    // The table index runs from 0 to 256; the depth 64000 above gives 244. The entry is a first
    // estimate of the reciprocal, and the next two lines refine it with one Newton-Raphson step.
    // The exact rounding constants matter, as changing them shifts colours.
    const int64_t e = od_host_3d_division_table[((d & 0x7FFF) + 0x40) >> 7] + 0x101;
    const int64_t t = (((d | 0x8000) * -e + 0x80) >> 8) + 0x20000;
    const int64_t m = (t * e + 0x80) >> 8;
    q = std::min<int64_t>((n * m + 0x8000) >> 16, 0x1FFFF);
  }
  const int64_t p = q * state->depth_cue_slope + state->depth_cue_base;
  // The weight has 12 fraction bits and runs from 0 (colour unchanged) to 4096 (far colour).
  // 16781311 is the last value whose shift still gives 4096, so larger ones are held there.
  const int64_t ir0 = p < 0 ? 0 : p > 16781311 ? 4096 : p >> 12;
  uint32_t out = colour & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int64_t c = (colour >> (8 * k)) & 0xFF;
    // The far colour has four fraction bits, hence c * 16. For c = 100, a far value of 2048
    // (128.0) and weight 2048 (one half), f is 448, t is 7471104 and the channel becomes 114,
    // midway between the two.
    const int64_t f = std::clamp<int64_t>(far_colour[k] - c * 16, -32768, 32767);
    const int64_t t = (c << 16) + ir0 * f;
    out |= uint32_t(t < 0 ? 0 : std::min<int64_t>(t >> 16, 255)) << (8 * k);
  }
  return out;
}

int od_render_native_mesh_vertex(RenderVertex* out, const ProjectedPosition* p, uint8_t u, uint8_t v,
                                 uint32_t colour) {
  if (!out || !p) return 0;
  RenderVertex o;
  std::memset(&o, 0, sizeof o);  // the padding too: expanded meshes are compared bytewise
  // Screen positions and texels become 16.16 fixed point. The unsigned step moves the bits without
  // shifting a negative number: -2 becomes -131072.
  o.x = int32_t(uint32_t(int32_t(p->screen_x)) << 16);
  o.y = int32_t(uint32_t(int32_t(p->screen_y)) << 16);
  o.u = int32_t(u) << 16;
  o.v = int32_t(v) << 16;
  o.r = uint8_t(colour);
  o.g = uint8_t(colour >> 8);
  o.b = uint8_t(colour >> 16);
  o.native_x = p->native_x;
  o.native_y = p->native_y;
  o.native_valid = p->native_valid != 0;
  o.native_depth_q12 = p->native_depth_q12;
  o.view_x = p->view_x;
  o.view_y = p->view_y;
  o.view_z = p->view_z;
  o.screen_offset_x = p->screen_offset_x;
  o.screen_offset_y = p->screen_offset_y;
  o.native_margin = p->native_margin;
  o.reserved = int32_t(p->reserved);
  o.projection_distance = p->projection_distance;
  o.projection_valid = p->projection_valid != 0;
  *out = o;
  // The vertex is written in full either way; this only reports whether its projection was valid.
  // The expansion ignores the answer, so an invalid projection alone does not stop it.
  return o.projection_valid;
}

// Has no sizes to check against and takes the counts from the headers, so both pointers must be
// content that passed the views. The output needs room for face_count + extra_count entries.
int od_render_native_mesh_expand(const uint8_t* instance, const uint8_t* geometry, NativeMeshExpandedTriangle* out) {
  if (!instance || !geometry || !out) return 0;
  NativeMeshInstanceHeader ih;
  std::memcpy(&ih, instance, sizeof ih);
  NativeMeshGeometryHeader gh;
  std::memcpy(&gh, geometry, sizeof gh);
  VertexCache& cache = t_cache;
  if (!cache.reserve(gh.vertex_count)) return 0;
  // Taken once per call, so entries left by an expansion that failed halfway are not reused by the
  // next one.
  const uint32_t stamp = cache.next_stamp();
  const uint8_t* vertices = geometry + sizeof gh;
  const uint8_t* triangles = vertices + sizeof(NativeMeshVertex) * gh.vertex_count;
  const uint8_t* faces = instance + kInstanceHeaderBytes;

  for (uint32_t n = 0; n < ih.face_count; ++n) {
    uint16_t t;
    std::memcpy(&t, faces + 2 * n, sizeof t);
    // The first point where a face meets its geometry, since the instance was created without
    // looking at it.
    if (t >= gh.triangle_count) return 0;
    NativeMeshTriangle tri;
    std::memcpy(&tri, triangles + sizeof tri * t, sizeof tri);
    for (uint16_t index : tri.indices) {
      // The view does not read the indices; one past the vertices would
      // read beyond the content.
      if (index >= gh.vertex_count) return 0;
      if (cache.stamps[index] == stamp) continue;
      NativeMeshVertex v;
      std::memcpy(&v, vertices + sizeof v * index, sizeof v);
      ProjectedPosition p;
      if (!project(ih.state, ih.translation, v.x, v.y, v.z, p)) return 0;
      CachedVertex& e = cache.entries[index];
      // Texel and colour stay zero here because they belong to the face, not the vertex, and are
      // filled in per corner below.
      od_render_native_mesh_vertex(&e.vertex, &p, 0, 0, 0);
      e.colour = od_render_native_mesh_depth_cue(&ih.state, ih.colour, ih.far_colour, p.screen_z);
      // Marked only after the entry is complete; a failed projection returns before this and
      // leaves it unmarked.
      cache.stamps[index] = stamp;
    }
    // The whole face is flat coloured from the cue of its third corner.
    const uint32_t colour = cache.entries[tri.indices[2]].colour;
    NativeMeshExpandedTriangle& o = out[n];
    o.triangle.index = 0;
    o.triangle.count = 1;
    for (int i = 0; i < 3; ++i) {
      RenderVertex& v = o.triangle.vertices[i];
      v = cache.entries[tri.indices[i]].vertex;
      v.u = int32_t(tri.u[i]) << 16;
      v.v = int32_t(tri.v[i]) << 16;
      v.r = uint8_t(colour);
      v.g = uint8_t(colour >> 8);
      v.b = uint8_t(colour >> 16);
      const uint8_t* g = vertices + sizeof(NativeMeshVertex) * tri.indices[i];
      // The first eight bytes are the position and two carried bytes; the tail is the other four
      // carried bytes.
      o.carried_words[i] = load64(g);
      o.carried_tails[i] = load32(g + 8);
    }
    o.flag = 0;
  }

  // Must be the same rounding that the create used to place the extras, or every extra would be
  // read from the wrong offset.
  const uint8_t* extras = instance + align8(kInstanceHeaderBytes + 2 * uint64_t(ih.face_count));
  for (uint32_t k = 0; k < ih.extra_count; ++k) {
    NativeMeshExtraTriangle e;
    std::memcpy(&e, extras + sizeof e * k, sizeof e);
    // One cue for the whole triangle, from its stored depth rather than a projected one. Extras
    // have vertices of their own and bypass the cache.
    const uint32_t colour = od_render_native_mesh_depth_cue(&ih.state, ih.colour, ih.far_colour, e.depth);
    NativeMeshExpandedTriangle& o = out[ih.face_count + k];
    o.triangle.index = 0;
    o.triangle.count = 1;
    for (int i = 0; i < 3; ++i) {
      const NativeMeshExtraVertex& v = e.vertices[i];
      ProjectedPosition p;
      if (!project(ih.state, ih.translation, v.x, v.y, v.z, p)) return 0;
      od_render_native_mesh_vertex(&o.triangle.vertices[i], &p, e.u[i], e.v[i], colour);
      std::memcpy(&o.carried_words[i], &v, sizeof v);
      o.carried_tails[i] = e.carried[i];
    }
    o.flag = e.flags & 1u;
  }
  return 1;
}
