// Precise slices and the load/store shadow.
//
// A precise slice interprets a compiled block one instruction at a time,
// with an interrupt check before every instruction, when an interrupt or a
// device event falls inside the block; it hands back to compiled code at the
// first place compiled code can resume (a PC outside the clean text, or a
// function entry).
//
// The shadow records every guest access that one run of some code makes and
// then replays the code through the interpreter against the record: reads
// answer from the trace, writes are compared instead of performed, and the
// first difference is latched. Clients: the overlay loader's record/replay
// sessions, the per-function compare of compiled main-executable calls and
// the per-block compare at block leaders, both armed for a window of host
// frames. Guest thread only; the trace is a fixed static array.
#include "runtime/core/memory/load_store_shadow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/glue_links.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"

PSX_DEFINE int32_t g_ls_mode = PSX_LS_OFF;
PSX_DEFINE int32_t g_ls_replay_active = 0;
PSX_DEFINE int32_t g_ls_suppress_record = 0;
PSX_DEFINE int32_t g_precise_mode = 0;
PSX_DEFINE int32_t g_ls_observers_armed = 0;
PSX_DEFINE int32_t g_ls_dirty_observe = 0;
PSX_DEFINE PsxSliceStats g_slice_stats = {};
PSX_DEFINE uint64_t g_slice_fired = 0;
PSX_DEFINE uint64_t g_slice_irq_taken = 0;

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kSliceCap = 200000;
constexpr uint32_t kFuncReplayCap = 250000;
constexpr uint32_t kBlockReplayCap = 512;
constexpr uint32_t kTraceMax = PSX_LS_TRACE_MAX;
constexpr int kDivTrace = 48;

// ---- Precise slices --------------------------------------------------------

int s_always = -1;
// Kept in 64 bits so that -1 can mean "not read yet" while the whole 32-bit range stays usable as
// a margin.
int64_t s_margin = -1;

bool precise_always() {
  // The environment is read once and the answer kept until psx_precise_slice_settings_reset. Only
  // the first character counts, so "1" and "10" turn it on while "yes" does not.
  if (s_always < 0) {
    const char* v = getenv("PSX_PRECISE_ALWAYS");
    s_always = v && v[0] == '1';
  }
  return s_always;
}

uint32_t precise_margin() {
  if (s_margin < 0) {
    const char* v = getenv("PSX_PRECISE_MARGIN");
    const long long m = v && *v ? strtoll(v, nullptr, 10) : 0;
    // Clamped so that the later cast loses nothing: a negative or unparsable text gives 0, and
    // anything above 0xFFFFFFFF gives 0xFFFFFFFF.
    s_margin = m > 0 ? (m > 0xFFFFFFFFll ? 0xFFFFFFFFll : m) : 0;
  }
  return uint32_t(s_margin);
}

// Two sources count: a device bit set in both i_stat and i_mask, which also needs SR bit 0x400,
// and a software bit (0x300) set in both CAUSE and SR. Both need SR bit 0 set and no exception in
// progress. With a device pending, SR 0x401 gives true and SR 0x001 gives false; SR 0x101 with
// CAUSE 0x100 gives true with no device pending.
bool deliverable(const PsxCpuContext* ctx) {
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t sw = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
  if (!(i_stat & i_mask) && !sw) return false;
  if (psx_get_in_exception() || !(sr & 1)) return false;
  return (sr & 0x400u) || sw;
}

// Where compiled code may take over from a slice.
bool hand_back_at(uint32_t pc) {
  const uint32_t p = pc & kPhys;
  return !glue::in_text(pc) || dirty_ram_code_modified(p) || glue::function_entry(pc);
}

// Only notes the exit; the caller must still leave the loop. run_slice turns exit_pc into the
// context's pending_pc, so it has to be the first instruction not yet executed.
void slice_end(PsxSliceStats& s, uint32_t pc, uint32_t reason, uint32_t iter) {
  s.exit_pc = pc;
  s.exit_reason = reason;
  s.exit_iter = iter;
}

