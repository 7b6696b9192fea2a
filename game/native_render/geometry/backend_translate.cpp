// Backend translation: a RenderPrimitive into a GpuSemanticDraw, one vertex
// into an interpolation anchor (see backend_submit.h). The material leads
// both records with the same field names; each vertex field has its place
// in the draw's vertex (the native position as the projective payload, the
// native margin as the wide shift, the view depth as the depth word, the
// 64-bit corner identity as its two halves).
#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/material_rules.h"

using namespace od_render_geometry;

namespace {

int material_result(const RenderMaterial& m) {
  switch (check_material(m, AreaRule::ordered)) {
    case MaterialCheck::ok: return OD_RENDER_TRANSLATE_OK;
    case MaterialCheck::invalid: return OD_RENDER_TRANSLATE_INVALID;
    case MaterialCheck::unsupported: break;
  }
  return OD_RENDER_TRANSLATE_UNSUPPORTED;
}

// GpuSemanticDraw and GpuSemanticAnchor name their material fields alike.
template <typename Out>
void copy_material(const RenderMaterial& m, Out& o) {
  o.texpage = m.texture_page;
  o.page_x = int16_t(m.page_x);
  o.page_y = int16_t(m.page_y);
  o.clut_x = int16_t(m.clut_x);
  o.clut_y = int16_t(m.clut_y);
  o.draw_left = m.area_left;
  o.draw_top = m.area_top;
  o.draw_right = m.area_right;
  o.draw_bottom = m.area_bottom;
  o.offset_x = m.offset_x;
  o.offset_y = m.offset_y;
  o.depth = m.color_depth;
  o.window_mask_x = m.window_mask_x;
  o.window_mask_y = m.window_mask_y;
  o.window_offset_x = m.window_offset_x;
  o.window_offset_y = m.window_offset_y;
  o.gouraud = m.shading;
  o.textured = m.textured;
  o.raw_texture = m.raw_texture;
  o.semi_transparent = m.semi_transparent;
  o.semi_mode = m.semi_transparency_mode;
  o.dither = m.dither;
  o.set_mask = m.set_mask;
  o.check_mask = m.check_mask;
}

void copy_vertex(const RenderVertex& v, GpuSemanticVertex& o) {
  o.x = v.x;
  o.y = v.y;
  o.u = v.u;
  o.v = v.v;
  o.r = v.r;
  o.g = v.g;
  o.b = v.b;
  if (v.native_valid) {
    o.projective_payload[0] = v.native_x;
    o.projective_payload[1] = v.native_y;
    o.projective = 1;
  }
  o.native_value = v.native_depth_q12;
  o.view_x = v.view_x;
  o.view_y = v.view_y;
  o.view_z = v.view_z;
  o.ofx = v.screen_offset_x;
  o.ofy = v.screen_offset_y;
  o.wide_shift_x = v.native_margin;
  o.reserved = v.reserved;
  o.h = int16_t(v.projection_distance);
  o.in_range = v.projection_valid;
  o.sz = v.view_depth;
  o.sz_nonzero = v.view_depth_valid;
  o.corner_id = uint32_t(v.corner_identity);
  o.corner_number = uint32_t(v.corner_identity >> 32);
  o.corner_identity_set = v.corner_identity_valid;
}

// Every vertex is checked alike and the answers are combined, without a
// branch per vertex.
bool triangles_well_formed(const RenderPrimitive& p) {
  const uint8_t native = p.triangles[0].vertices[0].native_valid;
  const bool flat = p.material.shading == 0;
  for (uint8_t t = 0; t < p.triangle_count; ++t) {
    const RenderTriangle& tri = p.triangles[t];
    bool ok = tri.index == t && tri.count == p.triangle_count;
    for (const RenderVertex& v : tri.vertices)
      ok &= v.native_valid == native && (native || (v.native_x | v.native_y) == 0);
    if (!ok || (flat && !flat_colours_agree(tri))) return false;
  }
  return true;
}

}  // namespace

int od_render_backend_translate_check(const RenderPrimitive* p) {
  if (!p) return OD_RENDER_TRANSLATE_NULL;
  if (p->triangle_count != 1 && p->triangle_count != 2) return OD_RENDER_TRANSLATE_MALFORMED;
  if (int r = material_result(p->material)) return r;
  if (!triangles_well_formed(*p)) return OD_RENDER_TRANSLATE_MALFORMED;
  return OD_RENDER_TRANSLATE_OK;
}

namespace {

// The material's answer, from the memo when it holds this very material;
// a material answered afresh has no anchor head yet.
int remembered_material_result(const RenderMaterial& m, TranslateMaterialMemo& memo) {
  return od_render_geometry::remembered_answer<&TranslateMaterialMemo::answer>(m, memo, [&memo](const RenderMaterial& x) {
    memo.head_known = 0;
    return material_result(x);
  });
}

}  // namespace

int od_render_backend_translate_check_memo(const RenderPrimitive* p, TranslateMaterialMemo* memo) {
  if (!memo) return od_render_backend_translate_check(p);
  if (!p) return OD_RENDER_TRANSLATE_NULL;
  if (p->triangle_count != 1 && p->triangle_count != 2) return OD_RENDER_TRANSLATE_MALFORMED;
  if (const int r = remembered_material_result(p->material, *memo)) return r;
  if (!triangles_well_formed(*p)) return OD_RENDER_TRANSLATE_MALFORMED;
  return OD_RENDER_TRANSLATE_OK;
}

