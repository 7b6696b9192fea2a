// The semantic draw, vertex and anchor fields as the workload recorder
// names them, over the records' own field names. The recorder, the
// interpolation and the retired-draw search read and write these fields
// only through the accessors here, so a change of where a value lives is
// one edit.
//
// Vertex: the second (precise) position is the projective payload with its
// flag; the offsets of the second position are the native-wide shift and
// the zero word after it; the projection inputs are the view x and y, the
// screen offsets, H and SZ under the in-range flag; the depth is the
// native layer's depth word (20.12), present when positive (the native
// layer leaves 0 for none; SZ under its own flag is the view's depth, a
// separate value); the corner identity is the corner id and number under
// their flag.
//
// Anchor: scene and producer are the anchor id and slot; the corner's
// vertex fields map as the vertex's do; the corner identity is the 64-bit
// identity's low (owner) and high (corner number) halves.
#pragma once

#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/native/gpu_semantic_anchor.h"

// Draw.
inline uint32_t sd_page_x(const GpuSemanticDraw& d) { return (uint32_t)(uint16_t)d.page_x; }
inline uint32_t sd_page_y(const GpuSemanticDraw& d) { return (uint32_t)(uint16_t)d.page_y; }
inline int32_t sd_area_x0(const GpuSemanticDraw& d) { return d.draw_left; }
inline int32_t sd_area_y0(const GpuSemanticDraw& d) { return d.draw_top; }
inline int32_t sd_area_x1(const GpuSemanticDraw& d) { return d.draw_right; }
inline int32_t sd_area_y1(const GpuSemanticDraw& d) { return d.draw_bottom; }
inline uint32_t sd_texture_depth(const GpuSemanticDraw& d) { return d.depth; }
inline uint32_t sd_shaded(const GpuSemanticDraw& d) { return d.gouraud; }
inline uint8_t sd_mask_set(const GpuSemanticDraw& d) { return d.set_mask; }
inline uint8_t sd_mask_check(const GpuSemanticDraw& d) { return d.check_mask; }
inline uint32_t sd_is_line(const GpuSemanticDraw& d) { return d.kind; }
inline uint8_t sd_wide_placement(const GpuSemanticDraw& d) { return d.classification; }
inline uint8_t sd_bg_tile(const GpuSemanticDraw& d) { return d.field_wave; }
inline uint16_t sd_bg_tile_index(const GpuSemanticDraw& d) { return d.field_wave_column; }
inline uint64_t sd_scene(const GpuSemanticDraw& d) { return d.interpolation_scene; }
inline uint32_t sd_producer(const GpuSemanticDraw& d) { return d.interpolation_id; }
inline uint32_t sd_primitive(const GpuSemanticDraw& d) { return d.interpolation_index; }
inline bool sd_keyed(const GpuSemanticDraw& d) { return d.interpolation_identity_set == 1; }

// The screen x extent (offset x plus the integer vertex x) of a draw's
// first two triangles; false when it has none.
inline bool sd_x_extent(const GpuSemanticDraw& d, int* lo, int* hi) {
  if (d.triangle_count <= 0) return false;
  int l = 1 << 30, h = -(1 << 30);
  for (int t = 0; t < d.triangle_count && t < 2; ++t)
    for (const GpuSemanticVertex& v : d.triangles[t].v) {
      const int x = d.offset_x + v.x / 65536;
      l = x < l ? x : l;
      h = x > h ? x : h;
    }
  *lo = l, *hi = h;
  return true;
}

