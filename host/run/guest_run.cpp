// The guest run (see guest_run.h). Native render mode, savestates, rewind
// and netplay have no service in this build, so the run goes straight from
// the hooks to the scheduler on the main stack.
#include "host/run/guest_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "debug/debug_server.h"
#include "host/run/exit_trace.h"
#include "host/run/host_frame.h"
#include "host/run/keymap.h"
#include "host/startup/paths.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/crash_trace.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_vblank.h"

namespace fs = std::filesystem;

namespace {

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
  const HostBiosPlan plan =
      host_bios_plan(env_choice("PSX_BIOS_HLE", state.game.bios_hle),
                     env_choice("PSX_BIOS_HLE_KEEP_INTRO", state.game.keep_intro), state.game.fast_boot,
                     image && image->deliver_event_ret, image && image->shell_entry_phys, state.game.entry_pc != 0);
  if (plan.warn_hle)
    std::printf("corvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                id);
  if (plan.warn_skip)
    std::printf("corvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", id);
  psx_bios_hle_configure(plan.hle, plan.boot_skip);
  std::printf("corvane: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_enabled() ? "HLE" : "LLE",
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", id);
}

}  // namespace

PsxCpuContext& host_cpu_record() { return s_cpu; }

HostBiosPlan host_bios_plan(bool hle_requested, bool keep_intro, bool skip_intro, bool has_deliver_event,
                            bool has_shell_entry, bool entry_known) {
  HostBiosPlan p;
  p.hle = hle_requested && has_deliver_event;
  p.warn_hle = hle_requested && !has_deliver_event;
  const bool skip_wanted = skip_intro && !keep_intro && entry_known;
  p.boot_skip = skip_wanted && has_shell_entry;
  p.warn_skip = skip_wanted && !has_shell_entry;
  return p;
}

std::string host_keymap_path(const char* program_path) {
  std::error_code ec;
  const fs::path beside = psx_executable_dir(program_path) / "config.ini";
  if (fs::is_regular_file(beside, ec)) return beside.string();
  if (fs::is_regular_file("config.ini", ec)) return "config.ini";
  return "";
}

int host_run_guest(HostStartupState* state, const char* program_path) {
  gpu_set_vblank_callback(on_guest_vblank);
  gpu_set_host_quantum_boundary_hook(nullptr);
  host_frame_set_gamepad_hotkeys(state->session.rewind_pad, state->session.fast_forward_toggle_pad);

  PsxCpuContext& ctx = s_cpu;
  psx_cpu_context_reset(&ctx);
  psx_icache_reset();
  configure_bios(*state);
  ctx.pending_pc = 0xBFC00000;
  ctx.cop0[PSX_COP0_SR] = 0x00400000;

  const std::string keymap = host_keymap_path(program_path);
  host_keymap_load(keymap.empty() ? nullptr : keymap.c_str());

  memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(&ctx);

  std::printf("corvane runtime: executing from PC=0x%08X\n", ctx.pending_pc);
  std::printf("corvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  std::fflush(stdout);

  psx_scheduler_run(&ctx);

  host_write_exit_trace(&ctx, "psx_cps_exit_trace.json");
  if (env_choice("PSX_EXIT_HALT", false))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect live)");
  std::printf("corvane runtime: execution completed, PC=0x%08X\n", ctx.pending_pc);
  std::printf("corvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              0ull, 0ull, 0ull, ctx.pending_pc, 0u, 0u, 0u, 0u, 0u, 0u);
  return -1;
}
