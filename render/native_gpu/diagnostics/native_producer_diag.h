// Per-producer views of the semantic draws: the counters of one producer's
// draws in the workload's frame in view, and its match items of one frame
// from the native view's item log (one per entry it drew), as the debug
// server lists them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// One producer's counters, 22 eight-byte words. The names are the debug
// server's; what each counts:
typedef struct GlSemanticProducerDiag {
  int32_t producer;
  uint64_t semantics;           // draws (suppressed ones included)
  uint64_t midpoint_semantics;  // draws with a previous-frame match
  // Primitives of the matched draws, and of them those with no, every or
  // some vertex moved since the previous frame.
  uint64_t primitives, static_primitives, fully_moving_primitives, partially_moving_primitives;
  // Draws with a previous order; adjacent pairs of them out of order and
  // the largest step back.
  uint64_t matched_order, previous_order_inversions, max_previous_order_regression;
  // Vertices of the matched draws; keyed corners met again in the frame,
  // at another position, at another whole pixel.
  uint64_t vertices, duplicate_vertices, exact_vertex_conflicts, raster_vertex_conflicts;
  // Retired draws: reprojectable, candidates, candidates not reprojectable.
  uint64_t retired_candidates, retired_unmatched, retired_missing_current_geometry;
  uint64_t retired_inserted;  // suppressed (history-only) draws
  uint64_t retired_skipped_history, retired_skipped_capacity;  // always 0
  // The largest summed vertex movement of one draw (16.16 Manhattan) and
  // that draw's primitive number.
  uint64_t max_midpoint_delta_fixed;
  uint32_t max_midpoint_primitive;
} GlSemanticProducerDiag;

PSX_STATIC_ASSERT(sizeof(GlSemanticProducerDiag) == 22 * 8, "producer record of 22 words");

// One primitive of a producer's frame with how it was matched to the
// previous frame. match and fallback are the workload's codes 1..9
// (identity, retrospective, source geometry, no previous, not found,
// ambiguous, already used, incompatible, unkeyed).
typedef struct GlSemanticProducerItem {
  uint64_t scene;  // the frame sequence
  uint32_t producer, primitive;
  uint8_t identity_valid;
  uint32_t subprimitive, queue_order;
  int32_t base_x;
  uint32_t slot, topology;
  uint8_t screen_space_2d, world_model;
  struct {
    uint32_t tpage;
    uint32_t clut[2];
    int32_t draw_offset[2];
    int32_t draw_area[4];
    uint8_t textured, raw_texture, semi_transparent;
  } material;
  uint32_t current_order, previous_order;
  uint8_t previous_order_valid;
  uint32_t match, fallback;
  uint32_t moving_vertices;
  uint64_t midpoint_delta_fixed;
  int64_t current_area, midpoint_area;
  int32_t raw_bounds[4], uv_bounds[4], current_bounds[4], midpoint_bounds[4];
} GlSemanticProducerItem;

// The counters of one producer's semantic draws in the workload's frame in
// view into *out (zeroed first). Main thread.
PSX_API void gl_renderer_semantic_producer_diag(uint32_t producer, GlSemanticProducerDiag* out);
// The items of one producer in one frame (frame < 0: the newest), from the
// offset-th on, at most capacity: the number copied; *total gets the
// producer's items in that frame and *frame the frame used.
PSX_API uint64_t gl_renderer_semantic_producer_items(uint32_t producer, int64_t frame, uint64_t offset,
                                                     GlSemanticProducerItem* out, uint64_t capacity, uint64_t* total,
                                                     uint64_t* frame_used);
