/* The world map's sky: in cutover mode its four gouraud quads are drawn
 * natively in place of the guest routine at 0x800737EC, which is skipped
 * after the producer has left in guest memory what the routine would have
 * (packet positions, ordering-table links, scratchpad words, v0). There is
 * no shadow mode. The family keeps its own code watches, classifier,
 * invalidation handler and counters. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

typedef struct WorldSkySnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;  /* visible quads staged by them */
  uint8_t reserved[96];
} WorldSkySnapshot;

PSX_API void od_render_world_sky_snapshot(WorldSkySnapshot* out);
PSX_API void od_render_world_sky_reset(void);
/* Writes the eight words of a GTE-layout matrix (rotation, then
 * translation) to address + 0 ... + 28 through the context's 32-bit store;
 * nothing without a context, a matrix or a store. */
PSX_API void od_render_world_sky_store_matrix(PsxCpuContext* ctx, uint32_t address, const Host3dMatrix* matrix);
/* A write overlaps a row when it starts before the row's end and ends after
 * its start, addresses compared on their low 29 bits. */
PSX_API bool od_render_world_sky_code_write_overlaps(uint32_t address, uint32_t length);
/* Zeroes the record; on overlap sets flags 0, 1, 2 and 8..11 and the family
 * mask 0x10 and answers true. */
PSX_API bool od_render_world_sky_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_render_world_sky_register_code_watches(MutationWatchCallback callback);
/* Resets the counters on a full reset (kind 6); other events leave them. */
PSX_API void od_render_world_sky_handle_invalidation(const od_render_invalidation_event* event,
                                                     const od_render_invalidation_fanout* fanout);
/* True when the sky was drawn natively and the guest routine must be
 * skipped (the context's pending pc is its return address); false, with
 * guest memory untouched and nothing left staged, when the guest draws. */
PSX_API bool od_render_world_sky_cutover(PsxCpuContext* ctx, const WorldSkyServices* services);
