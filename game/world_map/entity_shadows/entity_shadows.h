/* The world map's entity shadows: the hook side the coordinator calls at
 * the shadow routine (entry 0x800747DC, transform 0x80074C84, exit
 * 0x80074E24) and the shadow-mode state that predicts the routine's
 * packets at its entry and compares them at its exit.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/entity_shadows/entity_shadows_builder.h"
#include "game/world_map/world_services.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/gpu/gpu.h"

/* Shadow-mode blocking reasons. */
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_CONTEXT 1
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_ACTIVE 2
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_SEQUENCE 3
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_CAPTURE 4
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_BUILD 5
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST 6
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_FINISH 7
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_OVERFLOW 8
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_INVALIDATED 9
#define OD_WORLD_ENTITY_SHADOWS_BLOCK_EXTERNAL 10

/* Finish difference flags; the tail slot's flags carry 0x80. */
#define OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE_COUNT 0x01u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE 0x02u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_END_POINTER 0x04u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_STATIC 0x08u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_XY 0x10u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_TAG 0x20u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_ORDERING 0x40u
#define OD_WORLD_ENTITY_SHADOWS_DIFF_TAIL 0x80u

struct WorldEntityShadowsSnapshot {
  uint64_t native_cutovers, native_linked;
  uint64_t sequence;
  uint64_t begins, finishes, finishes_matched, finishes_differing, capture_failures, build_failures;
  uint64_t reads, bytes_read, records, linked, culled, far_records;
  uint64_t records_matched, records_differing, tails_matched, tails_differing, queue_not_cleared, queue_changed,
      end_pointer_differences;
  uint64_t transforms, transform_differences;
  uint64_t static_differences, xy_differences, tag_differences, ordering_differences;
  uint32_t record_count, linked_count;
  uint32_t flags, first_address, first_entity, first_expected, first_observed;
  uint32_t expected_composed[8], observed_composed[8];
  uint32_t expected_local[8], observed_local[5];
  int32_t expected_offset[3], observed_offset[3];
  uint32_t cell, anchor;
  int16_t x, z;
  uint16_t kind;
  uint8_t h00, flags_byte, h10, h01, h11;
  int32_t capture_result, build_result;
  uint32_t begin_frame, finish_sp, expected_return, observed_return;
  uint32_t reason;
  uint8_t active, blocked, transform_observed;
};

/* Mode 2: true when the native shadows replaced the routine. */
PSX_API bool od_render_world_entity_shadows_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_entity_shadows_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_entity_shadows_shadow_finish(PsxCpuContext* ctx);
PSX_API void od_render_world_entity_shadows_shadow_observe_transform(PsxCpuContext* ctx);

/* The shadow-mode state. Begin, finish and the transform check return 0, or
 * 1 (bad argument), 2 (finish while idle) or 3 (blocked). */
PSX_API int od_world_entity_shadows_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw);
PSX_API int od_world_entity_shadows_shadow_observe_transform(PsxCpuContext* ctx);
PSX_API int od_world_entity_shadows_shadow_finish(PsxCpuContext* ctx);
/* False while shadow mode is active or blocked, or on overflow. */
PSX_API bool od_world_entity_shadows_shadow_record_native_cutover(uint32_t linked);
PSX_API void od_world_entity_shadows_shadow_lifecycle_invalidate(void);
PSX_API void od_world_entity_shadows_shadow_lifecycle_block(void);
PSX_API void od_world_entity_shadows_shadow_reset(void);
PSX_API int od_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out);

/* The request the routine's entry gives, from the CPU context and the GPU's
 * drawing state. */
PSX_API EntityShadowCaptureRequest od_world_entity_shadows_request(const PsxCpuContext* ctx, uint64_t sequence,
                                                                   const GpuDrawState* draw);
