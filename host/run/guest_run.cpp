// The guest run (see guest_run.h). Native render mode and netplay have no
// service in this build, so the run goes straight from the hooks, the
// savestates, rewind and the self-check to the scheduler on the main stack.
#include "host/run/guest_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "game/authority/free_camera/free_camera.h"
#include "host/frame/present.h"
#include "host/run/exit_trace.h"
#include "host/run/host_frame.h"
#include "host/run/keymap.h"
#include "host/runtime/runtime_settings.h"
#include "host/run/native/native_present.h"
#include "host/run/netplay_wait.h"
#include "host/run/presenter_cadence.h"
#include "host/run/replay_frame.h"
#include "host/run/savestate_setup.h"
#include "host/run/shutdown.h"
#include "host/run/trace_switches.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/settings/paths.h"
#include "launcher/core/boot_timing.h"
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/savestate/boot_state.h"
#include "state/netplay/netplay.h"

namespace fs = std::filesystem;

namespace {

// Has static lifetime, so a reference taken through host_cpu_record stays valid after
// host_run_guest returns and still shows the guest's last registers.
PsxCpuContext s_cpu;

// Set and not beginning with "0" (or empty): on; unset: the setting.
bool env_choice(const char* name, bool setting) {
  const char* v = std::getenv(name);
  if (!v) return setting;
  return v[0] != '\0' && v[0] != '0';
}

void configure_bios(const HostStartupState& state) {
  const PsxBiosImage* image = psx_bios_active ? psx_bios_active->image : nullptr;
  const char* id = image && image->image_id ? image->image_id : "?";
  // The plan weighs what is wanted (the two environment variables over the game's settings, and
  // fast_boot) against what the image has: the DeliverEvent return address for the kernel-call
  // tier, the shell entry for the skip. An image without them, or no active image, passes false
  // for both.
  const PsxBiosHlePlan plan = psx_bios_hle_plan(
      env_choice("PSX_BIOS_HLE", state.game.bios_hle), env_choice("PSX_BIOS_HLE_KEEP_INTRO", state.game.keep_intro),
      state.game.fast_boot, image && image->deliver_event_ret, image && image->shell_entry_phys,
      state.game.entry_pc != 0);
  if (plan.hle_unavailable)
    std::printf("corvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                id);
  if (plan.skip_unavailable)
    std::printf("corvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", id);
  // Configured before the last line is printed, because that line reads the backend name and the
  // skip back from the HLE instead of from the plan.
  psx_bios_hle_configure(plan.enable, plan.boot_skip);
  std::printf("corvane: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}

}  // namespace

PsxCpuContext& host_cpu_record() { return s_cpu; }

// The error_code form of is_regular_file reports a missing or unreadable path as false and does
// not throw, so a failed test simply moves on to the next place.
std::string host_keymap_path(const char* program_path) {
  std::error_code ec;
  const fs::path beside = psx_executable_dir(program_path) / "config.ini";
  if (fs::is_regular_file(beside, ec)) return beside.string();
  if (fs::is_regular_file("config.ini", ec)) return "config.ini";
  return "";
}

int host_run_guest(HostStartupState* state, const char* program_path) {
  if (!state->headless) host_print_cadence_report();
  gpu_set_source_boundary_hook(psx_host_source_boundary);
  psx_netplay_rb_set_episode_begin_callback([](uint32_t) { psx_host_netplay_episode_begin(); });
  gpu_set_vblank_callback(on_guest_vblank);
  netplay_wait_set_launcher_session(state->netplay.launcher_session != 0);
  gpu_set_host_quantum_boundary_hook(nullptr);
  host_frame_set_gamepad_hotkeys(state->session.rewind_pad, state->session.fast_forward_toggle_pad,
                                 state->session.fast_forward_pad);

  PsxCpuContext& ctx = s_cpu;
  // Both resets come before the PC and the status register are written, so the start values below
  // are laid over a fresh record.
  psx_cpu_context_reset(&ctx);
  psx_icache_reset();
  configure_bios(*state);
  // The MIPS reset vector, in the uncached ROM segment. Bit 22 of SR, set next, is BEV, which
  // keeps exceptions on the ROM vectors until the kernel clears it.
  ctx.pending_pc = 0xBFC00000;
  ctx.cop0[PSX_COP0_SR] = 0x00400000;

  const std::string keymap = host_keymap_path(program_path);
  host_keymap_load(keymap.empty() ? nullptr : keymap.c_str());

  host_configure_savestates(*state, program_path);
  host_bind_cpu_record(*state, ctx);

  std::printf("corvane runtime: executing from PC=0x%08X\n", ctx.pending_pc);
  std::printf("corvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  // Flushed by hand so these lines are out before the guest runs; buffered text would be lost if
  // the run ended in a crash.
  std::fflush(stdout);
  host_arm_traces(host_trace_switches_from_env());

  // The VBlank timing samples in every render mode; the host's service
  // points only where the presentation host needs them.
  host_vblank_timing_arm(std::getenv("PSX_VBLANK_TIMING_OUT"));
  const bool native = host_runtime_settings().native_render_mode;
  // A timing output alone is enough for the clock hook, whatever the render mode; the service and
  // savestate hooks below need native mode.
  if (native || std::getenv("PSX_VBLANK_TIMING_OUT")) psx_interrupts_set_vblank_host_hook(on_vblank_host_clock);
  if (native) {
    psx_interrupts_set_host_service_hook(on_host_service);
    boot_state_set_save_service_hook(on_save_service);
  }
  psx_free_camera_init(g_host_present_target.window);

  launcher_boot_timing_mark("host:guest_start");
  // Does not come back until the guest's run ends; from here on ctx holds the state the guest
  // left, which the trace and the lines below print.
  host_native_run_guest(&ctx);

  // Written before the outcome is judged, so a failed load and the PSX_EXIT_HALT stop leave a
  // trace as well.
  host_write_exit_trace(&ctx, "psx_cps_exit_trace.json");
  if (psx_stop_requested() && host_replay_end_on_stop()) state->exit_status = HOST_EXIT_REPLAY_STOPPED;
  // A state that stopped at an address nothing can run right after its load
  // never resumed: the load failed, whatever the guest did next.
  uint32_t failed_at = 0;
  // Tested ahead of the completion line and the disc check, so a failed load is not also reported
  // as a completed run or as a disc that did not boot.
  if (psx_post_load_failed(&failed_at)) {
    std::fprintf(stderr, "corvane: LOAD FAILED \u2014 the loaded state stopped at 0x%08X, which nothing can run\n",
                 failed_at);
    host_finish_run();
    return HOST_EXIT_FAILURE;
  }
  if (env_choice("PSX_EXIT_HALT", false))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect live)");
  std::printf("corvane runtime: execution completed, PC=0x%08X\n", ctx.pending_pc);
  // The BIOS gave up on a disc that holds no volume to boot: the run failed.
  if (!psx_stop_requested() && !state->disc_has_volume) {
    std::fprintf(stderr, "corvane: the disc did not boot: %s holds no ISO9660 volume\n",
                 fs::path(state->effective_disc).filename().c_str());
    // Sets the status but goes on to return -1, so the slice figures are still printed and the
    // normal shutdown follows with this status.
    state->exit_status = HOST_EXIT_FAILURE;
  }
  const PsxSliceStats& slice = g_slice_stats;
  std::printf("corvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
              (unsigned long long)g_dirty_ram_insns_run, slice.exit_pc, slice.exit_reason, slice.exit_iter,
              slice.exit_dispatchable, slice.exit_dirty, slice.exit_in_text, slice.exit_want);
  return -1;
}
