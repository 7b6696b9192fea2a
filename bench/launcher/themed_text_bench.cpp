// Draw-list build of the themed views' outlined text on this machine: a
// 600-glyph block of 30 lines drawn with launcher_ui_themed_text into a
// cleared draw list, inside one ImGui frame of the real front-end (SDL's
// offscreen driver, fonts copied beside the program). Reports glyphs per
// millisecond at 20 px (outline radius 2) and 60 px (radius 5). Goal: 600
// glyphs at 20 px in at most 2 ms on one core.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "frontend_window.h"
#include "launcher/views/themed/themed_text.h"

namespace {

void BM_ThemedText(benchmark::State& state) {
  BenchFrontend f;
  if (!f.ok) {
    state.SkipWithError("no window");
    return;
  }
  launcher_frontend_new_frame(&f.p, f.m, 1.0f / 60.0f);

  // 30 lines of 20 letters: 600 glyphs, no spaces.
  const std::string line = "ABCDEFGHIJKLMNOPQRST";
  const float size = float(state.range(0));
  ImDrawList list(ImGui::GetDrawListSharedData());
  for (auto _ : state) {
    list._ResetForNewFrame();
    list.PushTexture(ImGui::GetIO().Fonts->TexRef);
    list.PushClipRectFullScreen();
    for (int i = 0; i < 30; ++i)
      launcher_ui_themed_text(&list, IM_COL32(239, 240, 249, 255), line.c_str(), ImVec2(10, 10 + float(i) * size), size,
                              1.0f);
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
  }
  state.counters["glyphs_per_ms"] =
      benchmark::Counter(600.0 * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
  state.counters["radius"] = launcher_ui_outline_radius(size);
  ImGui::EndFrame();
}
BENCHMARK(BM_ThemedText)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
