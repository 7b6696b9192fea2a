// The fallback chain: the dispatcher loop's second chance for a PC its BIOS
// table will not or cannot run (the shell window, main-executable text whose
// pages were written, every table miss). In a fixed order: the compiled main
// executable while its text is unchanged, the overlay dispatch (translated
// overlay images and loaded compiled shards), and the interpreter, which
// then keeps running while control stays in modified RAM, for at most
// 1,000,000 instructions per visit.
//
// The visit makes its interrupt checks where compiled code makes them (the
// exit of every taken transfer, the return of a nested call), so a visit
// spends the same cycles and takes interrupts at the same instructions as
// the compiled code of the same guest code would. Guest thread only; all
// state is module-static so that an escape unwinding a visit leaves nothing
// to destroy.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/links/glue_links.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/trace/insn_watches.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/core/kernel/vsync_query_hle.h"

// The render baseline lives above the runtime core; without it nothing is
// reported.
extern "C" int32_t g_native_render_baseline_armed __attribute__((weak));
extern "C" void native_render_baseline_note_execution_impl(uint32_t pc, int kind) __attribute__((weak));


PSX_DEFINE uint32_t g_dirty_last_exit_pc = 0;
PSX_DEFINE uint32_t g_dirty_declined_gen = 0;
PSX_DEFINE uint64_t g_dirty_last_pump_insns = 0;
PSX_DEFINE uint64_t g_dirty_pump_count = 0;
PSX_DEFINE uint64_t g_dirty_pump_max_gap_insns = 0;
PSX_DEFINE uint64_t g_dirty_ram_blocks_run = 0;
PSX_DEFINE uint64_t g_dirty_window_dispatches = 0;
PSX_DEFINE uint64_t g_dirty_window_insns_run = 0;
PSX_DEFINE uint64_t g_dirty_static_overlay_dispatches = 0;
PSX_DEFINE uint64_t g_dirty_static_overlay_insns_run = 0;
PSX_DEFINE uint64_t g_dirty_ram_guard_yields = 0;
PSX_DEFINE uint64_t g_dirty_ram_native_handoffs = 0;
PSX_DEFINE uint64_t g_dirty_ram_unsupported_midblock = 0;
PSX_DEFINE uint64_t g_async_rfe_fire_count = 0;
PSX_DEFINE uint64_t g_sentinel_reach_dirty = 0;
PSX_DEFINE uint64_t g_pczero_count = 0;
PSX_DEFINE uint32_t g_dirty_entry_poll_count = 0;
PSX_DEFINE DirtyRamUnsupported g_dirty_ram_last_unsupported = {};
PSX_DEFINE DirtyRamPcZeroLatch g_pczero_latch = {};
PSX_DEFINE DirtyRamPcRecord g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SIZE] = {};
PSX_DEFINE uint32_t g_dirty_ram_dispatch_pc_bitmap[PSX_RAM_BYTES_MAX / 4 / 32] = {};

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint64_t kGuard = 1000000;
constexpr uint64_t kPumpGap = 4095;

int s_recursion_limit = -1;
int s_recursion_tripped = 0;
int s_entry_poll = -1;

int recursion_limit() {
  if (s_recursion_limit < 0) {
    const char* v = getenv("PSX_RECURSION_LIMIT");
    s_recursion_limit = dirty_dispatch_recursion_limit_parse(v);
  }
  return s_recursion_limit;
}

bool entry_poll_on() {
  if (s_entry_poll < 0) {
    const char* v = getenv("PSX_DIRTY_ENTRY_POLL");
    s_entry_poll = !(v && v[0] == '0');
  }
  return s_entry_poll;
}

