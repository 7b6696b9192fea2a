// Overlay shadow compare and the fingerprint log (see overlay_shadow.h).
#include "runtime/core/overlays/overlay_shadow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/generated_state.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/trace/insn_watches.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader_state.h"
#include "runtime/devices/gte/gte.h"

namespace {

// The table holds 512 records and one entry may take at most 16 of them, so a candidate that keeps
// diverging can't crowd out the others: 32 entries can fill their share before the table is full.
constexpr int kRecordCap = 512;
constexpr int kPerEntryCap = 16;
constexpr uint32_t kFpSlots = 65536;

// One recorded divergence, filled by add_record. reg_native and reg_interp hold the two differing
// values whatever the kind, while hi and lo are only 0 or 1 flags saying that the difference was
// in that register. The trace fields tell where the replay left the interpreter's record of loads
// and stores.
struct ShadowRecord {
  uint64_t seq;
  uint32_t entry;
  int32_t kind, index;
  uint64_t cycle_native, cycle_interp;
  int32_t reg;
  uint32_t reg_native, reg_interp;
  int32_t hi, lo;
  int64_t ram_off;
  uint32_t ram_native, ram_interp;
  uint32_t trace_ops, replay_ops, trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
};

// One fingerprint. in and out use the layout of overlay_regs_snap: words 0 to 31 are the general
// registers, 32 is hi and 33 is lo.
struct FpEntry {
  uint64_t seq, cycle;
  uint32_t addr, in_crc, out_crc;
  int32_t outcome;
  uint32_t in[34], out[34];
};

struct Shadow {
  int diff_mode;
  uint32_t diff_addr;
  int in_shadow;
  // Set to the candidate index only while its native function runs on the copy. Escape and
  // thread-switch handling use it to tell the native replay from the interpreter's run, which both
  // have in_shadow set.
  int32_t replay_cand;  // -1 none
  // The exception epoch at the start of the run; overlay_loader_shadow_escape_fixup compares it
  // with its own to decide whether this run was left.
  uint64_t epoch;
  int thread_switch;
  uint64_t calls, divergences, skipped_device, escapes, escapes_native;
  // Saved around a run.
  int32_t saved_suppress;
  uint32_t saved_counter;
  uint64_t saved_suppressed;
  int saved_native_exec;
  int saved_phase;
  int32_t saved_bail;
  uint32_t saved_func;
  // First divergence.
  int captured;
  uint32_t captured_entry;
  uint32_t native_gpr[32], interp_gpr[32];
  uint32_t native_hi, native_lo, interp_hi, interp_lo;
};

Shadow s_sh = {};
ShadowRecord s_records[kRecordCap];
int s_record_count;
FpEntry* s_fp;
uint64_t s_fp_seq;

// Skips r[0], which is hardwired to zero on MIPS, and covers the other 31 general registers plus
// hi and lo: 33 words, 132 bytes.
uint32_t regs_crc_of(const uint32_t r[34]) { return crc32_compute(r + 1, 33 * 4); }

int records_for(uint32_t entry) {
  int n = 0;
  for (int i = 0; i < s_record_count; ++i) n += s_records[i].entry == entry;
  return n;
}

// Restores what a shadow run changed (an escape left it).
void restore_after_escape(bool check_epoch, uint64_t epoch) {
  // With check_epoch, a run started at epoch 5 is left alone by a fixup for epoch 6 and undone by
  // one for epoch 5 or lower. Outside a shadow run nothing happens, so a second call for the same
  // escape has no effect.
  if (!s_sh.in_shadow || (check_epoch && s_sh.epoch < epoch)) return;
  const bool native = s_sh.replay_cand >= 0;
  if (native) {
    OverlayCandidate& c = g_ovl_cand[s_sh.replay_cand];
    // An escape out of the native replay counts against the candidate just as a divergence does:
    // it is marked and its passes start again from zero.
    c.device_touch = 1;
    c.diff_passes = 0;
    // The jump skipped the tail of native_replay, so the replay modes it would have ended are
    // ended here.
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    ++s_sh.escapes_native;
    gte_precision_speculative_end();
  }
  psx_icache_shadow_abort();
  ls_shadow_abort();
  ++s_sh.escapes;
  s_sh.replay_cand = -1;
  s_sh.in_shadow = 0;
  g_ovl.native_exec = s_sh.saved_native_exec;
  g_exec_phase = s_sh.saved_phase;
  g_psx_call_bail = s_sh.saved_bail;
  g_debug_current_func_addr = s_sh.saved_func;
  // Puts back all three gate values from before the run, unlike the normal end of
  // overlay_shadow_compare, which restores the suppress flag alone and keeps the counters as they
  // then stand.
  overlay_irq_gate_restore(s_sh.saved_suppress, s_sh.saved_counter, s_sh.saved_suppressed);
}

// The first difference found; kind 0 means that the two runs agreed.
struct Diff {
  int32_t kind = 0, index = -1;
  uint32_t native_value = 0, interp_value = 0;
  int64_t ram_off = -1;
};

// Compares the native result n with the interpreter's result i and stops at the first difference,
// so a record names one mismatch even when several exist. Control flow and registers come before
// the timing state, which means that a timing kind is reported only when the values before it are
// equal. The cycle arguments are durations, not clock readings.
Diff compare(const PsxCpuContext& n, const PsxCpuContext& i, uint64_t native_cycles, uint64_t interp_cycles) {
  Diff d;
  auto set = [&](int32_t kind, int32_t index, uint32_t nv, uint32_t iv) {
    d.kind = kind;
    d.index = index;
    d.native_value = nv;
    d.interp_value = iv;
    return d;
  };
  if (n.pending_pc != i.pending_pc) return set(OVERLAY_DIFF_PENDING_PC, -1, n.pending_pc, i.pending_pc);
  for (int r = 0; r < 32; ++r)
    if (n.gpr[r] != i.gpr[r]) return set(OVERLAY_DIFF_GPR, r, n.gpr[r], i.gpr[r]);
  if (n.hi != i.hi) return set(OVERLAY_DIFF_HI, -1, n.hi, i.hi);
  if (n.lo != i.lo) return set(OVERLAY_DIFF_LO, -1, n.lo, i.lo);
  for (int r = 0; r < 32; ++r)
    if (n.cop0[r] != i.cop0[r]) return set(OVERLAY_DIFF_COP0, r, n.cop0[r], i.cop0[r]);
  for (int r = 0; r < 32; ++r)
    if (n.gte_data[r] != i.gte_data[r]) return set(OVERLAY_DIFF_GTE_DATA, r, n.gte_data[r], i.gte_data[r]);
  for (int r = 0; r < 32; ++r)
    if (n.gte_ctrl[r] != i.gte_ctrl[r]) return set(OVERLAY_DIFF_GTE_CTRL, r, n.gte_ctrl[r], i.gte_ctrl[r]);
  if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
    return set(OVERLAY_DIFF_READY_MULDIV, -1, uint32_t(n.muldiv_ready_cycle), uint32_t(i.muldiv_ready_cycle));
  if (n.gte_ready_cycle != i.gte_ready_cycle)
    return set(OVERLAY_DIFF_READY_GTE, -1, uint32_t(n.gte_ready_cycle), uint32_t(i.gte_ready_cycle));
  for (int b = 0; b < 33; ++b)
    if (n.ld_count[b] != i.ld_count[b]) return set(OVERLAY_DIFF_LD_COUNT, b, n.ld_count[b], i.ld_count[b]);
  if (n.ld_cursor != i.ld_cursor) return set(OVERLAY_DIFF_LD_CURSOR, -1, n.ld_cursor, i.ld_cursor);
  if (n.ld_last != i.ld_last) return set(OVERLAY_DIFF_LD_LAST, -1, n.ld_last, i.ld_last);
  if (n.ld_pending != i.ld_pending) return set(OVERLAY_DIFF_LD_PENDING, -1, n.ld_pending, i.ld_pending);
  if (n.ld_delay != i.ld_delay) return set(OVERLAY_DIFF_LD_DELAY, -1, n.ld_delay, i.ld_delay);
  // The whole 64-bit counts are compared, but the value pair holds just their low halves:
  // 0x100000005 against 5 differs and yet shows 5 twice. The full counts are in the record's
  // cycle_native and cycle_interp.
  if (native_cycles != interp_cycles)
    return set(OVERLAY_DIFF_CYCLES, -1, uint32_t(native_cycles), uint32_t(interp_cycles));
  return d;
}


}  // namespace

