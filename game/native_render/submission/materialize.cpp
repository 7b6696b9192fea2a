// The built-in materialisation: a semantic draw back into the prepared draw
// the compositor takes, the inverse of the backend translation.
#include <cstring>

#include "game/native_render/commits/commit_rules.h"
#include "game/native_render/submission/submission_state.h"

namespace {

// Writes the native position only for a projective corner, so the target's native_valid must have
// been set beforehand for others.
void vertex_of(const GpuSemanticVertex& s, RenderVertex& d) {
  d.x = s.x, d.y = s.y, d.u = s.u, d.v = s.v;
  d.r = s.r, d.g = s.g, d.b = s.b;
  if (s.projective) {
    d.native_x = s.projective_payload[0];
    d.native_y = s.projective_payload[1];
    d.native_valid = 1;
  }
  d.native_depth_q12 = s.native_value;
  d.view_x = s.view_x, d.view_y = s.view_y, d.view_z = s.view_z;
  d.screen_offset_x = s.ofx, d.screen_offset_y = s.ofy;
  d.native_margin = s.wide_shift_x;
  d.reserved = s.reserved;
  d.projection_distance = uint16_t(s.h);
  d.projection_valid = s.in_range;
  d.view_depth = s.sz, d.view_depth_valid = s.sz_nonzero;
  // The corner number fills the high half and the id the low half: number 2 with id 5 gives
  // 0x200000005.
  d.corner_identity = uint64_t(s.corner_number) << 32 | s.corner_id;
  d.corner_identity_valid = s.corner_identity_set;
}

// A polygon of one or two triangles, or an untextured plain line of one or two.
bool drawable(const GpuSemanticDraw& g) {
  // Keeps the counts within the two shapes that the copy loops below may visit, and refuses an
  // empty draw or one that mixes triangles and lines.
  if (g.kind == GPU_SEMANTIC_POLYGON) return g.triangle_count >= 1 && g.triangle_count <= 2 && g.line_count == 0;
  if (g.kind == GPU_SEMANTIC_LINE)
    return g.triangle_count == 0 && g.line_count >= 1 && g.line_count <= 2 && !g.textured && !g.raw_texture &&
           !g.classification && !g.field_wave;
  return false;
}

// The classification and the field-wave column a semantic draw may carry.
bool semantic_fields_valid(const GpuSemanticDraw& g) {
  if (g.classification > 2 || g.field_wave > 1) return false;
  // With the wave on, the column must be below 340; with it off, the column has to be zero.
  return g.field_wave ? g.field_wave_column < 340 : g.field_wave_column == 0;
}

}  // namespace

// Applies the same two checks as od_render_submission_materialize_semantic_draw, so a producer can
// learn the answer without building a draw.
bool od_render_submission::materializable(const GpuSemanticDraw& draw) {
  return semantic_fields_valid(draw) && drawable(draw);
}

// Checks the shape but not the range of classification or wave column; the semantic variant below
// adds that. Order, binding, identity, texture and palette are not written and are left to the
// caller.
bool od_render_submission_materialize_draw(const GpuSemanticDraw* g, SourceCommitDraw* p) {
  if (!g || !p || !drawable(*g)) return false;
  // Gives polygon corners a native_valid of zero unless vertex_of sets it. For a line the
  // primitive stays zeroed, so its material reads as untextured and resource resolution skips it.
  std::memset(&p->primitive, 0, sizeof p->primitive);
  p->form = g->kind;
  p->classification = g->classification;
  p->indexed = g->field_wave;
  p->index = g->field_wave_column;
  p->sprite = g->sprite;
  p->line_count = 0;
  const RenderMaterial m = od_render_commits::material_of(*g);
  if (g->kind == GPU_SEMANTIC_LINE) {
    p->line_primitive.material = m;
    p->line_primitive.reserved = g->native_tag;
    p->line_count = g->line_count;
    for (uint32_t l = 0; l < g->line_count; ++l)
      for (int k = 0; k < 2; ++k) vertex_of(g->lines[l].v[k], p->line_primitive.lines[l].vertices[k]);
    return true;
  }
  p->primitive.material = m;
  p->primitive.reserved = g->native_tag;
  p->primitive.triangle_count = g->triangle_count;
  for (uint32_t t = 0; t < g->triangle_count; ++t) {
    p->primitive.triangles[t].index = g->triangles[t].index;
    p->primitive.triangles[t].count = g->triangles[t].count;
    for (int k = 0; k < 3; ++k) vertex_of(g->triangles[t].v[k], p->primitive.triangles[t].vertices[k]);
  }
  return true;
}

// The fields are checked before anything is written, so a refused draw leaves *p unchanged.
bool od_render_submission_materialize_semantic_draw(const GpuSemanticDraw* g, SourceCommitDraw* p) {
  if (!g || !p || !semantic_fields_valid(*g)) return false;
  return od_render_submission_materialize_draw(g, p);
}
