// The launcher decision and hand-off (see launcher_phase.h). A failure to
// bring up SDL skips the launcher silently; the game window reports SDL
// problems itself.
#include "host/startup/launcher/launcher_phase.h"

#include <SDL3/SDL_init.h>

#include <cstdlib>

#include "launcher/core/boot_timing.h"
#include "launcher/core/launcher_entry.h"
#include "runtime/core/cpu/scheduler.h"

bool host_launcher_should_run(const HostStartupState& state, bool settings_skip_launcher) {
  if (state.force_launcher) return true;
  // Only the variable's existence is tested, so PSX_NO_LAUNCHER=0 skips the launcher as well.
  if (std::getenv("PSX_NO_LAUNCHER")) return false;
  if (state.skip_launcher) return false;
  return !settings_skip_launcher;
}

HostLauncherOutcome host_run_launcher(const HostStartupState& state, const char* program_path, HostLauncherRun* run,
                                      bool* sdl_up) {
  launcher_boot_timing_mark("host:before_sdl_init");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    *sdl_up = false;
    // run hasn't been filled at this point, so the caller must not read choices from it.
    return HOST_LAUNCHER_SKIPPED;
  }
  *sdl_up = true;
  launcher_boot_timing_mark("host:after_sdl_init");
  // Set before the window runs, because the game window goes on with the SDL brought up here.
  valeth_launcher_set_preserve_sdl(1);
  // A stop signal closes the launcher as the player's close would.
  valeth_launcher_set_stop_poll(psx_stop_requested);

  host_fill_launcher_run(state, program_path, run);
  launcher_boot_timing_mark("host:setup_checks_done");

  launcher_boot_timing_mark("host:before_run_window");
  // No known disc is passed as a null pointer, not as an empty path.
  const char* initial = state.session.disc_path.empty() ? nullptr : state.session.disc_path.c_str();
  // The host record holds pointers into run and state, so neither may be moved or changed during
  // this call. chosen_image was zeroed by the fill, so it reads as empty if nothing is written to
  // it.
  run->result = valeth_launcher_run_window(run->window_title.c_str(), &run->block, &run->host,
                                           run->program_dir.c_str(), initial, run->chosen_image,
                                           sizeof run->chosen_image);
  launcher_boot_timing_mark("host:after_run_window");
  // A failed window and a relaunch both end in the default case; run->result keeps the exact code
  // for a caller that must tell them apart.
  switch (run->result) {
    case VALETH_LAUNCHER_CLOSED: return HOST_LAUNCHER_CLOSED;
    case VALETH_LAUNCHER_PLAY: return HOST_LAUNCHER_PLAY;
    default: return HOST_LAUNCHER_CONTINUE;
  }
}
