// Part of bench_world_map: the trees' cutover over the world fixture with
// 25 visible groups of 512 trees, 20 of each group in view (500 drawn) and
// the rest behind the camera (12,300 candidates), goal 3 ms, outside and
// in native work mode (there the coverage publication is answered by a
// stand-in: what is timed is the trees' own arrays); and the minimap's
// cone-loop cutover, goal 50 us. Each cutover runs on a fresh copy of the
// fixture's guest memory, not timed. Staging is a counter.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/native_render/submission/render_submission.h"
#include "game/world_map/decorations/decorations.h"
#include "game/world_map/minimap/minimap.h"
#include "world_fixture.h"
#include "world_map_memory.h"

// The publication's stand-in while on (the binary links with --wrap for
// both): a temporal scene, and every publication accepted.
namespace {
// Set only by BM_TreesCutoverNativeWork around its call to trees(), so the other benches reach the
// real functions through the two wraps.
bool g_publication_stand_in = false;
}
extern "C" uint64_t __real_od_render_submission_temporal_scene(void);
extern "C" uint64_t __wrap_od_render_submission_temporal_scene(void) {
  return g_publication_stand_in ? 0x5CE0E0001ull : __real_od_render_submission_temporal_scene();
}
extern "C" bool __real_od_render_submission_publish_temporal_coverage(uint32_t, uint32_t,
                                                                     const TemporalCoverageComponent*, uint32_t,
                                                                     const TemporalCoverageAnchor*, uint32_t,
                                                                     const CoverageCommand*, uint32_t);
extern "C" bool __wrap_od_render_submission_publish_temporal_coverage(
    uint32_t frame, uint32_t kind, const TemporalCoverageComponent* components, uint32_t component_count,
    const TemporalCoverageAnchor* anchors, uint32_t anchor_count, const CoverageCommand* commands,
    uint32_t command_count) {
  if (g_publication_stand_in) return true;
  return __real_od_render_submission_publish_temporal_coverage(frame, kind, components, component_count, anchors,
                                                               anchor_count, commands, command_count);
}

namespace {

// File scope, because the lambdas in services() capture nothing. g_sequence keeps rising over all
// runs; run() zeroes the other two.
uint64_t g_sequence = 0, g_drawn = 0, g_candidates = 0;

// Takes any mirror of an address. With length 4, 0x801FFFFC ends exactly at 2 MiB and passes; with
// length 8 it fails.
bool range(uint32_t a, uint32_t length, uint32_t alignment, bool scratchpad) {
  // Alignment 0 means no check, and testing it first also keeps the remainder from dividing by
  // zero.
  if (alignment && a % alignment) return false;
  // Drops the segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
  const uint32_t physical = a & 0x1FFFFFFFu;
  if (scratchpad && physical >= 0x1F800000u && physical + length <= 0x1F800400u) return true;
  // The sum is made in 64 bits so that a huge length cannot wrap round to a small end. A
  // scratchpad address without the flag fails here, being far above 2 MiB.
  return uint64_t(physical) + length <= (2u << 20);
}

// Members not set below stay zero, so a cutover that starts to use another service needs it filled
// in here.
WorldProducerServices services() {
  WorldProducerServices s{};
  s.ready = [] { return 0u; };
  s.native_cutover_allowed = [] { return true; };
  // The increment comes first, so the first number handed out is 1.
  s.next_observation_sequence = [](uint64_t* out) { return *out = ++g_sequence, true; };
  s.observation_token = [] { return uint64_t{7}; };
  s.horizontal_margin = [] { return int32_t{0}; };
  s.native_view = [] { return static_cast<const od_native_view*>(nullptr); };
  s.guest_range_is_valid = range;
  // One call counts as one primitive, and its data is dropped.
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return ++g_drawn, true;
  };
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t,
                                             const TemporalSubmissionItem*) { return ++g_candidates, true; };
  s.standalone_abort = [] {};
  return s;
}

// The scene must already be written to guest memory, since the snapshot is taken on entry.
template <typename Scene>
void run(benchmark::State& state, Scene& scene, bool (*cutover)(PsxCpuContext*, const WorldProducerServices*)) {
  const WorldProducerServices s = services();
  world_map_bench::GuestMemory memory;
  memory.take();
  const PsxCpuContext entry = scene.ctx;
  // The library may call a benchmark several times with different iteration counts; without this,
  // earlier calls would inflate the averages.
  g_drawn = g_candidates = 0;
  for (auto _ : state) {
    memory.restore();
    // The cutover gets the context by pointer and may change it, so each iteration starts from the
    // entry copy.
    scene.ctx = entry;
    world_fixture::journal().clear();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = cutover(&scene.ctx, &s);
    const auto end = std::chrono::steady_clock::now();
    if (!ok) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("the cutover refused");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // Divided by the iterations: 500 drawn in each of 1,000 iterations adds up to 500,000 and shows
  // as 500.
  state.counters["drawn"] = benchmark::Counter(double(g_drawn), benchmark::Counter::kAvgIterations);
  state.counters["candidates"] = benchmark::Counter(double(g_candidates), benchmark::Counter::kAvgIterations);
}

// The static scene outlives the call and serves both tree benches, so the groups are emptied
// before they are filled, and write() must follow each reset_memory().
void trees(benchmark::State& state) {
  world_fixture::reset_memory();
  od_world_decorations_shadow_reset();
  static world_fixture::TreeScene scene;
  for (uint32_t g = 0; g < 25; ++g) {
    // A 5 by 5 block with group numbers from 1: g = 7 shows group 8 at (1, 2).
    scene.show(g / 5, g % 5, uint16_t(g + 1));
    scene.groups[g + 1].clear();
    // For g = 2 and i = 3 this is ahead(-56, 1080).
    for (int i = 0; i < 20; ++i) scene.groups[g + 1].push_back(scene.ahead(8 * (i - 10), 1000 + 40 * int32_t(g)));
    for (int i = 20; i < 512; ++i) scene.groups[g + 1].push_back(scene.ahead(0, -1000));  // behind the camera
  }
  scene.write();
  run(state, scene, od_render_world_decorations_cutover);
}

void BM_TreesCutover(benchmark::State& state) { trees(state); }
BENCHMARK(BM_TreesCutover)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TreesCutoverNativeWork(benchmark::State& state) {
  g_publication_stand_in = true;
  od_render_submission_set_native_work_mode(true);
  trees(state);
  od_render_submission_set_native_work_mode(false);
  g_publication_stand_in = false;
}
BENCHMARK(BM_TreesCutoverNativeWork)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MinimapCutover(benchmark::State& state) {
  world_fixture::reset_memory();
  od_world_minimap_shadow_reset();
  static world_fixture::MinimapScene scene;
  scene.write();
  run(state, scene, od_render_world_minimap_cutover);
}
BENCHMARK(BM_MinimapCutover)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
