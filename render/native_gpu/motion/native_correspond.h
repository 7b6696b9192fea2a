// Corner correspondence: how the corners of the draws that no model motion
// drives (sprites, text, tiles, flat polygons) moved between the previous
// presented frame's recipe and the current one. Corners are matched by
// their identities (group and corner id under the draw's interpolation
// key), draws that share matched corners are joined into components, and
// each component is either interpolable (every corner paired, nothing else
// changed) or discrete. For every phase between the frames the tables hold
// the offset of each paired corner from its current position.
//
// Compile thread (and read-only by phase and band threads).
#pragma once

#include <stdint.h>

#include "game/native_render/commits/temporal_coverage.h"
#include "render/native_gpu/compile/native_recipe.h"

// Counters of one continuity call (also its diagnostics record).
struct NativeMotionDiagnostics {
  uint32_t corner_runs;
  uint64_t elapsed_ns;
  uint32_t usable_pairs;
  uint32_t missing_side;
  uint32_t conflicting;
  uint32_t interpolable;
  uint32_t discrete;
  uint32_t moving_pairs;
  uint32_t phases;
};

// A corner's position and inputs, relative to its draw's translation (the
// wide position also to the recipe's side margin).
struct NativeCornerBlock {
  int64_t x, y, wide_x, wide_y, third_x, third_y;
  int32_t view_x, view_y;
  uint32_t projection_depth;
  uint32_t depth_value;  // negative values stored as 0
  uint16_t distance;
  uint8_t has_wide, has_projection;
};
bool native_corner_block_equal(const NativeCornerBlock& a, const NativeCornerBlock& b);

struct NativeComponent {
  uint64_t key;  // interpolation id, or a batch material's first word
  uint64_t temporal_key;
  uint32_t coverage_id;
  uint32_t group;
  int32_t first_draw;  // -1 for batch primitives
  uint32_t parent;     // union-find; a root is its own parent
  uint8_t motion_bound, has_unbound, changed, interpolable;
};

struct NativeCornerPair {
  NativeCornerBlock cached, current;
  uint32_t root;
  int32_t cached_draw;  // -1 when no cached corner
  uint8_t usable, anchored;
};

struct NativePhaseOffset {
  int64_t dx, dy, wide_dx, wide_dy, depth;
};

#define NATIVE_NO_INDEX 0xFFFFFFFFu

// Owned by the caller; free with native_correspondence_free.
struct NativeCorrespondence {
  NativeCornerPair* pairs;
  NativeComponent* components;
  uint32_t* corner_pair;     // 6 per current draw (triangle x 3 + corner), NATIVE_NO_INDEX when none
  uint32_t* draw_component;  // per current draw, NATIVE_NO_INDEX when none
  NativePhaseOffset* offsets;  // phases x pair count
  uint32_t pair_count, component_count;
  uint32_t phases, draw_count;
};

// One collected corner (transient; exposed for the sort's tests and bench).
struct NativeCornerRecord {
  uint64_t key, temporal_key;
  uint32_t coverage_id, group, corner_id;
  uint32_t draw;
  uint32_t slot;  // triangle x 3 + corner
  int32_t component;  // -1 on the cached side
  NativeCornerBlock block;
  uint8_t side;  // 0 cached, 1 current
};

// 1 with the tables filled; 0 on allocation failure (tables zeroed).
// `phases` offsets are computed, phase k at cached weight 1 - (k + 1) / (phases + 1).
int native_motion_correspond(const NativeRecipe* cached, const NativeRecipe* current, uint32_t phases,
                             NativeCorrespondence* out, NativeMotionDiagnostics* counters);
void native_correspondence_free(NativeCorrespondence* c);
// The component of a batch material (key, group): index or -1. Only entries
// without temporal key and coverage id match.
int32_t native_component_find(const NativeComponent* components, uint32_t count, uint64_t key, uint32_t group);
// Follows parents to the root, compressing the path.
uint32_t native_component_root(NativeComponent* components, uint32_t index);
// The anchor (component id, key, sub key) of a coverage, or null.
const TemporalCoverageAnchor* native_coverage_anchor_find(const TemporalCoverageView* coverage, uint64_t temporal_key,
                                                          int32_t key, int32_t sub_key);
// Sorts pointers by (key, coverage id, temporal key, group, corner id),
// stable, one pass per key byte that differs. `scratch` holds n pointers.
void native_corner_radix_sort(NativeCornerRecord** records, NativeCornerRecord** scratch, uint32_t n);

// The interpolable flag of the current draw's component root (false
// without tables or component).
bool native_draw_interpolable(const NativeCorrespondence* c, uint32_t draw);

// Draw record helpers shared by the motion modules.
inline bool native_draw_has_motion(const NativeRecipeDraw& d) { return d.motion.binding.motion.ref.identity_id != 0; }
// The six-byte host-operation state word (0 for a plain draw).
bool native_draw_host_operation(const NativeRecipeDraw& d);
inline bool native_draw_keyed(const NativeRecipeDraw& d) {
  return d.semantic.interpolation_identity_set == 1 && d.semantic.interpolation_scene != 0;
}
// The coverage id (the coverage record's first component id) of a temporal
// binding; 0 when the index is out of range or the coverage does not view.
uint32_t native_temporal_binding_coverage_id(const NativeRecipe* r, uint32_t index);
// The draw's coverage id: of its temporal binding when it has a temporal key.
inline uint32_t native_draw_coverage_id(const NativeRecipe* r, const NativeRecipeDraw& d) {
  return d.temporal_key ? native_temporal_binding_coverage_id(r, d.temporal_index) : 0;
}
// Whether two batch materials count as one (equal first two words and low
// 40 bits of the third).
bool native_batch_material_duplicate(const NativeBatchMaterial& a, const NativeBatchMaterial& b);
inline uint64_t native_batch_material_word0(const NativeBatchMaterial& m) { return uint64_t(uintptr_t(m.material)); }
