// Savestate requests and the safe-point poll (see savestate.h). A request
// only records what is wanted, with a line on standard error for each
// refusal; savestate_poll, called by the interrupt check at guest safe
// points, carries it out. A save goes ahead only at a resume PC the loader
// can later dispatch; without one it is retried at the next poll (after
// 10 ms while the renderer is not ready) and given up 2,000 ms after the
// first deferral. A load that succeeds resyncs the clock and the interrupt
// bookkeeping, tells the front end and resumes the guest at the loaded PC;
// it does not return. Every message goes to standard error.
//
// Module state of the emulation thread; no locks.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "game/authority/free_camera/free_camera.h"
#include "host/runtime/host_clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "state/savestate/boot_state.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"
#include "state/savestate/resume_pc.h"
#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"

namespace {

SavestateRequests& s_req = g_savestate_requests;

uint64_t host_clock_ms() { return uint64_t(psx_host_mono_ms()); }
SavestateClockFn s_clock = host_clock_ms;

bool valid_slot(int slot) { return slot >= 0 && slot < SAVESTATE_SLOTS; }
void set_error(const char* text) { savestate_set_error(text); }

// The next check takes the full road, which polls at once.
void announce_pending() { psx_irq_check_request(PSX_IRQ_WHY_SAVESTATE); }

bool refused_during_netplay() {
  if (!psx_netplay_active()) return false;
  fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                              : "savestate: netplay guest cannot save/load (host-only)\n",
        stderr);
  return true;
}

// An input record holds what the pads did from the start on: a load in it
// would make the recording tell another session than the one it replays.
bool refused_while_recording() {
  if (!input_replay::recording()) return false;
  fputs("savestate: load refused \u2014 an input record is running\n", stderr);
  savestate_osd(SAVESTATE_LOAD_WHILE_RECORDING, 2000);
  return true;
}

bool refused_unconfigured() {
  if (g_savestate_config.configured) return false;
  fputs("savestate: not configured\n", stderr);
  return true;
}

void drop_blob() { savestate_drop_blob(); }

int queue_save(int slot) {
  if (!valid_slot(slot)) return 0;
  s_req.save_failed = 0;
  s_req.last_save_pc = 0;
  s_req.last_deferred = SAVESTATE_NONE;
  s_req.retry_at_ms = 0;
  set_error("");
  s_req.save_slot = slot;
  s_req.pending = 1;
  s_req.last_op = SAVESTATE_OP_SAVE;
  s_req.last_slot = slot;
  announce_pending();
  return 1;
}

int queue_load(int slot) {
  if (!valid_slot(slot) || refused_while_recording()) return 0;
  if (!psx_hle_scheduler_enabled()) {
    fputs("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n",
          stderr);
    return 0;
  }
  s_req.load_slot = slot;
  s_req.last_slot = slot;
  s_req.load_failed = 0;
  s_req.load_completed = 0;
  set_error("");
  s_req.pending = 1;
  s_req.last_op = SAVESTATE_OP_LOAD;
  announce_pending();
  return 1;
}


constexpr uint64_t kRetryMs = 10;
constexpr uint64_t kGiveUpMs = 2000;

uint64_t now_ms() { return s_clock(); }

void print_not_ready(const char* lead, int slot, const StateResumeCandidates& c, int safe, int renderer) {
  fprintf(stderr,
          "savestate: %s slot %d \u2014 machine not ready (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
          "sticky=0x%08X ra=0x%08X safe=%d site=%d renderer=%d)\n",
          lead, slot + 1, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra, safe,
          int(psx_irq_resume_context_snapshot_site()), renderer);
}

void finish_save(int slot, int ok) {
  ++s_req.generation;
  s_req.pending = 0;
  s_req.last_ok = ok;
  savestate_notify(SAVESTATE_OP_SAVE, slot, ok);
}

