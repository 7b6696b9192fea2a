// Boot media, mod commit and run preparation (see boot_phase.h). Nothing of
// the run has started when a step refuses: every refusal prints its line and
// returns status 1.
#include "host/startup/boot/boot_phase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/authority/boundaries/boundaries.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/boot/bios_selection.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/settings/paths.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/disc/bios/bios_verify.h"
#include "runtime/disc/boot/disc_check.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"

namespace fs = std::filesystem;

// The host frame's counter, when the program carries the host frame.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace {

// Lives as long as the process and is not cleared by reset_for_boot, which is how a second boot is
// told from the first.
struct BootPhaseState {
  uint32_t boot_count = 0;
};
BootPhaseState s_boot_phase;

// The format must hold exactly one %s, which receives the text. Returning the exit status lets a
// caller print and refuse in one statement.
int refuse(const char* format, const char* text) {
  std::fprintf(stderr, format, text);
  return HOST_EXIT_FAILURE;
}

// Returns -1 to go on, because host_prepare_run treats a status of 0 or more as the end of
// start-up. A netplay session clears the mods and never reaches the commit, so the disc path
// matters only without netplay.
int commit_mods(const HostStartupState& state) {
  std::string error;
  if (state.netplay.enabled) {
    if (!CorvaneV4::mod_runtime_clear_for_netplay(&error))
      return refuse("corvane: cannot clear mods for netplay: %s\n", error.c_str());
  } else if (!CorvaneV4::mod_runtime_commit(state.session.disc_path, &error)) {
    return refuse("corvane: cannot launch with selected mods: %s\n", error.c_str());
  }
  return -1;
}

}  // namespace

// A negative value in the policy means no choice and leaves the setting as it was. A factor of 4
// stores 4 and turns turbo loads and the audio sink on, 1 turns both off, and 0 means uncapped and
// also turns both on, since it differs from 1.
void host_take_mod_policies(HostStartupState* state) {
  HostRuntimeSettings& rt = host_runtime_settings();
  const HostModPolicy& policy = host_mod_policy();
  for (int p = 0; p < 2; ++p)
    if (policy.pad_type_override[p] >= 0) state->session.pad_mode[p] = policy.pad_type_override[p];
  if (policy.load_accel_factor >= 0) {
    rt.load_accel = policy.load_accel_factor;
    rt.load_accel_release_frames = policy.release_frames;
    rt.turbo_loads = rt.turbo_audio_sink = policy.load_accel_factor != 1;
    if (policy.load_accel_factor > 0)
      std::printf("corvane: mod selected %dx load acceleration (%d release frames)\n", policy.load_accel_factor,
                  policy.release_frames);
    else
      std::printf("corvane: mod selected uncapped load acceleration (%d release frames)\n", policy.release_frames);
  }
}

namespace {

// The order matters: the reset drops earlier choices, activating the plugins lets them make new
// ones, and only then are the results copied into the session and the run-time settings. Copying
// before activation would see just the reset values.
void apply_mod_policies(HostStartupState* state) {
  host_mod_policy_reset();
  mod_runtime_activate_plugins();
  host_runtime_settings().netplay_slot = state->netplay.slot;
  psx_netplay_apply_local_viewport(state->netplay.enabled);
  host_take_mod_policies(state);
}

// Each override applies only when it was given; otherwise the session and game values stand. Only
// the language is passed on every time.
void apply_late_overrides(HostStartupState* state, const fs::path& program_dir) {
  HostSessionValues& s = state->session;
  text_xlate_set_language(s.language.c_str());
  if (state->renderer != HOST_RENDERER_NOT_GIVEN) host_runtime_settings().renderer = state->renderer;
  if (state->window_title) state->game.window_title = state->window_title;
  if (state->memcard_dir_arg) {
    fs::path dir(state->memcard_dir_arg);
    // A relative folder counts from the program's folder, not the current directory:
    // "cards/../saves" becomes "saves" beside the program.
    if (dir.is_relative()) dir = program_dir / dir;
    s.writable_dir = dir.lexically_normal();
    // Both card paths are emptied so that neither keeps pointing at a place chosen before the
    // folder was overridden.
    s.card_path[0].clear();
    s.card_path[1].clear();
  }
}

}  // namespace

void host_apply_replay_restrictions() {
  const bool replay = input_replay::active();
  if (!replay && !input_replay::recording()) return;
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.turbo_loads = false;
  rt.auto_skip_fmv = false;
  rt.frame_interpolation = 0;
  const char* keep = std::getenv("PSX_OVERLAY_CAPTURE_REPLAY");
  // An unset variable, or a value such as "true" or "01", still stops capture. Recording alone
  // skips this block and leaves capture as it is.
  if (replay && !(keep && std::strcmp(keep, "1") == 0)) {
    overlay_capture_set_enabled(0);
    overlay_autocapture_set_enabled(0);
  }
}

