// The self-check's windows (see selfcheck.h): settings at init, the frame
// step with its recording, priming and counted passes, the snapshot at a
// safe point, the restore, the comparisons and every log line.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/savestate/boot_state.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"
#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"
#include "state/selfcheck/selfcheck_internal.h"

// Weak, so the program also links without this counter; its address is then null, and each use has
// to test the address before reading or writing.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace {

// The first window opens no earlier than boundary 900. A wait for a snapshot or a load is given up
// once more than 10 boundaries have passed.
constexpr uint32_t kFirstWindow = 900, kDeadlineFrames = 10;

// Raw registers and clocks kept beside the digests, so that a mismatch can be logged with its
// values. pc holds pending_pc, which the digests leave out.
struct Regs {
  uint32_t gpr[32];
  uint64_t cycles;
  uint32_t csv, pc;
};

// Data of the current window, driven by g_selfcheck.state: 1 waits for the next window, 2 waits
// for a snapshot point, 3 records span frames, 4 waits for a restore and 5 replays; 0 is off.
// States 4 and 5 repeat for each priming pass and then for three counted passes. The totals and
// next_window outlive a window, while the mismatch tallies are cleared when the first counted pass
// loads.
struct Window {
  PsxCpuContext* ctx = nullptr;
  uint32_t bios_id = 0, entry_pc = 0;
  uint32_t next_window = kFirstWindow, deadline = 0, window = 0;
  uint32_t snap_boundary = 0, snap_csv = 0;
  uint64_t snap_host_frame = 0;
  // resim_pass is 0 until the first counted load and then runs from 1 to 3. prime_left counts the
  // priming passes still to finish, the running one included.
  uint32_t replay_index = 0, resim_pass = 0, prime_left = 0;
  bool ambient = false, load_pending = false;
  uint32_t pass_total = 0, fail_total = 0;
  // Drift compares pass 1 with the recording, cold compares pass 2 with pass 1, and warm compares
  // pass 3 with pass 2.
  uint32_t drift_count = 0, drift_first_index = 0;
  char drift_first_parts[128] = "";
  uint32_t cold_mismatches = 0, cold_first_index = 0, warm_mismatches = 0, warm_first_index = 0;
  // Owned by the window and released through free_snap; null between windows.
  uint8_t* snap = nullptr;
  size_t snap_size = 0;
  // Both are indexed by frame offset from the snapshot. recorded is the first run; replayed is the
  // counted pass that the next one is compared with.
  SelfcheckFrameRecord recorded[PSX_SELFCHECK_MAX_SPAN], replayed[PSX_SELFCHECK_MAX_SPAN];
  Regs kept[PSX_SELFCHECK_MAX_SPAN];
  // State right after the restore of pass 1, the baseline for the restores of passes 2 and 3.
  SelfcheckFrameRecord post_load;
  Regs post_load_regs;
  uint64_t post_load_host_frame = 0;
};
Window s_w;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The prefix has no trailing space, so each format passed to say starts with its own.
  fputs("corvane: selfcheck", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  fflush(stderr);
}

uint64_t host_frame() { return &s_frame_count ? s_frame_count : 0; }

// An unsigned decimal setting; text that is not a number reads as 0.
bool setting(const char* name, unsigned long long* out) {
  const char* v = getenv(name);
  // Unset or empty leaves out untouched, and the caller takes its default.
  if (!v || !v[0]) return false;
  char* end = nullptr;
  // Trailing text is ignored, so "12abc" gives 12. A number too large for the type saturates at
  // its maximum, which clamp then lowers to the caller's limit.
  const unsigned long long n = strtoull(v, &end, 10);
  *out = (end == v || v[0] == '-') ? 0 : n;
  return true;
}

// Compares before narrowing, so 5000000000 becomes hi instead of being cut to its low 32 bits.
uint32_t clamp(unsigned long long v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : uint32_t(v); }

void free_snap() {
  free(s_w.snap);
  s_w.snap = nullptr;
  s_w.snap_size = 0;
}

