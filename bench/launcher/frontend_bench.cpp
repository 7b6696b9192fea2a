// Start-up of the launcher's front-end on this machine's GL (llvmpipe
// under SDL's offscreen driver) at 1100 x 880 with the fonts copied beside
// the program: the time of one launcher_backend_run that draws and presents
// one frame (DUD_SMOKE_FRAMES=1), from "vui:backend_run:begin" to
// "vui:first_swap" plus the shutdown. Goal: at most 300 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/launcher_backend.h"

namespace {

void BM_FrontendFirstFrame(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  setenv("DUD_SMOKE_FRAMES", "1", 1);
  unsetenv("DUD_SCRIPT");
  ValethLauncherCHost host{};
  host.platform_name = "PLAYSTATION";
  ValethLauncherCSettings settings{};
  settings.aa_factor = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  for (auto _ : state) {
    state.PauseTiming();
    LauncherPlatform p{};
    if (!launcher_platform_open(&p, "bench", 1100, 880)) {
      state.SkipWithError("no window");
      break;
    }
    auto* m = new LauncherModel();
    launcher_model_init(m, &settings, &host, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(launcher_backend_run(&p, m, launcher_theme_psx()));
    state.PauseTiming();
    delete m;
    launcher_platform_close(&p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrontendFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