// Runs from block until one of the loop's exits and returns 1, which tells the caller not to run
// the block again. The mode globals are saved here and restored at the end, and each exit goes
// through slice_end first because the code after the loop relies on exit_pc.
int run_slice(PsxCpuContext* ctx, uint32_t block, bool entry_deliverable) {
  PsxSliceStats& s = g_slice_stats;
  ++g_slice_fired;
  s.entry_deliverable = entry_deliverable;
  const int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
  g_precise_mode = 1;
  g_dirty_interp_active = 1;
  g_exec_phase = 1;
  s.last_block = block;
  s.last_first_pc = block;
  s.last_first_insn = interp_fetch_word(block);
  s.exit_reason = 0;
  // A flag left over from an earlier interpreter run would otherwise end the slice after its first
  // step.
  g_interp_abort = 0;
  interp_note_block_start();

  uint32_t pc = block;
  bool after_irq = false;
  uint32_t iter = 0;
  // An interrupt before the next instruction: 1 when the slice must end.
  auto take_irq = [&]() -> bool {
    // The interrupt state is noted before delivery, since delivery can change all of it.
    s.last_committed = pc;
    s.last_istat = i_stat;
    s.last_imask = i_mask;
    s.last_sr = ctx->cop0[PSX_COP0_SR];
    g_cosim_dirty_pump_site = 7;
    g_dirty_last_pump_insns = g_dirty_ram_insns_run;
    const uint32_t saved_safe = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = pc;
    // pending_pc carries the interrupted PC into the check and the PC to continue at out of it. If
    // it comes back zero, pc stays where it was and the case is counted.
    ctx->pending_pc = pc;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_safe;
    if (ctx->pending_pc) pc = ctx->pending_pc;
    else ++g_async_rfe_fire_count;
    ctx->pending_pc = 0;
    ++g_slice_irq_taken;
    // Lets the loop head skip its own check once, so one instruction runs before the next
    // delivery. Without it an interrupt that stays pending could be taken again and again with no
    // progress.
    after_irq = true;
    interp_note_block_start();
    if (hand_back_at(pc)) {
      slice_end(s, pc, 1, iter);
      return true;
    }
    return false;
  };

  for (;; ++iter) {
    // Tested before the step, so pc has not been executed and can serve as the resume point.
    if (iter >= kSliceCap) {
      slice_end(s, pc, 4, iter);
      break;
    }
    // This matters for the slice's first instruction; later ones are covered by the check after
    // each step, with after_irq preventing a second delivery at the same place.
    if (!after_irq && deliverable(ctx) && take_irq()) break;
    after_irq = false;
    uint32_t next;
    const int redirect = interp_step(ctx, pc, &next);
    ++g_dirty_ram_insns_run;
    if (g_interp_abort) {
      // An aborted step that had already set a target resumes at that target; otherwise the slice
      // stops on the aborting instruction itself.
      slice_end(s, redirect && ctx->pending_pc ? ctx->pending_pc : pc, 2, iter);
      break;
    }
    if (g_psx_call_bail) {
      slice_end(s, ctx->pending_pc ? ctx->pending_pc : next, 3, iter);
      break;
    }
    if (redirect) {
      pc = ctx->pending_pc;
      ctx->pending_pc = 0;
      // A jump to address 0 ends the slice with exit_pc 0, which leaves pending_pc zero as well.
      if (!pc) {
        slice_end(s, 0, 1, iter);
        break;
      }
    } else {
      pc = next;
    }
    if (deliverable(ctx)) {
      if (take_irq()) break;
      continue;
    }
    // Tested only after a control transfer: code that merely falls through into a function entry
    // stays in the interpreter. take_irq makes the same test after a delivery.
    if (redirect && hand_back_at(pc)) {
      slice_end(s, pc, 1, iter);
      break;
    }
  }
  // A load still waiting in its delay slot has to reach the registers before compiled code reads
  // them.
  dirty_ram_ld_delay_flush(ctx->gpr);
  ctx->pending_pc = s.exit_pc;
  const uint32_t ep = s.exit_pc & kPhys;
  s.exit_dirty = dirty_ram_code_modified(ep);
  s.exit_in_text = glue::in_text(s.exit_pc);
  // The same test as hand_back_at, kept as a statistic. It is 0 only for a PC in clean text that
  // is no function entry, for example when the instruction cap strikes in the middle of a
  // function.
  s.exit_dispatchable = !(s.exit_in_text && !s.exit_dirty && !glue::function_entry(s.exit_pc));
  g_precise_mode = saved_precise;
  g_dirty_interp_active = saved_active;
  g_exec_phase = saved_phase;
  return 1;
}