void take_digests(SelfcheckFrameRecord* r) {
  memset(r, 0, sizeof *r);
  if (s_w.ctx) {
    // The digest runs on a copy with pending_pc zeroed, so two passes that reach the same state
    // with different resume addresses still match, and the live context is left alone. regs_now
    // keeps the raw address for the log.
    PsxCpuContext copy = *s_w.ctx;
    copy.pending_pc = 0;
    netplay_core_digest_parts(&copy, &r->core);
  }
  r->av = netplay_av_digest();
  r->aux = netplay_aux_digest();
  r->cd = netplay_cdrom_digest();
  r->spad = netplay_spad_digest();
  r->dma = netplay_dma_digest();
  netplay_sio_digest_parts(&r->sio);
}

Regs regs_now() {
  Regs r{};
  if (s_w.ctx) {
    memcpy(r.gpr, s_w.ctx->gpr, sizeof r.gpr);
    r.pc = s_w.ctx->pending_pc;
  }
  r.cycles = psx_get_cycle_count();
  r.csv = interrupts_get_cycles_since_vblank();
  return r;
}

// Common end of finished and aborted windows. The next window is counted from the boundary where
// this one ends, so ending at 1100 with interval 600 sets 1700.
void end_window_common() {
  free_snap();
  overlay_loader_set_load_freeze(0);
  s_w.load_pending = false;
  g_selfcheck.state = 1;
  s_w.next_window = g_selfcheck.boundary + g_selfcheck.interval;
}

// Changes neither pass_total nor fail_total, so an aborted window gives no verdict.
void abort_window(const char* reason) {
  say(" win#%u aborted (%s)", s_w.window, reason);
  s_w.ambient = false;
  end_window_common();
}

// Asks for the restore without doing it: psx_selfcheck_flush_load acts on state 4 with
// load_pending set. Asked at boundary 937, the deadline is 947 and the window aborts at 948.
void want_load() {
  g_selfcheck.state = 4;
  s_w.load_pending = true;
  s_w.deadline = g_selfcheck.boundary + kDeadlineFrames;
}

void apply_pads(const SelfcheckFrameRecord& r) {
  for (int port = 0; port < 8; ++port) {
    const PsxNetPad& p = r.pads[port];
    // A port without a valid note keeps the pad state it has.
    if (!p.valid) continue;
    if (sio_pad_on_multitap(port)) sio_set_pad_config_capable(port, 0);
    sio_set_pad_state_slot(port, p.buttons);
    sio_set_pad_sticks(port, p.lx, p.ly, p.rx, p.ry);
    sio_request_pad_type(port, p.analog ? 1 : 0);
  }
}

// The end of a counted pass; the verdict after the third.
void end_pass() {
  const uint32_t span = g_selfcheck.span;
  // With span 32 this flips one bit in the pass 1 record of frame 16, which pass 2 then reports as
  // a cold mismatch. Pass 2 overwrites that record, so the flip does not reach the warm verdict.
  if (s_w.resim_pass == 1 && g_selfcheck.fault) {
    s_w.replayed[span / 2].core.ram ^= 1;
    say(" win#%u fault injected idx=%u", s_w.window, span / 2);
  }
  if (s_w.resim_pass < 3) {
    want_load();
    return;
  }
  char drift[200];
  if (s_w.drift_count)
    snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_w.drift_count, span,
             s_w.drift_first_index, s_w.drift_first_parts);
  else
    snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
  char mash[32] = "";
  if (g_selfcheck.mash) snprintf(mash, sizeof mash, " mash_edges=%u", g_selfcheck.mash_edges);
  // The warm comparison alone decides the verdict; drift and cold mismatches are reported in the
  // same line without failing the window.
  if (s_w.warm_mismatches) {
    ++s_w.fail_total;
    say(" win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) mismatched=%u/%u "
        "first_idx=%u; %s (pass=%u fail=%u)%s",
        s_w.window, s_w.warm_mismatches, span, s_w.warm_first_index, s_w.cold_mismatches, span,
        s_w.cold_first_index, drift, s_w.pass_total, s_w.fail_total, mash);
  } else {
    ++s_w.pass_total;
    say(" win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u fail=%u)%s", s_w.window,
        span, span, s_w.cold_mismatches, span, drift, s_w.pass_total, s_w.fail_total, mash);
  }
  end_window_common();
}