int od_render_backend_translate_primitive(const RenderPrimitive* p, GpuSemanticDraw* out) {
  if (!p || !out) return OD_RENDER_TRANSLATE_NULL;
  std::memset(out, 0, sizeof *out);
  if (const int r = od_render_backend_translate_check(p)) return r;
  copy_material(p->material, *out);
  out->kind = GPU_SEMANTIC_POLYGON;
  out->native_tag = p->reserved;
  out->triangle_count = p->triangle_count;
  for (uint8_t t = 0; t < p->triangle_count; ++t) {
    const RenderTriangle& tri = p->triangles[t];
    GpuSemanticTriangle& o = out->triangles[t];
    o.index = tri.index;
    o.count = tri.count;
    for (int k = 0; k < 3; ++k) copy_vertex(tri.vertices[k], o.v[k]);
  }
  return OD_RENDER_TRANSLATE_OK;
}

namespace {

// The anchor's fields that come from its identity and its primitive.
void anchor_head(const RenderPrimitive& p, uint64_t anchor_id, uint32_t anchor_slot, InterpolationAnchor& out) {
  out.anchor_id = anchor_id;
  out.anchor_slot = anchor_slot;
  copy_material(p.material, out);
}

// The anchor's fields that come from its vertex, over a record whose
// vertex fields are zero.
void anchor_vertex(const RenderVertex& v, InterpolationAnchor& out) {
  out.x = v.x;
  out.y = v.y;
  out.u = v.u;
  out.v = v.v;
  out.r = v.r;
  out.g = v.g;
  out.b = v.b;
  if (v.native_valid) {
    out.native_x = v.native_x;
    out.native_y = v.native_y;
    out.native_valid = v.native_valid;
  }
  out.native_depth_q12 = v.native_depth_q12;
  out.view_x = v.view_x;
  out.view_y = v.view_y;
  out.view_z = v.view_z;
  out.screen_offset_x = v.screen_offset_x;
  out.screen_offset_y = v.screen_offset_y;
  out.native_margin = v.native_margin;
  out.reserved = v.reserved;
  out.projection_distance = v.projection_distance;
  out.projection_valid = v.projection_valid;
  out.view_depth = v.view_depth;
  out.view_depth_valid = v.view_depth_valid;
  out.corner_identity = v.corner_identity;
  out.corner_identity_valid = v.corner_identity_valid;
}

// The anchor of a vertex of a primitive whose material has been checked.
int anchor_of(const RenderPrimitive& p, const RenderVertex& v, uint64_t anchor_id, uint32_t anchor_slot,
              int material, InterpolationAnchor& out) {
  std::memset(&out, 0, sizeof out);
  if (anchor_id == 0 || anchor_slot == 0 || !v.corner_identity_valid) return OD_RENDER_TRANSLATE_NULL;
  if (material) return material;
  anchor_head(p, anchor_id, anchor_slot, out);
  anchor_vertex(v, out);
  return OD_RENDER_TRANSLATE_OK;
}

}  // namespace

int od_render_backend_translate_anchor(const RenderPrimitive* p, const RenderVertex* v, uint64_t anchor_id,
                                       uint32_t anchor_slot, InterpolationAnchor* out) {
  if (!p || !v || !out) return OD_RENDER_TRANSLATE_NULL;
  return anchor_of(*p, *v, anchor_id, anchor_slot, material_result(p->material), *out);
}

int od_render_backend_translate_anchor_memo(const RenderPrimitive* p, const RenderVertex* v, uint64_t anchor_id,
                                            uint32_t anchor_slot, TranslateMaterialMemo* memo,
                                            InterpolationAnchor* out) {
  if (!memo) return od_render_backend_translate_anchor(p, v, anchor_id, anchor_slot, out);
  if (!p || !v || !out) return OD_RENDER_TRANSLATE_NULL;
  const int material = remembered_material_result(p->material, *memo);
  if (material || anchor_id == 0 || anchor_slot == 0 || !v->corner_identity_valid)
    return anchor_of(*p, *v, anchor_id, anchor_slot, material, *out);
  // The anchor starts as a copy of the material's head instead of being
  // cleared and given the material field by field (the clearing compiled to
  // a string store per anchor).
  if (!memo->head_known) {
    std::memset(&memo->head, 0, sizeof memo->head);
    anchor_head(*p, 0, 0, memo->head);
    memo->head_known = 1;
  }
  *out = memo->head;
  out->anchor_id = anchor_id;
  out->anchor_slot = anchor_slot;
  anchor_vertex(*v, *out);
  return OD_RENDER_TRANSLATE_OK;
}

int od_render_backend_translate_anchors(const RenderPrimitive* p, const RenderVertex* vertices, uint32_t count,
                                        uint64_t anchor_id, uint32_t anchor_slot, InterpolationAnchor* out) {
  if (!p || (count && (!vertices || !out))) return OD_RENDER_TRANSLATE_NULL;
  if (!count) return OD_RENDER_TRANSLATE_OK;
  const int material = material_result(p->material);
  // A refusal that holds for every vertex stops at the first, as one call
  // per vertex would.
  if (material || anchor_id == 0 || anchor_slot == 0)
    return anchor_of(*p, vertices[0], anchor_id, anchor_slot, material, out[0]);
  // Every anchor of the batch starts as a copy of one head (the identity,
  // the material, every other byte zero): clearing each record compiled to
  // a string store per anchor.
  InterpolationAnchor head;
  std::memset(&head, 0, sizeof head);
  anchor_head(*p, anchor_id, anchor_slot, head);
  for (uint32_t i = 0; i < count; ++i) {
    if (!vertices[i].corner_identity_valid) {
      std::memset(&out[i], 0, sizeof out[i]);
      return OD_RENDER_TRANSLATE_NULL;
    }
    out[i] = head;
    anchor_vertex(vertices[i], out[i]);
  }
  return OD_RENDER_TRANSLATE_OK;
}
