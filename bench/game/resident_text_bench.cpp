// The resident text producer: one glyph captured at the font routine's entry
// and staged at its return in native work mode (goal: at most 3 us), and a
// text row event, which copies the whole 6.6 KB mirror and writes it back
// (goal: at most 2 us). On the producers' guest image with the real
// submission over its fake services table.
#include <benchmark/benchmark.h>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/resident_text/resident_text.h"
#include "resident_text_fixture.h"

namespace {

// The tests' set-up outside a test.
struct Scene : resident_text_test::ResidentTextTest {
  Scene() { SetUp(); }
  ~Scene() override { TearDown(); }
  void TestBody() override {}
};

void BM_ResidentGlyphCaptureAndStage(benchmark::State& state) {
  Scene scene;
  scene.cursor(40, 50);
  for (auto _ : state) {
    const bool captured = scene.enter('A');
    const bool staged = scene.leave();
    benchmark::DoNotOptimize(captured);
    benchmark::DoNotOptimize(staged);
  }
  if (!scene.enter('A') || !scene.leave()) state.SkipWithError("the glyph was not staged");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResidentGlyphCaptureAndStage);

void BM_ResidentTextRowEvent(benchmark::State& state) {
  Scene scene;
  scene.load_font_table();
  scene.image.set("a0", resident_text_test::kText);
  for (auto _ : state) {
    const bool handled = scene.row(0x36);  // opaque
    benchmark::DoNotOptimize(handled);
  }
  if (!scene.row(0x36)) state.SkipWithError("the row was not handled");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResidentTextRowEvent);

}  // namespace
BENCHMARK_MAIN();
