// The front-end loop (see launcher_backend.h). Each frame waits up to 16 ms
// for events and routes every one, rebuilds the fonts when the scale moved
// or a view asked, polls the gamepads and the background job, draws the
// view through its driver, lets the automation script run its next command
// between drawing and presenting, and presents.
#include "launcher/views/launcher_backend.h"

#include <SDL3/SDL.h>

#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/boot_timing.h"
#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/util/moderation.h"
#include "launcher/views/capture_events.h"
#include "launcher/views/frontend_globals.h"
#include "launcher/views/frontend_session.h"

namespace {

void drain_events(LauncherPlatform* p, LauncherModel* m) {
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, 16)) return;
  do launcher_frontend_route_event(p, m, &e);
  while (SDL_PollEvent(&e));
}

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  launcher_boot_timing_mark("vui:backend_run:begin");
  LauncherFrontendFonts fonts;
  launcher_frontend_start(p, m, theme, &fonts);
  launcher_debug_init();
  valeth_moderation_load(launcher_ui_asset_dir("").c_str());
  const int smoke_limit = SDL_getenv("DUD_SMOKE_FRAMES") ? SDL_atoi(SDL_getenv("DUD_SMOKE_FRAMES")) : 0;

  int frames = 0;
  bool presented = false;
  while (m->exit_code == LAUNCHER_EXIT_NONE) {
    if (p->quit_requested) break;
    if (smoke_limit > 0 && ++frames > smoke_limit) {
      m->exit_code = LAUNCHER_EXIT_CLOSED;
      break;
    }
    drain_events(p, m);
    launcher_platform_refresh_metrics(p);
    launcher_frontend_update_fonts(&fonts, p, theme);
    g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, m->gyro_enabled);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    launcher_capture_poll(m, g_pads, g_pad_count);
    launcher_model_poll_prepare_disc(m);

    launcher_frontend_new_frame(p, m);
    launcher_frontend_draw_view(m, theme, p);
    launcher_frontend_render(p, theme);
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (!presented) {
      presented = true;
      launcher_boot_timing_mark("vui:first_swap");
    }
  }

  launcher_frontend_stop();
  if (m->exit_code == LAUNCHER_EXIT_NONE) m->exit_code = LAUNCHER_EXIT_CLOSED;
  if (m->exit_code == LAUNCHER_EXIT_PLAY || m->exit_code == LAUNCHER_EXIT_RELAUNCH)
    launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return int(m->exit_code);
}
