// The guest render bridge's binding of guest packets: one state with one
// producer binding 4,096 packets (the binding capacity), so every binding
// probes both hash sets at their fullest. Goal: at most 40 ns a binding.
// The figure per item includes the scene, state and producer set-up shared
// by the 4,096 bindings.
#include <benchmark/benchmark.h>

#include "game/native_render/bridge/guest_render_bridge.h"

namespace {

void BM_BridgeBindPacket(benchmark::State& state) {
  const uint32_t mode = 2;
  const GuestRenderBridgeProvenance provenance{};
  for (auto _ : state) {
    GuestRenderBridgeIdPair ids{};
    GuestRenderBridgeProducerHandle producer{};
    guest_render_bridge_begin_scene(&mode, 0, 0, 0);
    guest_render_bridge_begin_state(&ids);
    guest_render_bridge_producer_begin(ids.scene_id, ids.state_id, &provenance, &producer);
    uint32_t failures = 0;
    for (uint32_t i = 0; i < GUEST_RENDER_BRIDGE_BINDINGS; ++i)
      failures += guest_render_bridge_bind_packet(0x80010000u + i * 16u, i, producer) != 0;
    GuestRenderBridgeProducerRecord record{};
    guest_render_bridge_producer_end(&record, producer);
    GuestRenderBridgeStateKey key{};
    guest_render_bridge_finalize_state(ids.scene_id, ids.state_id, &key);
    if (failures || key.binding_count != GUEST_RENDER_BRIDGE_BINDINGS) {
      state.SkipWithError("a binding was refused");
      break;
    }
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations() * GUEST_RENDER_BRIDGE_BINDINGS);
}
BENCHMARK(BM_BridgeBindPacket);

}  // namespace

BENCHMARK_MAIN();