// Returns false when the poll must stop here (a save still waits).
bool poll_save(PsxCpuContext* ctx, uint32_t hint) {
  const int slot = s_req.save_slot;
  const StateResumeCandidates c = state_pick_resume_pc(ctx, hint, false);
  int safe = c.chosen ? psx_irq_resume_context_snapshot_safe_at(c.chosen) : psx_irq_resume_context_snapshot_safe_at(0);
  const bool matches = ctx && ctx->pending_pc != 0 && ((ctx->pending_pc ^ c.chosen) & 0x1FFFFFFFu) == 0;
  const int renderer = boot_state_snapshot_ready();
  if (ctx && c.chosen && state_pc_resumable(c.chosen) && safe && renderer && (hint != 0 || matches)) {
    s_req.save_slot = SAVESTATE_NONE;
    s_req.last_deferred = SAVESTATE_NONE;
    if (hint == 0)
      fprintf(stderr, "savestate: slot %d resume_pc was 0 \u2014 using fallback pc=0x%08X\n", slot + 1, c.chosen);
    char path[1024];
    int ok = 0, write_errno = 0;
    uint32_t check = 0;
    const bool configured = savestate_slot_path(slot, path, sizeof path) != 0;
    if (configured) {
      PsxCpuContext copy = *ctx;
      copy.pending_pc = c.chosen;
      errno = 0;
      ok = boot_state_save_checked(&copy, g_savestate_config.bios_id, g_savestate_config.entry_value, path, &check);
      write_errno = errno;
    }
    if (ok) {
      s_req.last_save_pc = c.chosen;
      s_req.save_failed = 0;
      savestate_write_thumb(slot, &check);  // after the slot file: it names this state
    } else {
      s_req.last_save_pc = 0;
      // The system's reason when the file could not be written.
      char why[160] = "Could not write a complete state file";
      if (write_errno) snprintf(why, sizeof why, "Could not write the state file: %s", strerror(write_errno));
      set_error(why);
      s_req.save_failed = 1;
    }
    if (configured && ok)
      fprintf(stderr, "savestate: SAVED slot %d @ pc=0x%08X -> %s\n", slot + 1, c.chosen, path);
    else if (configured)
      fprintf(stderr, "savestate: SAVE FAILED slot %d @ pc=0x%08X -> %s: %s\n", slot + 1, c.chosen, path,
              savestate_last_error());
    finish_save(slot, ok);
    return true;
  }

  const uint64_t now = now_ms();
  if (slot != s_req.last_deferred) {
    s_req.last_deferred = slot;
    s_req.first_deferral_ms = now;
    print_not_ready("deferring", slot, c, safe, renderer);
  }
  if (now - s_req.first_deferral_ms < kGiveUpMs) {
    s_req.retry_at_ms = renderer ? 0 : now + kRetryMs;
    return false;
  }
  s_req.save_slot = SAVESTATE_NONE;
  s_req.last_deferred = SAVESTATE_NONE;
  s_req.retry_at_ms = 0;
  s_req.last_save_pc = 0;
  s_req.save_failed = 1;
  set_error(renderer ? "No safe execution point to save. Try again"
                     : "Renderer resources are not ready. Try again after loading finishes");
  print_not_ready("SAVE FAILED", slot, c, safe, renderer);
  finish_save(slot, 0);
  return true;
}

// Timing lines read the steady clock, whatever clock the retries use.
uint64_t timer_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}
double ms_since(uint64_t t0) { return double(timer_ns() - t0) / 1e6; }

void load_failed(int slot) {
  s_req.load_failed = 1;
  savestate_notify(SAVESTATE_OP_LOAD, slot, 0);
  ++s_req.generation;
  s_req.pending = 0;
  s_req.last_ok = 0;
}

