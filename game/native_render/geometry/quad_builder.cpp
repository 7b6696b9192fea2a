// The quad builder and the material rules it shares with the render IR and
// the backend translation (see quad_builder.h, material_rules.h).
#include "game/native_render/geometry/quad_builder.h"

#include <cstddef>
#include <cstring>

#include "game/native_render/geometry/material_rules.h"

namespace od_render_geometry {

MaterialCheck check_material(const RenderMaterial& m, AreaRule area) {
  if (m.color_depth > 2 || m.semi_transparency_mode > 3 || m.shading > 1) return MaterialCheck::unsupported;
  const uint32_t tp = m.texture_page;
  const bool page_ok = tp <= 0x1FF && ((tp >> 7) & 3) != 3 && m.page_x == (tp & 0xF) && m.page_y == ((tp >> 4) & 1) &&
                       m.semi_transparency_mode == ((tp >> 5) & 3) && m.color_depth == ((tp >> 7) & 3);
  const bool clut_ok = m.clut_x <= 1008 && m.clut_x % 16 == 0 && m.clut_y <= 511;
  const bool area_ok = area == AreaRule::ordered
                           ? m.area_left <= m.area_right && m.area_right <= 1023 && m.area_top <= m.area_bottom &&
                                 m.area_bottom <= 1023
                           : m.area_left <= 1023 && m.area_right <= 1023 && m.area_top <= 1023 && m.area_bottom <= 1023;
  const bool offset_ok = m.offset_x >= -1024 && m.offset_x <= 1023 && m.offset_y >= -1024 && m.offset_y <= 1023;
  const bool window_ok = m.window_mask_x <= 31 && m.window_mask_y <= 31 && m.window_offset_x <= 31 &&
                         m.window_offset_y <= 31;
  const bool raw_ok = !m.raw_texture || m.textured;
  return page_ok && clut_ok && area_ok && offset_ok && window_ok && raw_ok ? MaterialCheck::ok
                                                                           : MaterialCheck::invalid;
}

}  // namespace od_render_geometry

const uint8_t od_render_quad_corner_map[2][3] = {{0, 1, 2}, {2, 1, 3}};

namespace {

// The GPU's split of a four-point polygon, with the second triangle's first
// two corners exchanged so that both keep the same winding.
void corner_to_vertex(const RenderQuadCorner& c, RenderVertex& v) {
  v.x = int32_t(uint32_t(int32_t(c.x)) << 16);
  v.y = int32_t(uint32_t(int32_t(c.y)) << 16);
  v.u = int32_t(c.u) << 16;
  v.v = int32_t(c.v) << 16;
  v.r = c.r;
  v.g = c.g;
  v.b = c.b;
  od_render_quad_copy_payload(c, v);
}

bool drawable(const RenderQuad& q) {
  using namespace od_render_geometry;
  if (check_material(q.material, AreaRule::ordered) != MaterialCheck::ok) return false;
  if (q.material.shading == 0) {
    const RenderQuadCorner& c0 = q.corners[0];
    for (int i = 1; i < 4; ++i) {
      const RenderQuadCorner& c = q.corners[i];
      if (c.r != c0.r || c.g != c0.g || c.b != c0.b) return false;
    }
  }
  return true;
}

bool material_drawable(const RenderMaterial& m, RenderQuadMaterialMemo* memo) {
  using namespace od_render_geometry;
  const auto ordered_ok = [](const RenderMaterial& x) -> uint8_t {
    return check_material(x, AreaRule::ordered) == MaterialCheck::ok;
  };
  if (!memo) return ordered_ok(m);
  return remembered_answer<&RenderQuadMaterialMemo::drawable>(m, *memo, ordered_ok);
}

// The vertex that a corner holding the texel and the position becomes
// (od_render_quad_set_projected_position, then corner_to_vertex): cleared 64
// and 32 bytes at a time, small enough to stay plain stores, then its fields
// stored one by one. Nothing is read back from the output, so no load waits
// on a store.
[[gnu::always_inline]] inline void projected_vertex(const RenderQuadTexel& t, const ProjectedPosition& p,
                                                    RenderVertex& v) {
  static_assert(sizeof(RenderVertex) == 96, "two clears of 64 and 32 bytes");
  std::memset(&v, 0, 64);
  std::memset(reinterpret_cast<uint8_t*>(&v) + 64, 0, 32);
  v.x = int32_t(uint32_t(int32_t(p.screen_x)) << 16);
  v.y = int32_t(uint32_t(int32_t(p.screen_y)) << 16);
  v.u = int32_t(t.u) << 16;
  v.v = int32_t(t.v) << 16;
  v.r = t.r;
  v.g = t.g;
  v.b = t.b;
  v.native_x = p.native_x;
  v.native_y = p.native_y;
  v.native_valid = p.native_valid != 0;
  v.native_depth_q12 = p.native_depth_q12;
  v.view_x = p.view_x;
  v.view_y = p.view_y;
  v.view_z = p.view_z;
  v.screen_offset_x = p.screen_offset_x;
  v.screen_offset_y = p.screen_offset_y;
  v.native_margin = p.native_margin;
  v.reserved = int32_t(p.reserved);
  v.projection_distance = p.projection_distance;
  v.projection_valid = p.projection_valid != 0;
}

// The primitive's head and its two triangles' heads, padding zero.
void open_primitive(const RenderMaterial& m, RenderPrimitive& out) {
  std::memset(&out, 0, offsetof(RenderPrimitive, triangles));
  out.material = m;
  out.triangle_count = 2;
  for (int t = 0; t < 2; ++t) {
    RenderTriangle& tri = out.triangles[t];
    std::memset(&tri, 0, offsetof(RenderTriangle, vertices));
    tri.index = uint8_t(t);
    tri.count = 2;
  }
}

}  // namespace

