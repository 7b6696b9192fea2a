// The authority's hook-side costs, with the composition configured in
// cutover mode with the test authority services.
// - The capture profile's cost on a dispatch while sampling is off: the
//   profiled router against the plain one, on an event the router answers at
//   once (the wrapper alone) and on a dispatch for a PC in no row. The figure
//   is the difference. Goal: at most 2 ns.
// - `od_render_native_target_take` of a recorded, intact packet among 16
//   records. Goal: at most 100 ns.
// - `od_render_runtime_composition_observe_auth_hook` for a call-site hook
//   no observer takes (the ordering-table route lookup misses, the field
//   character's inner call does not match). Goal: at most 20 ns.
// - `od_render_runtime_composition_handle_invalidation` of a classified code
//   write (kind 2) through the 26 compiled-in handlers. Goal: at most 1 us.
// - `psx_od_render_auth_note_candidate_dispatch` of the static field image
//   at its producer entry, which every entry into a translated overlay
//   image sends: the note (refused: no candidate holds the pc) and the
//   pending candidate, under the authority lock, native work off. Goal: at
//   most 100 ns, well below the dispatch's own memoised code match.
#include <benchmark/benchmark.h>

#include <vector>

#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/authority_build.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/routing/exact_routes.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/route_authority_double.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition.h"

namespace {

bool configure() { return route_double::configure_cutover(); }

template <od_render_route_handler_fn Router>
void BM_RouterWrapperOff(benchmark::State& state) {
  od_render_capture_profile_control(false, true);
  for (auto _ : state) benchmark::DoNotOptimize(Router(nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouterWrapperOff<od_render_route_router>)->Name("BM_RouterNullEvent/plain");
BENCHMARK(BM_RouterWrapperOff<od_render_route_router_profiled>)->Name("BM_RouterNullEvent/profiled_off");

template <od_render_route_handler_fn Router>
void BM_DispatchNoRow(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  od_render_capture_profile_control(false, true);
  const od_render_route_handler handler = {Router};
  PsxCpuContext ctx{};
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t pc = 0x80010000u + (i++ & 0xFFF) * 4;
    benchmark::DoNotOptimize(od_render_cutover_dispatch(&ctx, pc, 0x27BDFFE8u, &handler));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchNoRow<od_render_route_router>)->Name("BM_DispatchNoRow/plain");
BENCHMARK(BM_DispatchNoRow<od_render_route_router_profiled>)->Name("BM_DispatchNoRow/profiled_off");

std::vector<uint32_t> g_ram((2u << 20) / 4);
uint32_t ram_load32(uint32_t a) { return g_ram[(a & 0x1FFFFCu) / 4]; }
uint32_t ram_load16(uint32_t a) { return g_ram[(a & 0x1FFFFCu) / 4] >> (a & 2 ? 16 : 0) & 0xFFFFu; }
bool text_ok(uint32_t) { return true; }
uint64_t serial() { return 1; }

void BM_NativeTargetTake(benchmark::State& state) {
  const od_render_native_target_services services = {text_ok, od_render_guest_range_valid, serial, ram_load32};
  od_render_native_target_reset();
  PsxCpuContext ctx{};
  ctx.load16 = ram_load16;
  ctx.load32 = ram_load32;
  // Environment: x 0, y 16, width 320, height 224, offset (0, 16).
  const uint32_t env = 0x80013000u;
  g_ram[(env & 0x1FFFFCu) / 4] = 16u << 16;
  g_ram[(env & 0x1FFFFCu) / 4 + 1] = 224u << 16 | 320u;
  g_ram[(env & 0x1FFFFCu) / 4 + 2] = 16u << 16;
  uint32_t packet = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    packet = 0x80100000u + 16 * i;
    ctx.gpr[4] = packet;
    ctx.gpr[5] = env;
    od_render_native_target_observe(&ctx, 0x80045534u, 0x27BDFFC0u, &services);
    const uint32_t w = (packet & 0x1FFFFCu) / 4 + 1;
    g_ram[w] = 0xE3000000u | 16u << 10;
    g_ram[w + 1] = 0xE4000000u | 319u | 239u << 10;
    g_ram[w + 2] = 0xE5000000u | 16u << 11;
  }
  SourceCommitNativeOperation op;
  const uint32_t key = (packet + 4) & 0x1FFFFCu;  // the last record: the whole array is searched
  if (!od_render_native_target_take(key, &op)) {
    state.SkipWithError("no target");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(od_render_native_target_take(key, &op));
  state.SetItemsProcessed(state.iterations());
  od_render_native_target_reset();
}
BENCHMARK(BM_NativeTargetTake);

void BM_ObserveAuthHookUntaken(benchmark::State& state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  PsxCpuContext ctx{};
  uint32_t i = 0;
  for (auto _ : state) {
    const uint32_t pc = 0x80010000u + (i++ & 0xFFF) * 4;
    benchmark::DoNotOptimize(
        od_render_runtime_composition_observe_auth_hook(&ctx, 2, OD_RENDER_HOOK_CALL, pc, 0x0C004000u, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObserveAuthHookUntaken);

void BM_InvalidationFanoutCodeWrite(benchmark::State &state) {
  if (!configure()) {
    state.SkipWithError("configuration failed");
    return;
  }
  od_render_invalidation_event event{2, 0x80030000u, 4, 0x80u, {}};
  event.flags[2] = 1;
  uint32_t i = 0;
  for (auto _ : state) {
    event.address = 0x80030000u + ((i++ & 1023u) << 4);
    od_render_runtime_composition_handle_invalidation(&event);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvalidationFanoutCodeWrite);

void BM_CandidateDispatchNote(benchmark::State& state) {
  OdRenderArtifactCandidate c{};
  c.entry_pc = c.candidate_pc = 0x80075B44u;
  c.code_start = c.image_load_address = 0x8006F000u;
  c.code_length = c.image_size = 0x45000u;
  std::memcpy(c.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(c.identity.manifest_sha256, od_render_manifest_identity, 32);
  c.present = 1;
  std::memcpy(c.image_code_digest, od_render_manifest_record_identity[1], 32);
  c.identity_known = c.image_known = 1;
  for (auto _ : state) psx_od_render_auth_note_candidate_dispatch(&c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CandidateDispatchNote);

}  // namespace

BENCHMARK_MAIN();