int overlay_shadow_active(void) { return s_sh.in_shadow; }
int32_t overlay_shadow_replay_candidate(void) { return s_sh.in_shadow ? s_sh.replay_cand : -1; }
int overlay_diff_mode(void) { return s_sh.diff_mode; }
uint32_t overlay_diff_address(void) { return s_sh.diff_addr; }

void overlay_loader_set_diff_mode(int on) { s_sh.diff_mode = on ? 1 : 0; }
int overlay_loader_get_diff_mode(void) { return s_sh.diff_mode; }
// Reduces the address to its physical form, the form candidate entries are compared in: 0x80012340
// becomes 0x00012340. A result of 0 means no filter.
void overlay_loader_set_diff_addr(uint32_t address) { s_sh.diff_addr = address & 0x1FFFFFFFu; }

// Tells whether candidate ci is to be compared under the address filter. It is when no filter is
// set, when the address is its entry or lies in one of its code ranges, or when it shares code
// bytes with another candidate whose entry is the address.
int overlay_diff_filter_applies(int32_t ci) {
  const uint32_t a = s_sh.diff_addr;
  if (!a) return 1;
  const OverlayCandidate& c = g_ovl_cand[ci];
  if (c.entry == a) return 1;
  // Subtracting first avoids an overflow in start + length. For a range at 0x1000 of length 0x20,
  // 0x101F matches and 0x1020 does not.
  for (int32_t k = 0; k < c.range_count; ++k)
    if (a >= c.range_start[k] && a - c.range_start[k] < c.range_len[k]) return 1;
  // Ranges are half open, so two that merely touch do not overlap. The ends are computed in 64
  // bits so that a range reaching the top of the 32-bit space can't wrap to a small end.
  for (int32_t o = 0; o < g_ovl_cand_count; ++o) {
    const OverlayCandidate& d = g_ovl_cand[o];
    if (d.entry != a) continue;
    for (int32_t k = 0; k < c.range_count; ++k)
      for (int32_t m = 0; m < d.range_count; ++m)
        if (c.range_start[k] < uint64_t(d.range_start[m]) + d.range_len[m] &&
            d.range_start[m] < uint64_t(c.range_start[k]) + c.range_len[k])
          return 1;
  }
  return 0;
}

