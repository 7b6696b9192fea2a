// One frame of the themed dashboard on llvmpipe (SDL's offscreen driver)
// without the loop's wait, at 1100 x 880 and 1920 x 1080, on the home view
// and on the Config tab: the ImGui build of the frame (the dashboard and
// its dialogs up to the draw data) and the render and swap. Goal at
// 1100 x 880: build at most 3 ms and the whole frame at most 12 ms, so the
// loop's 16 ms wait keeps the pace.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <stdlib.h>

#include <chrono>

#include "frontend_window.h"
#include "launcher/views/frontend/frontend_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_DashboardFrame(benchmark::State& state) {
  // Room for the whole window: the offscreen display's own bounds are
  // smaller than 1920 x 1080.
  setenv("DUD_FORCE_USABLE_BOUNDS", "2400x1400", 1);
  BenchFrontend f(int(state.range(0)), int(state.range(1)));
  if (!f.ok) {
    state.SkipWithError("no window");
    return;
  }
  f.m->view = uint32_t(state.range(2));
  double build = 0.0, render = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    launcher_frontend_new_frame(&f.p, f.m, 1.0f / 60.0f);
    launcher_frontend_draw_view(f.m, f.theme, &f.p);
    ImGui::EndFrame();
    const Clock::time_point t1 = Clock::now();
    build += ms_since(t0);
    launcher_frontend_render(&f.p, f.theme);
    launcher_platform_present(&f.p);
    render += ms_since(t1);
  }
  const double n = double(state.iterations());
  state.counters["build_ms"] = build / n;
  state.counters["render_swap_ms"] = render / n;
  state.counters["width"] = f.p.pixel_width;
  state.counters["height"] = f.p.pixel_height;
}
BENCHMARK(BM_DashboardFrame)
    ->ArgNames({"w", "h", "view"})
    ->Args({1100, 880, 0})
    ->Args({1100, 880, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
