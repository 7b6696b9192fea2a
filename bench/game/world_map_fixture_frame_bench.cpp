// Part of bench_world_map: the world fixture's whole frame through every
// world route of the coordinator in cutover mode (goal at most 2 ms): the
// terrain, sky, horizon, effects, entity shadows, trees, minimap and clouds
// scenes of the world fixture, the world models' scene (two models of six
// primitives, one below a chain) and an actor of eight sprite parts. Each
// scene is written and, for the predicting producers, the guest's drawing
// played from the pending copies outside the timed calls; the time is that
// of the route calls alone. Staging is a counter. The clouds' commit finds
// no guest drawing and falls back, so fallback is cleared before the
// producers that honour it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_coordinator.h"
#include "actor_pending_writes.h"
#include "world_fixture.h"
#include "world_models_scene.h"

namespace {

uint64_t g_sequence = 0, g_staged = 0;
NativeViewConfig g_view{};

bool range(uint32_t address, uint32_t length, uint32_t alignment, bool scratchpad) {
  const uint32_t a = address & 0x1FFFFFFFu;
  if (!alignment || address % alignment) return false;
  if (scratchpad && a >= 0x1F800000u && a + uint64_t{length} <= 0x1F800400u) return true;
  return a + uint64_t{length} <= 0x200000u;
}
bool stage(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) { return ++g_staged, true; }

WorldCoordinatorServices services() {
  WorldCoordinatorServices s{};
  s.native_readiness = [] { return 0u; };
  s.native_cutover_allowed = [] { return true; };
  s.next_observation_sequence = [](uint64_t* out) { return *out = ++g_sequence, true; };
  s.observation_token = [] { return uint64_t{0x5CE}; };
  s.horizontal_margin = [] { return int32_t{0}; };
  s.native_view = [] { return static_cast<const od_native_view*>(&g_view); };
  s.guest_range_is_valid = range;
  s.stack_address_is_valid = [](uint32_t sp) { return range(sp, 4, 4, false); };
  s.word_address_is_valid = [](uint32_t a) { return range(a, 4, 4, true); };
  s.standalone_begin = [](uint64_t, uint32_t, uint32_t) { return true; };
  s.stage_standalone_primitive_identified = stage;
  s.stage_standalone_primitive_deferred_anchors = stage;
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t,
                                             const TemporalSubmissionItem*) { return ++g_staged, true; };
  s.standalone_abort = [] {};
  s.standalone_finalize = [] { return true; };
  s.complete_source_frame = [] { return true; };
  return s;
}

using Clock = std::chrono::steady_clock;

// The route calls' time, in all and by element.
struct Timed {
  const WorldCoordinatorServices* cs;
  std::map<std::string, Clock::duration>* by_element;
  Clock::duration spent{};
  int route(const char* element, PsxCpuContext& ctx, uint32_t pc, uint32_t word) {
    const Clock::time_point start = Clock::now();
    const int r = od_render_world_coordinator_observe_route(&ctx, pc, word, 2, g_sequence, nullptr, cs);
    const Clock::duration d = Clock::now() - start;
    spent += d;
    (*by_element)[element] += d;
    return r;
  }
};

// The actor's guest writes as the pending batch predicts them.
void play_actor() {
  actor_pending::write(world_fixture::write32, world_fixture::write16);
}

void BM_FixtureFrameThroughEveryRoute(benchmark::State& state) {
  const WorldCoordinatorServices cs = services();
  world_models_test::Scene models;
  uint64_t staged = 0;
  std::map<std::string, Clock::duration> by_element;
  for (auto _ : state) {
    Timed t{&cs, &by_element};
    g_staged = 0;
    world_fixture::reset_memory();
    od_render_world_coordinator_reset();

    world_fixture::Frame terrain;
    terrain.write();
    t.route("terrain", terrain.ctx, 0x8009932Cu, 0x27BDFFC8u);
    world_fixture::SkyScene sky;
    sky.write();
    t.route("sky", sky.ctx, 0x800737ECu, 0x27BDFFB8u);
    world_fixture::HorizonScene horizon;
    horizon.write();
    t.route("horizon", horizon.ctx, 0x80073B04u, 0x27BDFFC0u);
    world_fixture::EffectsScene effects;
    effects.write();
    t.route("effects", effects.ctx, 0x80089C78u, 0x27BDFFB0u);
    world_fixture::ShadowScene shadows;
    shadows.camera_z = 16000 * 4096;
    shadows.entities = {{100, 0, 15000}, {400, 0, 10000}, {700, 0, 15900}, {1000, 0, 15000}, {1300, 0, 10000}};
    shadows.write();
    t.route("shadows", shadows.ctx, 0x800747DCu, 0x3C02800Au);
    world_fixture::TreeScene trees;
    trees.groups[0] = {trees.ahead(0, 500), trees.ahead(60, 700), trees.ahead(-60, 900)};
    trees.show(2, 2, 0);
    trees.write();
    t.route("trees", trees.ctx, 0x8008615Cu, 0x27BDFFD8u);
    world_fixture::MinimapScene minimap;
    minimap.write();
    t.route("minimap", minimap.ctx, 0x8007412Cu, 0x266400B8u);
    world_fixture::CloudScene clouds;
    for (uint32_t i = 0; i < 8; ++i) clouds.place(i, -400 + 100 * int32_t(i), -200, 1500);
    clouds.write();
    t.route("clouds", clouds.ctx, 0x80086798u, 0x3C02800Au);
    t.route("clouds", clouds.ctx, 0x800876DCu, 0x8FBF004Cu);

    od_render_world_coordinator_reset();
    models.build(2, {{0, 3}, {12, 3}});
    t.route("models", models.w.ctx, 0x800848F4u, 0x24020800u);
    models.play_guest();
    t.route("models", models.w.ctx, 0x80084CD0u, 0x8FBF0038u);

    od_render_world_coordinator_reset();
    world_fixture::ActorScene actor;
    actor.parts = 8;
    actor.write();
    actor.enter();
    t.route("actor", actor.ctx, 0x80085CDCu, 0x3C02800Au);
    actor.site();
    t.route("actor", actor.ctx, OD_ACTOR_SPRITES_SITE, 0x02002021u);
    play_actor();
    actor.commit_site();
    t.route("actor", actor.ctx, OD_ACTOR_SPRITES_COMMIT_SITE, 0x8FBF0018u);
    actor.finish();
    t.route("actor", actor.ctx, 0x80085F38u, 0x8FBF0020u);

    state.SetIterationTime(std::chrono::duration<double>(t.spent).count());
    staged = g_staged;
  }
  state.counters["staged"] = double(staged);
  for (const auto& [element, d] : by_element)
    state.counters[element + "_us"] =
        benchmark::Counter(std::chrono::duration<double, std::micro>(d).count(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FixtureFrameThroughEveryRoute)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
