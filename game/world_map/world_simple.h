/* The world map's simple terrain builder: its code-write classification,
 * code watches and invalidation handler, as the mutation classifier and
 * the invalidation registry call them, and the terrain's temporal coverage
 * word that main sets. The family keeps no guest-derived state yet: the
 * classifier answers an all-zero record, and watch registration and the
 * handler do nothing. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/mutation_classifier.h"
#include "runtime/core/export.h"

PSX_API bool od_render_world_simple_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out);
PSX_API void od_render_world_simple_register_code_watches(MutationWatchCallback callback);
/* The coverage word the terrain's temporal primitives are staged with. */
PSX_API void od_render_world_simple_set_terrain_temporal_coverage(uint32_t coverage);
PSX_API uint32_t od_render_world_simple_terrain_temporal_coverage(void);
PSX_API void od_render_world_simple_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