// Also clears the diff mode and the address filter, so overlay_shadow_read_env and the setters
// take effect only when called after it. The fingerprint buffer stays allocated; restarting its
// sequence at 0 makes the old entries unreachable.
void overlay_shadow_reset(void) {
  const int keep_mode = 0;
  s_sh = Shadow{};
  s_sh.diff_mode = keep_mode;
  s_sh.replay_cand = -1;
  s_record_count = 0;
  s_fp_seq = 0;
}

void overlay_shadow_read_env(void) {
  if (psx_env_switch_on("PSX_OVERLAY_DIFF")) {
    s_sh.diff_mode = 1;
    overlay_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  // The address narrows the comparison but does not turn diff mode on. Base 0 accepts decimal,
  // 0x-prefixed hexadecimal and octal with a leading 0.
  if (const char* v = getenv("PSX_OVERLAY_DIFF_ADDR"); v && *v) {
    s_sh.diff_addr = uint32_t(strtoul(v, nullptr, 0)) & 0x1FFFFFFFu;
    overlay_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_sh.diff_addr);
  }
}

namespace {

// The default value stands for a replay that never ran, which overlay_shadow_compare reports as
// OVERLAY_DIFF_REPLAY.
struct Replay {
  bool ran = false;      // the native function ran on the copy
  bool matched = false;  // every load and store matched the interpreter's
  uint32_t cursor = 0, kind = 0, pc = 0, address = 0, expected = 0, actual = 0;
  uint64_t cycles = 0;
};

// The native replay of candidate ci on a copy of the context as it was
// before the interpreter ran, its loads answered from the interpreter's
// record and its stores compared with it.
Replay native_replay(OverlayCandidate& c, int32_t ci, PsxCpuContext* copy, uint32_t r31, uint64_t t0) {
  Replay r;
  // The interpreter's pending batch waits; t0 holds the one then pending.
  const uint32_t batch1 = g_psx_cyc_batch, limit1 = g_psx_cyc_batch_limit;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  // Each mode begins only if the one before it did, and the native function runs only when all
  // four are on. The ends below go in the reverse order, each under its own flag, so a partial
  // start is undone exactly as far as it got.
  const bool ls = ls_shadow_replay_begin() != 0;
  const bool icache = ls && psx_icache_shadow_replay_begin();
  const bool clock = icache && psx_cycle_replay_begin(t0);
  const bool gte = clock && gte_replay_side_effects_begin();
  if (gte) {
    s_sh.replay_cand = ci;
    ls_shadow_set_replay_pc(c.entry | 0x80000000u);
    // The flush hook belongs to the shard that owns the running code. The previous hook is flushed
    // before the swap, and the candidate's own is flushed before the old one returns, so no
    // pending cycles are left behind with a hook that is no longer installed. An owner index out
    // of range gives no hook.
    const PsxFlushCyclesFn saved_flush = g_overlay_flush_pending_cycles;
    if (saved_flush) saved_flush();
    g_overlay_flush_pending_cycles = c.owner < g_ovl_owner_count ? g_ovl_owner_flush[c.owner] : nullptr;
    g_exec_phase = 2;
    c.function(copy);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = saved_flush;
    // The native function may return with pending_pc set to code that still has to run. The loop
    // follows it until it is zero or the caller's return address, a bail is raised, or 8192 steps
    // have passed. A final pending_pc equal to r31 stays in the copy and is compared with the
    // interpreter's.
    for (int n = 0; n < 8192 && copy->pending_pc && copy->pending_pc != r31 && !g_psx_call_bail; ++n) {
      g_exec_phase = 3;
      const uint32_t next = copy->pending_pc;
      // Cleared before the dispatch so that a nonzero value afterwards is a new target and not
      // this one again.
      copy->pending_pc = 0;
      psx_dispatch_call(copy, next, r31);
    }
    g_exec_phase = s_sh.saved_phase;
    s_sh.replay_cand = -1;
    r.ran = true;
  }
  if (gte) gte_replay_side_effects_end();
  // The batch holds cycles not yet added to the replay clock. With t0 at 1000, a clock ending at
  // 1040 and a batch of 5, the replay took 45 cycles. This must come before the interpreter's
  // batch is put back below.
  if (clock) r.cycles = psx_cycle_replay_end() + g_psx_cyc_batch - t0;
  if (icache) psx_icache_shadow_replay_end();
  if (ls)
    r.matched = ls_shadow_replay_end(&r.cursor, &r.kind, &r.pc, &r.address, &r.expected, &r.actual) != 0;
  // Runs on every path, including those where a begin failed and its end was skipped.
  psx_icache_shadow_abort();
  g_psx_cyc_batch = batch1;
  g_psx_cyc_batch_limit = limit1;
  return r;
}

void add_record(const OverlayCandidate& c, const Diff& d, uint64_t native_cycles, uint64_t interp_cycles,
                uint32_t ops, const Replay& r) {
  // A divergence beyond either cap is dropped from the table but still counted in
  // s_sh.divergences.
  if (s_record_count >= kRecordCap || records_for(c.entry) >= kPerEntryCap) return;
  ShadowRecord& rec = s_records[s_record_count++];
  memset(&rec, 0, sizeof rec);
  rec.seq = s_sh.calls;
  rec.entry = c.entry;
  rec.kind = d.kind;
  rec.index = d.index;
  rec.cycle_native = native_cycles;
  rec.cycle_interp = interp_cycles;
  rec.trace_ops = ops;
  rec.replay_ops = r.cursor;
  rec.trace_kind = r.kind;
  rec.trace_pc = r.pc;
  rec.trace_addr = r.address;
  rec.trace_expected = r.expected;
  rec.trace_actual = r.actual;
  // reg is set for general registers alone; for coprocessor registers and load counts the number
  // is in index.
  rec.reg = d.kind == OVERLAY_DIFF_GPR ? d.index : -1;
  rec.reg_native = d.native_value;
  rec.reg_interp = d.interp_value;
  rec.hi = d.kind == OVERLAY_DIFF_HI;
  rec.lo = d.kind == OVERLAY_DIFF_LO;
  // compare does not look at RAM. A differing store shows up as a replay mismatch instead,
  // described by the trace fields.
  rec.ram_off = -1;
}

}  // namespace