// ---- Trace -------------------------------------------------------------------

struct LsTrace {
  // One trace serves sessions, function compare and block compare, so only one of them may record
  // or replay at a time. Recording appends at count; replay consumes at cursor, which stays at or
  // below count. Entries from count on are stale.
  LsTraceRecord rec[kTraceMax];
  uint32_t count;
  uint32_t cursor;
  int overflow;
};
LsTrace s_trace;

// The result of the latest replay, except exception_in_record, which is set while recording.
// outcome_clear wipes both, so the exception flag must be collected before a replay begins.
struct ReplayOutcome {
  int mismatch, exhausted;
  uint32_t kind, pc, address, expected, actual;
  int exception_in_record;
};
ReplayOutcome s_out;
uint32_t s_replay_pc;  // the PC of the replay's current step
int s_session = 0;     // 0 none, 1 record, 2 replay

void trace_clear() {
  s_trace.count = 0;
  s_trace.cursor = 0;
  s_trace.overflow = 0;
}

void outcome_clear() { memset(&s_out, 0, sizeof s_out); }

void set_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
  // Later differences are often just consequences of the first, so the first one is kept.
  if (s_out.mismatch) return;
  s_out.mismatch = 1;
  s_out.kind = kind;
  s_out.pc = s_replay_pc;
  s_out.address = address;
  s_out.expected = expected;
  s_out.actual = actual;
}

// ---- Function and block compare ------------------------------------------------

struct Divergence {
  int found;
  uint32_t kind, frame, entry, pc, addr, expected, actual;
  int reg;
  uint32_t steps, trace_ops, replay_ops;
  int div_idx;
  uint32_t ntrace;
  LsTraceRecord trace[kDivTrace];
};

// armed spans a call from ls_func_enter to ls_func_exit; recording starts later, at the first
// block leader, where snapshot is taken. An end of 0 means no window. The counters keep adding up
// across windows, while div is cleared by each new one.
struct FuncCompare {
  uint32_t start, end;
  int record_only;
  int armed, recording, exception_seen;
  uint32_t entry, frame;
  PsxCpuContext snapshot;
  uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
  Divergence div;
};
FuncCompare s_fn;

struct BlockCompare {
  uint32_t start, end;
  int record_only;
  int in_progress;
  uint32_t block;
  PsxCpuContext snapshot;
  uint64_t blocks_checked;
  Divergence div;
};
BlockCompare s_blk;

uint32_t frame_now() { return uint32_t(psx_core::host_frame_count()); }

const char* const kFuncKinds[] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
                                  "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
const char* const kBlockKinds[] = {"none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
                                   "trace-exhausted", "compiled-extra-ops", "path-cap"};

// Keeps the first 48 records, counted from the start of the trace and not around the difference. A
// difference at index 100 therefore lies outside the saved part.
void latch_trace(Divergence& d) {
  d.ntrace = s_trace.count < uint32_t(kDivTrace) ? s_trace.count : uint32_t(kDivTrace);
  memcpy(d.trace, s_trace.rec, d.ntrace * sizeof(LsTraceRecord));
}

// Replays the trace from a copy of snapshot, at most cap steps. stop_pc (0
// none): stop there once every record is consumed; block mode stops at the
// first control transfer or at leader. Returns the steps made; the copy is
// left in *out.
struct ReplayEnd {
  uint32_t steps, pc;
  int aborted, capped;
};

