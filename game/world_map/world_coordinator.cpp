// The world coordinator's entry points (see world_coordinator.h).
#include "game/world_map/world_coordinator.h"

namespace {

WorldExecPhaseExchange g_phase_exchange = nullptr;

}  // namespace

WorldRouteResult od_render_world_coordinator_observe_route(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint64_t,
                                                           const void*, const WorldCoordinatorServices*) {
  return OD_WORLD_ROUTE_NONE;
}

void od_render_world_coordinator_before_gpu_submission(const WorldCoordinatorServices*) {}
void od_render_world_coordinator_complete_gpu_source_frame(const WorldCoordinatorServices*) {}
void od_render_world_coordinator_disable(const WorldCoordinatorServices*) {}
void od_render_world_coordinator_scene_boundary(bool) {}
void od_render_world_coordinator_reset() {}

void od_render_world_coordinator_set_exec_phase_exchange(WorldExecPhaseExchange exchange) {
  g_phase_exchange = exchange;
}

WorldExecPhaseExchange od_render_world_coordinator_exec_phase_exchange() { return g_phase_exchange; }
