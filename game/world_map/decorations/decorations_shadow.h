/* The trees' shadow pass: while the guest's tree routines run, the
 * producer predicts group by group the packets, ordering-table links and
 * counters they write, and compares them with guest RAM when each group
 * call returns. The outcome is counters and the first difference; guest
 * RAM is never written. The state record forms work on a caller's record;
 * the module keeps one instance for the hooks.
 *
 * Steps return 0 when taken and compared, 3 when refused or failed (the
 * first failure blocks until reset), 1 for a null record.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/decorations/decorations_builder.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"

/* Difference kinds. */
#define OD_WORLD_DECORATIONS_DIFF_ORDERING_BASE 0x001u
#define OD_WORLD_DECORATIONS_DIFF_BUFFER 0x002u
#define OD_WORLD_DECORATIONS_DIFF_COUNT 0x004u
#define OD_WORLD_DECORATIONS_DIFF_STATIC 0x008u
#define OD_WORLD_DECORATIONS_DIFF_XY 0x018u
#define OD_WORLD_DECORATIONS_DIFF_TAG 0x020u
#define OD_WORLD_DECORATIONS_DIFF_ENTRY 0x040u
#define OD_WORLD_DECORATIONS_DIFF_NEXT_PACKET 0x080u
#define OD_WORLD_DECORATIONS_DIFF_LOOP 0x100u
#define OD_WORLD_DECORATIONS_DIFF_OUTER_COUNT 0x204u
#define OD_WORLD_DECORATIONS_DIFF_OUTER_LOOP 0x300u

/* States. */
#define OD_WORLD_DECORATIONS_IDLE 0u
#define OD_WORLD_DECORATIONS_PASS 1u
#define OD_WORLD_DECORATIONS_GROUP 2u
#define OD_WORLD_DECORATIONS_FAILED 3u

/* Failure reasons 1 to 25. */
#define OD_WORLD_DECORATIONS_REASON_BLOCKED 1u
#define OD_WORLD_DECORATIONS_REASON_INVALIDATED 2u
#define OD_WORLD_DECORATIONS_REASON_OUTER_NOT_IDLE 3u
#define OD_WORLD_DECORATIONS_REASON_GROUP_NO_PASS 4u
#define OD_WORLD_DECORATIONS_REASON_GROUP_IN_GROUP 5u
#define OD_WORLD_DECORATIONS_REASON_FINISH_NO_GROUP 6u
#define OD_WORLD_DECORATIONS_REASON_OUTER_IN_GROUP 7u
#define OD_WORLD_DECORATIONS_REASON_OUTER_NO_PASS 8u
#define OD_WORLD_DECORATIONS_REASON_ARGUMENT 9u
#define OD_WORLD_DECORATIONS_REASON_OTHER_PASS 10u
#define OD_WORLD_DECORATIONS_REASON_NO_CONTEXT 11u
#define OD_WORLD_DECORATIONS_REASON_OUTER_RETURN 12u
#define OD_WORLD_DECORATIONS_REASON_OUTER_STACK 13u
#define OD_WORLD_DECORATIONS_REASON_GROUP_PC 14u
#define OD_WORLD_DECORATIONS_REASON_GROUP_RETURN 15u
#define OD_WORLD_DECORATIONS_REASON_GROUP_STACK 16u
#define OD_WORLD_DECORATIONS_REASON_READ 17u
#define OD_WORLD_DECORATIONS_REASON_BUFFER 18u
#define OD_WORLD_DECORATIONS_REASON_COUNT 19u
#define OD_WORLD_DECORATIONS_REASON_PACKET_AREA 20u
#define OD_WORLD_DECORATIONS_REASON_FRAME_RECORD 21u
#define OD_WORLD_DECORATIONS_REASON_ORDERING 22u
#define OD_WORLD_DECORATIONS_REASON_CAPTURE 23u
#define OD_WORLD_DECORATIONS_REASON_BUILD 24u
#define OD_WORLD_DECORATIONS_REASON_OVERFLOW 25u