namespace {

// Boot-scoped state back to its start before the BIOS loads.
void reset_for_boot(bool rematch) {
  // Only a rematch has an earlier boot in this process whose presentation timeline must be
  // invalidated; the host is woken after that, not before.
  if (rematch) {
    psx_od_render_auth_timeline_invalidate(3);
    host_wake_presentation_host(3);
  }
  psx_cycles_reset_for_boot();
  starvation_ring_reset();
  gpu_vblank_clear_deferred_present();
  psx_netplay_cold_reset();
  // The symbol is weak, so its address is null in a program without the host frame; an
  // unconditional write would go through a null address.
  if (&s_frame_count) s_frame_count = 0;
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_call_unit_depth = 0;
  g_psx_dispatch_depth = 0;
}

}  // namespace

uint32_t host_boot_count() { return s_boot_phase.boot_count; }

int host_boot_bios(const std::string& bios_file) {
  // The count goes up before anything can fail, so a boot whose activation fails is counted too.
  // The first call makes it 1 and is no rematch; the second makes it 2 and is one.
  const bool rematch = ++s_boot_phase.boot_count >= 2;
  const char* suffix = rematch ? " (rematch)" : "";
  std::printf("corvane runtime: loading BIOS from %s%s\n", bios_file.c_str(), suffix);
  reset_for_boot(rematch);
  // Activation comes before the rematch report, which reads psx_bios_active, and before
  // memory_init, so guest memory is never initialised with a file that failed the check.
  if (!psx_bios_verify_and_activate(bios_file.c_str())) {
    std::fprintf(stderr, "corvane: BIOS activate failed for %s%s\n", bios_file.c_str(), suffix);
    return HOST_EXIT_FAILURE;
  }
  if (rematch) {
    const PsxBiosImage* image = psx_bios_active ? psx_bios_active->image : nullptr;
    std::printf("corvane: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
                image && image->image_id ? image->image_id : "?", image ? image->bundled : 0,
                image ? image->deliver_event_ret : 0, image ? image->shell_entry_phys : 0);
    std::fflush(stdout);
  }
  memory_init(bios_file.c_str());
  return -1;
}

// Runs the steps in sequence and stops at the first refusal. Mods are committed before their
// policies are read, and the disc path must be settled before the commit, which takes it.
int host_prepare_run(HostStartupState* state, const char* program_path) {
  HostSessionValues& s = state->session;
  const fs::path program_dir = psx_executable_dir(program_path);

  // A disc the command line named was checked already, unless the launcher
  // chose another.
  const bool checked = !s.disc_path.empty() && s.disc_path == state->disc_checked;
  // With neither a game argument nor a disc path the check is skipped and the run goes on without
  // a disc. An empty result ends start-up only when a game argument was given.
  if ((state->game_arg_given || !s.disc_path.empty()) && !checked) {
    s.disc_path = psx_prompt_disc_image(s.disc_path, nullptr, state->game.id, program_path);
    if (state->game_arg_given && s.disc_path.empty()) {
      std::fputs("corvane: no disc image selected; exiting.\n", stderr);
      return HOST_EXIT_FAILURE;
    }
  }
  if (int status = commit_mods(*state); status >= 0) return status;
  apply_mod_policies(state);
  apply_late_overrides(state, program_dir);
  // Comes after the mod policies because a load acceleration factor can turn turbo loads on, and a
  // replay or recording has to turn them off again.
  host_apply_replay_restrictions();

  HostBiosRequest bios;
  bios.value = state->bios_path ? state->bios_path : "";
  bios.given = state->bios_explicit;
  bios.prefer_builtin = state->game.prefers_builtin_bios;
  bios.program_path = program_path;
  state->bios_file = host_select_bios_file(bios);
  if (state->bios_file.empty()) {
    std::fputs("corvane: no BIOS selected; exiting.\n", stderr);
    return HOST_EXIT_FAILURE;
  }

  // Read only now, after the late overrides, so that a memory card folder from the command line is
  // the one used.
  state->memcard_dir = s.writable_dir.string();
  // An empty path means the mods produced no disc of their own, and the session's disc is mounted
  // unchanged.
  const fs::path& effective = CorvaneV4::mod_runtime_effective_disc_path();
  state->effective_disc = effective.empty() ? s.disc_path.string() : effective.string();
  if (!effective.empty())
    std::printf("corvane: stock disc remains %s; mounting private mod cache %s\n", s.disc_path.c_str(),
                effective.c_str());
  return host_boot_bios(state->bios_file);
}
