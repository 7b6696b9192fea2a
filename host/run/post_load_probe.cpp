// The post-load probe (see post_load_probe.h).
#include "host/run/post_load_probe.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "debug/debug_server.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlay_services.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/vsync_query_hle.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/gpu/gpu.h"

namespace {

// Logs what the emulator does over 300 steps after a savestate load, to show whether the guest
// starts drawing again. Arming clears the totals and reads a baseline of counters; each step then
// reports the change since the step before and becomes the new baseline. A step in which the GP0
// count does not move is a stall, and the program counters seen during it are tallied until
// drawing resumes or the run ends. All state sits in one unlocked static object, so arming,
// stepping and resetting must not overlap.
constexpr int kProbeVblanks = 300;
constexpr int kPcTable = 8;

// Only the first len entries count, so setting len to 0 is enough to empty a table.
struct PcTable {
  uint32_t pc[kPcTable], count[kPcTable];
  int len;
};

// The counters a probe step differences, at the previous step (or arming).
struct Counters {
  uint64_t gp0, vb_raise, vb_deliver, vb_ack, dirty_blocks, dirty_insns, dirty_pumps, stores, idle_n, idle_cyc;
  uint64_t adv_calls, adv_sum, svc_calls, cycles, perf;
  // The log names these in index order: chk as e, fsr, fn, mid, eval, irq; ci as unit, supp, none,
  // sr, deliv, enter; hz as n, cyc. A change of order here must be matched in the format string.
  uint64_t chk[6], ci[6], hz[2];
};

struct Probe {
  int mode = -1;  // -1 until PSX_POST_LOAD_PROBE is read
  // Steps still to run and steps done since arming. With left at 0 the probe is idle.
  int left = 0, count = 0;
  uint64_t swaps = 0, skips = 0, dirty = 0, gp0 = 0;
  Counters base{};
  // Whether a stall is open, and how many steps it has lasted so far.
  int stalled = 0, stalled_vblanks = 0;
  PcTable stall_pcs{}, live_pcs{};
} s_probe;

// On only when the value begins with "1".
int probe_mode() {
  // The environment is read once and the answer kept, so a later change has no effect until a
  // reset puts -1 back.
  if (s_probe.mode < 0) {
    const char* v = getenv("PSX_POST_LOAD_PROBE");
    s_probe.mode = v && v[0] == '1' ? 1 : 0;
  }
  return s_probe.mode;
}

Counters read_counters() {
  Counters c{};
  c.gp0 = gpu_get_gp0_count();
  c.vb_raise = g_vblank_raise_count;
  c.vb_deliver = g_vblank_deliver_count;
  c.vb_ack = g_vblank_ack_count;
  c.dirty_blocks = g_dirty_ram_blocks_run;
  c.dirty_insns = g_dirty_ram_insns_run;
  c.dirty_pumps = g_dirty_pump_count;
  c.stores = g_guest_store_count;
  c.idle_n = g_idle_skip_count;
  c.idle_cyc = g_idle_skip_cycles;
  c.adv_calls = g_plp_adv_calls;
  c.adv_sum = g_plp_adv_sum;
  c.svc_calls = g_plp_svc_calls;
  c.cycles = psx_get_cycle_count();
  // Host time is read along with the guest counters, so host_ms covers the same step as the other
  // differences.
  c.perf = SDL_GetPerformanceCounter();
  psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
  overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
  psx_vsync_query_hle_horizon_totals(&c.hz[0], &c.hz[1]);
  return c;
}

// Keeps the first eight distinct addresses, not the most frequent: once the table is full, a new
// address is dropped while known ones go on counting.
void record(PcTable& t, uint32_t pc) {
  for (int i = 0; i < t.len; ++i) {
    if (t.pc[i] == pc) {
      // Stops at the maximum instead of wrapping to 0, which would make the busiest address look
      // unused.
      if (t.count[i] != 0xFFFFFFFFu) ++t.count[i];
      return;
    }
  }
  if (t.len < kPcTable) {
    t.pc[t.len] = pc;
    t.count[t.len++] = 1;
  }
}

void print_table(const char* name, const PcTable& t, const char* tag) {
  if (t.len == 0) return;
  fprintf(stderr, "post_load_probe %s (%s):", name, tag);
  for (int i = 0; i < t.len; ++i) fprintf(stderr, " 0x%08X\u00D7%u", t.pc[i], t.count[i]);
  fputc('\n', stderr);
}

void print_tables(const char* tag) {
  print_table("stall_pcs", s_probe.stall_pcs, tag);
  print_table("live_pcs", s_probe.live_pcs, tag);
}

}  // namespace

