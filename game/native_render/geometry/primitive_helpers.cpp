/*
 * Turns projected quad corners into vertex data and copies GPU drawing state into materials and
 * semantic draws. The two quad functions build a temporary corner for each of the six vertices,
 * picked through od_render_quad_corner_map, so a corner shared by both triangles gives both the
 * same values. The rest are independent field copies, checks and bit packers. Nothing is kept
 * between calls; even the translation cache and its flag belong to the caller.
 */
#include "game/native_render/geometry/primitive_helpers.h"

#include <cstring>

namespace {

// Clearing first gives the fields that the projection does not set, texel and colour, the value
// zero. Callers take only the position and payload from the result.
RenderQuadCorner corner_from(const ProjectedPosition& p) {
  RenderQuadCorner c;
  std::memset(&c, 0, sizeof c);
  od_render_quad_set_projected_position(&c, &p);
  return c;
}

// Stricter than native_valid alone: a corner at or behind zero depth, or without a projection
// distance, does not count.
bool projective(const ProjectedPosition& p) {
  return p.native_valid && p.native_depth_q12 > 0 && p.projection_distance != 0;
}

}  // namespace

void od_render_primitive_apply_projected_quad_positions(RenderPrimitive* prim, const ProjectedPosition pos[4]) {
  if (!prim || !pos) return;
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      const RenderQuadCorner c = corner_from(pos[od_render_quad_corner_map[t][k]]);
      RenderVertex& v = prim->triangles[t].vertices[k];
      // The shift is done unsigned because x may be negative: -1 becomes 0xFFFF0000, which is -1.0
      // in 16.16.
      v.x = int32_t(uint32_t(int32_t(c.x)) << 16);
      v.y = int32_t(uint32_t(int32_t(c.y)) << 16);
      od_render_quad_copy_payload(c, v);
      v.view_depth = c.native_depth_q12;
      v.view_depth_valid = c.native_depth_q12 != 0;
    }
  }
}

void od_render_primitive_apply_projective_payload(RenderPrimitive* prim, const ProjectedPosition pos[4]) {
  if (!prim || !pos || prim->triangle_count != 2) return;
  // One failing corner clears the payload of all six vertices. Screen x and y and the view depth
  // are not touched in either case.
  const bool all = projective(pos[0]) && projective(pos[1]) && projective(pos[2]) && projective(pos[3]);
  RenderQuadCorner none;
  std::memset(&none, 0, sizeof none);
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) {
      RenderVertex& v = prim->triangles[t].vertices[k];
      od_render_quad_copy_payload(all ? corner_from(pos[od_render_quad_corner_map[t][k]]) : none, v);
    }
  }
}

bool od_render_primitive_all_projective(const RenderPrimitive* prim) {
  if (!prim || (prim->triangle_count != 1 && prim->triangle_count != 2)) return false;
  // Tests native_valid only, not the depth or the projection distance.
  for (int t = 0; t < prim->triangle_count; ++t)
    for (const RenderVertex& v : prim->triangles[t].vertices)
      if (!v.native_valid) return false;
  return true;
}

void od_render_semantic_set_interpolation_identity(GpuSemanticDraw* draw, uint64_t value, uint32_t id,
                                                   uint32_t second_id) {
  if (!draw || id == 0) return;
  draw->interpolation_scene = value;
  draw->interpolation_id = id;
  draw->interpolation_index = second_id;
  draw->interpolation_identity_set = 1;
}

void od_render_semantic_set_corner_identities(GpuSemanticDraw* draw, uint32_t id, uint32_t second_id) {
  // The limit keeps the corner number within 32 bits: 4 * 0x3FFFFFFF + 3 is 0xFFFFFFFF, and one id
  // more would wrap to 0.
  if (!draw || draw->kind != GPU_SEMANTIC_POLYGON || second_id > 0x3FFFFFFFu) return;
  if (draw->triangle_count != 1 && draw->triangle_count != 2) return;
  for (int t = 0; t < draw->triangle_count; ++t) {
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = draw->triangles[t].v[k];
      if (v.corner_identity_set) continue;
      v.corner_id = id;
      // Vertices that share a quad corner get one number. With second id 5, vertex 2 of triangle 0
      // and vertex 0 of triangle 1 are both corner 2, so both get 22.
      v.corner_number = od_render_corner_number(second_id, t, k);
      v.corner_identity_set = 1;
    }
  }
}

void od_render_semantic_apply_draw_state(GpuSemanticDraw* d, const GpuDrawState* s) {
  if (!d || !s) return;
  d->draw_left = s->draw_left, d->draw_top = s->draw_top;
  d->draw_right = s->draw_right, d->draw_bottom = s->draw_bottom;
  d->offset_x = s->offset_x, d->offset_y = s->offset_y;
  d->window_mask_x = s->window_mask_x, d->window_mask_y = s->window_mask_y;
  d->window_offset_x = s->window_offset_x, d->window_offset_y = s->window_offset_y;
  d->dither = s->dither, d->set_mask = s->set_mask, d->check_mask = s->check_mask;
}

void od_render_material_apply_draw_state(RenderMaterial* m, const GpuDrawState* s) {
  if (!m || !s) return;
  m->area_left = s->draw_left;
  m->area_top = s->draw_top;
  m->area_right = s->draw_right;
  m->area_bottom = s->draw_bottom;
  m->offset_x = s->offset_x;
  m->offset_y = s->offset_y;
  m->window_mask_x = s->window_mask_x;
  m->window_mask_y = s->window_mask_y;
  m->window_offset_x = s->window_offset_x;
  m->window_offset_y = s->window_offset_y;
  // The three flags become 0 or 1 here, while the semantic draw takes them as they are.
  m->dither = s->dither != 0;
  m->set_mask = s->set_mask != 0;
  m->check_mask = s->check_mask != 0;
}

uint32_t od_render_ir_fixed_uv(const RenderIrFixedUv* v) {
  if (!v) return 0;
  return uint32_t(v->u) | uint32_t(v->v) << 8;
}

uint32_t od_render_projected_xy(const ProjectedPosition* v) {
  if (!v) return 0;
  // The 16-bit casts stop a negative x from spreading its sign into y: x -1 and y 2 give
  // 0x0002FFFF.
  return uint32_t(uint16_t(v->screen_x)) | uint32_t(uint16_t(v->screen_y)) << 16;
}

bool od_render_primitive_translate_cached(const RenderPrimitive* prim, GpuSemanticDraw* cache, uint8_t* cached,
                                          GpuSemanticDraw* out) {
  if (!prim || !cache || !cached || !out) return false;
  // The flag is not tied to a primitive, so the caller must clear it when the primitive changes. A
  // failed translation leaves it 0, and the next call tries again.
  if (!*cached) {
    if (od_render_backend_translate_primitive(prim, cache) != OD_RENDER_TRANSLATE_OK) return false;
    *cached = 1;
  }
  std::memcpy(out, cache, sizeof *out);
  return true;
}
