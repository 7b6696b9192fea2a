// The field menu families: a menu's entry and epilogue framing 30 items
// with 60 lines, checked and staged (goal: at most 100 us), and a cached
// resolve of an F4 source (at most 200 ns). On the producers' guest image
// with the tests' recording services.
#include <benchmark/benchmark.h>

#include "f4_sources_fixture.h"
#include "field_polyline_fixture.h"

namespace {

struct Menu : field_polyline_test::FieldPolyline {
  Menu() {
    SetUp();
    enables[0] = enables[1] = 0xFF;
    put_menu();
    enter();
    write_packets();
    leave();
  }
  ~Menu() override { TearDown(); }
  void TestBody() override {}
};

void BM_FieldMenuEntryAndEpilogue(benchmark::State& state) {
  Menu menu;
  for (auto _ : state) {
    field_polyline_test::g_fake.staged.clear();
    field_polyline_test::g_fake.hints.clear();
    menu.enter();
    benchmark::DoNotOptimize(menu.leave());
  }
  if (field_polyline_test::g_fake.staged.size() != 60 || menu.diag().blocked)
    state.SkipWithError("the 60 lines were not staged");
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_FieldMenuEntryAndEpilogue)->Unit(benchmark::kMicrosecond);

struct Gauge : f4_sources_test::F4Sources {
  Gauge() { SetUp(); }
  ~Gauge() override { TearDown(); }
  void TestBody() override {}
};

void BM_F4CachedResolve(benchmark::State& state) {
  Gauge scene;
  od_render_f4_sources_capture_field_f4(&scene.image.context(), 2, &f4_sources_test::kServices);
  GuestRenderNativeStreamMissRequest r = f4_sources_test::binding(0x80174000u + 24, 0x28);
  r.source_key_present = 1;
  r.source_key.writer = 0x8003F984u;
  r.source_key.second = 0x800714DCu;
  GpuSemanticDraw draw;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.resolve(r, &draw));
    benchmark::DoNotOptimize(draw);
  }
  if (!scene.resolve(r, &draw)) state.SkipWithError("the gauge did not resolve");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_F4CachedResolve);

}  // namespace
BENCHMARK_MAIN();
