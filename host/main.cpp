// The program's entry: the start-up spine. Start-up runs in phases, each
// marked for the boot-timing report: process set-up, the command line and
// the environment, game.toml, the user's settings, the launcher, the boot
// media and run preparation, which leaves the BIOS active in guest memory,
// then the devices, the window and the guest run, and the shutdown. Every
// start-up failure prints one message and returns status 1; nothing is torn
// down on those paths (exit-time handlers still flush the memory cards).
#include <SDL3/SDL_init.h>

#include <cstdio>
#include <string>

#include "game/authority/boundaries/scene_tracker.h"
#include "host/run/device_bringup.h"
#include "host/run/guest_run.h"
#include "host/run/shutdown.h"
#include "host/startup/boot/boot_phase.h"
#include "host/startup/command_line/command_line.h"
#include "host/startup/command_line/disc_hash.h"
#include "host/startup/game_config/game_config_phase.h"
#include "host/startup/command_line/input_rules.h"
#include "host/startup/launcher/launcher_choices.h"
#include "host/startup/launcher/launcher_phase.h"
#include "host/startup/settings/paths.h"
#include "host/startup/process_setup.h"
#include "host/startup/settings/runtime_state.h"
#include "host/startup/settings/settings_phase.h"
#include "host/startup/startup_state.h"
#include "launcher/core/boot_timing.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/disc/boot/disc_check.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/replay/input_replay.h"

namespace {

// A stop signal (SIGINT, SIGTERM, SIGHUP, SIGUSR1) asks the run to end at
// its next safe point; before the guest runs, the safe points are the ends
// of the start-up phases and the launcher's loop. The process then leaves
// through its exit path with status 0, or, with an input replay armed, the
// status of a replay stopped before its end (it has not begun: no evidence).
bool stop_requested() {
  if (!psx_stop_requested()) return false;
  std::fputs("corvane: stop requested; exiting.\n", stderr);
  return true;
}

int stopped_status() { return input_replay::active() ? HOST_EXIT_REPLAY_STOPPED : HOST_EXIT_OK; }

int fail_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return HOST_EXIT_FAILURE;
}

// Phase 2: netplay defaults, the command line, --disc-hash, the scene
// tracker, the headless switch, input replay or record, --runtime-state.
// Returns -1 to go on, else the exit status.
int read_command_line_phase(int argc, char** argv, HostStartupState* state,
                            const std::filesystem::path& program_dir) {
  psx_netplay_config_defaults(&state->netplay);
  psx_netplay_apply_env(&state->netplay);

  std::string error;
  if (!host_read_command_line(argc, argv, state, &error)) return fail_with(error);
  if (state->disc_hash_path) return host_print_disc_hash(state->disc_hash_path);

  psx_orvandale_scene_reset();
  host_apply_headless_env(state);
  g_host_headless = state->headless;
  if (!host_arm_input_replay(*state, &error)) return fail_with(error);
  if (!host_create_runtime_state_dir(*state, program_dir, &error)) return fail_with(error);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  host_setup_streams();
  std::fputs("corvane: main() entered\n", stderr);
  std::fflush(stderr);
  host_tune_allocator();
  launcher_boot_timing_mark("host:main_enter");
  psx_crash_trace_install_handlers();
  launcher_boot_timing_mark("host:crash_handlers");

  HostStartupState state;
  const char* program_path = argc > 0 ? argv[0] : nullptr;
  const std::filesystem::path program_dir = psx_executable_dir(program_path);
  if (int status = read_command_line_phase(argc, argv, &state, program_dir); status >= 0) return status;
  if (stop_requested()) return stopped_status();

  std::string error;
  if (!host_load_game_config(&state, program_path, &error)) return fail_with(error);
  if (stop_requested()) return stopped_status();
  launcher_boot_timing_mark("host:game_config_done");
  if (!host_apply_user_settings(&state, program_path, &error)) return fail_with(error);
  launcher_boot_timing_mark("host:pre_overlay_worker");

  // A disc named on the command line must resolve before anything else
  // looks at it.
  if (state.disc_arg) {
    state.session.disc_path = psx_prompt_disc_image(state.session.disc_path, state.disc_arg, state.game.id,
                                                    program_path);
    if (state.session.disc_path.empty()) return HOST_EXIT_FAILURE;
    state.disc_checked = state.session.disc_path;
  }

  bool sdl_up = false;
  HostLauncherRun launcher;
  if (host_launcher_should_run(state, state.session.skip_launcher)) {
    switch (host_run_launcher(state, program_path, &launcher, &sdl_up)) {
      case HOST_LAUNCHER_CLOSED: {
        // Closed by a stop request: said as every stop says it.
        const bool stopped = stop_requested();
        if (!stopped) std::printf("corvane: launcher closed; exiting.\n");
        if (sdl_up) SDL_Quit();
        return stopped ? stopped_status() : HOST_EXIT_OK;
      }
      case HOST_LAUNCHER_PLAY: host_apply_launcher_choices(&launcher, &state, program_path); break;
      default: break;
    }
  }
  if (stop_requested()) {
    if (sdl_up) SDL_Quit();
    return stopped_status();
  }

  // The run joins here whether or not the launcher ran.
  if (int status = host_prepare_run(&state, program_path); status >= 0) {
    if (sdl_up) SDL_Quit();
    return status;
  }
  // Guest memory holds the BIOS: the devices, the window, the run.
  if (int status = host_bring_up_devices(&state); status >= 0) return status;
  if (int status = host_bring_up_window(&state, program_path); status >= 0) return status;
  if (int status = host_run_guest(&state, program_path); status >= 0) return status;
  return host_finish_run(state.exit_status);
}