// Vertex.
inline int32_t& sv_alt_x(GpuSemanticVertex& v) { return v.projective_payload[0]; }
inline int32_t& sv_alt_y(GpuSemanticVertex& v) { return v.projective_payload[1]; }
inline int32_t sv_alt_x(const GpuSemanticVertex& v) { return v.projective_payload[0]; }
inline int32_t sv_alt_y(const GpuSemanticVertex& v) { return v.projective_payload[1]; }
inline bool sv_has_alt(const GpuSemanticVertex& v) { return v.projective != 0; }
inline int32_t sv_alt_ofx(const GpuSemanticVertex& v) { return v.wide_shift_x; }
inline int32_t sv_alt_ofy(const GpuSemanticVertex& v) { return v.reserved; }
inline int32_t& sv_ir1(GpuSemanticVertex& v) { return v.view_x; }
inline int32_t& sv_ir2(GpuSemanticVertex& v) { return v.view_y; }
inline int32_t sv_ir1(const GpuSemanticVertex& v) { return v.view_x; }
inline int32_t sv_ir2(const GpuSemanticVertex& v) { return v.view_y; }
inline uint32_t sv_h(const GpuSemanticVertex& v) { return (uint16_t)v.h; }
inline void sv_set_h(GpuSemanticVertex& v, uint32_t h) { v.h = (int16_t)(uint16_t)h; }
inline uint32_t sv_sz(const GpuSemanticVertex& v) { return (uint32_t)v.sz; }
inline void sv_set_sz(GpuSemanticVertex& v, uint32_t sz) { v.sz = (int32_t)sz; }
inline bool sv_projective(const GpuSemanticVertex& v) { return v.in_range != 0; }
inline int32_t& sv_depth(GpuSemanticVertex& v) { return v.native_value; }
inline int32_t sv_depth(const GpuSemanticVertex& v) { return v.native_value; }
inline bool sv_has_depth(const GpuSemanticVertex& v) { return v.native_value > 0; }
inline uint32_t sv_anchor_a(const GpuSemanticVertex& v) { return v.corner_id; }
inline uint32_t sv_anchor_b(const GpuSemanticVertex& v) { return v.corner_number; }
inline bool sv_has_anchor(const GpuSemanticVertex& v) { return v.corner_identity_set != 0; }

// Anchor.
inline uint64_t sa_scene(const GpuSemanticAnchor& a) { return a.anchor_id; }
inline uint32_t sa_producer(const GpuSemanticAnchor& a) { return a.anchor_slot; }
inline uint32_t sa_primitive(const GpuSemanticAnchor& a) { return a.primitive; }
inline uint32_t sa_anchor_a(const GpuSemanticAnchor& a) { return (uint32_t)a.corner_identity; }
inline uint32_t sa_anchor_b(const GpuSemanticAnchor& a) { return (uint32_t)(a.corner_identity >> 32); }
inline bool sa_valid(const GpuSemanticAnchor& a) { return a.corner_identity_valid == 1; }

// The anchor's corner as a vertex of a draw.
inline GpuSemanticVertex sa_vertex(const GpuSemanticAnchor& a) {
  GpuSemanticVertex v{};
  v.x = a.x;
  v.y = a.y;
  v.u = a.u;
  v.v = a.v;
  v.r = a.r;
  v.g = a.g;
  v.b = a.b;
  v.projective_payload[0] = a.native_x;
  v.projective_payload[1] = a.native_y;
  v.projective = a.native_valid;
  v.native_value = a.native_depth_q12;
  v.view_x = a.view_x;
  v.view_y = a.view_y;
  v.view_z = a.view_z;
  v.ofx = a.screen_offset_x;
  v.ofy = a.screen_offset_y;
  v.wide_shift_x = a.native_margin;
  v.reserved = a.reserved;
  v.h = (int16_t)a.projection_distance;
  v.in_range = a.projection_valid;
  v.sz = a.view_depth;
  v.sz_nonzero = a.view_depth_valid;
  v.corner_id = sa_anchor_a(a);
  v.corner_number = sa_anchor_b(a);
  v.corner_identity_set = a.corner_identity_valid;
  return v;
}

// The anchor's drawing state as a draw (area and offset are what the
// interpolation reads of a source draw).
inline GpuSemanticDraw sa_draw_state(const GpuSemanticAnchor& a) {
  GpuSemanticDraw d{};
  d.draw_left = a.draw_left;
  d.draw_top = a.draw_top;
  d.draw_right = a.draw_right;
  d.draw_bottom = a.draw_bottom;
  d.offset_x = a.offset_x;
  d.offset_y = a.offset_y;
  return d;
}
