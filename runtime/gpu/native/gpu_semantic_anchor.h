// One interpolation anchor: a corner of a native primitive as the previous
// frame left it, which the game's native layer hands to the renderer for
// frame interpolation (gr_record_interpolation_anchors). The native layer's
// backend translation writes it: the anchor's identity, the owning
// primitive's material in GpuSemanticDraw form, then one vertex in the
// native layer's vertex form.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/render/gr_backend.h"

struct GpuSemanticAnchor {
  uint64_t anchor_id;    // non-zero
  uint32_t anchor_slot;  // non-zero
  // The material: the same fields, order and widths as the head of a
  // GpuSemanticDraw.
  uint16_t texpage;
  int16_t page_x, page_y;
  int16_t clut_x, clut_y;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_x, offset_y;
  uint32_t depth;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint32_t gouraud;
  uint8_t textured, raw_texture, semi_transparent;
  uint32_t semi_mode;
  uint8_t dither, set_mask, check_mask;
  // The corner: the fields of the native layer's RenderVertex.
  int32_t x, y;  // 16.16
  int32_t u, v;  // 16.16
  uint8_t r, g, b;
  int32_t native_x, native_y;  // 16.16, only when native_valid
  uint8_t native_valid;
  int32_t native_depth_q12;
  int32_t view_x, view_y, view_z;
  int32_t screen_offset_x, screen_offset_y;
  int32_t native_margin;
  int32_t reserved;
  uint16_t projection_distance;
  uint8_t projection_valid;
  int32_t view_depth;
  uint8_t view_depth_valid;
  uint64_t corner_identity;  // low 32 bits the owner, high 32 bits owner index * 4 + corner
  uint8_t corner_identity_valid;
  // The owning primitive's index within its producer (0 when unknown); the
  // renderer prefers an anchor of the same primitive when a corner has
  // several.
  uint32_t primitive;
};