// Closes one replayed frame. The recorded pads go in before the digests are taken, and the pass
// number then picks what the digests are compared with. The last frame of the span leads to the
// next load or to the verdict.
void replay_frame() {
  const uint32_t i = s_w.replay_index;
  const uint32_t span = g_selfcheck.span;
  apply_pads(s_w.recorded[i]);
  SelfcheckFrameRecord c;
  take_digests(&c);
  char parts[128];
  // Priming passes are compared with nothing. With prime_left 2, the first pass leaves 1 and loads
  // again; the second clears ambient, so the load after it begins counted pass 1.
  if (s_w.ambient) {
    if (++s_w.replay_index < span) return;
    if (s_w.prime_left > 1) {
      --s_w.prime_left;
      say(" win#%u ambient-prime pass done (%u left)", s_w.window, s_w.prime_left);
    } else {
      s_w.prime_left = 0;
      s_w.ambient = false;
      s_w.resim_pass = 0;
      say(" win#%u ambient-prime done \u2014 starting counted resims", s_w.window);
    }
    want_load();
    return;
  }
  const Regs now = regs_now();
  if (s_w.resim_pass == 1) {
    s_w.replayed[i] = c;
    memcpy(s_w.replayed[i].pads, s_w.recorded[i].pads, sizeof c.pads);
    s_w.kept[i] = now;
    if (psx_selfcheck_diff_parts(&s_w.recorded[i], &c, parts)) {
      // The post-increment lets the first mismatch alone set the index and parts, while later ones
      // still add to the count.
      if (s_w.drift_count++ == 0) {
        s_w.drift_first_index = i;
        snprintf(s_w.drift_first_parts, sizeof s_w.drift_first_parts, "%s", parts);
      }
    }
  } else if (s_w.resim_pass == 2) {
    if (psx_selfcheck_diff_parts(&s_w.replayed[i], &c, parts)) {
      if (s_w.cold_mismatches++ == 0) {
        s_w.cold_first_index = i;
        say(" win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x", s_w.window, i, parts, s_w.kept[i].pc, now.pc);
        char label[48];
        snprintf(label, sizeof label, "win#%u cold idx=%u", s_w.window, i);
        psx_selfcheck_gpr_diff(s_w.kept[i].gpr, now.gpr, label);
        interrupts_log_last_vblank_irqctx("selfcheck");
      }
    }
    // Stored after the comparison, so that pass 3 is measured against pass 2. Storing first would
    // compare the frame with itself.
    s_w.replayed[i] = c;
    s_w.kept[i] = now;
  } else if (psx_selfcheck_diff_parts(&s_w.replayed[i], &c, parts)) {
    // Each warm mismatch gets a DIVERGE line, but the register dump follows just the first, since
    // later frames tend to inherit its difference.
    const SelfcheckFrameRecord& p = s_w.replayed[i];
    const Regs& k = s_w.kept[i];
    const bool first = s_w.warm_mismatches++ == 0;
    if (first) s_w.warm_first_index = i;
    say(" win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x "
        "cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x",
        s_w.window, i, parts, p.core.core, c.core.core, p.core.ram, c.core.ram, p.core.cpu, c.core.cpu, p.core.clk,
        c.core.clk, p.av, c.av, p.cd, c.cd, p.sio.part[3], c.sio.part[3], (unsigned long long)k.cycles,
        (unsigned long long)now.cycles, (long long)(now.cycles - k.cycles), k.csv, now.csv,
        (unsigned long long)host_frame(), k.pc, now.pc);
    if (first) {
      char label[48];
      snprintf(label, sizeof label, "win#%u idx=%u", s_w.window, i);
      psx_selfcheck_gpr_diff(k.gpr, now.gpr, label);
      interrupts_log_last_vblank_irqctx("selfcheck");
    }
  }
  if (++s_w.replay_index < span) return;
  end_pass();
}