// Steps the interpreter on a copy of the registers while the hooks answer from the trace.
// Interpreter globals that the steps disturb are saved and put back, but g_ls_mode ends as
// PSX_LS_OFF, so recording must be finished before the call.
ReplayEnd replay(const PsxCpuContext& snapshot, PsxCpuContext* work, uint32_t start_pc, uint32_t stop_pc, uint32_t cap,
                 bool block, uint32_t leader) {
  *work = snapshot;
  const uint32_t saved_store_pc = g_debug_last_store_pc;
  const int32_t saved_abort = g_interp_abort;
  const uint32_t saved_abort_pc = g_interp_abort_pc, saved_abort_word = g_interp_abort_word;
  const char* saved_reason = g_interp_abort_reason;
  const InterpLoadDelaySlot saved_slot = g_interp_ld_slot;
  // A load pending in the interrupted run must not land in the replay's registers. The slot itself
  // is restored on the way out.
  dirty_ram_ld_delay_discard();
  g_ls_mode = PSX_LS_REPLAYING;
  g_ls_replay_active = 1;
  s_trace.cursor = 0;
  outcome_clear();
  g_interp_abort = 0;
  ReplayEnd e = {0, start_pc, 0, 0};
  uint32_t pc = start_pc;
  for (; e.steps < cap; ++e.steps) {
    // The PC alone is not enough, because a loop may pass the stop address early: with 5 of 8
    // records consumed the replay goes on. Masking the XOR ignores the segment bits, so 0x80012340
    // and 0x00012340 are the same place.
    if (stop_pc && ((pc ^ stop_pc) & kPhys) == 0 && s_trace.cursor == s_trace.count) break;
    if (s_out.mismatch || s_out.exhausted) break;
    // set_mismatch reports this PC, so it must be set before the step makes its accesses.
    s_replay_pc = pc;
    const uint32_t at = pc;
    uint32_t next;
    const int redirect = interp_step(work, pc, &next);
    if (g_interp_abort) {
      e.aborted = 1;
      break;
    }
    if (redirect) {
      pc = work->pending_pc;
      work->pending_pc = 0;
      if (block) {
        // The break skips the loop's own increment, so the step just made is counted here.
        ++e.steps;
        break;
      }
    } else {
      pc = next;
      if (block && next != at + 4) {  // a branch not taken ends the block too
        ++e.steps;
        break;
      }
    }
    if (block && ((pc ^ leader) & kPhys) == 0) {
      ++e.steps;
      break;
    }
  }
  if (e.steps >= cap) e.capped = 1;
  e.pc = pc;
  g_ls_mode = PSX_LS_OFF;
  g_ls_replay_active = 0;
  g_debug_last_store_pc = saved_store_pc;
  g_interp_abort = saved_abort;
  g_interp_abort_pc = saved_abort_pc;
  g_interp_abort_word = saved_abort_word;
  g_interp_abort_reason = saved_reason;
  g_interp_ld_slot = saved_slot;
  return e;
}

// Sessions refuse to start while this holds, because they would overwrite the trace a compare
// depends on.
bool any_compare_active() { return s_fn.armed || s_blk.in_progress; }

void func_replay(const uint32_t* regs, uint32_t compiled_pending) {
  static PsxCpuContext work;
  ++s_fn.segments_checked;
  // ls_at_leader stores the first leader in the snapshot's pending_pc. The replay starts there and
  // not at the entry, because the registers and the trace both begin at that leader.
  const ReplayEnd e = replay(s_fn.snapshot, &work, s_fn.snapshot.pending_pc ? s_fn.snapshot.pending_pc : s_fn.entry,
                             compiled_pending, kFuncReplayCap, false, 0);
  if (s_fn.div.found) return;
  Divergence& d = s_fn.div;
  uint32_t kind = 0;
  int reg = -1;
  uint32_t expected = 0, actual = 0, addr = 0;
  // The checks run from direct evidence to indirect: an access that differs, or a replay that
  // broke off, makes the final registers meaningless, so they are compared last.
  if (s_out.mismatch) {
    // Maps the hook kinds to kFuncKinds: 1 becomes 6 (read-addr), 2 becomes 7 (write-addr) and 3
    // becomes 5 (write-val).
    kind = s_out.kind == 1 ? 6 : s_out.kind == 2 ? 7 : 5;
    addr = s_out.address;
    expected = s_out.expected;
    actual = s_out.actual;
  } else if (s_out.exhausted) {
    kind = 8;
  } else if (e.aborted) {
    kind = 11;
  } else if (e.capped) {
    kind = 10;
  } else if (compiled_pending && ((e.pc ^ compiled_pending) & kPhys)) {
    kind = 4;
    expected = e.pc;
    actual = compiled_pending;
  } else {
    // Reports the lowest-numbered register that differs; expected is the interpreter's value and
    // actual the compiled one.
    for (int r = 0; r < 32 && !kind; ++r)
      if (work.gpr[r] != regs[r]) {
        kind = 1;
        reg = r;
        expected = work.gpr[r];
        actual = regs[r];
      }
    if (!kind && s_trace.cursor != s_trace.count) kind = 9;
  }
  if (!kind) return;
  d.found = 1;
  d.kind = kind;
  d.frame = frame_now();
  d.entry = s_fn.entry;
  d.pc = s_out.mismatch ? s_out.pc : e.pc;
  d.addr = addr;
  d.expected = expected;
  d.actual = actual;
  d.reg = reg;
  d.steps = e.steps;
  d.trace_ops = s_trace.count;
  d.replay_ops = s_trace.cursor;
  d.div_idx = int(s_trace.cursor);
  latch_trace(d);
}

