// The launcher front-end as the benchmarks run it: a window of SDL's
// offscreen driver (1100 x 880 unless told otherwise), a PlayStation model
// and the front-end started on it with its fonts; stopped and closed when
// the object goes.
#pragma once

#include <stdlib.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/frontend/frontend_session.h"

struct BenchFrontend {
  explicit BenchFrontend(int width = 1100, int height = 880) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    unsetenv("DUD_SCRIPT");
    host.platform_name = "PLAYSTATION";
    settings.aa_factor = 1;
    if (!launcher_platform_open(&p, "bench", width, height)) return;
    launcher_model_init(m, &settings, &host, nullptr);
    launcher_frontend_start(&p, m, theme, &fonts);
    launcher_frontend_update_fonts(&fonts, &p, theme);
    ok = true;
  }
  ~BenchFrontend() {
    if (ok) launcher_frontend_stop();
    delete m;
    if (p.window) launcher_platform_close(&p);
  }
  BenchFrontend(const BenchFrontend&) = delete;
  BenchFrontend& operator=(const BenchFrontend&) = delete;

  ValethLauncherCHost host{};
  ValethLauncherCSettings settings{};
  LauncherPlatform p{};
  LauncherModel* m = new LauncherModel();
  const LauncherTheme* theme = launcher_theme_psx();
  LauncherFrontendFonts fonts;
  bool ok = false;
};