// Dispatchable, aligned, no exception vector, and in the BIOS ROM or in
// RAM above the first 4 KiB.
bool snapshot_pc(uint32_t pc) {
  if (!psx_is_dispatchable(pc) || (pc & 3) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u)
    return false;
  if ((pc >> 20) == 0xBFCu) return true;
  // Dropping the top three bits maps 0x80010000 and 0xA0010000 alike to 0x00010000, so one range
  // check serves both segments. 0x80000500 gives 0x500 and is refused.
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return phys >= 0x1000u && phys < memory_get_ram_size();
}

void take_snapshot(PsxCpuContext* ctx, uint32_t hint) {
  uint32_t chosen = 0;
  // The caller's hint is tried first and the others are fallbacks in this order; the log marks a
  // fallback with "(picked)".
  for (uint32_t pc : {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), ctx->gpr[31], ctx->pending_pc}) {
    if (snapshot_pc(pc)) {
      chosen = pc;
      break;
    }
  }
  // With no usable address the state stays 2, so the next poll tries again until the deadline in
  // psx_selfcheck_finish_frame.
  if (!chosen) return;
  PsxCpuContext copy = *ctx;
  // The restore resumes at pending_pc, so the saved state has to carry the chosen address. It is
  // set on a copy to leave the running CPU as it is.
  copy.pending_pc = chosen;
  free_snap();
  if (!boot_state_save_buffer_raw(&copy, s_w.bios_id, s_w.entry_pc, &s_w.snap, &s_w.snap_size) || !s_w.snap) {
    free_snap();
    abort_window("snap save failed");
    return;
  }
  // This boundary number becomes index 0 of the recording. The vblank cycles and host frame are
  // kept beside the buffer because the load writes them back itself.
  s_w.snap_boundary = g_selfcheck.boundary;
  s_w.snap_csv = interrupts_get_cycles_since_vblank();
  s_w.snap_host_frame = host_frame();
  g_selfcheck.state = 3;
  say(" win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s", s_w.window, s_w.snap_boundary,
      chosen, s_w.snap_size, g_selfcheck.span, s_w.snap_csv, (unsigned long long)s_w.snap_host_frame,
      chosen != hint ? " (picked)" : "");
}

// Checks that passes 2 and 3 start from the state pass 1 started from. Without this line, a
// difference carried in by the restore would look like one made by the replayed frames.
void post_load_line(const SelfcheckFrameRecord& d, const Regs& r) {
  const int ovl = overlay_loader_registered_count();
  const int freeze = overlay_loader_load_frozen();
  if (s_w.resim_pass == 1) {
    s_w.post_load = d;
    s_w.post_load_regs = r;
    s_w.post_load_host_frame = host_frame();
    say(" win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x clk=%08x cyc=%llu "
        "host_f=%llu ovl=%d freeze=%d",
        s_w.window, r.pc, g_selfcheck.span, d.core.core, d.core.ram, d.core.cpu, d.core.clk,
        (unsigned long long)r.cycles, (unsigned long long)s_w.post_load_host_frame, ovl, freeze);
    return;
  }
  const SelfcheckFrameRecord& p = s_w.post_load;
  const Regs& pr = s_w.post_load_regs;
  char parts[128];
  const int n = psx_selfcheck_diff_parts(&p, &d, parts);
  say(" win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
      "clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d",
      s_w.window, int(s_w.resim_pass), r.pc, g_selfcheck.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
      p.core.core, d.core.core, p.core.ram, d.core.ram, p.core.cpu, d.core.cpu, p.core.clk, d.core.clk,
      (unsigned long long)pr.cycles, (unsigned long long)r.cycles, (unsigned long long)s_w.post_load_host_frame,
      (unsigned long long)host_frame(), ovl, freeze);
  char label[32];
  if (n) {
    snprintf(label, sizeof label, "win#%u post_load", s_w.window);
    psx_selfcheck_gpr_diff(pr.gpr, r.gpr, label);
  } else if (memcmp(pr.gpr, r.gpr, sizeof r.gpr) != 0) {
    snprintf(label, sizeof label, "win#%u post_load_gpr", s_w.window);
    psx_selfcheck_gpr_diff(pr.gpr, r.gpr, label);
  }
  // Compared apart from the digests, which see a zeroed pending_pc.
  if (pr.pc != r.pc) say(" win#%u post_load PC 0x%08x vs 0x%08x", s_w.window, pr.pc, r.pc);
}

}  // namespace

