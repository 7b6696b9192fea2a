// The world map's road: the terrain cutover over a window of 25 present
// tiles drawing 2,046 triangles, with the 81-tile anchor cache empty
// (goal 1 ms) and full (goal 3 ms, with the 12,800-record unculled build),
// and a non-world site through the coordinator (goal 30 ns; also one the
// site set lets through to the tables); the sky,
// horizon, effects and entity-shadow cutovers are in
// world_map_cutovers_bench.cpp of the same binary. Each cutover
// runs on a fresh copy of the fixture's guest memory, and for the empty
// cache on a cleared hook block (the cutover keeps the window's tiles);
// neither is timed. The anchors counter shows how many anchors a cutover
// recorded. Wall time: on a loaded machine run it with repetitions and read
// the minimum; cpu_us is the cutover's own thread CPU time, which time
// spent waiting for a core does not swell.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "game/world_map/terrain/terrain_hooks.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_hooks.h"
#include "runtime/core/memory/memory.h"
#include "world_fixture.h"
#include "world_map_memory.h"

namespace {

using world_fixture::Frame;

bool range(uint32_t address, uint32_t length, uint32_t alignment, bool scratchpad) {
  const uint32_t top = address >> 29;
  if ((top != 0 && top != 4 && top != 5) || !length || !alignment || address % alignment) return false;
  const uint64_t p = address & 0x1FFFFFFFu, end = p + length;
  return end <= 0x200000u || (scratchpad && p > 0x1F7FFFFFu && end <= 0x1F800400u);
}

WorldProducerServices services() {
  WorldProducerServices s{};
  s.ready = [] { return 0u; };
  s.native_cutover_allowed = [] { return true; };
  s.next_observation_sequence = [](uint64_t* out) {
    *out = 5;
    return true;
  };
  s.observation_token = [] { return uint64_t{77}; };
  s.horizontal_margin = [] { return int32_t{0}; };
  s.native_view = [] { return static_cast<const od_native_view*>(nullptr); };
  s.guest_range_is_valid = range;
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return true;
  };
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t,
                                             const TemporalSubmissionItem*) { return true; };
  s.standalone_abort = [] {};
  return s;
}

// A wide view of the window: 2,046 triangles on screen.
Frame wide_frame(uint16_t column, uint16_t row) {
  Frame f;
  f.h = 128;
  f.second.translation[2] = 3000;
  f.window_column = column;
  f.window_row = row;
  return f;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void run_cutovers(benchmark::State& state, bool fill_cache) {
  world_fixture::reset_memory();
  od_render_world_simple_reset();
  const WorldProducerServices s = services();
  if (fill_cache) {
    // Windows at the four corners of the map leave all 81 tiles cached.
    for (uint16_t o : {0, 4}) {
      for (uint16_t p : {0, 4}) {
        Frame f = wide_frame(o, p);
        f.write();
        if (!od_render_world_terrain_water_cutover(&f.ctx, &s)) {
          state.SkipWithError("a filling cutover refused");
          return;
        }
      }
    }
  }
  Frame f = wide_frame(2, 2);
  f.write();
  world_map_bench::GuestMemory snapshot;
  snapshot.take();
  // The guest's stores go straight to memory, as in the game: the
  // fixture's journal is the tests' and would be timed with the cutover.
  f.ctx.store32 = psx_write_word;
  f.ctx.store16 = psx_write_half;
  f.ctx.store8 = psx_write_byte;
  const PsxCpuContext entry = f.ctx;
  double cpu = 0;
  uint64_t cutovers = 0;
  for (auto _ : state) {
    snapshot.restore();
    f.ctx = entry;
    if (!fill_cache) od_render_world_terrain_water_hook_reset();
    const double cpu_start = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = od_render_world_terrain_water_cutover(&f.ctx, &s);
    const auto end = std::chrono::steady_clock::now();
    cpu += thread_seconds() - cpu_start;
    ++cutovers;
    if (!ok) {
      state.SkipWithError("the cutover refused");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["cpu_us"] = cutovers ? cpu / double(cutovers) * 1e6 : 0;
  state.counters["triangles"] = world_fixture::read32(0x8009D7DCu);
  WorldTerrainWaterSnapshot snap{};
  od_render_world_terrain_water_snapshot(&snap);
  state.counters["anchors"] = snap.anchors;
}

void BM_TerrainCutoverEmptyCache(benchmark::State& state) { run_cutovers(state, false); }
void BM_TerrainCutoverFullCache(benchmark::State& state) { run_cutovers(state, true); }
BENCHMARK(BM_TerrainCutoverEmptyCache)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainCutoverFullCache)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CoordinatorMiss(benchmark::State& state) {
  const WorldCoordinatorServices services{};
  PsxCpuContext ctx{};
  uint32_t pc = 0x80012340u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_world_coordinator_observe_route(&ctx, pc, 0x27BDFFC8u, 2, 1, nullptr, &services));
    pc ^= 4;
  }
}
BENCHMARK(BM_CoordinatorMiss);

// A miss whose pc shares its word index with a site (the terrain entry,
// 1 KiB on): it passes the site set and searches the tables.
void BM_CoordinatorMissSearched(benchmark::State& state) {
  const WorldCoordinatorServices services{};
  PsxCpuContext ctx{};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        od_render_world_coordinator_observe_route(&ctx, 0x8009972Cu, 0x27BDFFC8u, 2, 1, nullptr, &services));
}
BENCHMARK(BM_CoordinatorMissSearched);

}  // namespace