struct WorldDecorationsSnapshot {
  uint64_t native_cutovers, native_trees;
  uint64_t outer_begins, outer_finishes, outer_clean, outer_differing;
  uint64_t group_begins, group_finishes, group_clean, group_differing;
  uint64_t captures, capture_failures, reads, bytes_read, trees_captured, trees_compared;
  uint64_t trees_matched, trees_differing, trees_word_differing, word_differences, trees_xy_differing,
      tag_differences;
  uint64_t entries_matched, entries_differing;
  uint64_t count_differences, next_packet_differences, loop_differences, ordering_base_differences,
      buffer_changes;
  uint64_t invalidations, refusals;
  /* The first difference. */
  uint64_t first_group;
  uint32_t first_kind, first_slot, first_identity, first_word, first_code, first_expected, first_observed;
  uint32_t buffer, packet_area, ordering_base, list, tree_count, begin_count, packet_count, next_packet,
      loop_register;
  int32_t capture_result, build_result;
  uint32_t detail, state, reason;
  uint8_t first_recorded, outer_active, group_active, blocked;
};

/* What a shadow site gives: the CPU context's registers there, its load
 * functions and the outer begin's values. */
typedef struct DecorationShadowRequest {
  const PsxCpuContext* ctx;
  PsxLoadFn read16, read32;
  uint64_t sequence;
  uint32_t pc, return_address, sp;
  uint32_t r4, r5, r6, r7, r16;
  int32_t offset_x, offset_y;
  int32_t margin;
  uint16_t projection_distance;
  GpuDrawState draw;
} DecorationShadowRequest;

typedef struct DecorationShadowEntry {
  uint32_t ordering_index, address, working;
} DecorationShadowEntry;

typedef struct DecorationShadowState {
  WorldDecorationsSnapshot snapshot;
  DecorationRecord records[OD_WORLD_DECORATIONS_DRAWN];
  uint32_t slots[OD_WORLD_DECORATIONS_DRAWN];
  uint32_t tags[OD_WORLD_DECORATIONS_DRAWN];
  uint32_t copies[OD_WORLD_DECORATIONS_DRAWN][9];
  DecorationShadowEntry entries[OD_WORLD_DECORATIONS_DRAWN];
  /* The pass. */
  const PsxCpuContext* ctx;
  PsxLoadFn read16, read32;
  uint64_t sequence;
  uint32_t outer_sp, group_sp;
  uint32_t packet_area, ordering_base;
  uint32_t predicted, predicted_before;
  uint32_t entries_in_use;
  uint8_t group_clean, pass_clean;
  DecorationCapture capture;
} DecorationShadowState;

PSX_API int od_world_decorations_shadow_state_outer_begin(DecorationShadowState* state,
                                                          const DecorationShadowRequest* request);
PSX_API int od_world_decorations_shadow_state_helper_begin(DecorationShadowState* state,
                                                           const DecorationShadowRequest* request);
PSX_API int od_world_decorations_shadow_state_helper_finish(DecorationShadowState* state,
                                                            const DecorationShadowRequest* request);
PSX_API int od_world_decorations_shadow_state_outer_finish(DecorationShadowState* state,
                                                           const DecorationShadowRequest* request);
/* Kept outer data (the module's) is the caller's; these act on the record. */
PSX_API int od_world_decorations_shadow_state_invalidate(DecorationShadowState* state);
PSX_API int od_world_decorations_shadow_state_block(DecorationShadowState* state, uint32_t reason, uint32_t detail);
PSX_API int od_world_decorations_shadow_state_reset(DecorationShadowState* state);
PSX_API bool od_world_decorations_shadow_state_record_native_cutover(DecorationShadowState* state, uint32_t trees);
PSX_API int od_world_decorations_shadow_state_snapshot(const DecorationShadowState* state,
                                                       WorldDecorationsSnapshot* out);

/* The module's instance, at the four routine sites. */
PSX_API int od_world_decorations_shadow_outer_begin(PsxCpuContext* ctx, uint64_t sequence,
                                                    const GpuDrawState* draw_state, int32_t margin);
PSX_API int od_world_decorations_shadow_helper_begin(PsxCpuContext* ctx);
PSX_API int od_world_decorations_shadow_helper_finish(PsxCpuContext* ctx);
PSX_API int od_world_decorations_shadow_outer_finish(PsxCpuContext* ctx);
PSX_API void od_world_decorations_shadow_lifecycle_invalidate(void);
PSX_API void od_world_decorations_shadow_lifecycle_block(void);
PSX_API void od_world_decorations_shadow_reset(void);
/* False while blocked or a pass is active, or on overflow. */
PSX_API bool od_world_decorations_shadow_record_native_cutover(uint32_t trees);
PSX_API int od_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out);