// ---- Init and the frame -----------------------------------------------------------------

void psx_selfcheck_init(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc) {
  const char* on = getenv("PSX_RB_SELFCHECK");
  if (!on || !on[0] || on[0] == '0') return;
  if (!psx_hle_scheduler_enabled()) {
    say(" disabled \u2014 requires the HLE scheduler (rewind longjmp)");
    return;
  }
  SelfcheckCore& s = g_selfcheck;
  s_w.ctx = ctx;
  s_w.bios_id = bios_id;
  s_w.entry_pc = entry_pc;
  unsigned long long v;
  // Numbers out of range move to the nearest limit: an interval of 50, or text that is no number,
  // becomes 120, while an unset interval becomes 600.
  s.interval = setting("PSX_RB_SELFCHECK_INTERVAL", &v) ? clamp(v, 120, 1000000) : 600;
  s.span = setting("PSX_RB_SELFCHECK_SPAN", &v) ? clamp(v, 4, PSX_SELFCHECK_MAX_SPAN) : 32;
  s.fault = setting("PSX_RB_SELFCHECK_FAULT", &v) && v != 0;
  s.prime = setting("PSX_RB_SELFCHECK_PRIME", &v) ? clamp(v, 0, 4) : 1;
  s.mash = setting("PSX_RB_SELFCHECK_MASH", &v) && v != 0;
  s.mash_rate = setting("PSX_RB_SELFCHECK_MASH_RATE", &v) ? clamp(v, 1, 100) : 75;
  // A seed of 0 becomes 1, and one beyond 32 bits becomes 0xFFFFFFFF.
  s.mash_seed = setting("PSX_RB_SELFCHECK_MASH_SEED", &v) ? (v == 0 ? 1 : v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v))
                                                         : 12648430u;
  s.mash_buttons = 0xFFFF;
  s.mash_hold = 0;
  s.mash_last_boundary = 0xFFFFFFFFu;
  s.mash_edges = 0;
  s.state = 1;
  s_w.next_window = kFirstWindow;
  if (g_idle_skip_enabled != 0) {
    g_idle_skip_enabled = 0;
    say(" \u2014 idle_skip forced off");
  }
  say(" enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u", s.interval, s.span, s.fault ? 1 : 0,
      s.prime, s.mash ? 1 : 0, s.mash_rate, s.mash_seed);
}