int trace_json(char* buf, size_t size, size_t n, const Divergence& d) {
  // A record such as ,"W4:80012345=0000ABCD" takes 23 characters. Demanding 48 free bytes means no
  // record is cut in half and room is left for the closing brackets, so a shortened list still
  // ends properly.
  for (uint32_t i = 0; i < d.ntrace && size - n >= 48; ++i) {
    const LsTraceRecord& r = d.trace[i];
    const int k = snprintf(buf + n, size - n, "%s\"%c%d:%08X=%08X\"", i ? "," : "", r.is_write ? 'W' : 'R', r.width,
                           r.address, r.value);
    if (k < 0) break;
    n += size_t(k);
  }
  if (size - n > 2) {
    // Copies three bytes, the two brackets and the terminating zero, but advances n by two.
    memcpy(buf + n, "]}", 3);
    n += 2;
  }
  return int(n);
}

}  // namespace

// ---- Precise slices ------------------------------------------------------------

int psx_slice_block_impl(PsxCpuContext* ctx, uint32_t block, uint32_t count, uint32_t force) {
  // A result of 0 leaves the block to the caller. Refusing while g_precise_mode is set keeps a
  // slice from starting inside another one.
  if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
  // Summed in 64 bits because count plus margin can pass 32 bits: 0x20 + 0xFFFFFFFF gives
  // 0x10000001F, which counts as due and does not wrap to 0x1F.
  const uint64_t want = uint64_t(count) + precise_margin();
  const bool due = want > 0xFFFFFFFFull || cycles_to_next_event() <= want;
  const bool irq = deliverable(ctx);
  if (!irq && !due && !precise_always() && !force) return 0;
  g_slice_stats.exit_want = uint32_t(want);
  return run_slice(ctx, block, irq);
}

void psx_precise_slice_settings_reset(void) {
  s_always = -1;
  s_margin = -1;
}

// ---- Hooks -----------------------------------------------------------------------

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
  if (g_ls_mode == PSX_LS_RECORDING) {
    if (s_trace.count >= kTraceMax) {
      // The flag stays set until the next trace_clear. The access still goes through normally;
      // only the record becomes unusable, and every consumer of the trace checks for that.
      s_trace.overflow = 1;
      return value;
    }
    s_trace.rec[s_trace.count++] = LsTraceRecord{0, uint8_t(width), address, value};
    return value;
  }
  if (g_ls_mode != PSX_LS_REPLAYING) return value;
  if (s_trace.cursor >= s_trace.count) {
    s_out.exhausted = 1;
    return 0;
  }
  const LsTraceRecord& r = s_trace.rec[s_trace.cursor];
  // Direction, width and address must all agree. The cursor moves only on a match, so after a
  // mismatch it still points at the record that differed.
  if (!r.is_write && r.width == width && r.address == address) {
    ++s_trace.cursor;
    return r.value;
  }
  // expected is the address the interpreter used and actual the recorded one. If only the width or
  // the direction differs, the two are equal although kind is 1.
  set_mismatch(1, address, address, r.address);
  return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
  if (g_ls_mode == PSX_LS_RECORDING) {
    if (s_trace.count >= kTraceMax) {
      s_trace.overflow = 1;
      return;
    }
    s_trace.rec[s_trace.count++] = LsTraceRecord{1, uint8_t(width), address, value};
    return;
  }
  if (g_ls_mode != PSX_LS_REPLAYING) return;
  if (s_trace.cursor >= s_trace.count) {
    s_out.exhausted = 1;
    return;
  }
  const LsTraceRecord& r = s_trace.rec[s_trace.cursor];
  if (r.is_write && r.width == width && r.address == address) {
    ++s_trace.cursor;
    // The cursor has already moved here, so a wrong value in record 6 leaves it at 7, whereas a
    // wrong address in record 6 leaves it at 6.
    if (r.value != value) set_mismatch(3, address, value, r.value);
    return;
  }
  set_mismatch(2, address, address, r.address);
}

