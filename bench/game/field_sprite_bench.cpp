// The field sprite producer: a set of 64 sprites through the classic
// capture, the check against the guest's packets and the staging of each
// (goal: at most 150 us), the same set through the native capture and the
// pre-scene commit in native work mode (at most 150 us), and a cached
// template resolve (at most 200 ns). On the producers' guest image with the
// tests' recording services; the native commit runs on the real submission
// over its fake services table.
#include <benchmark/benchmark.h>

#include "field_sprite_fixture.h"
#include "game/native_render/submission/render_submission.h"
#include "submission_fixture.h"

namespace {

using namespace field_sprite_test;

struct Scene : FieldSprite {
  Scene() {
    SetUp();
    std::vector<Sprite> set;
    for (int i = 0; i < 64; ++i)
      set.push_back({int16_t(i % 8 * 16), int16_t(i / 8 * 16), 16, 16, int16_t(i % 8 * 20), int16_t(i / 8 * 20),
                     uint16_t(i % 2), 0, 480, 640, 0, uint8_t(i % 3 == 0), uint8_t(i % 5 == 0)});
    put_set(set);
    call(0, 20, 16, 4096, 0);
    write_packets(image, sets[0], 20, 16, 4096, 0);
  }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

void BM_FieldSpriteCaptureCheckStage(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    g_fake.staged.clear();
    scene.site(kEntry, kEntryWord);
    scene.site(kCheck, kCheckWord);
    benchmark::DoNotOptimize(g_fake.staged.data());
  }
  if (g_fake.staged.size() != 64 || scene.diag().blocked) state.SkipWithError("the set was not staged");
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_FieldSpriteCaptureCheckStage)->Unit(benchmark::kMicrosecond);

void BM_FieldSpriteNativeCaptureCommit(benchmark::State& state) {
  Scene scene;
  submission_test::install_fake_services();
  od_render_submission_set_native_work_mode(true);
  for (auto _ : state) {
    scene.site(kEntry, kEntryWord);
    scene.site(kReturn, kReturnWord);
  }
  if (od_render_submission_command_draw_count() != 64) state.SkipWithError("the set was not staged");
  od_render_submission_set_native_work_mode(false);
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_FieldSpriteNativeCaptureCommit)->Unit(benchmark::kMicrosecond);

void BM_FieldSpriteCachedResolve(benchmark::State& state) {
  Scene scene;
  scene.site(kEntry, kEntryWord);
  scene.site(kCheck, kCheckWord);
  GpuSemanticDraw draw;
  for (auto _ : state) {
    const bool resolved = scene.resolve(packet_of(17), &draw);
    benchmark::DoNotOptimize(resolved);
    benchmark::DoNotOptimize(draw);
  }
  if (!scene.resolve(packet_of(17), &draw)) state.SkipWithError("the template did not resolve");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FieldSpriteCachedResolve);

}  // namespace
BENCHMARK_MAIN();