// Takes one step of the state machine per frame boundary. A nonzero veto holds back the opening of
// a window but does not disturb one already under way.
void psx_selfcheck_finish_frame(int veto) {
  SelfcheckCore& s = g_selfcheck;
  if (s.state == 0) return;
  if (psx_netplay_active()) {
    say(" off (netplay active)");
    free_snap();
    overlay_loader_set_load_freeze(0);
    s.state = 0;
    return;
  }
  if (s.state == 5) psx_scheduler_top_level_resume_clear();
  // b numbers the frame that just ended, and s.boundary the one that starts now.
  const uint32_t b = s.boundary++;
  switch (s.state) {
    case 1:
      // Its restores are loads: none while an input record runs.
      if (s.boundary >= s_w.next_window && !veto && fntrace_is_game_started() && !gpu_display_is_depth24() &&
          !savestate_pending() && !input_replay::recording()) {
        ++s_w.window;
        selfcheck_clear_notes();
        overlay_loader_set_load_freeze(1);
        s.state = 2;
        s_w.deadline = s.boundary + kDeadlineFrames;
      }
      break;
    case 2:
      // Cleared at each boundary while waiting, so the first recorded frame does not carry pad
      // notes from frames before the snapshot's.
      selfcheck_clear_notes();
      if (s.boundary > s_w.deadline) abort_window("no BB-edge save opportunity");
      break;
    case 3: {
      if (savestate_pending()) {
        abort_window("user savestate during record");
        break;
      }
      // After a snapshot at boundary 905, the frame with b 905 gets index 0. With span 32, b 936
      // fills index 31 and raises boundary to 937, and 937 - 905 ends the recording.
      const uint32_t i = b - s_w.snap_boundary;
      if (i < s.span) {
        take_digests(&s_w.recorded[i]);
        memcpy(s_w.recorded[i].pads, s.notes, sizeof s.notes);
      }
      selfcheck_clear_notes();
      if (s.boundary - s_w.snap_boundary >= s.span) {
        s_w.resim_pass = 0;
        s_w.prime_left = s.prime;
        // With prime 0 the first load already begins counted pass 1.
        s_w.ambient = s.prime != 0;
        want_load();
      }
      break;
    }
    case 4:
      if (s.boundary > s_w.deadline) abort_window("no BB-edge load opportunity");
      break;
    case 5:
      if (savestate_pending()) {
        abort_window("user savestate during replay");
        break;
      }
      replay_frame();
      break;
  }
}

void psx_selfcheck_flush_load(void) {
  if (g_selfcheck.state != 4 || !s_w.load_pending || psx_netplay_active()) return;
  if (s_w.ctx && s_w.snap) psx_selfcheck_load_window(s_w.ctx, "present");
  else abort_window(s_w.ctx ? "no snap blob" : "load with null cpu");
}

// Called with a context at a possible safe point; states other than 2 and 4 return at once. A load
// that is still pending is left to psx_selfcheck_flush_load.
void psx_selfcheck_poll(PsxCpuContext* ctx, uint32_t hint) {
  const uint32_t state = g_selfcheck.state;
  if ((state != 2 && state != 4) || !ctx || psx_netplay_active()) return;
  if (state == 2) {
    take_snapshot(ctx, hint);
    return;
  }
  if (s_w.load_pending) return;
  if (s_w.snap) psx_selfcheck_load_window(ctx, "poll");
  else abort_window("no snap blob");
}

// Needs a snapshot in s_w.snap. Restores it, puts back the values kept beside it and resumes the
// guest at the restored address. State 5 and the pass counters are set before that resume, because
// the scheduler leaves by a longjmp.
void psx_selfcheck_load_window(PsxCpuContext* ctx, const char* via) {
  s_w.load_pending = false;
  PsxKernelBlessStats bless{};
  psx_kernel_bless_stats(&bless);
  // Logged before the restore, which may change these values. The pass shown is resim_pass + 1
  // because the increment comes further down.
  say(" win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu "
      "tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d "
      "txt_div=%u kb_clean=%llu kb_mism=%llu",
      s_w.window, s_w.ambient ? 0 : int(s_w.resim_pass + 1), via, g_dirty_safe_resume_pc,
      psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
      (unsigned long long)psx_interrupt_total_checks(), psx_interrupt_fast_maintenance(), g_dirty_ram_code_gen,
      (unsigned long long)g_guest_store_count, (unsigned long long)g_irqctx_seq, g_ls_suppress_record, g_ls_mode,
      g_idle_skip_enabled, overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
      (unsigned long long)bless.blessed, (unsigned long long)bless.rejected);
  if (!boot_state_load_buffer(s_w.snap, s_w.snap_size, s_w.bios_id, s_w.entry_pc, ctx)) {
    abort_window("snap load failed");
    return;
  }
  psx_cycles_resync_after_restore(nullptr);  // the CPU's pipeline came back with the state
  interrupts_resync_after_restore();
  // Follows the resync, so that the snapshot's position within the vblank period is the value
  // written last.
  interrupts_set_cycles_since_vblank(s_w.snap_csv);
  if (&s_frame_count) s_frame_count = s_w.snap_host_frame;
  overlay_loader_clear_lazy_miss();
  // The CD audio waiting in the SPU came back with the snapshot: clearing it
  // here would have the re-simulation mix silence where the run mixed it.
  if (&psx_frontend_on_rb_snap_loaded) psx_frontend_on_rb_snap_loaded();
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_clear_deferred_present();
  s_w.replay_index = 0;
  s_w.ctx = ctx;
  g_selfcheck.state = 5;
  if (s_w.ambient) {
    say(" win#%u ambient-prime begin pc=0x%08x span=%u via=%s", s_w.window, ctx->pending_pc, g_selfcheck.span, via);
  } else {
    // The first counted load makes this 1 and clears the tallies of the window before. It has to
    // precede post_load_line, which tells the baseline pass from the others by this number.
    if (s_w.resim_pass++ == 0) {
      s_w.drift_count = s_w.drift_first_index = 0;
      s_w.drift_first_parts[0] = 0;
      s_w.cold_mismatches = s_w.cold_first_index = s_w.warm_mismatches = s_w.warm_first_index = 0;
      s_w.post_load = SelfcheckFrameRecord{};
      s_w.post_load_regs = Regs{};
    }
    SelfcheckFrameRecord d;
    take_digests(&d);
    post_load_line(d, regs_now());
  }
  psx_scheduler_resume_at(ctx->pending_pc);
}