void ls_suppress_begin(void) {
  ++g_ls_suppress_record;
  psx_irq_check_request(PSX_IRQ_WHY_SUPPRESS);
}
void ls_suppress_end(void) {
  // The guard keeps an unmatched end from driving the nesting count below zero.
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

void ls_note_exception_entry(void) {
  if (g_ls_mode == PSX_LS_RECORDING) s_out.exception_in_record = 1;
  // ls_func_exit drops such a call: its trace may contain the handler's accesses, which a replay
  // of the function alone would not make.
  if (s_fn.recording) s_fn.exception_seen = 1;
}

// ---- Record and replay sessions -------------------------------------------------

int ls_shadow_record_begin(void) {
  if (s_session || g_ls_mode || g_ls_replay_active || any_compare_active()) return 0;
  trace_clear();
  outcome_clear();
  s_session = 1;
  g_ls_mode = PSX_LS_RECORDING;
  return 1;
}

int ls_shadow_record_end(uint32_t* count, int* exception) {
  // Without a record session the outputs are left untouched. With one they are filled even if the
  // trace overflowed and the result is 0.
  if (s_session != 1) return 0;
  g_ls_mode = PSX_LS_OFF;
  s_session = 0;
  if (count) *count = s_trace.count;
  if (exception) *exception = s_out.exception_in_record;
  return !s_trace.overflow;
}

int ls_shadow_replay_begin(void) {
  if (s_session || g_ls_mode || g_ls_replay_active || any_compare_active() || s_trace.overflow) return 0;
  // Rewinding without clearing the records lets the same trace be replayed more than once.
  s_trace.cursor = 0;
  outcome_clear();
  s_session = 2;
  g_ls_mode = PSX_LS_REPLAYING;
  g_ls_replay_active = 1;
  return 1;
}

// Has to be called before each step of the replayed code, or a mismatch is reported at an older
// PC.
void ls_shadow_set_replay_pc(uint32_t pc) { s_replay_pc = pc; }

int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual) {
  if (s_session != 2) return 0;
  g_ls_mode = PSX_LS_OFF;
  g_ls_replay_active = 0;
  s_session = 0;
  if (cursor) *cursor = s_trace.cursor;
  // A kind of 0 with a failed result means the replay ran out of records or left some over.
  // ls_shadow_replay_exhausted tells the two apart and stays valid until the outcome is next
  // cleared.
  if (kind) *kind = s_out.mismatch ? s_out.kind : 0;
  if (pc) *pc = s_out.pc;
  if (address) *address = s_out.address;
  if (expected) *expected = s_out.expected;
  if (actual) *actual = s_out.actual;
  return !s_out.mismatch && !s_out.exhausted && s_trace.cursor == s_trace.count;
}

int ls_shadow_replay_exhausted(void) { return s_out.exhausted; }

void ls_shadow_abort(void) {
  s_session = 0;
  g_ls_mode = PSX_LS_OFF;
  g_ls_replay_active = 0;
  s_out.exception_in_record = 0;
}

// ---- Function compare -------------------------------------------------------------

void ls_func_set_window(uint32_t start, uint32_t end) {
  s_fn.start = start;
  s_fn.end = end;
  s_fn.div = Divergence{};
  s_fn.armed = s_fn.recording = 0;
  // The two windows share this flag, so closing one must not clear it while the other still has a
  // non-zero end.
  g_ls_observers_armed = (s_fn.end | s_blk.end) != 0;
}

void ls_func_set_record_only(int flag) { s_fn.record_only = flag != 0; }

void ls_func_enter(uint32_t entry, PsxCpuContext* ctx) {
  if (!s_fn.end || s_fn.div.found || !ctx) return;
  // A call made while another is armed is counted and not followed, since there is only one
  // snapshot and one trace.
  if (g_ls_replay_active || g_ls_mode || s_fn.armed || s_session) {
    ++s_fn.skipped_conflict;
    return;
  }
  if (psx_get_in_exception()) {
    ++s_fn.skipped_irq;
    return;
  }
  const uint32_t f = frame_now();
  // Both ends of the window are inclusive: 10 to 12 covers three frames.
  if (f < s_fn.start || f > s_fn.end) {
    ++s_fn.skipped_disabled;
    return;
  }
  const uint32_t p = entry & kPhys;
  if (p < 0x10000 || p >= 0x200000) return;
  s_fn.armed = 1;
  s_fn.recording = 0;
  s_fn.exception_seen = 0;
  s_fn.entry = entry;
  s_fn.frame = f;
}

