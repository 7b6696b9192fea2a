/* The world map's minimap: the hook side the coordinator calls at the
 * minimap routine (entry 0x800740B8, exit 0x80074564, cone loop
 * 0x8007412C) and the shadow state that models the whole minimap at the
 * routine's entry and compares every packet, link, ordering-table entry
 * and scratchpad word at its exit. Cutover mode replaces only the cone
 * loop; the guest draws the rest.
 *
 * Shadow results: begin 0 active, 1 another caller (ignored), 4 blocked or
 * a counter at its limit, 5 missing argument, 6 capture failed, 7 model
 * unusable, 8 refused (active, stack, frame record); finish 0 matched,
 * 2 not active, 3 differing, 4 blocked or saturated, 5 missing load,
 * 8 stack or return address changed.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/minimap/minimap_builder.h"
#include "game/world_map/world_services.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/gpu/gpu.h"

/* Reasons. */
#define OD_WORLD_MINIMAP_REASON_ARGUMENT 1u
#define OD_WORLD_MINIMAP_REASON_ACTIVE 2u
#define OD_WORLD_MINIMAP_REASON_CAPTURE 3u
#define OD_WORLD_MINIMAP_REASON_MODEL 4u
#define OD_WORLD_MINIMAP_REASON_FRAME 5u
#define OD_WORLD_MINIMAP_REASON_STACK 6u
#define OD_WORLD_MINIMAP_REASON_RETURN 7u
#define OD_WORLD_MINIMAP_REASON_OVERFLOW 8u
#define OD_WORLD_MINIMAP_REASON_INVALIDATED 9u
#define OD_WORLD_MINIMAP_REASON_REQUEST 10u

/* Difference kinds. */
#define OD_WORLD_MINIMAP_DIFF_CONE_LINK 1u
#define OD_WORLD_MINIMAP_DIFF_CONE 2u
#define OD_WORLD_MINIMAP_DIFF_MODE_LINK 3u
#define OD_WORLD_MINIMAP_DIFF_MODE 4u
#define OD_WORLD_MINIMAP_DIFF_MARKER_LINK 5u
#define OD_WORLD_MINIMAP_DIFF_MARKER 6u
#define OD_WORLD_MINIMAP_DIFF_ABSENT 7u
#define OD_WORLD_MINIMAP_DIFF_MAP_LINK 8u
#define OD_WORLD_MINIMAP_DIFF_MAP 9u
#define OD_WORLD_MINIMAP_DIFF_ORDERING 10u
#define OD_WORLD_MINIMAP_DIFF_PAD 11u
#define OD_WORLD_MINIMAP_DIFF_FRAME_RECORD 12u
#define OD_WORLD_MINIMAP_DIFF_ORDERING_BASE 13u
#define OD_WORLD_MINIMAP_DIFF_STACK 14u
#define OD_WORLD_MINIMAP_DIFF_RETURN 15u

struct WorldMinimapSnapshot {
  uint64_t native_cutovers, native_primitives;
  uint64_t begins, begins_other_caller, begins_accepted;
  uint64_t finishes, finishes_compared, finishes_matched, finishes_differing;
  uint64_t captures, capture_failures;
  uint64_t reads, bytes_read;
  uint64_t words_compared, word_differences, elements_compared;
  uint64_t cones_matched, cones_differing;
  uint64_t modes_matched, modes_differing;
  uint64_t markers_present, markers_matched, markers_differing;
  uint64_t absent_compared, absent_unchanged, absent_changed;
  uint64_t maps_matched, maps_differing;
  uint64_t elements_word_differing, link_differences, ordering_differences, pad_differences,
      frame_record_changes, ordering_base_changes, stack_differences, return_differences;
  uint64_t invalidations, refusals;
  uint64_t pass_sequence;
  uint32_t marker_mask, marker_count;
  uint32_t chain_count, frame_record;
  uint32_t ordering_base, old_entry;
  int32_t capture_result, build_result;
  uint32_t last_result;
  uint32_t first_reason;
  uint64_t first_sequence;
  uint32_t first_kind, first_address, first_word, first_element, first_expected, first_observed;
  uint8_t active, blocked, saturated;
};

/* Mode 2 at the cone loop: true when the loop was replaced. */
PSX_API bool od_render_world_minimap_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_minimap_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_minimap_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_minimap_snapshot(WorldMinimapSnapshot* out);

PSX_API int od_world_minimap_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw);
PSX_API int od_world_minimap_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_world_minimap_shadow_invalidate(void);
/* 0 blocks with reason 10. */
PSX_API void od_world_minimap_shadow_block(uint32_t reason);
PSX_API void od_world_minimap_shadow_reset(void);
/* False only when a counter would overflow. */
PSX_API bool od_world_minimap_shadow_record_native_cutover(uint32_t primitives);
PSX_API void od_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out);

/* The request the routine gives, from the CPU context and the GPU's state. */
PSX_API MinimapCaptureRequest od_world_minimap_request(const PsxCpuContext* ctx, uint64_t sequence,
                                                       const GpuDrawState* draw);
