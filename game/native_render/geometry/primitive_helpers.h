// Small operations on built primitives and semantic draws that the producers
// and the render submission share: projected quad corners written into a
// primitive, the projective payload attached or dropped as a whole,
// interpolation and corner identities stamped on a draw, a material filled
// from the GPU's drawing state, GP0 vertex words packed, and a primitive
// translated once with its result cached.
//
// A quad is cut into two triangles: triangle 0 takes the quad corners 0, 1,
// 2 and triangle 1 the corners 2, 1, 3 (the quad builder's order).
//
// No state; every function does nothing (or answers false or 0) for a null
// pointer. Safe on any thread for records the caller owns.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

// A vertex whose texture coordinates are already whole texels.
typedef struct RenderIrFixedUv {
  uint16_t u, v;
} RenderIrFixedUv;

// Both triangles, whatever the triangle count: each corner takes its quad
// corner's screen position (as 16.16), its projective payload and its depth
// (the native depth also as the view depth, valid when non-zero). Texture
// coordinates and colours stay.
PSX_API void od_render_primitive_apply_projected_quad_positions(RenderPrimitive* primitive,
                                                               const ProjectedPosition positions[4]);
// Two-triangle primitives only: when all four positions carry a native
// projection with a positive depth and a non-zero projection distance, all
// six corners take their quad corner's payload; otherwise all six lose it,
// so a quad is never drawn half precise.
PSX_API void od_render_primitive_apply_projective_payload(RenderPrimitive* primitive,
                                                         const ProjectedPosition positions[4]);
// True when the triangle count is 1 or 2 and every corner has a native
// projection.
PSX_API bool od_render_primitive_all_projective(const RenderPrimitive* primitive);
// An id of 0 leaves the draw unchanged.
PSX_API void od_render_semantic_set_interpolation_identity(GpuSemanticDraw* draw, uint64_t value, uint32_t id,
                                                          uint32_t second_id);
// Polygons of 1 or 2 triangles and second ids up to 0x3FFFFFFF only: every
// corner without an identity gets (id, 4 * second id + its quad corner).
PSX_API void od_render_semantic_set_corner_identities(GpuSemanticDraw* draw, uint32_t id, uint32_t second_id);
// The corner number those identities give vertex k of triangle t.
static inline uint32_t od_render_corner_number(uint32_t second_id, int t, int k) {
  return 4u * second_id + od_render_quad_corner_map[t][k];
}
// Drawing area, offset, texture window, dither and mask flags; the texture
// page, CLUT and blend fields stay.
PSX_API void od_render_material_apply_draw_state(RenderMaterial* material, const GpuDrawState* state);
// The same state on a semantic draw: drawing area, offset, texture window,
// dither and mask flags.
PSX_API void od_render_semantic_apply_draw_state(GpuSemanticDraw* draw, const GpuDrawState* state);
// The GP0 texture coordinate half-word: u in the low byte, v in the high.
PSX_API uint32_t od_render_ir_fixed_uv(const RenderIrFixedUv* vertex);
// The GP0 vertex word: x in the low 16 bits, y in the high.
PSX_API uint32_t od_render_projected_xy(const ProjectedPosition* vertex);
// Translates the primitive into the cache when *cached is 0 (setting it on
// success), then copies the cache to out. False for a null pointer or a
// failed translation.
PSX_API bool od_render_primitive_translate_cached(const RenderPrimitive* primitive, GpuSemanticDraw* cache,
                                                 uint8_t* cached, GpuSemanticDraw* out);
