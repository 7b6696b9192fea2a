// Draw rules of source commits (see commit_rules.h). The material rules are
// the geometry group's, with the drawing area checked per coordinate: a
// prepared draw carries the area the GPU had, which may be empty.
//
// The semantic draw's fields under these rules: `kind` is the primitive
// form, `classification` the 0..2 code, `field_wave` the indexed flag with
// `field_wave_column` its index; the low byte of `native_tag` is the
// producer's 0..2 class code and its second byte the 0..16 count; `sprite`
// is the flag byte.
#include "game/native_render/commits/commit_rules.h"

#include "game/native_render/commits/source_commit_internal.h"
#include "game/native_render/geometry/material_rules.h"

namespace od_render_commits {

namespace {

using od_render_geometry::AreaRule;
using od_render_geometry::check_material;
using od_render_geometry::MaterialCheck;

// The index is bound to its flag: with indexed 1 it may be 0 to 339, with indexed 0 it must be 0.
// So index 339 passes and 340 fails when indexed, and 5 fails when not. As the index is hashed,
// this also keeps a leftover value from telling equal draws apart.
bool codes_valid(uint32_t code, uint32_t indexed, uint32_t index) {
  return code <= 2 && indexed <= 1 && (indexed ? index < 340 : index == 0);
}

bool same_colour(const RenderVertex& a, const RenderVertex& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool same_colour(const GpuSemanticVertex& a, const GpuSemanticVertex& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// A depth marked valid must not be zero, and native_valid is allowed only with code 0.
bool vertex_valid(const RenderVertex& v, uint32_t code) {
  return (!v.view_depth_valid || v.view_depth != 0) && (code == 0 || !v.native_valid);
}

bool vertex_valid(const GpuSemanticVertex& v, uint32_t code) {
  // Flags must be exactly 0 or 1, as other nonzero values would act the same in the tests below
  // but give another digest.
  if (v.projective > 1 || v.in_range > 1 || v.sz_nonzero > 1 || v.corner_identity_set > 1) return false;
  return (!v.sz_nonzero || v.sz != 0) && (code == 0 || !v.projective);
}

// The vertices of one triangle or line: each valid, all of one colour when
// flat.
template <typename V>
bool vertices_valid(const V* v, int n, uint32_t code, bool flat) {
  // Each vertex is compared with the first, which is enough for all to match; at i = 0 the
  // comparison is with itself. The type V selects the vertex_valid and same_colour overloads.
  for (int i = 0; i < n; ++i) {
    if (!vertex_valid(v[i], code)) return false;
    if (flat && !same_colour(v[0], v[i])) return false;
  }
  return true;
}

}  // namespace

// A linear search that returns the first match. The seal uses only the sign of the result, to
// refuse edges, nodes and runs that name an absent pass.
int pass_index(const Lane& l, uint32_t pass_id) {
  for (uint32_t i = 0; i < l.header.pass_count; ++i)
    if (l.passes[i].pass_id == pass_id) return int(i);
  return -1;
}

bool holds_compositor_records(const SourceCommitHeader& h) {
  return h.pass_count || h.draw_count || h.surface_edge_count || h.ui_node_count || h.ui_glyph_run_count ||
         h.ui_glyph_placement_count;
}

// Compares instead of subtracting, so that far apart signed layers or orders cannot overflow.
// Equal keys give 0: the seal accepts neighbouring draws with equal keys, and its UI sort leaves
// such records in their given order.
int compare_order(const SourceCommitOrderKey& a, const SourceCommitOrderKey& b) {
  if (a.pass_id != b.pass_id) return a.pass_id < b.pass_id ? -1 : 1;
  if (a.layer != b.layer) return a.layer < b.layer ? -1 : 1;
  if (a.order != b.order) return a.order < b.order ? -1 : 1;
  if (a.sequence != b.sequence) return a.sequence < b.sequence ? -1 : 1;
  if (a.tie != b.tie) return a.tie < b.tie ? -1 : 1;
  return 0;
}

// Looks at the record alone. Whether its texture and palette are listed, and of a fitting kind, is
// left to the seal's check_draws.
bool draw_valid(const SourceCommitDraw& d) {
  if (!codes_valid(d.classification, d.indexed, d.index)) return false;
  const RenderMaterial& m = d.primitive.material;
  if (check_material(m, AreaRule::coordinates) != MaterialCheck::ok) return false;
  // Without a binding its three words must be zero, since stage_draw hashes them either way.
  if (!d.has_binding && (d.binding[0] || d.binding[1] || d.binding[2])) return false;
  const bool flat = m.shading == 0;
  if (d.form == 0) {
    const RenderPrimitive& p = d.primitive;
    if (p.triangle_count < 1 || p.triangle_count > 2 || d.line_count != 0) return false;
    for (uint8_t t = 0; t < p.triangle_count; ++t) {
      const RenderTriangle& tri = p.triangles[t];
      // Each triangle repeats its position and the total: two triangles carry (0, 2) and (1, 2), a
      // single one (0, 1).
      if (tri.index != t || tri.count != p.triangle_count) return false;
      if (!vertices_valid(tri.vertices, 3, d.classification, flat)) return false;
    }
    return true;
  }
  if (d.form != 1) return false;
  const SourceCommitLinePrimitive& p = d.line_primitive;
  // Lines carry no classification, index, triangles or texture. With the classification known to
  // be 0, the vertex check below gets a literal 0, which leaves native_valid allowed.
  if (d.line_count < 1 || d.line_count > 2 || d.classification || d.indexed || p.triangle_count || m.textured)
    return false;
  for (uint8_t k = 0; k < d.line_count; ++k)
    if (!vertices_valid(p.lines[k].vertices, 2, 0, flat)) return false;
  return true;
}

// Used by both semantic_draw_valid and fold_semantic, so the material that is checked is the one
// that is hashed. A field added to RenderMaterial stays zero until it is copied here.
RenderMaterial material_of(const GpuSemanticDraw& d) {
  RenderMaterial m{};
  m.texture_page = d.texpage;
  // The casts keep the low 16 bits of the page and palette positions.
  m.page_x = uint16_t(d.page_x);
  m.page_y = uint16_t(d.page_y);
  m.clut_x = uint16_t(d.clut_x);
  m.clut_y = uint16_t(d.clut_y);
  m.area_left = d.draw_left;
  m.area_top = d.draw_top;
  m.area_right = d.draw_right;
  m.area_bottom = d.draw_bottom;
  m.offset_x = d.offset_x;
  m.offset_y = d.offset_y;
  m.color_depth = d.depth;
  m.window_mask_x = d.window_mask_x;
  m.window_mask_y = d.window_mask_y;
  m.window_offset_x = d.window_offset_x;
  m.window_offset_y = d.window_offset_y;
  m.shading = d.gouraud;
  m.textured = d.textured;
  m.raw_texture = d.raw_texture;
  m.semi_transparent = d.semi_transparent;
  m.semi_transparency_mode = d.semi_mode;
  m.dither = d.dither;
  m.set_mask = d.set_mask;
  m.check_mask = d.check_mask;
  return m;
}

bool semantic_draw_valid(const GpuSemanticDraw& d) {
  if (!codes_valid(d.classification, d.field_wave, d.field_wave_column)) return false;
  if (d.kind == GPU_SEMANTIC_POLYGON) {
    if (d.triangle_count < 1 || d.triangle_count > 2 || d.line_count != 0) return false;
  } else if (d.kind == GPU_SEMANTIC_LINE) {
    if (d.line_count < 1 || d.line_count > 2 || d.classification || d.field_wave || d.triangle_count) return false;
  } else {
    return false;
  }
  if (check_material(material_of(d), AreaRule::coordinates) != MaterialCheck::ok) return false;
  // These flags are tested on the GPU record itself, before any conversion by material_of.
  if (d.semi_transparent > 1 || d.dither > 1 || d.set_mask > 1 || d.check_mask > 1) return false;
  // The shift binds tighter than the mask, so this reads the second byte: 0x1002 has count 16 and
  // class 2 and passes, while 0x1102 fails with 17 and 0x1003 fails with class 3. Higher bits of
  // the tag are not tested.
  if ((d.native_tag >> 8 & 0xFF) > 16 || (d.native_tag & 0xFF) > 2 || d.sprite > 1) return false;
  const bool flat = d.gouraud == 0;
  if (d.kind == GPU_SEMANTIC_LINE) {
    if (d.textured) return false;
    for (uint8_t k = 0; k < d.line_count; ++k)
      if (!vertices_valid(d.lines[k].v, 2, 0, flat)) return false;
    return true;
  }
  for (uint8_t t = 0; t < d.triangle_count; ++t) {
    const GpuSemanticTriangle& tri = d.triangles[t];
    if (tri.index != t || tri.count != d.triangle_count) return false;
    if (!vertices_valid(tri.v, 3, d.classification, flat)) return false;
  }
  return true;
}

}  // namespace od_render_commits