bool in_window(uint32_t phys) {
  return phys < 0x10000 || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

DirtyRamPcRecord* pc_record(uint32_t phys) {
  uint32_t slot = (phys * 0x9E3779B1u) % PSX_DIRTY_PC_TABLE_SIZE;
  for (int probe = 0; probe < 128; ++probe, slot = (slot + 1) % PSX_DIRTY_PC_TABLE_SIZE) {
    DirtyRamPcRecord& r = g_dirty_ram_pc_table[slot];
    if (r.pc == phys) return &r;
    if (r.pc == 0) {
      r.pc = phys;
      return &r;
    }
  }
  return nullptr;
}

// Clean code the interpreter may take: overlay-region or pre-text code that
// holds a plausible instruction.
bool admit_clean(uint32_t pc, uint32_t phys) {
  if (phys >= g_psx_ram_size) return false;
  if (!(phys >= g_overlay_region_floor || (phys >= 0x10000 && phys < g_text_image_lo))) return false;
  if ((pc & 3) || phys > g_psx_ram_size - 4) return false;
  uint32_t w;
  memcpy(&w, g_psx_ram + phys, 4);
  return w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && interp_word_is_valid(w);
}

void check_interrupts_at_site(PsxCpuContext*, uint32_t site) { dirty_ram_pump_mark(site, g_dirty_ram_insns_run); }

__attribute__((noinline)) void end_pump_check(PsxCpuContext* ctx);

// The end-of-visit pump: a visit that ran long without a check makes one.
inline __attribute__((always_inline)) void end_pump(PsxCpuContext* ctx) {
  const uint64_t gap = g_dirty_ram_insns_run - g_dirty_last_pump_insns;
  if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
  if (PSX_LIKELY(gap <= kPumpGap)) return;
  end_pump_check(ctx);
}

void end_pump_check(PsxCpuContext* ctx) {
  ++g_dirty_pump_count;
  check_interrupts_at_site(ctx, 6);
  const uint32_t resume = ctx->pending_pc;
  g_dirty_safe_resume_pc = resume;
  psx_check_interrupts(ctx);
  if (!ctx->pending_pc && resume) {
    ++g_async_rfe_fire_count;
    ctx->pending_pc = resume;
  }
  g_dirty_safe_resume_pc = 0;
}

struct Visit {
  int saved_active;
  int saved_phase;
};

int leave(const Visit& v, int result) {
  g_dirty_interp_active = v.saved_active;
  g_exec_phase = v.saved_phase;
  return result;
}

// A visit that left no PC to continue at: counted, the first one latched.
__attribute__((noinline, cold)) void latch_pc_zero(PsxCpuContext* ctx, uint32_t entry);

// The end of a visit that ran something: in place on the memo road, which
// every compiled call takes, and a call on the others.
inline __attribute__((always_inline)) int finish_inline(PsxCpuContext* ctx, const Visit& v, uint32_t entry) {
  if (PSX_UNLIKELY(!ctx->pending_pc)) latch_pc_zero(ctx, entry);
  end_pump(ctx);
  return leave(v, 1);
}

__attribute__((noinline)) int finish(PsxCpuContext* ctx, const Visit& v, uint32_t entry) {
  return finish_inline(ctx, v, entry);
}

void latch_pc_zero(PsxCpuContext* ctx, uint32_t entry) {
  ++g_pczero_count;
  if (g_pczero_latch.latched) return;
  g_pczero_latch.latched = 1;
  g_pczero_latch.addr = entry;
  g_pczero_latch.ra = ctx->gpr[31];
  g_pczero_latch.in_exc = psx_get_in_exception();
  g_pczero_latch.dirty_safe = g_dirty_safe_resume_pc;
}

// The exit check of a taken transfer or of leaving modified code: 1 when an
// interrupt took over (pending_pc then names where to go).
bool exit_check(PsxCpuContext* ctx, uint32_t target, uint32_t site) {
  check_interrupts_at_site(ctx, site);
  psx_cyc_flush();
  if (psx_check_interrupts_at_quick(ctx, target) || g_psx_call_bail) return true;
  if (!ctx->pending_pc) ++g_async_rfe_fire_count;
  ctx->pending_pc = target;
  return false;
}

// Per-frame entry counts of one game address: the finished frames in a
// 32-record ring.
struct ReentryCounter {
  const char* name;
  struct {
    uint32_t frame, count;
    uint64_t cycle;
  } history[32];
  uint64_t total_frames;
  uint32_t cur_frame;  // 0xFFFFFFFF: none yet
  uint32_t cur_count;
  uint32_t max_per_frame;
};

ReentryCounter s_reentry[3] = {{"reentry_interp_8001A954", {}, 0, 0xFFFFFFFFu, 0, 0},
                               {"dispatch_8001A954", {}, 0, 0xFFFFFFFFu, 0, 0},
                               {"dispatch_80046264", {}, 0, 0xFFFFFFFFu, 0, 0}};

void count_entry(ReentryCounter& c) {
  const uint32_t frame = uint32_t(psx_core::host_frame_count());
  if (frame == c.cur_frame) {
    ++c.cur_count;
    return;
  }
  if (c.cur_frame != 0xFFFFFFFFu) {
    auto& h = c.history[c.total_frames % 32];
    h.frame = c.cur_frame;
    h.count = c.cur_count;
    h.cycle = psx_get_cycle_count();
    ++c.total_frames;
    if (c.cur_count > c.max_per_frame) c.max_per_frame = c.cur_count;
  }
  c.cur_frame = frame;
  c.cur_count = 1;
}

// The text page whose modified code the overlay dispatch last declined,
// with the code generation of that answer.
uint32_t s_declined_page = 0xFFFFFFFFu, s_declined_gen = 0;

bool known_interpreted(uint32_t phys) {
  return (phys >> 12) == s_declined_page && s_declined_gen == g_dirty_ram_code_gen &&
         !mod_native_blocks_hooked_in(0x10000, 0x1F0000);
}

void note_interpreted(uint32_t phys) {
  if (phys < g_dirty_ram_image_lo || phys >= g_dirty_ram_image_hi) return;  // overlay code lives outside the text
  if (s_declined_page == phys >> 12 && s_declined_gen == g_dirty_ram_code_gen) return;
  s_declined_page = phys >> 12;
  s_declined_gen = g_dirty_ram_code_gen;
  ++g_dirty_declined_gen;
}

// The instruction guard: a visit that would run its 1,000,000th instruction
// yields at next.
void guard_yield(PsxCpuContext* ctx, uint32_t next) {
  DirtyRamUnsupported& u = g_dirty_ram_last_unsupported;
  u.pc = next;
  u.insn = interp_fetch_word(next);
  u.reason = "instruction guard";
  ++g_dirty_ram_guard_yields;
  ctx->pending_pc = next;
  if (g_dirty_ram_insns_run - g_dirty_last_pump_insns > kPumpGap) {
    check_interrupts_at_site(ctx, 4);
    g_dirty_safe_resume_pc = next;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = 0;
    if (!ctx->pending_pc) ctx->pending_pc = next;
  }
}

// A visit that stays in modified RAM serves the debug server once per
// 4,096 of its instructions.
inline void serve_debug_server(uint64_t insns, uint64_t& polled) {
  if ((insns >> 12) == polled) return;
  polled = insns >> 12;
  debug_server_poll();
  debug_server_wait_if_paused();
}

// The checks every redirect starts with (the bail, a pending RFE escape, a
// next PC, a taken transfer's exit check): false when the visit ends there.
inline bool redirect_checks(PsxCpuContext* ctx) {
  if (g_psx_call_bail) return false;
  if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
  const uint32_t t = ctx->pending_pc;
  if (!t) return false;
  return !(g_interp_redirect_kind == PSX_INTERP_TRANSFER && exit_check(ctx, t, 1));
}

// What a straight run asks its visit about a taken transfer to its own page.
struct VisitRun {
  uint32_t stop_pc;
  bool start_low;
  uint64_t polled;  // the visit's last 4,096-instruction mark that served the debug server
};

// The visit's rules for a redirect to t after its checks, as far as the
// straight run may take them in place: a modified page known interpreted,
// under the instruction guard. Everything else is the visit loop's. The
// answer holds, for the same target and with the state as it is, up to the
// guard or the next debug-server mark, whichever comes first.
int same_page_transfer(PsxCpuContext* ctx, uint32_t, uint32_t page, uint64_t n, void* visit, uint64_t* until) {
  VisitRun& run = *static_cast<VisitRun*>(visit);
  if (!redirect_checks(ctx)) return INTERP_TRANSFER_ENDED;
  const uint32_t t = ctx->pending_pc, tp = t & kPhys;
  if ((t >> 12) != page || t == run.stop_pc || run.start_low || tp < 0x10000 || !dirty_ram_code_modified(tp) ||
      n >= kGuard || !known_interpreted(tp))
    return INTERP_TRANSFER_CHECKED;
  serve_debug_server(n, run.polled);
  ctx->pending_pc = 0;
  const uint64_t mark = (run.polled + 1) << 12;
  *until = mark < kGuard ? mark : kGuard;
  return INTERP_TRANSFER_CONTINUE;
}

// Interprets from pc until control leaves modified RAM; the next PC in
// pending_pc. 0 only when the very first instruction could not run.
int interpret(PsxCpuContext* ctx, const Visit& v, uint32_t pc, uint32_t stop_pc, DirtyRamPcRecord* rec) {
  const uint32_t entry = pc;
  const bool start_low = (pc & kPhys) < 0x10000;
  const bool start_in_text = glue::in_text(pc);
  const uint32_t r31_in = ctx->gpr[31], r29_in = ctx->gpr[29];
  // Instructions of this visit, delay slots and interpreted code of nested
  // calls included.
  const uint64_t run0 = g_dirty_ram_insns_run;
  uint64_t n = 0;
  uint32_t page = 0xFFFFFFFFu;  // page of the last instruction, known dirty
  interp_note_block_start();
  g_interp_abort = 0;
  // Cycles batch as in a generated function: they reach the clock at the
  // visit's exit checks and at its end, where compiled code flushes them.
  ++g_psx_cyc_bb_defer;
  uint32_t cur = pc;
  VisitRun run = {stop_pc, start_low, 0};
  for (;;) {
    uint32_t next;
    const int redirect =
        interp_run_straight_in_visit(ctx, cur, page, stop_pc, run0, kGuard, &next, &n, same_page_transfer, &run);
    if (PSX_UNLIKELY(redirect < 0)) {
      if (n == 0) {
        dirty_ram_ld_delay_flush(ctx->gpr);
        psx_cyc_leave();
        return 0;
      }
      DirtyRamUnsupported& u = g_dirty_ram_last_unsupported;
      u.entry = entry;
      u.entry_ra = r31_in;
      u.entry_sp = r29_in;
      u.insns = uint32_t(n);
      u.pc = g_interp_abort_pc;
      u.insn = g_interp_abort_word;
      u.reason = g_interp_abort_reason;
      ++g_dirty_ram_unsupported_midblock;
      ctx->pending_pc = 0;
      break;
    }
    if (!redirect) {
      // Straight-line flow: on within a modified page, else by the rules.
      if (PSX_LIKELY((next >> 12) == page && next != stop_pc && n < kGuard)) {
        cur = next;
        continue;
      }
      if (next == stop_pc) {
        if (!psx_interrupts_checked_at_current_cycle(next) && exit_check(ctx, next, 2)) break;
        ctx->pending_pc = next;
        break;
      }
      const uint32_t np = next & kPhys;
      if (glue::overlay_known(next)) {
        ctx->pending_pc = next;
        break;
      }
      if (start_in_text && glue::text_native_ok_full(next) && interp_call_native(ctx, next, ctx->gpr[31])) break;
      if (np < 0x10000 && !g_interp_ld_slot.pending && psx_kernel_patch_range_ends_at(np) &&
          psx_kernel_bless_dispatchable(np)) {
        ++g_dirty_ram_native_handoffs;
        ctx->pending_pc = next;
        break;
      }
      if (dirty_ram_code_modified(np)) {
        if (n >= kGuard) {
          guard_yield(ctx, next);
          break;
        }
        page = next >> 12;
        cur = next;
        continue;
      }
      // The code left modified RAM.
      exit_check(ctx, next, 3);
      break;
    }
    // A redirect: a taken transfer, an exception, a trap or a nested call
    // (a transfer to the run's own page was checked by same_page_transfer).
    if (redirect == INTERP_TRANSFER_ENDED) break;
    if (redirect != INTERP_TRANSFER_CHECKED && !redirect_checks(ctx)) break;
    const uint32_t t = ctx->pending_pc;
    const uint32_t tp = t & kPhys;
    if (t != stop_pc && !start_low && tp >= 0x10000 && dirty_ram_code_modified(tp)) {
      if (n >= kGuard) {
        guard_yield(ctx, t);
        break;
      }
      // Modified text pages that no overlay code took once are not asked
      // again while the code evidence stays the same.
      if (known_interpreted(tp)) {
        serve_debug_server(n, run.polled);
        ctx->pending_pc = 0;
        page = t >> 12;
        cur = t;
        continue;
      }
      if (mod_native_blocks_hooked_in(0x10000, 0x1F0000) || !glue::overlay_can_dispatch(t)) {
        if (overlay_loader_dispatch && overlay_loader_dispatch(ctx, t)) break;
        if (!mod_native_blocks_hooked_in(0x10000, 0x1F0000) && glue::overlay_known(t))
          psx_fatal_halt("linked static overlay target has no generated handoff");
        if (start_in_text && interp_call_native(ctx, t, ctx->gpr[31])) break;
        psx_mod_function_entry(ctx, t);
        serve_debug_server(n, run.polled);
        note_interpreted(tp);
        ctx->pending_pc = 0;
        page = t >> 12;
        cur = t;
        continue;
      }
    }
    break;  // t stays pending
  }
  psx_cyc_leave();
  if (rec) rec->insns += n;
  ++g_dirty_ram_blocks_run;
  g_dirty_last_exit_pc = ctx->pending_pc;
  dirty_ram_ld_delay_flush(ctx->gpr);
  return finish(ctx, v, entry);
}

}  // namespace

