/* The terrain and water builder: rebuilds natively the world map's height
 * field that the guest routine at 0x8009932C draws. It captures the
 * routine's inputs through a WorldSourceReader (an allow-list of addresses
 * and a budget sized for the largest legal input), rebuilds the vertex grid
 * with the water wave, projects every triangle with the host GTE
 * operations and derives its texture page, CLUT, UVs and ordering slot as
 * the guest does; for the temporal scene it makes per-vertex anchors, and
 * for the cutover a plan of what the routine leaves in guest memory.
 *
 * Builder module state: the temporal coverage switch, the last build's
 * diagnostics and the corner merge's table. Outputs go to caller arrays;
 * nothing is allocated. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/terrain/terrain_types.h"
#include "game/world_map/world_services.h"

/* 0 ok, 1 bad arguments or request, 2 reader not valid or another
 * sequence, 3 a read failed, 4 bad guest data, 5 a read refused (off the
 * allow-list or past the budget). The source is zeroed first. */
PSX_API int od_world_terrain_water_source_capture(const WorldTerrainRequest* request, const WorldSourceReader* reader,
                                                  WorldTerrainSource* out);
/* 0 ok, 1 bad arguments, 2 bad source, 3 capacity too small, 4 a
 * projection failed. The culled build stops at 2,046 drawn triangles; the
 * unculled one keeps culled triangles with their kind bits. */
PSX_API int od_world_terrain_water_build(const WorldTerrainSource* source, WorldTerrainPrimitive* out,
                                         uint32_t capacity, uint32_t* count);
PSX_API int od_world_terrain_water_build_unculled(const WorldTerrainSource* source, WorldTerrainPrimitive* out,
                                                  uint32_t capacity, uint32_t* count);
/* The anchors of every loaded tile given (map index <= 80) whose grid
 * positions have none yet; 0 ok, 1 bad arguments, 3 capacity reached, 4 a
 * projection failed. count is in and out. */
PSX_API int od_world_terrain_water_append_temporal_tile_anchors(const WorldTerrainTile* tiles, uint32_t tile_count,
                                                                const WorldTerrainSource* source,
                                                                WorldTerrainAnchor* anchors, uint32_t capacity,
                                                                uint32_t* count);
/* The same for the 25 window tiles of the source. */
PSX_API int od_world_terrain_water_append_temporal_anchors(const WorldTerrainSource* source,
                                                           WorldTerrainAnchor* anchors, uint32_t capacity,
                                                           uint32_t* count);
/* Capture, build and the plan of the cutover: 0 ok, 1 arguments, 2 source
 * or sequence, 3 read, 5 statistics past their limits, 6 build, 7 guest
 * state disagrees. ctx is the routine's entry context. */
PSX_API int od_world_terrain_water_native_prepare(const PsxCpuContext* ctx, const WorldTerrainRequest* request,
                                                  const WorldSourceReader* reader, WorldTerrainPrimitive* primitives,
                                                  uint32_t capacity, uint32_t* count, WorldTerrainSource* source,
                                                  WorldTerrainCutoverPlan* plan);
/* (((map index << 8) | (tile index & 0xFF)) & 0xFFFF) << 9 | (cell & 0x1FF) */
PSX_API uint32_t od_world_terrain_water_interpolation_primitive_id(uint32_t map_index, uint32_t tile_index,
                                                                   uint32_t cell);
PSX_API bool od_world_terrain_water_caller_is_valid(uint32_t return_address);
/* With temporal coverage on every quadrant of a loaded tile is read and
 * enabled, so the temporal scene can cover tiles the guest culled. */
PSX_API void od_world_terrain_water_set_temporal_coverage(bool enabled);
PSX_API bool od_world_terrain_water_temporal_coverage(void);
PSX_API void od_world_terrain_water_build_diagnostics(WorldTerrainBuildDiagnostics* out);
/* Shared grid corners of the last build whose screen positions disagreed. */
PSX_API uint32_t od_world_terrain_water_merge_disagreements(void);
