// Model motion on the hot side: evaluating a 64-entry record pair (goal
// 20 us) and advancing it to another phase (10 us), projecting a bound quad
// with the vertex cache warm (0.5 us) and cold (5 us), registering a command
// (300 ns) and binding a native draw with its static pose warm (2 us).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_evaluation.h"
#include "motion_record_fixture.h"
#include "resources_fixture.h"

namespace {

using namespace motion_test;

const int16_t kQuad[4][3] = {{-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}, {100, 100, 0}};

// Two frames of a 64-part hierarchy, each part turned a little more in the
// second.
struct Pair {
  MotionRecord previous, current;
  od_render_motion_handle previous_handle, current_handle;
};

std::vector<Part> parts(double turn) {
  std::vector<Part> p;
  p.push_back(Part{turn, {0, 0, 2000}, -1});
  for (int i = 1; i < 64; ++i) p.push_back(Part{turn * 0.1, {4, 1, 0}, i - 1});
  return p;
}

Pair& pair() {
  static Pair p = [] {
    od_render_resource_repository_reset();
    forget_capability();
    od_render_motion_reset();
    Pair q{};
    q.previous = rigid_record(0xBE, parts(10));
    q.current = rigid_record(0xBE, parts(12));
    q.previous_handle = publish(q.previous, 1);
    // The next publication retires the previous record: a presented commit
    // would keep it alive, as this reference does.
    od_render_resource_acquire_snapshot(q.previous_handle.ref.identity_id, q.previous_handle.ref.generation,
                                        q.previous_handle.digest);
    q.current_handle = publish(q.current, 2);
    return q;
  }();
  return p;
}

void BM_Evaluate64(benchmark::State& state) {
  Pair& p = pair();
  static MotionEvaluation e;
  for (auto _ : state)
    benchmark::DoNotOptimize(od_render_motion_evaluate(&e, 0.5, p.previous_handle, p.current_handle));
  if (!e.continuous) state.SkipWithError("the pair is not continuous");
}

void BM_Advance64(benchmark::State& state) {
  Pair& p = pair();
  static MotionEvaluation e;
  if (!od_render_motion_evaluate(&e, 0.5, p.previous_handle, p.current_handle)) state.SkipWithError("evaluate");
  double phase = 0.25;
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_motion_advance(&e, phase));
    phase = phase == 0.25 ? 0.75 : 0.25;
  }
}

// Projects quads of the last entry; distinct vertices make every lookup
// miss the vertex cache (cold), one quad makes them hit (warm).
void project(benchmark::State& state, uint32_t distinct) {
  Pair& p = pair();
  static MotionEvaluation e;
  if (!od_render_motion_evaluate(&e, 0.5, p.previous_handle, p.current_handle)) state.SkipWithError("evaluate");
  std::vector<MotionCommand> commands(distinct);
  for (uint32_t i = 0; i < distinct; ++i) {
    int16_t v[4][3];
    std::memcpy(v, kQuad, sizeof v);
    for (auto& c : v) c[2] = int16_t(c[2] + int16_t(i % 30000)), c[0] = int16_t(c[0] + int16_t(i / 30000));
    commands[i] = command(p.current_handle, 63, v, 4);
  }
  double phase[6][3], reference[6][3];
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_motion_project(&e, &commands[i], phase, reference));
    if (++i == distinct) i = 0;
  }
}
void BM_ProjectQuadWarm(benchmark::State& state) { project(state, 1); }
void BM_ProjectQuadCold(benchmark::State& state) { project(state, 120000); }

void BM_RegisterCommand(benchmark::State& state) {
  Pair& p = pair();
  const MotionCommand c = command(p.current_handle, 0, kQuad, 4);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(od_render_motion_register_command(0x80010000 + 4 * (i & 4095), &c, 1, i & 4095));
    ++i;
  }
  od_render_motion_forget_range(0x80010000, 4 * 4096);
}

void BM_BindWarmStaticPose(benchmark::State& state) {
  Pair& p = pair();
  const MotionCommand c = command(p.current_handle, 0, kQuad, 4);
  if (!od_render_motion_register_command(0x80020000, &c, 7, 1)) state.SkipWithError("register");
  SourceCommitNativeOperation op{}, work{};
  op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
  op.semantic = guest_draw(entry_matrix(p.current, 0), kQuad, 4, 7, 1);
  if (!od_render_motion_bind_command(0x80020000, &(work = op))) state.SkipWithError("bind");
  for (auto _ : state) {
    work.semantic = op.semantic;
    benchmark::DoNotOptimize(od_render_motion_bind_command(0x80020000, &work));
  }
  od_render_motion_register_command(0x80020000, nullptr, 0, 0);
}

BENCHMARK(BM_Evaluate64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Advance64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectQuadWarm);
BENCHMARK(BM_ProjectQuadCold);
BENCHMARK(BM_RegisterCommand);
BENCHMARK(BM_BindWarmStaticPose);

}  // namespace

BENCHMARK_MAIN();
