/* The world map's models: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them. The family keeps no guest-derived state yet: its handler does
 * nothing, and its snapshot writes nothing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include "game/authority/invalidation_event.h"
#include "runtime/core/export.h"

/* Laid out with the world model repository's snapshot; nothing is written
 * until the world models exist. */
typedef struct WorldModelsSnapshot WorldModelsSnapshot;

PSX_API void od_render_world_models_snapshot(WorldModelsSnapshot* out);
PSX_API void od_render_world_models_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