// Runs candidate ci twice from the same state: first on the interpreter with ctx, while its loads
// and stores are recorded, then natively on a copy that is answered from that record. ctx leaves
// with the interpreter's result in every case; the outcome only changes the candidate's standing
// and the statistics. The global state saved here is what restore_after_escape needs if a jump
// leaves the run midway.
void overlay_shadow_compare(PsxCpuContext* ctx, int32_t ci, uint32_t pc) {
  OverlayCandidate& c = g_ovl_cand[ci];
  s_sh.in_shadow = 1;
  s_sh.epoch = psx_exception_setjmp_epoch();
  overlay_irq_gate_save(&s_sh.saved_suppress, &s_sh.saved_counter, &s_sh.saved_suppressed);
  s_sh.saved_native_exec = g_ovl.native_exec;
  s_sh.saved_phase = g_exec_phase;
  s_sh.saved_bail = g_psx_call_bail;
  s_sh.saved_func = g_debug_current_func_addr;
  s_sh.thread_switch = 0;
  overlay_irq_gate_set_on(1);
  // Stays 0 through both runs and is put back at the end, or by restore_after_escape.
  g_ovl.native_exec = 0;
  // Must be copied before the interpreter runs, since that changes ctx and the replay has to start
  // from the same registers.
  const PsxCpuContext before = *ctx;
  const uint32_t r31 = ctx->gpr[31];
  const uint64_t t0 = psx_get_cycle_count();
  const bool icache = psx_icache_shadow_record_begin() != 0;
  const bool ls = icache && ls_shadow_record_begin();
  // Without a recording there is nothing to replay, but the guest must still make progress, so the
  // interpreter runs alone and the call counts as skipped.
  if (!ls) {
    dirty_ram_dispatch(ctx, pc, r31);
    ++s_sh.calls;
    ++s_sh.skipped_device;
    psx_icache_shadow_abort();
  } else {
    // The interpreter's run is the one the guest keeps.
    const int ran = dirty_ram_dispatch(ctx, pc, r31);
    uint32_t ops = 0;
    int exception = 0;
    const bool recorded = ls_shadow_record_end(&ops, &exception) != 0;
    ++s_sh.calls;
    // Read before the replay, so that t1 - t0 covers the interpreter's run alone.
    const uint64_t t1 = psx_get_cycle_count();
    // An unusable recording or an exception is neither a pass nor a divergence; the candidate's
    // pass count stays as it was.
    if (!recorded || exception) {
      ++s_sh.skipped_device;
      psx_icache_shadow_abort();
    } else {
      const PsxCpuContext interp = *ctx;
      PsxCpuContext copy = before;
      const Replay r = ran ? native_replay(c, ci, &copy, r31, t0) : Replay{};
      g_debug_current_func_addr = s_sh.saved_func;
      int32_t on;
      uint32_t counter;
      uint64_t suppressed;
      // Keeps the current suppress flag but returns the two counters to their values from before
      // the runs.
      overlay_irq_gate_save(&on, &counter, &suppressed);
      overlay_irq_gate_restore(on, s_sh.saved_counter, s_sh.saved_suppressed);
      g_psx_call_bail = s_sh.saved_bail;
      Diff d;
      // Once a load or store has departed from the record, the registers that follow from it say
      // nothing more, so the replay mismatch is reported without comparing them.
      if (!r.ran || !r.matched) d.kind = OVERLAY_DIFF_REPLAY;
      else d = compare(copy, interp, r.cycles, t1 - t0);
      // A thread switch cuts the native run short, so another difference is often found first.
      // That is why the handling below tests the flag and not this kind.
      if (!d.kind && s_sh.thread_switch) d.kind = OVERLAY_DIFF_THREAD_SWITCH;
      if (!d.kind) {
        // Stops at 32, the number of passes that ends the comparing of a candidate.
        if (c.diff_passes < 32) ++c.diff_passes;
      } else {
        ++s_sh.divergences;
        c.diff_passes = 0;
        c.device_touch = 1;
        if (s_sh.thread_switch) {
          // Only a candidate still in state 0 is taken off the registered count, so it is
          // subtracted once even if it diverges again.
          if (c.state == 0 && g_ovl.c.registered > 0) --g_ovl.c.registered;
          c.state = 2;
          overlay_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
        }
        // Keeps the registers of the first divergence only; later ones leave just a record.
        // overlay_shadow_reset makes room for a new capture.
        if (!s_sh.captured) {
          s_sh.captured = 1;
          s_sh.captured_entry = c.entry;
          memcpy(s_sh.native_gpr, copy.gpr, sizeof copy.gpr);
          memcpy(s_sh.interp_gpr, interp.gpr, sizeof interp.gpr);
          s_sh.native_hi = copy.hi, s_sh.native_lo = copy.lo;
          s_sh.interp_hi = interp.hi, s_sh.interp_lo = interp.lo;
        }
        add_record(c, d, r.cycles, t1 - t0, ops, r);
      }
    }
  }
  s_sh.in_shadow = 0;
  g_ovl.native_exec = s_sh.saved_native_exec;
  int32_t on;
  uint32_t counter;
  uint64_t suppressed;
  // Reads the counters back and writes them unchanged, so that just the suppress flag returns to
  // its value from before the run.
  overlay_irq_gate_save(&on, &counter, &suppressed);
  overlay_irq_gate_restore(s_sh.saved_suppress, counter, suppressed);
}