// ---- Comparisons -------------------------------------------------------------------------

int psx_selfcheck_diff_parts(const SelfcheckFrameRecord* a, const SelfcheckFrameRecord* b, char* out) {
  struct Part {
    const char* name;
    uint32_t x, y;
  };
  const Part parts[] = {
      {"cpu", a->core.cpu, b->core.cpu},       {"clk", a->core.clk, b->core.clk},
      {"tim", a->core.tim, b->core.tim},       {"ram", a->core.ram, b->core.ram},
      {"dirty", a->core.dirty, b->core.dirty}, {"av", a->av, b->av},
      {"aux", a->aux, b->aux},                 {"cd", a->cd, b->cd},
      {"spad", a->spad, b->spad},              {"dma", a->dma, b->dma},
      {"sioR", a->sio.part[0], b->sio.part[0]}, {"sioP", a->sio.part[1], b->sio.part[1]},
      {"sioM", a->sio.part[2], b->sio.part[2]}, {"sioT", a->sio.part[3], b->sio.part[3]},
  };
  int n = 0;
  size_t used = 0;
  if (out) out[0] = 0;
  for (const Part& p : parts) {
    if (p.x == p.y) continue;
    if (out && used < 127) {
      const int w = snprintf(out + used, 128 - used, "%s%s", n ? "," : "", p.name);
      // Capped at 127, so a cut-off list stays terminated and the size passed to snprintf cannot
      // wrap below zero.
      used = w < 0 ? used : used + size_t(w) < 127 ? used + size_t(w) : 127;
    }
    ++n;
  }
  return n;
}

void psx_selfcheck_gpr_diff(const uint32_t* a, const uint32_t* b, const char* label) {
  char text[512];
  size_t used = 0;
  text[0] = 0;
  int n = 0;
  for (int r = 0; r < 32; ++r) {
    if (a[r] == b[r]) continue;
    // The thirteenth difference ends the list with "...". Twelve entries of at most 22 characters
    // take 264, which fits the buffer.
    if (n == 12) {
      say(" %s gpr_diff n=%d %s ...", label, n, text);
      return;
    }
    const int w = snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x", n ? " " : "", r, a[r], b[r]);
    if (w > 0 && used + size_t(w) < sizeof text) used += size_t(w);
    ++n;
  }
  say(" %s gpr_diff n=%d %s", label, n, n ? text : "(none)");
}

// The order matters: the snapshot is freed before Window{} wipes its pointer, and the state is
// tested before SelfcheckCore{} replaces it, as states from 2 up may hold the load freeze.
void psx_selfcheck_reset(void) {
  free_snap();
  if (g_selfcheck.state >= 2) overlay_loader_set_load_freeze(0);
  g_selfcheck = SelfcheckCore{};
  s_w = Window{};
}