int dirty_ram_code_modified(uint32_t phys) {
  if (phys >= g_psx_ram_size) return 0;
  if (dirty_ram_is_dirty(phys)) return 1;
  const uint32_t page = phys >> 12;
  return (dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1;
}

int dirty_dispatch_recursion_limit_parse(const char* v) {
  if (!v || !*v) return 256;
  const long n = strtol(v, nullptr, 10);
  return n <= 31 ? 32 : n > 1000000 ? 1000000 : int(n);
}

int dirty_dispatch_recursion_limit(void) { return recursion_limit(); }

int psx_exec_phase(void) { return g_exec_phase; }

namespace {

__attribute__((noinline, cold)) void recursion_guard_slow() {
  if (g_psx_dispatch_depth > recursion_limit() && !s_recursion_tripped) {
    s_recursion_tripped = 1;
    psx_fatal_halt(
        "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for "
        "the recursing PC)");
  }
}

// Until the limit is read it is -1, below every depth, so the first visit
// takes the slow road, which reads it; after that a visit makes one compare.
inline __attribute__((always_inline)) void recursion_guard() {
  if (PSX_UNLIKELY(g_psx_dispatch_depth > s_recursion_limit)) recursion_guard_slow();
}

// The checks every visit starts with, before any state is saved.
inline __attribute__((always_inline)) void visit_checks(PsxCpuContext* ctx, uint32_t pc) {
  recursion_guard();
  if (PSX_UNLIKELY(g_fntrace_game_start_pending)) fntrace_maybe_mark_game_started(ctx, pc);
}

// The visit's saved state, after its checks; phase is the phase the visit
// starts in (1, or the compiled phase on a road that enters it at once).
inline __attribute__((always_inline)) Visit save_visit(uint32_t pc, int phase = 1) {
  const Visit v = {g_dirty_interp_active, g_exec_phase};
  // One range test keeps the two counted entries off the common path.
  if (PSX_UNLIKELY(pc - 0x8001A954u <= 0x80046264u - 0x8001A954u)) {
    if (pc == 0x8001A954u) count_entry(s_reentry[1]);
    else if (pc == 0x80046264u) count_entry(s_reentry[2]);
  }
  g_dirty_interp_active = 1;
  g_exec_phase = phase;
  return v;
}

}  // namespace

int dirty_ram_dispatch_memo(PsxCpuContext* ctx, uint32_t pc, const PsxCallMemoSlot* memo) {
  if (mod_native_blocks_hooked_in(0x10000, 0x1F0000)) return 0;
  // The function compare is armed only inside its window (the flag is set
  // whenever a window is), so the calls are skipped without one. Without
  // it nothing runs between the visit's start and the compiled call, which
  // then starts in the compiled phase at once.
  visit_checks(ctx, pc);
  const bool compare = PSX_UNLIKELY(g_ls_observers_armed);
  const Visit v = save_visit(pc, compare ? 1 : 3);
  const PsxGuestFn fn = memo->fn;
  const uint32_t label = memo->label;
  ++g_mixed_depth;
  if (compare) {
    ls_func_enter(pc, ctx);
    g_exec_phase = 3;
  }
  // The compiled dispatch with the checks the memo stands for done.
  if (!psx_check_interrupts_dispatch_entry_quick(ctx, pc)) {
    ctx->pending_pc = label;
    if (PSX_LIKELY(g_psx_vsync_query_hle_func != pc) || !psx_vsync_query_hle_try(ctx, pc)) fn(ctx);
  }
  g_exec_phase = 1;
  if (compare) ls_func_exit(pc, ctx->gpr, 1);
  --g_mixed_depth;
  return finish_inline(ctx, v, pc);
}

int dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t stop_pc) {
  const uint32_t phys = pc & kPhys;
  if (!(pc & 0x1F800000u) && phys >= g_psx_ram_size) return 0;
  visit_checks(ctx, pc);
  // A native mod module's function hook takes the call whole.
  if (mod_native_offer_dispatch(ctx, pc, ctx->gpr[31])) return 1;
  const Visit v = save_visit(pc);

  if (pc == kSentinel) {
    ++g_sentinel_reach_dirty;
    const uint32_t in_exc = psx_get_in_exception();
    if (!in_exc) ++g_sentinel_reach_traps;
    ctx->pending_pc = 0;
    if (in_exc) {
      leave(v, 0);
      psx_exception_longjmp();
    }
    return finish(ctx, v, pc);
  }

  // The compiled main executable, while the code it was compiled from is
  // unchanged.
  if (glue::text_native_ok(pc)) {
    ++g_mixed_depth;
    ls_func_enter(pc, ctx);
    g_exec_phase = 3;
    const int ran = glue::dispatch_game_text_ok(ctx, pc);
    g_exec_phase = 1;
    ls_func_exit(pc, ctx->gpr, ran);
    --g_mixed_depth;
    if (ran) return finish(ctx, v, pc);
  }

  // Overlay code: translated images, then loaded shards.
  insn_freeze_note_offer(phys);
  if (glue::overlay_dispatch(ctx, pc))
    return finish(ctx, v, pc);
  if (!mod_native_blocks_hooked_in(0x10000, 0x1F0000) && glue::overlay_known(pc)) {
    if (phys < g_psx_ram_size && in_window(phys)) ++g_dirty_static_overlay_dispatches;
    psx_fatal_halt("linked static overlay code missed its generated dispatcher");
  }

  // Admission to the interpreter.
  const bool modified = dirty_ram_code_modified(phys);
  if (!modified && !glue::in_text(pc)) {
    if (!admit_clean(pc, phys)) return leave(v, 0);
    dirty_ram_mark_executable_range(phys, 4);
  }

  // The render baseline counts the producer's entries through the interpreter.
  if (PSX_UNLIKELY(&g_native_render_baseline_armed && g_native_render_baseline_armed))
    native_render_baseline_note_execution_impl(pc, 1);
  ++g_dirty_window_dispatches;
  g_interp_abort = 0;
  psx_mod_function_entry(ctx, pc);
  DirtyRamPcRecord* rec = nullptr;
  if (phys < g_psx_ram_size) {
    g_dirty_ram_dispatch_pc_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31);
    rec = pc_record(phys);
    if (rec) {
      ++rec->visits;
      if (pc != g_dirty_last_exit_pc) {
        ++rec->fresh_entries;
        rec->ra = ctx->gpr[31];
      }
    }
  }
  g_dirty_last_exit_pc = 0;

  // Entry poll: an interrupt that is waiting is taken before the first
  // instruction; otherwise every 64th entry looks.
  if (entry_poll_on()) {
    const bool waiting = (i_stat & i_mask) && !psx_get_in_exception() &&
                         (ctx->cop0[PSX_COP0_SR] & 0x401u) == 0x401u;
    if (waiting || (++g_dirty_entry_poll_count & 63) == 0) {
      ctx->pending_pc = pc;
      g_dirty_last_pump_insns = g_dirty_ram_insns_run;
      psx_check_interrupts_at(ctx, pc);
      if (ctx->pending_pc && ((ctx->pending_pc ^ pc) & kPhys)) {
        ++g_dirty_ram_blocks_run;
        dirty_ram_ld_delay_flush(ctx->gpr);
        return finish(ctx, v, pc);
      }
      ctx->pending_pc = 0;
    }
  }

  if (!interpret(ctx, v, pc, stop_pc, rec)) return leave(v, 0);
  return 1;
}