// Returns 0 during the interpreter's run, whose thread switch is real. In the native replay it
// sets the bail flag, which ends the loop in native_replay; overlay_shadow_compare then restores
// the flag and records the divergence.
int overlay_loader_shadow_native_thread_switch_bail(void) {
  if (!s_sh.in_shadow || s_sh.replay_cand < 0) return 0;
  s_sh.thread_switch = 1;
  g_psx_call_bail = 1;
  return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
  if (g_overlay_flush_pending_cycles) {
    const PsxFlushCyclesFn f = g_overlay_flush_pending_cycles;
    // Cleared before the call so that the hook can't be run a second time for the same cycles. The
    // flush comes before restore_after_escape, while a replay clock is still in force, so cycles
    // of an abandoned native run do not reach the real clock.
    g_overlay_flush_pending_cycles = nullptr;
    f();
  }
  restore_after_escape(true, epoch);
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
  if (g_overlay_flush_pending_cycles) {
    const PsxFlushCyclesFn f = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = nullptr;
    f();
  }
  // Ignores the epoch: a scheduler escape undoes whichever shadow run is in progress.
  restore_after_escape(false, 0);
}

// Each output may be null. The captured entry reads 0 until a divergence has been captured.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured_entry) {
  if (calls) *calls = s_sh.calls;
  if (divergences) *divergences = s_sh.divergences;
  if (captured_entry) *captured_entry = s_sh.captured ? s_sh.captured_entry : 0;
}

