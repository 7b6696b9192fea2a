// Native meshes: 3D scenery drawn as a mesh instead of one semantic draw per
// triangle. A geometry (positions and indexed triangles) is captured once; a
// per-frame instance carries the geometry transformation state, a
// translation, a colour and the depth-cue far colour, the geometry triangles
// to draw (faces) and extra triangles of its own. Both are native resources
// of the repository, so a commit's mesh draw can pin them; the compile
// threads view them and expand an instance into triangles projected by the
// host 3D operations exactly as the console's geometry engine would, with
// depth-cued colours.
//
// Geometry content (little-endian): version 3, vertex count 1..65536,
// triangle count 1..65536, a zero word, then the vertices and triangles.
// Instance content: the 216-byte header, the face list (u16 triangle
// indices), padding to 8 bytes, then the extra triangles.
//
// Threads: creates run on the guest thread, views and expansion on the
// compile threads; each thread expands with a vertex cache of its own, so
// expansions on several threads do not meet.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

#define OD_RENDER_MESH_VERSION 3u
#define OD_RENDER_MESH_MAX_VERTICES 65536u
#define OD_RENDER_MESH_MAX_TRIANGLES 65536u
// "ODHSMGEG" and "ODHSMINS", most significant byte first.
#define OD_RENDER_MESH_GEOMETRY_TAG 0x4F4448534D474547ull
#define OD_RENDER_MESH_INSTANCE_TAG 0x4F4448534D494E53ull
// Where an instance's content names its geometry.
#define OD_RENDER_MESH_INSTANCE_GEOMETRY_OFFSET 8u

typedef struct NativeMeshVertex {
  int16_t x, y, z;
  uint8_t carried[6];  // copied to the expanded triangle
} NativeMeshVertex;

typedef struct NativeMeshTriangle {
  uint16_t indices[3];  // below the vertex count
  uint8_t u[3];         // one per corner
  uint8_t v[3];
} NativeMeshTriangle;

typedef struct NativeMeshGeometryHeader {
  uint32_t version;  // 3
  uint32_t vertex_count;
  uint32_t triangle_count;
  uint32_t reserved;  // 0
} NativeMeshGeometryHeader;

typedef struct NativeMeshInstanceHeader {
  uint32_t version;     // 3 (written by the create)
  uint32_t face_count;  // 0..65536
  ResourceSnapshotRef geometry;  // identity id not 0
  Host3dState state;  // projection distance, depth-cue slope and base not all 0
  int32_t translation[3];  // added to every vertex
  uint32_t colour;         // red, green, blue bytes and a code byte (kept)
  int32_t far_colour[3];   // the depth cue's far colour, 12.4
  uint32_t extra_count;    // 0..65536; faces + extras at least 1
} NativeMeshInstanceHeader;

typedef struct NativeMeshExtraVertex {
  int16_t x, y, z;
  uint8_t carried[2];
} NativeMeshExtraVertex;

typedef struct NativeMeshExtraTriangle {
  NativeMeshExtraVertex vertices[3];
  uint32_t carried[3];
  uint8_t u[3];
  uint8_t v[3];
  uint16_t depth;  // the screen depth of the depth cue
  uint16_t flags;  // bit 0 copied to the expanded triangle
  uint16_t reserved;
} NativeMeshExtraTriangle;

// One expanded triangle: index 0 and count 1, then the source vertices'
// carried bytes (a geometry vertex's first 8 and last 4 bytes, or an extra
// vertex's 8 bytes and its carried word) and the extra triangle's flag bit.
typedef struct NativeMeshExpandedTriangle {
  RenderTriangle triangle;
  uint64_t carried_words[3];
  uint32_t carried_tails[3];
  uint32_t flag;
} NativeMeshExpandedTriangle;

PSX_STATIC_ASSERT(sizeof(NativeMeshVertex) == 12, "NativeMeshVertex is 12 bytes");
PSX_STATIC_ASSERT(sizeof(NativeMeshTriangle) == 12, "NativeMeshTriangle is 12 bytes");
PSX_STATIC_ASSERT(sizeof(NativeMeshGeometryHeader) == 16, "NativeMeshGeometryHeader is 16 bytes");
PSX_STATIC_ASSERT(sizeof(NativeMeshInstanceHeader) == 216, "NativeMeshInstanceHeader is 216 bytes");
PSX_STATIC_ASSERT(sizeof(NativeMeshExtraTriangle) == 48, "NativeMeshExtraTriangle is 48 bytes");
PSX_STATIC_ASSERT(sizeof(NativeMeshExpandedTriangle) == 336, "NativeMeshExpandedTriangle layout");

// Imports a geometry (the triangles' indices checked) and pins it once for
// the caller. 1 on success, 0 on any refusal.
PSX_API int od_render_native_mesh_geometry_create(uint64_t owner_scope, const NativeMeshVertex* vertices,
                                                  uint32_t vertex_count, const NativeMeshTriangle* triangles,
                                                  uint32_t triangle_count, ResourceSnapshotRef* out);
// Imports an instance (its header copied with version 3) and pins it once.
PSX_API int od_render_native_mesh_instance_create(uint64_t owner_scope, const NativeMeshInstanceHeader* header,
                                                  const uint16_t* faces, const NativeMeshExtraTriangle* extras,
                                                  ResourceSnapshotRef* out);
// 1 with *out pointing at the content when the resource is a well-formed
// geometry (instance) of that digest; else 0. The pointer is valid while a
// use of the resource is held.
PSX_API int od_render_native_mesh_geometry_view(const uint8_t** out, ResourceSnapshotRef geometry);
PSX_API int od_render_native_mesh_instance_view(const uint8_t** out, ResourceSnapshotRef instance);
// Expands an instance over its geometry into faces + extras triangles (the
// faces first). 0 at the first bad face or vertex index, coordinate overflow
// or allocation failure; out is then partly written.
PSX_API int od_render_native_mesh_expand(const uint8_t* instance, const uint8_t* geometry,
                                         NativeMeshExpandedTriangle* out);
// The console's depth-cue interpolation of a colour towards the far colour
// for screen depth z; the code byte passes through.
PSX_API uint32_t od_render_native_mesh_depth_cue(const Host3dState* state, uint32_t colour,
                                                 const int32_t far_colour[3], uint16_t screen_z);
// One expanded vertex from a projected position; returns its projection
// validity (0 or 1; 0 for a null pointer).
PSX_API int od_render_native_mesh_vertex(RenderVertex* out, const ProjectedPosition* position, uint8_t u, uint8_t v,
                                         uint32_t colour);

#ifdef __cplusplus
namespace od_render_native_mesh {
// Test seam: the calling thread's expansion stamp counter.
void test_set_stamp_counter(uint32_t counter);
}  // namespace od_render_native_mesh
#endif
