/* The terrain and water shadow state: in shadow mode the native build runs
 * beside the guest routine (begin at its entry) and the guest's packets
 * and ordering-table entries are compared with it at the epilogue
 * (finish); the cutover records its native primitives here. Every failure
 * latches the first reason and blocks the shadow until its reset (the
 * world reset); a blocked or pending shadow refuses to record a cutover.
 * Counters are u64 and refuse to carry past all ones. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/terrain/terrain_types.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

/* Comparison totals, by index. */
#define OD_WORLD_TERRAIN_TOTAL_GUEST 0
#define OD_WORLD_TERRAIN_TOTAL_COMPARED 1
#define OD_WORLD_TERRAIN_TOTAL_EXACT 2
#define OD_WORLD_TERRAIN_TOTAL_DIFFERING 3
#define OD_WORLD_TERRAIN_TOTAL_NATIVE_SURPLUS 4
#define OD_WORLD_TERRAIN_TOTAL_GUEST_SURPLUS 5
#define OD_WORLD_TERRAIN_TOTAL_COUNT_FRAMES 6
#define OD_WORLD_TERRAIN_TOTAL_ATTRIBUTES 7
#define OD_WORLD_TERRAIN_TOTAL_COLOUR_WORDS 8
#define OD_WORLD_TERRAIN_TOTAL_POSITIONS 9
#define OD_WORLD_TERRAIN_TOTAL_XY_CORNERS 10
#define OD_WORLD_TERRAIN_TOTAL_UV_CORNERS 11
#define OD_WORLD_TERRAIN_TOTAL_CLUTS 12
#define OD_WORLD_TERRAIN_TOTAL_PAGES 13
#define OD_WORLD_TERRAIN_TOTAL_TAGS 14
#define OD_WORLD_TERRAIN_TOTAL_CHANGED_WORDS 15
#define OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRIES 16
#define OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRIES 17
#define OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRY_DIFFERENCES 18
#define OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRY_DIFFERENCES 19
#define OD_WORLD_TERRAIN_TOTALS 20

/* Difference flags of a packet (and of the frame's count and ordering). */
#define OD_WORLD_TERRAIN_DIFF_TAG 0x001u
#define OD_WORLD_TERRAIN_DIFF_COLOUR 0x002u
#define OD_WORLD_TERRAIN_DIFF_XY0 0x004u
#define OD_WORLD_TERRAIN_DIFF_UV0 0x008u
#define OD_WORLD_TERRAIN_DIFF_CLUT 0x010u
#define OD_WORLD_TERRAIN_DIFF_XY1 0x020u
#define OD_WORLD_TERRAIN_DIFF_UV1 0x040u
#define OD_WORLD_TERRAIN_DIFF_PAGE 0x080u
#define OD_WORLD_TERRAIN_DIFF_XY2 0x100u
#define OD_WORLD_TERRAIN_DIFF_UV2 0x200u
#define OD_WORLD_TERRAIN_DIFF_COLOUR_CHANGED 0x400u
#define OD_WORLD_TERRAIN_DIFF_LAST_CHANGED 0x800u
#define OD_WORLD_TERRAIN_DIFF_COUNT 0x1000u
#define OD_WORLD_TERRAIN_DIFF_NATIVE_ENTRY 0x2000u
#define OD_WORLD_TERRAIN_DIFF_OTHER_ENTRY 0x4000u

/* The first difference of a frame: a packet (its index and address), the
 * packet count (address 0x8009D7DC) or an ordering entry. */
typedef struct WorldTerrainFirstDifference {
  uint32_t flags;
  uint32_t address;
  uint32_t index;
  uint32_t expected[4]; /* tag, colour word, then the first differing pair */
  uint32_t actual[4];
} WorldTerrainFirstDifference;

typedef struct WorldTerrainWaterSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t shadow_begins;
  uint64_t frames_compared;
  uint64_t frames_matched;
  uint64_t frames_differing;
  uint64_t lifecycle_invalidations;
  uint64_t invalidations_pending;
  uint64_t blocks;
  uint64_t capture_failures;
  uint64_t build_failures;
  uint64_t reads, bytes_read;
  uint64_t tiles_loaded;
  uint64_t primitives_built;
  uint64_t totals[OD_WORLD_TERRAIN_TOTALS];
  uint64_t accepted_sequence;
  uint32_t last_capture, last_build;
  uint32_t pending_count, guest_count;
  uint32_t return_address; /* while no cutover was recorded: noted at the routine's last entry */
  uint32_t camera_x, camera_z;
  uint16_t projection_distance;
  uint32_t ordering_base, packet_base;
  uint32_t detail; /* of the first rejection; while no cutover was recorded: the cutover status */
  uint32_t value, expected, actual;
  uint64_t shared_vertices; /* vertex consistency of the last cutover */
  uint32_t position_disagreements, attribute_disagreements;
  uint32_t anchors; /* recorded by the last cutover */
  WorldTerrainBuildDiagnostics build;
  uint32_t reason;
  WorldTerrainFirstDifference first;
  uint8_t pending;
  uint8_t blocked;
} WorldTerrainWaterSnapshot;

PSX_API void od_world_terrain_water_shadow_reset(void);
/* sequence: the observation's; margin in pixels. */
PSX_API void od_world_terrain_water_shadow_begin(const PsxCpuContext* ctx, uint64_t sequence,
                                                 const GpuDrawState* draw_state, int32_t margin);
PSX_API void od_world_terrain_water_shadow_finish(const PsxCpuContext* ctx);
PSX_API void od_world_terrain_water_shadow_lifecycle_invalidate(void);
PSX_API void od_world_terrain_water_shadow_block_pending(void);
/* Counts a native cutover of n primitives; false while pending or blocked
 * or when a counter would pass all ones. */
PSX_API bool od_world_terrain_water_shadow_record_native_cutover(uint32_t primitives);
/* 1 when out is null, else 0. */
PSX_API int od_world_terrain_water_shadow_snapshot(WorldTerrainWaterSnapshot* out);