int overlay_loader_shadow_last_record(uint32_t entry, int32_t* kind, int32_t* index, uint32_t* native_value,
                                      uint32_t* interp_value) {
  // Searches from the newest record back. The entry may be given in KSEG0 or physical form, as it
  // is masked before comparing.
  for (int i = s_record_count - 1; i >= 0; --i) {
    const ShadowRecord& r = s_records[i];
    if (r.entry != (entry & 0x1FFFFFFFu)) continue;
    if (kind) *kind = r.kind;
    if (index) *index = r.index;
    if (native_value) *native_value = r.reg_native;
    if (interp_value) *interp_value = r.reg_interp;
    return 1;
  }
  return 0;
}

int32_t overlay_loader_dump_shadow(char* out, int32_t size) {
  if (!out || size < 2) return 0;
  int32_t len = snprintf(out, size_t(size),
                         "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                         "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%llu,"
                         "\"escapes_native\":%llu,\"records\":[",
                         s_sh.diff_mode, static_cast<unsigned long long>(s_sh.calls),
                         static_cast<unsigned long long>(s_sh.divergences),
                         static_cast<unsigned long long>(s_sh.skipped_device),
                         static_cast<unsigned long long>(g_ovl.c.interior_gated), s_sh.in_shadow, g_ovl.native_exec,
                         static_cast<unsigned long long>(s_sh.escapes),
                         static_cast<unsigned long long>(s_sh.escapes_native));
  // snprintf returns the length it wanted to write, so len can pass size when a record is cut off.
  // The remaining-space test then ends the loop before a negative size could be passed on.
  for (int i = 0; i < s_record_count && size - len >= 200; ++i) {
    const ShadowRecord& r = s_records[i];
    len += snprintf(out + len, size_t(size - len),
                    "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                    "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
                    "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                    "\"replay_ops\":%u,\"trace_kind\":%u,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                    "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                    i ? "," : "", static_cast<unsigned long long>(r.seq), r.entry, r.kind, r.index, r.reg,
                    r.reg_native, r.reg_interp, r.hi, r.lo, static_cast<long long>(r.ram_off), r.ram_native,
                    r.ram_interp, static_cast<unsigned long long>(r.cycle_native),
                    static_cast<unsigned long long>(r.cycle_interp), r.trace_ops, r.replay_ops, r.trace_kind,
                    r.trace_pc, r.trace_addr, r.trace_expected, r.trace_actual);
  }
  if (len < size) len += snprintf(out + len, size_t(size - len), "]}");
  // When the text did not fit, returns size - 1, the length of the truncated string, which then
  // lacks its closing brackets.
  return len < size ? len : size - 1;
}

