/* The hook side of the terrain and water producer: what the world
 * coordinator calls at the terrain routine (entry 0x8009932C, epilogue
 * 0x800996D4). In shadow mode the native build runs beside the guest and
 * is compared at the epilogue; in cutover mode the native primitives are
 * staged and the routine is skipped, the producer writing into guest
 * memory everything the routine would have left there. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/terrain/terrain_shadow.h"
#include "game/world_map/world_services.h"

/* Notes the context's return address at the routine's entry (cutover:
 * whether the entry came through the cutover route). */
PSX_API void od_render_world_terrain_water_note_entry(PsxCpuContext* ctx, bool cutover);
PSX_API void od_render_world_terrain_water_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services);
PSX_API void od_render_world_terrain_water_shadow_finish(PsxCpuContext* ctx);
/* True when the native terrain replaced the routine. */
PSX_API bool od_render_world_terrain_water_cutover(PsxCpuContext* ctx, const WorldProducerServices* services);
/* The last cutover's status word: 0 done, else how far it got (1
 * services and context, 2 the work record, 3 capture and build, 4 the
 * guest's packets and ordering table) or why step 1 refused: 10 + the
 * readiness code, 12 no context, 13 no loads or stores, 14 an unknown
 * caller, 15 no observation sequence. */
PSX_API uint32_t od_render_world_terrain_water_cutover_status(void);
/* Zeroes the hook-side block (the world reset). */
PSX_API void od_render_world_terrain_water_hook_reset(void);
/* The shadow's record with the hook's and the build's diagnostics. */
PSX_API void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot* out);
