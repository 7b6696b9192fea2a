// The field effects' cutovers on the producers' guest image with the tests'
// recording services: the backdrop with eight strips and three bands in
// native work mode, coverage included (goal: at most 50 us); the zoom at a
// scale other than 4096 (30 us); one particle (5 us, so a burst of 100
// stays under 0.5 ms); one compass (5 us).
#include <benchmark/benchmark.h>

#include "field_compass_fixture.h"
#include "field_particles_fixture.h"
#include "field_projected_fixture.h"
#include "field_zoom_fixture.h"

namespace {

// Turns a test fixture into a plain local object: construction sets it up and leaving the scope
// tears it down, early exits included. `this->` is needed because the base depends on the template
// parameter.
template <typename Fixture>
struct Scene : Fixture {
  Scene() { this->SetUp(); }
  ~Scene() override { this->TearDown(); }
  // The test base class declares this pure virtual, so without an override no Scene could be
  // created.
  void TestBody() override {}
};

void BM_BackdropCutover(benchmark::State& state) {
  using namespace field_projected_test;
  Scene<FieldProjected> scene;
  scene.backdrop.W = 16;  // eight strips
  // Set before the scene is initialised, so the trial cutover below and the timed ones run in the
  // same mode.
  od_render_submission_set_native_work_mode(true);
  scene.initialize(kObject);
  if (!scene.cutover()) state.SkipWithError("the backdrop was not replaced");
  PsxCpuContext& c = scene.image.context();
  for (auto _ : state) {
    // The recorded lists are emptied on each pass, inside the timing. Otherwise they would grow
    // with the iteration count, and the check after the loop would see a sum.
    g.pre_scene.clear();
    g.templates.clear();
    g_published.clear();
    scene.image.clear_records();
    // Makes the ordering table entry an empty list again, so each pass links onto the same state
    // and not behind the previous packets.
    scene.image.put32(scene.ot_entry, kEnd);
    // Register 31 is the MIPS return address; every call starts with the same one.
    c.gpr[31] = kCallerRa;
    benchmark::DoNotOptimize(od_field_projected_cutover(&c, 0x800273C4u, &kServices));
  }
  // Eight strips and three bands make 11 records, all from the last iteration. Checking here keeps
  // the test out of the timing.
  if (g.pre_scene.size() != 11 || g_published.size() != 1) state.SkipWithError("not eight strips and three bands");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BackdropCutover)->Unit(benchmark::kMicrosecond);

void BM_ZoomScaledCutover(benchmark::State& state) {
  using namespace field_zoom_test;
  Scene<FieldZoom> scene;
  if (!scene.initialize()) state.SkipWithError("no zoom source");
  for (auto _ : state) {
    g.staged.clear();
    // The entry step runs again before each cutover, so its cost is part of the result.
    scene.entry();
    // 2048 is half of 4096.
    benchmark::DoNotOptimize(scene.cutover(2048));
  }
  if (g.staged.size() != 5) state.SkipWithError("the five quads were not staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoomScaledCutover)->Unit(benchmark::kMicrosecond);

void BM_ParticleCutover(benchmark::State& state) {
  using namespace field_particles_test;
  Scene<FieldParticles> scene;
  scene.initialize();
  // A trial run before the loop: a refused particle would return early and give a flattering time.
  if (!scene.cutover()) state.SkipWithError("the particle was not replaced");
  PsxCpuContext& c = scene.image.context();
  for (auto _ : state) {
    g.active.clear();
    g.indices.clear();
    scene.image.clear_records();
    benchmark::DoNotOptimize(od_field_particles_cutover(&c, 0x800A9B54u, &kServices));
  }
  if (g.active.size() != 1) state.SkipWithError("the particle was not staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParticleCutover)->Unit(benchmark::kMicrosecond);

void BM_CompassCutover(benchmark::State& state) {
  using namespace field_compass_test;
  Scene<FieldCompass> scene;
  if (!scene.cutover(1)) state.SkipWithError("the compass was not replaced");
  PsxCpuContext& c = scene.image.context();
  for (auto _ : state) {
    g.staged.clear();
    g.sources.clear();
    g.spans.clear();
    scene.image.clear_records();
    benchmark::DoNotOptimize(od_field_compass_cutover(&c, kPc, 1, &kServices));
  }
  // One record, since the list is cleared at the top of each pass. A larger count would mean state
  // had leaked between iterations.
  if (g.staged.size() != 1) state.SkipWithError("the compass was not staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompassCutover)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