int dirty_ram_interp_reentry_counted(uint32_t target) { return target == 0x8001A954u; }

void dirty_ram_note_interp_reentry(uint32_t target) {
  if (dirty_ram_interp_reentry_counted(target)) count_entry(s_reentry[0]);
}

int dirty_ram_re954_json(char* buf, size_t size) {
  if (!buf || !size) return 0;
  size_t n = 0;
  buf[0] = 0;
  for (const ReentryCounter& c : s_reentry) {
    if (size - n < 96) break;
    int k = snprintf(buf + n, size - n, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[",
                     c.name, c.max_per_frame, c.cur_frame, c.cur_count);
    if (k < 0 || size_t(k) >= size - n) break;
    n += size_t(k);
    const uint64_t shown = c.total_frames < 32 ? c.total_frames : 32;
    for (uint64_t i = 0; i < shown && size - n >= 96; ++i) {
      const auto& h = c.history[(c.total_frames - shown + i) % 32];
      k = snprintf(buf + n, size - n, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", h.frame, h.count,
                   (unsigned long long)h.cycle);
      if (k < 0 || size_t(k) >= size - n) break;
      n += size_t(k);
    }
    k = snprintf(buf + n, size - n, "]},\n");
    if (k < 0 || size_t(k) >= size - n) break;
    n += size_t(k);
  }
  return int(n);
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
  g_dirty_last_pump_insns = g_dirty_ram_insns_run;
  g_dirty_entry_poll_count = 0;
}