// Returns only when the load failed.
void poll_load(PsxCpuContext* ctx) {
  const int slot = s_req.load_slot;
  s_req.load_slot = SAVESTATE_NONE;
  const uint64_t t0 = timer_ns();
  const SavestateConfig& cfg = g_savestate_config;
  const bool blob = s_req.blob != nullptr;
  int ok = 0;
  char path[1024];
  if (blob) {
    const size_t size = s_req.blob_size;
    ok = boot_state_load_buffer(s_req.blob, size, cfg.bios_id, cfg.entry_value, ctx);
    savestate_drop_blob();
    if (!ok) {
      set_error(boot_state_last_load_error());
      fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", size, cfg.entry_value);
    }
  } else if (savestate_slot_path(slot, path, sizeof path)) {
    ok = boot_state_load(path, cfg.bios_id, cfg.entry_value, ctx);
    if (!ok) {
      set_error(boot_state_last_load_error());
      fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot + 1, path);
    }
  } else {
    set_error("State file path is unavailable");
    fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot + 1);
  }
  if (!ok) {
    load_failed(slot);
    return;
  }
  const double boot_ms = ms_since(t0);
  const char* suffix = blob ? " [blob]" : "";
  const uint32_t pc = ctx->pending_pc;
  if (!state_pc_resumable(pc)) {
    fprintf(stderr, "savestate: LOAD FAILED slot %d \u2014 resume pc=0x%08X (null/undispatchable)%s\n", slot + 1, pc,
            suffix);
    set_error("State has no valid execution point to resume");
    load_failed(slot);
    return;
  }
  const uint64_t t1 = timer_ns();
  psx_cycles_resync_after_restore(nullptr);  // the CPU's pipeline came back with the state
  interrupts_resync_after_restore();
  cdrom_accelerate_after_savestate();
  psx_interrupt_resume_bookkeeping_reset(pc);
  ++s_req.generation;
  g_dirty_safe_resume_pc = 0;
  g_async_rfe_resume_pc = 0;
  s_req.load_completed = 1;
  s_req.pending = 0;
  s_req.last_ok = 1;
  savestate_frontend_loaded();
  psx_post_load_grace_arm();
  char loaded[32];
  snprintf(loaded, sizeof loaded, blob ? "a netplay state image" : "slot %d", slot + 1);
  psx_crash_trace_note_state_load(loaded);  // a fatal halt soon after names it
  fprintf(stderr, "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
          slot + 1, pc, boot_ms, ms_since(t1), ms_since(t0), suffix);
  savestate_notify(SAVESTATE_OP_LOAD, slot, 1);
  psx_scheduler_resume_at(pc);
}

}  // namespace

uint64_t savestate_now_ms() { return s_clock(); }

// ---- Requests ----------------------------------------------------------------

int savestate_request_save(int slot) {
  if (refused_during_netplay() || refused_unconfigured()) return 0;
  return queue_save(slot);
}

int savestate_request_load(int slot) {
  if (refused_during_netplay() || refused_unconfigured()) return 0;
  return queue_load(slot);
}

int savestate_request_save_protocol(int slot) {
  if (refused_unconfigured()) return 0;
  return queue_save(slot);
}

int savestate_request_load_protocol(int slot) {
  if (refused_unconfigured()) return 0;
  drop_blob();
  return queue_load(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* image, size_t size) {
  if (!g_savestate_config.configured) {
    fputs("savestate: load_blob \u2014 not configured\n", stderr);
    return 0;
  }
  if (!image || size < 1 || size > BOOT_STATE_MAX_BYTES || refused_while_recording()) return 0;
  if (!psx_hle_scheduler_enabled()) {
    fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
    return 0;
  }
  uint8_t* copy = static_cast<uint8_t*>(malloc(size));
  if (!copy) {
    fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size);
    return 0;
  }
  memcpy(copy, image, size);
  drop_blob();
  s_req.blob = copy;
  s_req.blob_size = size;
  s_req.load_failed = 0;
  s_req.load_completed = 0;
  set_error("");
  s_req.load_slot = 0;
  announce_pending();
  return 1;
}

void savestate_set_clock(SavestateClockFn fn) { s_clock = fn ? fn : host_clock_ms; }

// ---- The poll ------------------------------------------------------------------

void savestate_poll(PsxCpuContext* ctx, uint32_t hint) {
  if (s_req.save_slot == SAVESTATE_NONE && s_req.load_slot == SAVESTATE_NONE) return;
  psx_free_camera_suspend();
  if (s_req.save_slot != SAVESTATE_NONE) {
    if (s_req.retry_at_ms && now_ms() < s_req.retry_at_ms) return;
    if (!poll_save(ctx, hint)) return;
  }
  if (s_req.load_slot != SAVESTATE_NONE) poll_load(ctx);
}