void host_post_load_probe_arm() {
  if (probe_mode() == 0) {
    // Arming with the probe switched off also ends a run still in progress, as the step function
    // returns at once when left is 0.
    s_probe.left = 0;
    g_plp_cycle_diag = 0;
    return;
  }
  // Must be zeroed before the baseline is read. With a baseline of 500 taken first, a later count
  // of 20 would give 20 - 500, which wraps to a huge unsigned number.
  g_plp_adv_calls = g_plp_adv_sum = 0;
  g_plp_adv_max_chunk = 0;
  g_plp_svc_calls = 0;
  s_probe.base = read_counters();
  s_probe.swaps = s_probe.skips = s_probe.dirty = s_probe.gp0 = 0;
  s_probe.count = 0;
  s_probe.stalled = s_probe.stalled_vblanks = 0;
  s_probe.stall_pcs = s_probe.live_pcs = PcTable{};
  s_probe.left = kProbeVblanks;
  gl_renderer_present_probe_reset();
  g_plp_cycle_diag = 1;
  fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void run_post_load_probe(int32_t turbo, int32_t presented) {
  Probe& p = s_probe;
  if (p.left < 1) return;
  // The two move together and add up to 300: after the first step count is 1 and left is 299.
  ++p.count;
  --p.left;

  uint64_t skip = 0, swap = 0, marks = 0;
  int32_t force = 0;
  // Taken on each step, printed or not, so that the totals in the closing line also include the
  // steps left out of the log.
  gl_renderer_present_probe_take(&skip, &swap, &marks, &force);
  p.skips += skip;
  p.swaps += swap;
  p.dirty += marks;

  const Counters now = read_counters();
  const Counters& b = p.base;
  const uint64_t gp0 = now.gp0 - b.gp0;
  p.gp0 += gp0;

  PsxCpuContext* cpu = debug_cpu_ptr;
  uint32_t gp = 0, tcb = 0, sr = 0, cause = 0, live = 0, ra = 0;
  int32_t w9f8 = 0, wa48 = 0;
  // Without a CPU record the registers and guest words stay 0 in the log, and the rest of the step
  // still runs.
  if (cpu) {
    gp = cpu->gpr[28];
    // The log also splits out bit 0 as iec and bit 10 as im2, so a value of 0x401 shows both as 1.
    sr = cpu->cop0[PSX_COP0_SR];
    cause = cpu->cop0[PSX_COP0_CAUSE];
    // Guest words are read only through the record's own load function.
    if (cpu->load32) {
      tcb = psx_sched_current_tcb(cpu);
      w9f8 = int32_t(cpu->load32(gp + 0x9F8));
      wa48 = int32_t(cpu->load32(gp + 0xA48));
    }
    live = cpu->pending_pc;
    ra = cpu->gpr[31];
  }
  // A maximum cannot be differenced like the running counts, so it is read and cleared to give
  // each step its own.
  const uint32_t max_chunk = g_plp_adv_max_chunk;
  g_plp_adv_max_chunk = 0;
  const uint64_t f = SDL_GetPerformanceFrequency();
  // Ticks become milliseconds: 166,667 ticks at 10,000,000 per second give 16.67. A frequency of 0
  // yields 0.0 instead of a division by zero.
  const double host_ms = f ? double(now.perf - b.perf) * 1000.0 / double(f) : 0.0;

  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // A display area with no width or height is reported as not dirty without asking the renderer.
  const int rect_dirty = d.width && d.height ? gl_renderer_present_rect_dirty(d.vram_x, d.vram_y, d.width, d.height) : 0;
  CdromDebugSnapshot cd;
  cdrom_debug_snapshot(&cd);

  const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
  const uint32_t func = g_debug_current_func_addr, store = g_debug_last_store_pc;
  const int unit = overlay_loader_call_unit_depth(), disp = g_psx_dispatch_depth;
  uint64_t full = 0, deadline = 0, delivered = 0, refusals = 0;
  uint32_t since_vblank = 0, in_exception = 0;
  psx_get_freeze_diag(&full, &since_vblank, &in_exception, &deadline, &delivered, &refusals);
  // The log's cool field is the deadline value from the call above, narrowed to int.
  const int exc = int(in_exception), cool = int(deadline);

  bool print = true;
  // Stalled steps are always printed, since print stays true on this branch.
  if (gp0 == 0) {
    ++p.stalled_vblanks;
    p.stalled = 1;
    // The resume address stands in only when there is no interrupt-check address. The current
    // function goes into the same table, so if both are the same address, one step counts it
    // twice.
    if (irq_pc || resume) record(p.stall_pcs, irq_pc ? irq_pc : resume);
    if (func) record(p.stall_pcs, func);
    if (live) record(p.live_pcs, live);
  } else {
    // The first step that draws closes the stall and is not part of its length: with steps 5 to 9
    // stalled, step 10 reports 5 vblanks. The tables are printed and then emptied, so the next
    // stall starts its own tally.
    if (p.stalled) {
      fprintf(stderr,
              "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X live=0x%08X "
              "ra=0x%08X unit=%d disp=%d)\n",
              p.count, p.stalled_vblanks, irq_pc, resume, func, live, ra, unit, disp);
      print_tables("end");
      p.stalled = p.stalled_vblanks = 0;
      p.stall_pcs.len = p.live_pcs.len = 0;
    }
    // Drawing steps are thinned out: the first 32 are printed, then 45, 60 and so on in fifteens,
    // and the last one.
    print = p.count <= 32 || p.count % 15 == 0 || p.left == 0;
  }
  if (print) {
    fprintf(stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
            "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            p.count, live, ra, irq_pc, resume, func, store, g_idle_skip_last_pc, unit, disp, turbo, presented,
            (unsigned long long)swap, (unsigned long long)skip, (unsigned long long)marks, force, rect_dirty,
            unsigned(d.width), unsigned(d.height), unsigned(d.vram_x), unsigned(d.vram_y), d.display_disabled ? 1 : 0,
            d.is_24bit ? 1 : 0, (unsigned long long)gp0, cd.second_pending ? 1 : 0, unsigned(cd.second_cmd),
            cd.second_cycles, cd.reading ? 1 : 0, cd.countdown, cdrom_xa_stream_active() ? 1 : 0,
            cdrom_savestate_cd_wait_active() ? 1 : 0, int(cdrom_savestate_boost_vblanks_remaining()), exc, cool,
            unsigned(i_stat), unsigned(i_mask), (unsigned long long)(now.vb_raise - b.vb_raise),
            (unsigned long long)(now.vb_deliver - b.vb_deliver), (unsigned long long)(now.vb_ack - b.vb_ack), tcb,
            w9f8, wa48, (unsigned long long)(now.dirty_blocks - b.dirty_blocks),
            (unsigned long long)(now.dirty_insns - b.dirty_insns), (unsigned long long)(now.dirty_pumps - b.dirty_pumps),
            (unsigned long long)(now.stores - b.stores), sr, int(sr & 1), int((sr >> 10) & 1), cause,
            (unsigned long long)(now.cycles - b.cycles), host_ms, (unsigned long long)(now.chk[0] - b.chk[0]),
            (unsigned long long)(now.chk[1] - b.chk[1]), (unsigned long long)(now.chk[2] - b.chk[2]),
            (unsigned long long)(now.chk[3] - b.chk[3]), (unsigned long long)(now.chk[4] - b.chk[4]),
            (unsigned long long)(now.chk[5] - b.chk[5]), (unsigned long long)(now.ci[0] - b.ci[0]),
            (unsigned long long)(now.ci[1] - b.ci[1]), (unsigned long long)(now.ci[2] - b.ci[2]),
            (unsigned long long)(now.ci[3] - b.ci[3]), (unsigned long long)(now.ci[4] - b.ci[4]),
            (unsigned long long)(now.ci[5] - b.ci[5]), (unsigned long long)(now.adv_calls - b.adv_calls),
            (unsigned long long)(now.adv_sum - b.adv_sum), max_chunk,
            (unsigned long long)(now.svc_calls - b.svc_calls), (unsigned long long)(now.idle_n - b.idle_n),
            (unsigned long long)(now.idle_cyc - b.idle_cyc), (unsigned long long)(now.hz[0] - b.hz[0]),
            (unsigned long long)(now.hz[1] - b.hz[1]));
  }
  // The baseline moves on even when nothing was printed, so the line for step 60 shows the change
  // since step 59, not since the last printed line.
  p.base = now;
  if (p.left == 0) {
    // A stall still open at the end never reached the report above, so its tables are printed here
    // under their own tag.
    if (p.stalled) print_tables("done-still-stalled");
    fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", p.count,
            (unsigned long long)p.swaps, (unsigned long long)p.skips, (unsigned long long)p.dirty,
            (unsigned long long)p.gp0);
    // The extra cycle diagnostics are turned on by arming and are no longer needed after the last
    // step.
    g_plp_cycle_diag = 0;
  }
}

int host_post_load_probe_left() { return s_probe.left; }

// Mode goes back to -1 as well, so the next arming reads the environment variable again.
void host_post_load_probe_reset() { s_probe = Probe{}; }
