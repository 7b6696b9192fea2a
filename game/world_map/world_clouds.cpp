// The world map's clouds's invalidation entry points (see world_clouds.h).
#include "game/world_map/world_clouds.h"

void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}

void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot*) {}

void od_render_world_clouds_prepare(PsxCpuContext*, const WorldActorServices*) {}
void od_render_world_clouds_commit(PsxCpuContext*, const WorldActorServices*) {}
void od_world_clouds_shadow_begin(PsxCpuContext*, uint64_t, const GpuDrawState*, int32_t) {}
void od_world_clouds_shadow_observe_anchor(PsxCpuContext*) {}
void od_world_clouds_shadow_finish(PsxCpuContext*) {}
bool od_render_world_clouds_pending_return_matches(uint32_t, uint32_t) { return false; }