void ls_func_exit(uint32_t entry, const uint32_t* regs, int ran) {
  if (!s_fn.armed) return;
  const bool recorded = s_fn.recording;
  // Done ahead of the early returns, so that recording does not run on past the call on any path.
  if (recorded) g_ls_mode = PSX_LS_OFF;
  s_fn.armed = 0;
  s_fn.recording = 0;
  // The exit of a nested call arrives here first and disarms the outer one. If A calls B, B's
  // entry and B's exit each count a conflict, and A's own exit then finds nothing armed.
  if (entry != s_fn.entry) {
    ++s_fn.skipped_conflict;
    return;
  }
  // No leader was reached, so there is no snapshot to replay from, or the compiled code did not
  // run.
  if (!recorded || !ran) {
    ++s_fn.skipped_unhandled;
    return;
  }
  if (s_fn.exception_seen) {
    ++s_fn.skipped_irq;
    return;
  }
  if (s_trace.overflow) {
    ++s_fn.skipped_overflow;
    return;
  }
  if (s_fn.record_only) {
    ++s_fn.segments_checked;
    return;
  }
  // regs is the context's gpr array, which pending_pc follows (the record's
  // layout is fixed): the compiled run's next PC is where the replay stops.
  func_replay(regs, regs[32]);
}

int ls_get_func_json(char* buf, size_t size) {
  if (!buf || size < 64) return 0;
  const Divergence& d = s_fn.div;
  const char* kind = d.kind < sizeof kFuncKinds / sizeof *kFuncKinds ? kFuncKinds[d.kind] : "none";
  int n = snprintf(buf, size,
                   "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
                   "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
                   "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
                   "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
                   "\"div_idx\":%d,\"trace\":[",
                   d.found, kind, d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, d.reg,
                   (unsigned long long)s_fn.segments_checked, (unsigned long long)s_fn.skipped_irq,
                   (unsigned long long)s_fn.skipped_overflow, (unsigned long long)s_fn.skipped_unhandled,
                   (unsigned long long)s_fn.skipped_conflict, (unsigned long long)s_fn.skipped_disabled, s_fn.start,
                   s_fn.end, d.trace_ops, d.replay_ops, d.steps, d.div_idx);
  // A header that does not fit is cut: the buffer is terminated but is not complete JSON, and size
  // - 1 is returned.
  if (n < 0 || size_t(n) >= size) return n < 0 ? 0 : int(size - 1);
  return trace_json(buf, size, size_t(n), d);
}

// ---- Block compare ------------------------------------------------------------------

void ls_set_window(uint32_t start, uint32_t end) {
  s_blk.start = start;
  s_blk.end = end;
  s_blk.div = Divergence{};
  s_blk.in_progress = 0;
  g_ls_observers_armed = (s_fn.end | s_blk.end) != 0;
}

void ls_set_record_only(int flag) { s_blk.record_only = flag != 0; }