int32_t overlay_loader_dump_shadow_detail(char* out, int32_t size) {
  if (!out || size < 2) return 0;
  int32_t len = snprintf(out, size_t(size), "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_sh.captured,
                         s_sh.captured_entry);
  bool first = true;
  for (int r = 0; r < 32 && len < size; ++r) {
    // Lists only the registers that differ. Before any capture both sets are zero and the list is
    // empty.
    if (s_sh.native_gpr[r] == s_sh.interp_gpr[r]) continue;
    len += snprintf(out + len, size_t(size - len), "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                    first ? "" : ",", r, psx_gpr_name(uint32_t(r)), s_sh.native_gpr[r], s_sh.interp_gpr[r]);
    first = false;
  }
  if (len < size)
    len += snprintf(out + len, size_t(size - len),
                    "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":"
                    "\"0x%08X\"}}",
                    s_sh.native_hi, s_sh.interp_hi, s_sh.native_lo, s_sh.interp_lo);
  return len < size ? len : size - 1;
}

// ---- Fingerprint log ------------------------------------------------------------

int overlay_fp_enabled(void) {
  // The switch is read once, at the first call; -1 means not read yet, and later changes to the
  // environment have no effect.
  static int cached = -1;
  if (cached < 0) cached = psx_env_switch_on("PSX_OVERLAY_FP_LOG");
  return cached;
}

void overlay_regs_snap(uint32_t out[34], const PsxCpuContext* ctx) {
  memcpy(out, ctx->gpr, 32 * 4);
  out[32] = ctx->hi;
  out[33] = ctx->lo;
}

uint32_t overlay_regs_crc(const void* p) {
  uint32_t r[34];
  overlay_regs_snap(r, static_cast<const PsxCpuContext*>(p));
  return regs_crc_of(r);
}

// Adds one call to a ring of 65536 entries, allocated on first use; if that allocation fails the
// call is not logged. in is the caller's snapshot from before the call, and the registers after it
// are taken from ctx here.
void overlay_fp_log(uint32_t pc, const uint32_t in[34], const PsxCpuContext* ctx, int32_t outcome) {
  if (!s_fp) s_fp = static_cast<FpEntry*>(calloc(kFpSlots, sizeof(FpEntry)));
  if (!s_fp) return;
  FpEntry& e = s_fp[s_fp_seq % kFpSlots];
  // The slot was picked with the old count, so the entry with seq 1 is in slot 0 and the one with
  // seq 65537 overwrites it.
  e.seq = ++s_fp_seq;
  e.cycle = psx_get_cycle_count();
  e.addr = pc & 0x1FFFFFFFu;
  memcpy(e.in, in, sizeof e.in);
  overlay_regs_snap(e.out, ctx);
  e.in_crc = regs_crc_of(e.in);
  e.out_crc = regs_crc_of(e.out);
  e.outcome = outcome;
}

// Writes the ring as a JSON array, oldest entry first, and returns the number of entries, or
// 0xFFFFFFFF when path is null or the file can't be opened.
uint32_t overlay_loader_write_fp_file(const char* path) {
  FILE* f = path ? fopen(path, "w") : nullptr;
  if (!f) return 0xFFFFFFFFu;
  fputs("[", f);
  const uint64_t n = s_fp ? (s_fp_seq < kFpSlots ? s_fp_seq : kFpSlots) : 0;
  for (uint64_t i = 0; i < n; ++i) {
    // After 65540 calls n is 65536 and the first index is 4, which holds seq 5, the oldest entry
    // not yet overwritten.
    const FpEntry& e = s_fp[(s_fp_seq - n + i) % kFpSlots];
    fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,",
            i ? ",\n" : "", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle), e.addr,
            e.in_crc, e.out_crc, e.outcome);
    // The first pass writes the registers before the call, the second those after it, and the
    // second also closes the entry's object.
    for (int which = 0; which < 2; ++which) {
      fprintf(f, "\"%s\":[", which ? "out_regs" : "in_regs");
      const uint32_t* r = which ? e.out : e.in;
      for (int k = 0; k < 34; ++k) fprintf(f, "%s\"0x%08X\"", k ? "," : "", r[k]);
      fputs(which ? "]}" : "],", f);
    }
  }
  fputs("]\n", f);
  fclose(f);
  return uint32_t(n);
}
