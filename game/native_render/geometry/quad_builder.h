// The quad builder: the one place where a producer's RenderQuad (four
// corners in the GPU's four-point polygon order and a material) becomes the
// two-triangle RenderPrimitive that the render IR stores and the backend
// translation turns into a GpuSemanticDraw.
//
// The builder validates the material against the GPU's own encodings, so a
// primitive that passes can be drawn exactly as the console would have drawn
// the guest packet it replaces, and carries each corner's projective payload
// (the host-precision projection of host_3d.h) through unchanged. These are
// the system's shared geometry records; the producers use them directly.
//
// Plain value records owned by the caller: the builder keeps no state,
// allocates nothing, takes no lock and is safe on any thread.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/export.h"

// The drawing state of one primitive; the same fields in the same order head
// a RenderPrimitive and, after translation, the GpuSemanticDraw.
typedef struct RenderMaterial {
  uint16_t texture_page;  // GP0(E1h) bits 0-3 page X, 4 page Y, 5-6 semi mode, 7-8 depth; <= 0x1FF
  uint16_t page_x;        // = bits 0-3 of texture_page
  uint16_t page_y;        // = bit 4
  uint16_t clut_x;        // multiple of 16, <= 1008
  uint16_t clut_y;        // <= 511
  uint16_t area_left, area_top, area_right, area_bottom;  // left <= right <= 1023, top <= bottom <= 1023
  int16_t offset_x, offset_y;                              // -1024..1023
  uint32_t color_depth;   // 0 4-bit, 1 8-bit, 2 15-bit; = bits 7-8 of texture_page
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;  // 0-31 each
  uint32_t shading;       // 0 flat, 1 Gouraud
  uint8_t textured;
  uint8_t raw_texture;    // only with textured
  uint8_t semi_transparent;
  uint32_t semi_transparency_mode;  // 0-3; = bits 5-6 of texture_page
  uint8_t dither, set_mask, check_mask;
} RenderMaterial;

// One corner. The fields from native_x to projection_valid are its
// projective payload, all zero for a corner positioned by hand.
typedef struct RenderQuadCorner {
  int16_t x, y;  // whole pixels, relative to the drawing offset
  uint8_t u, v;
  uint8_t r, g, b;  // 128 = neutral for textured modulation
  int32_t native_x, native_y;  // 16.16, native view margin included
  uint8_t native_valid;
  int32_t native_depth_q12;  // 20.12
  int32_t view_x, view_y, view_z;
  int32_t screen_offset_x, screen_offset_y;  // 16.16
  int32_t native_margin;                     // 16.16
  int32_t reserved;
  uint16_t projection_distance;
  uint8_t projection_valid;
} RenderQuadCorner;

// Corners in the GPU's order (a rectangle: top-left, top-right, bottom-left,
// bottom-right), then the material.
typedef struct RenderQuad {
  RenderQuadCorner corners[4];
  RenderMaterial material;
} RenderQuad;

// One vertex of a built primitive; a semantic draw's vertex has the same
// fields in the same order.
typedef struct RenderVertex {
  int32_t x, y;  // 16.16
  int32_t u, v;  // 16.16
  uint8_t r, g, b;
  int32_t native_x, native_y;
  uint8_t native_valid;
  int32_t native_depth_q12;
  int32_t view_x, view_y, view_z;
  int32_t screen_offset_x, screen_offset_y;
  int32_t native_margin;
  int32_t reserved;
  uint16_t projection_distance;
  uint8_t projection_valid;
  int32_t view_depth;        // for later ordering and interpolation; 0 from the builder
  uint8_t view_depth_valid;
  uint64_t corner_identity;  // low 32 bits the owner, high 32 bits owner index * 4 + corner; 0 from the builder
  uint8_t corner_identity_valid;
} RenderVertex;

typedef struct RenderTriangle {
  uint8_t index;  // 0 or 1
  uint8_t count;  // the primitive's triangle count
  RenderVertex vertices[3];
} RenderTriangle;

typedef struct RenderPrimitive {
  RenderMaterial material;
  uint32_t reserved;       // 0 from the builder, carried into the draw
  uint8_t triangle_count;  // 1 or 2; the builder writes 2
  RenderTriangle triangles[2];
} RenderPrimitive;

PSX_STATIC_ASSERT(sizeof(RenderMaterial) == 48, "RenderMaterial layout");
PSX_STATIC_ASSERT(sizeof(RenderVertex) == 96, "RenderVertex layout");
PSX_STATIC_ASSERT(sizeof(RenderPrimitive) == 648, "RenderPrimitive layout");

// The quad corner that each primitive corner stands for: triangle 0 takes
// corners 0, 1, 2 and triangle 1 corners 2, 1, 3.
PSX_DATA const uint8_t od_render_quad_corner_map[2][3];

#ifdef __cplusplus
// A corner's projective payload (native_x to projection_valid) into a vertex.
inline void od_render_quad_copy_payload(const RenderQuadCorner& c, RenderVertex& v) {
  v.native_x = c.native_x;
  v.native_y = c.native_y;
  v.native_valid = c.native_valid;
  v.native_depth_q12 = c.native_depth_q12;
  v.view_x = c.view_x;
  v.view_y = c.view_y;
  v.view_z = c.view_z;
  v.screen_offset_x = c.screen_offset_x;
  v.screen_offset_y = c.screen_offset_y;
  v.native_margin = c.native_margin;
  v.reserved = c.reserved;
  v.projection_distance = c.projection_distance;
  v.projection_valid = c.projection_valid;
}
#endif

// Result codes of od_render_quad_build_primitive.
#define OD_RENDER_QUAD_BUILT 0
#define OD_RENDER_QUAD_NULL 1
#define OD_RENDER_QUAD_NOT_DRAWABLE 2

// A corner's own values when its position comes from a projection: its
// texture coordinate and colour.
typedef struct RenderQuadTexel {
  uint8_t u, v;
  uint8_t r, g, b;
} RenderQuadTexel;

// One material's drawable answer, kept for byte-for-byte equal materials
// (a zeroed memo remembers nothing).
typedef struct RenderQuadMaterialMemo {
  RenderMaterial material;
  uint8_t known, drawable;
} RenderQuadMaterialMemo;

// Copies a projected position into a corner (x, y from the saturated screen
// position, then the payload); u, v and the colour stay. A null pointer does
// nothing.
PSX_API void od_render_quad_set_projected_position(RenderQuadCorner* corner, const ProjectedPosition* position);
// 0 built; 1 a null pointer (nothing written); 2 not drawable (out all zero).
PSX_API int od_render_quad_build_primitive(const RenderQuad* quad, RenderPrimitive* out);
// Byte for byte the answer and primitive of od_render_quad_build_primitive
// for the quad of this material whose corner k holds texels[k] and
// positions[k] (as od_render_quad_set_projected_position puts it), built
// without the quad. memo, when given, keeps the material's answer.
PSX_API int od_render_quad_build_projected(const RenderMaterial* material, const RenderQuadTexel texels[4],
                                           const ProjectedPosition positions[4], RenderQuadMaterialMemo* memo,
                                           RenderPrimitive* out);
// Every byte of the vertex that od_render_quad_build_projected makes of a
// corner holding the texel and the position (each of the corner's places in
// the two triangles holds this vertex). A null pointer does nothing.
PSX_API void od_render_quad_projected_vertex(const RenderQuadTexel* texel, const ProjectedPosition* position,
                                             RenderVertex* out);