void od_render_quad_set_projected_position(RenderQuadCorner* corner, const ProjectedPosition* p) {
  if (!corner || !p) return;
  corner->x = p->screen_x;
  corner->y = p->screen_y;
  corner->native_x = p->native_x;
  corner->native_y = p->native_y;
  corner->native_valid = p->native_valid != 0;
  corner->native_depth_q12 = p->native_depth_q12;
  corner->view_x = p->view_x;
  corner->view_y = p->view_y;
  corner->view_z = p->view_z;
  corner->screen_offset_x = p->screen_offset_x;
  corner->screen_offset_y = p->screen_offset_y;
  corner->native_margin = p->native_margin;
  corner->reserved = int32_t(p->reserved);
  corner->projection_distance = p->projection_distance;
  corner->projection_valid = p->projection_valid != 0;
}

// Every byte of a built primitive is written, padding as zero, in pieces
// small enough to stay plain stores: a whole-record clear costs more than
// the build on the common path.
int od_render_quad_build_primitive(const RenderQuad* quad, RenderPrimitive* out) {
  if (!quad || !out) return OD_RENDER_QUAD_NULL;
  if (!drawable(*quad)) {
    std::memset(out, 0, sizeof *out);
    return OD_RENDER_QUAD_NOT_DRAWABLE;
  }
  static constexpr RenderVertex kZero{};  // copied rather than cleared: plain vector moves
  RenderVertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = kZero;
    corner_to_vertex(quad->corners[i], v[i]);
  }
  open_primitive(quad->material, *out);
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) out->triangles[t].vertices[k] = v[od_render_quad_corner_map[t][k]];
  return OD_RENDER_QUAD_BUILT;
}

// Each of the six vertices is written from its corner: copying a vertex
// just written would wait on its stores.
int od_render_quad_build_projected(const RenderMaterial* material, const RenderQuadTexel texels[4],
                                   const ProjectedPosition positions[4], RenderQuadMaterialMemo* memo,
                                   RenderPrimitive* out) {
  if (!material || !texels || !positions || !out) return OD_RENDER_QUAD_NULL;
  bool drawable = material_drawable(*material, memo);
  if (drawable && material->shading == 0)
    for (int i = 1; i < 4; ++i)
      if (texels[i].r != texels[0].r || texels[i].g != texels[0].g || texels[i].b != texels[0].b) drawable = false;
  if (!drawable) {
    std::memset(out, 0, sizeof *out);
    return OD_RENDER_QUAD_NOT_DRAWABLE;
  }
  open_primitive(*material, *out);
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const int corner = od_render_quad_corner_map[t][k];
      projected_vertex(texels[corner], positions[corner], out->triangles[t].vertices[k]);
    }
  return OD_RENDER_QUAD_BUILT;
}

void od_render_quad_projected_vertex(const RenderQuadTexel* texel, const ProjectedPosition* position,
                                     RenderVertex* out) {
  if (texel && position && out) projected_vertex(*texel, *position, *out);
}
