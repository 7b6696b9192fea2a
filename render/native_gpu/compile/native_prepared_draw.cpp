// Semantic draw to prepared draw (see native_prepared_draw.h).
#include "render/native_gpu/compile/native_prepared_draw.h"

#include <string.h>

namespace {

// Fills a corner of a draw that is already zeroed whole: the fields not set
// here stay zero.
void copy_vertex(const GpuSemanticVertex& s, RenderVertex* d) {
  d->x = s.x, d->y = s.y, d->u = s.u, d->v = s.v, d->r = s.r, d->g = s.g, d->b = s.b;
  // The precise projected position is the corner's native position.
  if (s.projective) {
    // Without the projective flag, native_x, native_y and native_valid keep the zeros of the
    // whole-draw clear, so a reader must test native_valid before using the position.
    d->native_x = s.projective_payload[0], d->native_y = s.projective_payload[1];
    d->native_valid = 1;
  }
  d->native_depth_q12 = s.native_value;
  d->view_x = s.view_x, d->view_y = s.view_y, d->view_z = s.view_z;
  d->screen_offset_x = s.ofx, d->screen_offset_y = s.ofy;
  d->native_margin = s.wide_shift_x;
  d->projection_distance = uint16_t(s.h);
  d->projection_valid = s.in_range;
  d->view_depth = s.sz, d->view_depth_valid = s.sz_nonzero;
  // The id takes the low 32 bits and the corner number the high ones: id 5 with number 2 gives
  // 0x0000000200000005.
  d->corner_identity = uint64_t(s.corner_id) | uint64_t(s.corner_number) << 32;
  d->corner_identity_valid = s.corner_identity_set;
}

}  // namespace

bool native_prepared_draw_from_semantic(const GpuSemanticDraw& s, SourceCommitDraw* out) {
  // Tested before anything is written, so a refused draw leaves *out as it was. The limit also
  // bounds the copy loops below.
  if (s.triangle_count > 2 || s.line_count > 2) return false;
  SourceCommitDraw& d = *out;
  // copy_vertex and the branch on kind both rely on this clear for the fields they leave out.
  memset(&d, 0, sizeof(d));
  RenderMaterial& m = d.primitive.material;
  m.texture_page = s.texpage;
  m.page_x = uint16_t(s.page_x), m.page_y = uint16_t(s.page_y);
  m.clut_x = uint16_t(s.clut_x), m.clut_y = uint16_t(s.clut_y);
  m.area_left = s.draw_left, m.area_top = s.draw_top, m.area_right = s.draw_right, m.area_bottom = s.draw_bottom;
  m.offset_x = s.offset_x, m.offset_y = s.offset_y;
  m.color_depth = s.depth;
  m.window_mask_x = s.window_mask_x, m.window_mask_y = s.window_mask_y;
  m.window_offset_x = s.window_offset_x, m.window_offset_y = s.window_offset_y;
  m.shading = s.gouraud;
  m.textured = s.textured, m.raw_texture = s.raw_texture, m.semi_transparent = s.semi_transparent;
  m.semi_transparency_mode = s.semi_mode;
  m.dither = s.dither, m.set_mask = s.set_mask, m.check_mask = s.check_mask;
  d.form = s.kind;
  d.classification = s.classification;
  d.indexed = s.field_wave;
  d.index = s.field_wave_column;
  d.sprite = s.sprite;
  d.has_interpolation_identity = s.interpolation_identity_set;
  // Packed like the corner identity, with the index low and the id high.
  d.identity_pair = uint64_t(s.interpolation_index) | uint64_t(s.interpolation_id) << 32;
  // One side is filled and the other keeps a count of zero: a line draw ends with no triangles,
  // yet its material still sits in d.primitive.
  if (s.kind == GPU_SEMANTIC_LINE) {
    d.line_count = s.line_count;
    for (int k = 0; k < s.line_count; ++k)
      for (int i = 0; i < 2; ++i) copy_vertex(s.lines[k].v[i], &d.line_primitive.lines[k].vertices[i]);
  } else {
    // Keeps the low 16 bits of the tag, so 0x12345 is stored as 0x2345.
    d.primitive.reserved = s.native_tag & 0xFFFFu;
    d.primitive.triangle_count = s.triangle_count;
    for (int k = 0; k < s.triangle_count; ++k) {
      d.primitive.triangles[k].index = s.triangles[k].index;
      d.primitive.triangles[k].count = s.triangles[k].count;
      for (int i = 0; i < 3; ++i) copy_vertex(s.triangles[k].v[i], &d.primitive.triangles[k].vertices[i]);
    }
  }
  return true;
}
