/* The clouds' shadow comparison: in shadow mode the guest's clouds routine
 * draws as usual while this module predicts at its entry what the routine
 * will write (the capture and build of clouds_builder.h), checks the first
 * visible cloud's projection at the anchor site (0x80086E3C) and compares
 * every packet, ordering-table entry, position and scratchpad counter at
 * its epilogue (0x800876DC). Nothing is staged, guest memory is never
 * written. Any failure disables the module until reset; only the first
 * reason is kept.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/clouds/clouds_builder.h"
#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"

/* Failure reasons. */
#define OD_WORLD_CLOUDS_REASON_ARGUMENT 1u
#define OD_WORLD_CLOUDS_REASON_OPEN 2u
#define OD_WORLD_CLOUDS_REASON_NOT_OPEN 3u
#define OD_WORLD_CLOUDS_REASON_CALLER 4u
#define OD_WORLD_CLOUDS_REASON_RENDERER 5u
#define OD_WORLD_CLOUDS_REASON_SEQUENCE 6u
#define OD_WORLD_CLOUDS_REASON_CAPTURE 7u
#define OD_WORLD_CLOUDS_REASON_BUILD 8u
#define OD_WORLD_CLOUDS_REASON_BUFFERS 9u
#define OD_WORLD_CLOUDS_REASON_FINISH 10u
#define OD_WORLD_CLOUDS_REASON_INVALIDATED 11u
#define OD_WORLD_CLOUDS_REASON_SATURATED 12u

typedef struct WorldCloudsShadowSnapshot {
  uint64_t native_cutovers, native_primitives;
  uint64_t begins, passes, comparisons, matched, mismatched, renderer_refusals, invalidations;
  uint64_t capture_failures, build_failures, reads, bytes_read;
  uint64_t predicted_records, guest_records, records_matched, records_differing;
  uint64_t attribute_differences, position_differences, tag_differences, beyond_differences;
  uint64_t ordering_differences, pointer_differences, position_entry_differences;
  uint64_t packet_counter_differences, quad_counter_differences;
  uint64_t anchors, anchor_differences;
  uint64_t open_sequence, last_sequence;
  /* The last frame. */
  uint32_t renderer, begin_sp, expected_sp, finish_sp, expected_return, observed_return;
  uint32_t buffer_index, buffer, ordering_base, position_array;
  uint32_t predicted_count, guest_count, predicted_pointer, guest_pointer;
  uint32_t predicted_packets, guest_packets, predicted_quads, guest_quads;
  int32_t capture_result, build_result;
  /* The anchor. */
  uint32_t anchor_s3, predicted_flags, guest_flags;
  int32_t predicted_view[3];
  uint32_t guest_view[3];
  CloudsBuildSummary summary;
  /* The first packet difference. */
  uint32_t packet_address, packet_slot, packet_cloud, packet_sub_index;
  uint16_t packet_mask;
  uint32_t packet_level;
  uint32_t predicted_words[10], guest_words[10];
  /* The first ordering-table difference. */
  uint32_t entry_address, entry_index, entry_predicted, entry_guest;
  /* The first position difference. */
  uint32_t position_address, position_index;
  uint8_t position_mask;
  int32_t position_predicted[3], position_guest[3];
  uint32_t reason;
  uint32_t state; /* 0 idle, 1 frame open, 2 failed */
  uint8_t packet_recorded, entry_recorded, position_recorded, anchor_observed, open, disabled;
} WorldCloudsShadowSnapshot;

/* 0 frame opened, 3 refused. */
PSX_API int od_world_clouds_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw_state,
                                         int32_t margin);
PSX_API void od_world_clouds_shadow_observe_anchor(PsxCpuContext* ctx);
/* 0 exact match, 1 mismatch, 3 refused or failed. */
PSX_API int od_world_clouds_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_world_clouds_shadow_invalidate(void);
PSX_API void od_world_clouds_shadow_reset(void);
/* False when the cutover counter is at its limit or the primitive sum would
 * overflow. */
PSX_API bool od_world_clouds_shadow_record_native_cutover(uint32_t records);
/* Whether a native cutover of this many records could be recorded. */
PSX_API bool od_world_clouds_shadow_cutover_allowed(uint32_t records);
PSX_API void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out);

/* The prediction both modes share: the guest's packet buffer and ordering
 * table as the routine leaves them for these records. false when a
 * packet's address is not a valid word, its length byte is not 9 or an
 * ordering index is above 1,023. */
PSX_API bool od_world_clouds_predict(const CloudRecord* records, uint32_t count, uint32_t buffer,
                                     uint32_t* packets /* 288 x 10 */, uint32_t* ordering /* 1,024 */);
