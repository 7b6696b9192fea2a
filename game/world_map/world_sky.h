/* The world map's sky: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them. The family keeps no guest-derived state yet: the classifier
 * answers an all-zero record, watch registration and the handler do nothing,
 * the cutover at 0x800737EC refuses (the guest draws) and its snapshot is
 * zero. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

typedef struct WorldSkySnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint8_t reserved[96];
} WorldSkySnapshot;

PSX_API void od_render_world_sky_snapshot(WorldSkySnapshot* out);
PSX_API bool od_render_world_sky_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_render_world_sky_register_code_watches(MutationWatchCallback callback);
PSX_API void od_render_world_sky_handle_invalidation(const od_render_invalidation_event* event,
                                                     const od_render_invalidation_fanout* fanout);
PSX_API bool od_render_world_sky_cutover(PsxCpuContext* ctx, const WorldSkyServices* services);
