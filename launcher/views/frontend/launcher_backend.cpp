// The front-end loop (see launcher_backend.h). Each pass waits for events
// as long as the frame pacing allows (frame_pacing.h: the rest of the
// display's refresh period while something changes, a few times a second
// while idle) and routes every one, rebuilds the fonts when the scale moved
// or a view asked, polls the gamepads and the background job, builds the
// view through its driver, and shows the frame when it differs from the
// one on screen or the frame is busy; the automation script runs its next
// command between drawing and presenting. A stop request of the host ends
// the loop as a close does.
#include "launcher/views/frontend/launcher_backend.h"

#include <SDL3/SDL.h>

#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/boot_timing.h"
#include "launcher/core/window/launcher_debug.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/util/moderation.h"
#include "launcher/views/frontend/capture_events.h"
#include "launcher/views/frontend/frame_pacing.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/frontend/frontend_session.h"

namespace {

// True when an event came within wait_ms.
bool drain_events(LauncherPlatform* p, LauncherModel* m, uint32_t wait_ms) {
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, int32_t(wait_ms))) return false;
  do launcher_frontend_route_event(p, m, &e);
  while (SDL_PollEvent(&e));
  return true;
}

float display_refresh_hz(const LauncherPlatform* p) {
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(p->window));
  return mode ? mode->refresh_rate : 0.0f;
}

// A pad held away from rest drives repeated navigation without new events.
bool pads_held() {
  for (int i = 0; i < g_pad_count; ++i)
    if (!launcher_input_gamepad_at_rest(g_pads[i].instance_id)) return true;
  return false;
}

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  launcher_boot_timing_mark("vui:backend_run:begin");
  LauncherFrontendFonts fonts;
  launcher_frontend_start(p, m, theme, &fonts);
  launcher_debug_init();
  valeth_moderation_load(launcher_ui_asset_dir("").c_str());
  const int smoke_limit = SDL_getenv("DUD_SMOKE_FRAMES") ? SDL_atoi(SDL_getenv("DUD_SMOKE_FRAMES")) : 0;
  LauncherPacing pacing;
  launcher_pacing_init(&pacing, display_refresh_hz(p));

  int frames = 0;
  bool presented = false;
  while (m->exit_code == LAUNCHER_EXIT_NONE) {
    if (p->quit_requested) break;
    if (launcher_stop_requested()) {
      m->exit_code = LAUNCHER_EXIT_CLOSED;
      break;
    }
    if (smoke_limit > 0 && ++frames > smoke_limit) {
      m->exit_code = LAUNCHER_EXIT_CLOSED;
      break;
    }
    const bool input = drain_events(p, m, launcher_pacing_wait_ms(&pacing, SDL_GetTicksNS()));
    launcher_platform_refresh_metrics(p);
    const bool fonts_built = launcher_frontend_update_fonts(&fonts, p, theme);
    g_pad_count = launcher_input_poll(g_pads, LAUNCHER_PAD_SLOTS, m->gyro_enabled);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    launcher_capture_poll(m, g_pads, g_pad_count);
    launcher_model_poll_prepare_disc(m);

    launcher_frontend_new_frame(p, m);
    launcher_frontend_draw_view(m, theme, p);
    const uint64_t digest = launcher_frontend_finish_frame();
    const bool busy = input || fonts_built || smoke_limit > 0 || launcher_debug_active() ||
                      launcher_capture_running(m) || m->job_running || pads_held();
    if (!launcher_pacing_frame(&pacing, SDL_GetTicksNS(), digest, busy)) continue;
    launcher_frontend_draw(p, theme);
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
