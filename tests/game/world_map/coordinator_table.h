// The coordinator's host table over a producer test's doubles, so that a
// world route reaches the real producer through the coordinator and its
// forwarder tables; and the route run in cutover mode.
#pragma once

#include "game/producers/capture/guest_capture.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_services.h"

namespace world_fixture {

// Slots the producer table does not carry: the stack and word checks of
// the runtime, a standalone submission that always opens and finalizes.
inline WorldCoordinatorServices coordinator_table(const WorldProducerServices& p, WorldAddressCheck word_valid) {
  WorldCoordinatorServices c{};
  c.native_readiness = p.ready;
  c.native_cutover_allowed = p.native_cutover_allowed;
  c.next_observation_sequence = p.next_observation_sequence;
  c.observation_token = p.observation_token;
  c.horizontal_margin = p.horizontal_margin;
  c.native_view = p.native_view;
  c.guest_range_is_valid = p.guest_range_is_valid;
  c.stack_address_is_valid = od_render_runtime_stack_address_is_valid;
  c.word_address_is_valid = word_valid;
  c.standalone_begin = [](uint64_t, uint32_t, uint32_t) { return true; };
  c.stage_standalone_primitive_identified = p.stage_standalone_primitive_identified;
  c.stage_standalone_primitive_deferred_anchors = p.stage_standalone_primitive_identified;
  c.stage_temporal_primitive_identified = p.stage_temporal_primitive_identified;
  c.standalone_abort = p.standalone_abort;
  c.standalone_finalize = [] { return true; };
  c.complete_source_frame = [] { return true; };
  return c;
}

// The route at (pc, word) in cutover mode, on a reset coordinator.
inline WorldRouteResult cutover_route(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                      const WorldCoordinatorServices& services) {
  od_render_world_coordinator_reset();
  return od_render_world_coordinator_observe_route(ctx, pc, word, 2, 1, nullptr, &services);
}

}  // namespace world_fixture