// Each leader closes the block begun at the previous one and then opens its own. The order
// matters, because opening clears the trace that the closing replay reads.
void ls_at_leader(uint32_t block, PsxCpuContext* ctx) {
  if (g_ls_replay_active || !ctx) return;
  // The function compare records from the first leader after its entry.
  if (s_fn.armed && !s_fn.recording && !g_ls_mode) {
    s_fn.snapshot = *ctx;
    s_fn.snapshot.pending_pc = block;
    trace_clear();
    outcome_clear();
    s_fn.recording = 1;
    g_ls_mode = PSX_LS_RECORDING;
  }
  if (!s_blk.end || s_blk.div.found) return;
  const uint32_t f = frame_now();
  if (f < s_blk.start || f > s_blk.end) {
    // Recording is switched off only if it belongs to the block compare; a function recording in
    // progress keeps the mode.
    if (s_blk.in_progress && g_ls_mode == PSX_LS_RECORDING && !s_fn.recording) g_ls_mode = PSX_LS_OFF;
    s_blk.in_progress = 0;
    return;
  }
  if (s_blk.in_progress) {
    if (!s_fn.recording) g_ls_mode = PSX_LS_OFF;
    s_blk.in_progress = 0;
    if (s_blk.record_only) {
      ++s_blk.blocks_checked;
    } else if (!s_trace.overflow) {
      static PsxCpuContext work;
      // Puts the start into the 0x80000000 segment whatever alias the leader came with: 0x00012340
      // becomes 0x80012340.
      const uint32_t start = (s_blk.block & kPhys) | 0x80000000u;
      const ReplayEnd e = replay(s_blk.snapshot, &work, start, 0, kBlockReplayCap, true, block);
      (void)e;
      ++s_blk.blocks_checked;
      if (s_out.mismatch) {
        Divergence& d = s_blk.div;
        d.found = 1;
        // The same hook kinds as in func_replay, but kBlockKinds has its own order: 1 becomes 5, 2
        // becomes 6 and 3 becomes 4.
        d.kind = s_out.kind == 1 ? 5 : s_out.kind == 2 ? 6 : 4;
        d.frame = f;
        d.entry = s_blk.block;
        d.pc = s_out.pc;
        d.addr = s_out.address;
        d.expected = s_out.expected;
        d.actual = s_out.actual;
        d.reg = -1;
        d.div_idx = int(s_trace.cursor);
        latch_trace(d);
        // Returning here opens no new block, and the latched difference keeps later leaders from
        // doing so until the window is set again.
        return;
      }
    }
  }
  const uint32_t p = block & kPhys;
  // Mode still on at this point means the function compare owns the trace, so the block compare
  // stands back.
  if (g_ls_dirty_observe || p < 0x10000 || p >= 0x200000 || g_ls_mode) return;
  s_blk.snapshot = *ctx;
  s_blk.block = block;
  trace_clear();
  outcome_clear();
  s_blk.in_progress = 1;
  g_ls_mode = PSX_LS_RECORDING;
}

int ls_get_diverge_json(char* buf, size_t size) {
  if (!buf || size < 64) return 0;
  const Divergence& d = s_blk.div;
  const char* kind = d.kind < sizeof kBlockKinds / sizeof *kBlockKinds ? kBlockKinds[d.kind] : "none";
  int n = snprintf(buf, size,
                   "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
                   "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
                   "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
                   d.found, kind, d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, d.reg,
                   (unsigned long long)s_blk.blocks_checked, s_blk.start, s_blk.end, d.div_idx);
  if (n < 0 || size_t(n) >= size) return n < 0 ? 0 : int(size - 1);
  return trace_json(buf, size, size_t(n), d);
}

// ---- Trace ranges -----------------------------------------------------------------

int psx_debug_parse_trace_ranges(const char* text, uint64_t* out, int capacity) {
  if (!text) return 0;
  const char* p = text;
  auto blanks = [&]() {
    while (*p == ' ' || *p == '\t') ++p;
  };
  blanks();
  if (!*p) return 0;
  int count = 0;
  for (;;) {
    uint64_t v[2];
    for (int k = 0; k < 2; ++k) {
      blanks();
      // strtoull would accept a sign and wrap "-1" to a huge value, so the first character must be
      // a digit. This also rejects a trailing separator: "1,2;" gives -1.
      if (*p < '0' || *p > '9') return -1;
      char* end = nullptr;
      // Base 0 accepts 0x for hexadecimal, and a leading 0 means octal, so "010" is 8.
      const unsigned long long x = strtoull(p, &end, 0);
      if (end == p || x > 0xFFFFFFFFull) return -1;
      v[k] = x;
      p = end;
      blanks();
      if (k == 0) {
        if (*p != ',') return -1;
        ++p;
      }
    }
    // Compared before masking, on the full 32-bit values.
    if (v[0] >= v[1]) return -1;
    if (count >= capacity) return -2;
    // For "0x80010000,0x80020000" the word is 0x0002000000010000: hi 0x20000 above lo 0x10000.
    // Ranges stored before a later error stay in out, so a negative result means its contents
    // should be ignored.
    out[count++] = (v[0] & kPhys) | ((v[1] & kPhys) << 32);
    if (!*p) return count;
    if (*p != ';') return -1;
    ++p;
  }
}

// The record-and-replay trace, for tests and the debug server.
uint32_t ls_trace_count(void) { return s_trace.count; }
// Points at the live array: the next recording overwrites it, and only the first ls_trace_count()
// entries are valid.
const LsTraceRecord* ls_trace_records(void) { return s_trace.rec; }
