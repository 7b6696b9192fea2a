/* The world map's clouds: its code-write classification, code watches and invalidation
 * handler, as the mutation classifier and the invalidation registry call
 * them. The family keeps no guest-derived state yet: its handler does
 * nothing, and its snapshot writes nothing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include "game/authority/invalidation_event.h"
#include "runtime/core/export.h"

/* Laid out by the clouds' shadow compare; nothing is written until it exists. */
typedef struct WorldCloudsShadowSnapshot WorldCloudsShadowSnapshot;

PSX_API void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out);
PSX_API void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
