// Interrupt checks and interrupt delivery (see exception_delivery.h).
//
// A check without an enabled pending interrupt costs a flush, a few compares
// and a counter: the savestate, rewind, self-check and debug-server polls
// run every 16,384th check (or while a savestate is pending), the host
// service hook at most once per 33,868 cycles. A delivery is a nested run of
// the guest on the same host stack, under exception_jmpbuf: the handler's
// RFE marks an escape that the dispatcher takes at the next dispatched PC.
// Only a handler that runs with IEc set at depth 1 can be interrupted again,
// and a delivery inside a handler never switches threads.
//
// Code that may be unwound (by this escape or the scheduler's) keeps its
// state here, in module-static storage; what one delivery saves lives in
// locals of the delivering frame, set before its escape point and never
// changed after it.
//
// Guest thread only.
#include "runtime/core/time/exception_delivery.h"

#include <setjmp.h>
#include <string.h>

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte.h"

PSX_DEFINE PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_ENTRIES] = {};
PSX_DEFINE uint64_t g_irqctx_seq = 0;
PSX_DEFINE uint32_t g_exception_real_epc = 0;
PSX_DEFINE uint32_t g_exc_escape_reason = 0;
PSX_DEFINE uint32_t g_rfe_escape_pending = 0;
PSX_DEFINE PsxIrqLastCheck g_psx_irq_last_check = {0, 0};
PSX_DEFINE int32_t g_pending_exception_longjmp = 0;
PSX_DEFINE uint64_t g_irq_deliver_count = 0;
PSX_DEFINE uint64_t g_vblank_deliver_count = 0;
PSX_DEFINE uint64_t g_cdrom_deliver_count = 0;
PSX_DEFINE uint64_t g_nestgate_depth = 0;
PSX_DEFINE uint64_t g_nestgate_rfepend = 0;
PSX_DEFINE uint64_t g_nestgate_escreason = 0;
PSX_DEFINE uint64_t g_nestgate_iec = 0;
PSX_DEFINE uint64_t g_psx_bail_anomaly = 0;
// Every input unknown until the first check has looked.
PSX_DEFINE PsxIrqCheckWord g_psx_irq_check = {{1, 1, 1, 1, 1, 1, 1, 1}};
PSX_DEFINE uint64_t g_psx_irq_ask_cycle = 0;
PSX_DEFINE int32_t g_psx_irq_quiet_left = 0;
PSX_DEFINE uint32_t g_psx_irq_epoch = 0;

// Neighbours a program may leave out: the safe-point polls of the state
// subsystem, the CD-ROM DMA flag, and BIOS-thread fibers. Whatever makes
// savestate_pending true calls psx_irq_check_request(PSX_IRQ_WHY_SAVESTATE),
// so that the next check polls at once.
extern "C" {
int savestate_pending(void) __attribute__((weak));
void savestate_poll(PsxCpuContext* ctx, uint32_t pc) __attribute__((weak));
void psx_netplay_poll_snap(PsxCpuContext* ctx, uint32_t pc) __attribute__((weak));
void psx_selfcheck_poll(PsxCpuContext* ctx, uint32_t pc) __attribute__((weak));
void psx_rewind_poll(PsxCpuContext* ctx, uint32_t pc) __attribute__((weak));
int psx_selfcheck_enabled(void) __attribute__((weak));
int psx_netplay_active(void) __attribute__((weak));
int dma_cdrom_transfer_active(void) __attribute__((weak));
void* psx_fiber_current(void) __attribute__((weak));
void psx_fiber_switch(void* fiber) __attribute__((weak));
}

namespace {

constexpr uint32_t kSentinel = PSX_EXCEPTION_SENTINEL;
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint64_t kNoCycle = ~uint64_t(0);
constexpr uint64_t kPollMask = 0x3FFF;
constexpr uint32_t kSrIec = 1u;
constexpr uint32_t kSrAccepts = 0x401u;  // IEc and IM2
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kSerialLine = 1u << 7;
constexpr uint64_t kGateUnacknowledged = 8192;
constexpr uint64_t kGateAcknowledged = 128;
constexpr uint32_t kRomBase = 0x1FC00000u;
constexpr uint32_t kWatchedWord = 0x80079D44u;
constexpr uint64_t kServiceAskCycles = 1024;

constexpr uint16_t kGateDelivered = 0x100;
constexpr uint16_t kGateNested = 0x201;
constexpr uint16_t kGateDeadline = 0x202;
constexpr uint16_t kGateIecClear = 0x203;
constexpr uint16_t kGateNothingEnabled = 0x204;

struct DeliveryState {
  uint32_t in_exception;
  int depth;
  uint32_t resume_pc;      // compiled resume PC
  uint64_t gate_deadline;  // 0 none
  uint16_t gate_state;
  int deferred;
  uint32_t deferred_from, deferred_to;
  jmp_buf jmpbuf;
  int jmp_valid;           // a delivery's escape point is set
  void* owner_fiber;
  uint64_t epoch;
  uint32_t since_vblank;
  uint32_t last_event_istat;
  uint64_t service_asked;  // cycle of the last host service question
  // The PC the guest resumes at when the running check returns: the target
  // of a check made as if at it, 0 for a check made inside compiled code
  // (the latched resume PC may be a stale one there).
  uint32_t poll_target;
};
DeliveryState s_dl = {};

struct Counters {
  uint64_t entered, fast_masked, fast_idle, full, gates, exceptions, refusals;
  uint32_t fast_maintenance;
  uint64_t need_deferred, need_deliverable, need_idle, need_masked, need_gated, need_busy;
  int32_t quiet_granted;  // g_psx_irq_quiet_left when it was last set
};
Counters s_count;

// Quiet checks made since the counters were last brought up to date count
// as checks entered, idle fast paths and fast maintenance.
void settle_quiet_checks() {
  const uint32_t n = uint32_t(s_count.quiet_granted - g_psx_irq_quiet_left);
  s_count.entered += n;
  s_count.fast_idle += n;
  s_count.fast_maintenance += n;
  s_count.quiet_granted = g_psx_irq_quiet_left;
}

struct Settings {
  int read;
  int64_t clear_resume_latch;
  int64_t same_thread;  // the raw PSX_SAME_THREAD_RESTORE value; -1 unset
  int defer_switch;
};
Settings s_set;

const Settings& settings() {
  if (!s_set.read) {
    s_set.clear_resume_latch = psx_env_integer("PSX_EXC_CLEAR_RESUME_LATCH", 1);
    s_set.same_thread = psx_env_integer("PSX_SAME_THREAD_RESTORE", -1);
    s_set.defer_switch = psx_env_switch_default_on("PSX_DEFER_SWITCH");
    s_set.read = 1;
  }
  return s_set;
}

// 0 never, 1 same resume PC, 2 same PC and thread, 3 the handler escaped
// back to the same thread. Deterministic runs take 3.
int same_thread_mode() {
  const int64_t m = settings().same_thread;
  if (m >= 0 && m <= 3) return int(m);
  const bool deterministic = (&psx_selfcheck_enabled && psx_selfcheck_enabled()) ||
                             (&psx_netplay_active && psx_netplay_active());
  return deterministic ? 3 : 1;
}

void* current_fiber() { return &psx_fiber_current ? psx_fiber_current() : nullptr; }

bool phys_in_ram(uint32_t a) { return (a & kPhys) < memory_get_ram_size(); }
bool phys_in_rom(uint32_t a) { return (a & kPhys) - kRomBase < PSX_BIOS_BYTES; }
bool aligned(uint32_t a) { return (a & 3) == 0; }

bool dirty_site_active() { return g_cosim_dirty_pump_site != 0; }

void latch(uint32_t hint) {
  g_psx_irq_last_check.pc = hint;
  g_psx_irq_last_check.cycle = psx_get_cycle_count();
  ++g_ls_suppress_record;
  ++s_count.full;
}

void leave_check() {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

void set_gate(uint16_t state) {
  if (state == s_dl.gate_state) return;
  s_dl.gate_state = state;
  if (state > 0x200) event_ring_record(EVENT_RING_IRQ_GATE, state - 0x200u);
}

void polls(PsxCpuContext* ctx, uint32_t pc) {
  if (&savestate_poll) savestate_poll(ctx, pc);
  if (&psx_netplay_poll_snap) psx_netplay_poll_snap(ctx, pc);
  if (&psx_selfcheck_poll) psx_selfcheck_poll(ctx, pc);
  if (&psx_rewind_poll) psx_rewind_poll(ctx, pc);
}

bool savestate_waiting() { return &savestate_pending && savestate_pending(); }

// The resume PC the safe-point polls may capture the guest at: the
// interpreter's safe resume PC, else the running check's own target.
uint32_t poll_hint() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_dl.poll_target; }

// The safe-point polls of a check: all of them on a periodic check, else
// only a waiting savestate.
void safe_point_polls(PsxCpuContext* ctx, uint32_t hint, bool periodic) {
  if (periodic) {
    polls(ctx, hint);
    debug_server_poll();
  } else if (savestate_waiting()) {
    if (&savestate_poll) savestate_poll(ctx, hint);
  }
}

// A check that delivers nothing.
void fast_maintenance(PsxCpuContext* ctx) {
  safe_point_polls(ctx, poll_hint(), (++s_count.fast_maintenance & kPollMask) == 0);
}

// The host's service hook runs at most once per 33,868 cycles (the slot
// keeps that rule); asking for it once per 1,024 cycles keeps the call off
// most checks. An earlier count (after a load) asks at once.
void host_service_slot() {
  const uint64_t now = psx_cycle_count;
  if (now - s_dl.service_asked < kServiceAskCycles) return;
  if (s_dl.in_exception || psx_in_device_service || s_dl.deferred || g_rfe_escape_pending ||
      g_pending_exception_longjmp || g_ls_replay_active || g_dma_exec_depth > 0)
    return;
  s_dl.service_asked = now;
  g_psx_irq_ask_cycle = now + kServiceAskCycles;
  psx_interrupts_host_service_slot(now);
}

// Escapes from the check to the scheduler to switch BIOS threads.
[[noreturn]] void switch_threads(uint32_t to) {
  s_dl.resume_pc = 0;
  g_dirty_interp_active = 0;
  leave_check();
  psx_sched_escape(PSX_SCHED_ESCAPE_SWITCH, to, 0);
}

void complete_deferred_switch(PsxCpuContext* ctx) {
  if (!s_dl.deferred || !psx_hle_scheduler_enabled() || !psx_scheduler_running()) return;
  const uint32_t from = s_dl.deferred_from, to = s_dl.deferred_to;
  if (!from || !to || from != psx_sched_current_tcb(ctx)) {
    s_dl.deferred = 0;
    return;
  }
  const uint32_t pc = g_psx_irq_last_check.pc;
  if (!pc || !aligned(pc) || dirty_site_active() || !psx_is_dispatchable(pc)) return;  // stays pending
  s_dl.deferred = 0;
  psx_sched_save_context(ctx, from, pc);
  psx_sched_set_current_tcb(ctx, to);
  switch_threads(to);
}

void full_check(PsxCpuContext* ctx, uint32_t hint) {
  latch(hint);
  if ((s_count.full & kPollMask) == 0) debug_server_poll();
  interrupts_service_scheduled_events();
  if (!(i_stat & i_mask)) psx_idle_note_check(ctx, g_psx_irq_last_check.pc);
  if (!s_dl.in_exception) {
    polls(ctx, poll_hint());
    complete_deferred_switch(ctx);
    ++s_dl.since_vblank;
  }
  if (i_stat != s_dl.last_event_istat) {
    s_dl.last_event_istat = i_stat;
    event_ring_record(EVENT_RING_ISTAT_CHANGE, 0);
  }
}

// A GTE command at the resume point runs before the handler, which finds it
// at EPC and skips it, as the console's kernel does.
void run_gte_at_resume(PsxCpuContext* ctx, uint32_t hint) {
  uint32_t word = 0;
  if (!hint || !psx_fetch_instruction_word_raw(hint, &word) || (word & 0xFE000000u) != 0x4A000000u) return;
  psx_icache_fetch(ctx, hint);
  psx_cyc_tick(ctx, 0);
  psx_cyc_flush();
  gte_execute_at(ctx, word & 0x1FFFFFFu, hint);
}

PsxIrqCtxRecord* new_record(PsxCpuContext* ctx) {
  const uint64_t seq = g_irqctx_seq++;
  PsxIrqCtxRecord* r = &g_irqctx_ring[seq & (PSX_IRQCTX_RING_ENTRIES - 1)];
  *r = PsxIrqCtxRecord{};
  r->seq = seq;
  r->cycle = psx_get_cycle_count();
  r->frame = uint32_t(psx_core::host_frame_count());
  r->i_stat = i_stat;
  r->i_mask = i_mask;
  r->sr = ctx->cop0[PSX_COP0_SR];
  r->watched_word = psx_read_word(kWatchedWord);
  r->cdrom_dma_active = &dma_cdrom_transfer_active ? uint32_t(dma_cdrom_transfer_active()) : 0;
  r->vblank_pending = i_stat & 1;
  r->dma_exec_depth = uint32_t(g_dma_exec_depth);
  r->r29 = ctx->gpr[29];
  r->dirty_check_site = g_cosim_dirty_pump_site;
  return r;
}

bool valid_epc(uint32_t e) {
  if (!e || !aligned(e)) return false;
  return phys_in_ram(e) || (phys_in_rom(e) && psx_is_dispatchable(e));
}

// What the handler saw of the interrupted code, for the resume decision.
struct Interrupted {
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t sr;
  uint32_t tcb;
};

void restore_registers(PsxCpuContext* ctx, const Interrupted& in) {
  memcpy(ctx->gpr, in.gpr, sizeof in.gpr);
  ctx->hi = in.hi;
  ctx->lo = in.lo;
}

// Steps after the handler: where the interrupted code resumes, whether its
// registers come back, the gate deadline, and a thread switch the handler
// made. was_nested: the delivery interrupted a handler.
void finish_delivery(PsxCpuContext* ctx, PsxIrqCtxRecord* rec, const Interrupted& in, uint32_t real,
                     uint32_t istat_at_delivery, uint32_t was_in_exception) {
  const uint32_t reason = g_exc_escape_reason;
  const uint32_t tcb_after = psx_sched_current_tcb(ctx);
  const bool same_pc = ((ctx->pending_pc ^ real) & kPhys) == 0;
  const bool same_tcb = in.tcb && in.tcb == tcb_after;
  bool base = false;
  switch (same_thread_mode()) {
    case 1: base = real && same_pc; break;
    case 2: base = real && same_pc && same_tcb; break;
    case 3: base = (reason == 1 || reason == 2) && same_tcb; break;
    default: break;
  }
  bool restore = reason == 3 || base;
  uint32_t same_thread = reason != 3 ? base : 0;
  if (real == kSentinel && same_tcb && (reason == 1 || reason == 2)) {
    restore = true;
    same_thread = 1;
    if (!psx_scheduler_top_level_resume_active()) ctx->pending_pc = 0;
    else if (s_dl.resume_pc) ctx->pending_pc = s_dl.resume_pc;
    else if (g_psx_irq_last_check.pc) ctx->pending_pc = g_psx_irq_last_check.pc;
  }
  rec->exit_pc = ctx->pending_pc;
  rec->reason = reason;
  rec->same_thread = same_thread;
  rec->restored = restore;
  rec->v0_exit = ctx->gpr[2];
  rec->v0_saved = in.gpr[2];
  rec->v1_exit = ctx->gpr[3];
  rec->v1_saved = in.gpr[3];
  rec->r31_exit = ctx->gpr[31];
  rec->r31_saved = in.gpr[31];
  if (restore) restore_registers(ctx, in);
  g_rfe_escape_pending = 0;
  g_exc_escape_reason = 0;
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  if (!(sr & kSrIec)) sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xF);
  s_dl.in_exception = was_in_exception;
  if (s_dl.depth > 0) --s_dl.depth;

  const uint64_t now = psx_get_cycle_count();
  if ((i_stat & i_mask) && i_stat == istat_at_delivery) s_dl.gate_deadline = now + kGateUnacknowledged;
  else if (((istat_at_delivery & kSerialLine) && !(i_stat & kSerialLine)) || (i_stat & i_mask & kSerialLine))
    s_dl.gate_deadline = 0;
  else s_dl.gate_deadline = now + kGateAcknowledged;

  if (was_in_exception || !psx_hle_scheduler_enabled() || !psx_scheduler_running()) return;
  if (!in.tcb || !tcb_after || in.tcb == tcb_after || ctx->load32(tcb_after + PSX_TCB_STATUS) != PSX_TCB_IN_USE)
    return;
  // The interrupted code ran inside a nested dispatch whose host frames an
  // escape would drop: the switch waits for the next full check.
  const bool nested = g_psx_dispatch_depth > 1 || g_call_unit_depth != 0;
  if (settings().defer_switch && (real & kPhys) >= 0x10000 && nested && real && aligned(real) && real != kSentinel &&
      psx_is_dispatchable(real)) {
    restore_registers(ctx, in);
    sr = in.sr;
    ctx->pending_pc = real;
    psx_sched_set_current_tcb(ctx, in.tcb);
    s_dl.deferred = 1;
    g_psx_irq_check.why[PSX_IRQ_WHY_HANDLER] = 1;
    s_dl.deferred_from = in.tcb;
    s_dl.deferred_to = tcb_after;
    s_dl.resume_pc = 0;
    return;
  }
  switch_threads(tcb_after);
}

// The handler's nested run under exception_jmpbuf: escape code 1 ends it,
// code 2 (a savestate restored inside it) runs it again at pending_pc.
__attribute__((noinline)) void run_handler(PsxCpuContext* ctx, PsxIrqCtxRecord* rec, uint32_t handler) {
  volatile uint32_t run_pc = handler;
  s_dl.jmp_valid = 1;
  const int code = setjmp(s_dl.jmpbuf);
  if (code != 0) g_psx_dispatch_depth = 0;
  if (code == 2) {
    ++rec->restarts;
    run_pc = ctx->pending_pc;
  }
  if (code != 1) psx_dispatch(ctx, run_pc);
}

void deliver(PsxCpuContext* ctx, uint32_t hint) {
  run_gte_at_resume(ctx, hint);
  set_gate(kGateDelivered);
  event_ring_record_aux(EVENT_RING_IRQ_DELIVER, 0, hint);
  ++g_irq_deliver_count;
  const uint32_t pending = i_stat & i_mask;
  if (pending & 1) ++g_vblank_deliver_count;
  if (pending & 4) ++g_cdrom_deliver_count;
  PsxIrqCtxRecord* const rec = new_record(ctx);
  ls_note_exception_entry();

  // The exception entry of the R3000: code 0 (interrupt), SR mode stack pushed.
  const uint32_t was_in_exception = s_dl.in_exception;
  const uint32_t istat_at_delivery = i_stat;
  s_dl.in_exception = 1;
  g_psx_irq_check.why[PSX_IRQ_WHY_HANDLER] = 1;
  ++s_dl.depth;
  ++s_count.exceptions;
  uint32_t& sr = ctx->cop0[PSX_COP0_SR];
  Interrupted in;
  in.sr = sr;
  ctx->cop0[PSX_COP0_CAUSE] &= ~0x7Cu;
  psx_irq_refresh_cause_ip2();
  g_rfe_escape_pending = 0;
  sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3C);

  uint32_t e = hint;
  const uint32_t p = ctx->pending_pc;
  if (!e && psx_scheduler_top_level_resume_active() && p && aligned(p) && (phys_in_ram(p) || phys_in_rom(p))) e = p;
  const uint32_t outer_real = g_exception_real_epc;
  uint32_t real;
  if (valid_epc(e)) {
    g_exc_escape_reason = 0;
    real = e;
  } else {
    ctx->store32(kSentinel, 0);  // a no-op at the sentinel: reaching it ends the handler
    real = kSentinel;
    g_exc_escape_reason = 3;
  }
  g_exception_real_epc = real;
  ctx->cop0[PSX_COP0_EPC] = real;
  rec->resume_pc = e;
  rec->epc = real;

  memcpy(in.gpr, ctx->gpr, sizeof in.gpr);
  in.hi = ctx->hi;
  in.lo = ctx->lo;
  const uint32_t pcb = psx_read_word(PSX_KERNEL_PCB_PTR);
  in.tcb = pcb ? psx_read_word(pcb) : 0;
  const uint32_t handler = psx_exception_handler_address(ctx, in.sr);

  // What the nested run replaces, restored after it.
  void* const saved_owner = s_dl.owner_fiber;
  const int32_t saved_owed = g_pending_exception_longjmp;
  s_dl.owner_fiber = current_fiber();
  g_pending_exception_longjmp = 0;
  if (g_psx_call_bail) {
    ++g_psx_bail_anomaly;
    g_psx_call_bail = 0;
  }
  const int32_t saved_interp = g_dirty_interp_active;
  g_dirty_interp_active = 0;
  const int clear_latch = settings().clear_resume_latch != 0;
  const uint32_t saved_latch = g_dirty_safe_resume_pc;
  if (clear_latch) g_dirty_safe_resume_pc = 0;
  const int32_t saved_depth = g_psx_dispatch_depth;
  const int32_t saved_defer = g_psx_cyc_bb_defer;
  const int saved_phase = g_exec_phase;
  g_exec_phase = 3;
  jmp_buf saved_jmp;
  memcpy(saved_jmp, s_dl.jmpbuf, sizeof saved_jmp);
  const int saved_jmp_valid = s_dl.jmp_valid;
  g_psx_dispatch_depth = 0;
  ++s_dl.epoch;

  run_handler(ctx, rec, handler);

  memcpy(s_dl.jmpbuf, saved_jmp, sizeof saved_jmp);
  s_dl.jmp_valid = saved_jmp_valid;
  g_exec_phase = saved_phase;
  g_psx_cyc_bb_defer = saved_defer;
  g_psx_dispatch_depth = saved_depth;
  if (clear_latch) g_dirty_safe_resume_pc = saved_latch;
  g_dirty_interp_active = saved_interp;
  g_pending_exception_longjmp = saved_owed;
  s_dl.owner_fiber = saved_owner;

  finish_delivery(ctx, rec, in, real, istat_at_delivery, was_in_exception);
  // A handler that interrupted another leaves that one's EPC in place.
  if (was_in_exception) g_exception_real_epc = outer_real;
}

// Step 7: may the pending interrupt be delivered now?
void gate_and_deliver(PsxCpuContext* ctx, uint32_t hint, uint32_t sw) {
  ++s_count.gates;
  const uint32_t pending = i_stat & i_mask;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if (!pending && !sw) {
    set_gate(0);
    return;
  }
  if (s_dl.in_exception) {
    uint64_t* refusal = nullptr;
    if (s_dl.depth >= 2) refusal = &g_nestgate_depth;
    else if (g_rfe_escape_pending) refusal = &g_nestgate_rfepend;
    else if (g_exc_escape_reason) refusal = &g_nestgate_escreason;
    else if (!(sr & kSrIec)) refusal = &g_nestgate_iec;
    if (refusal) {
      ++*refusal;
      ++s_count.refusals;
      set_gate(kGateNested);
      return;
    }
  }
  if (s_dl.gate_deadline) {
    if (psx_get_cycle_count() < s_dl.gate_deadline) {
      set_gate(kGateDeadline);
      return;
    }
    s_dl.gate_deadline = 0;
  }
  if (!(sr & kSrIec)) {
    set_gate(kGateIecClear);
    return;
  }
  if (!sw && !(pending && (sr & kSrIm2))) {
    set_gate(kGateNothingEnabled);
    return;
  }
  deliver(ctx, hint);
}

void check_body(PsxCpuContext* ctx) {
  const uint32_t hint = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_dl.resume_pc;
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  const uint32_t sw = sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300;
  const uint32_t pending = i_stat & i_mask;

  // Inside a handler only while it lets interrupts in; there, with a deferred
  // switch to complete or with only software interrupts: the full check.
  if (s_dl.in_exception && !(sr & kSrIec)) return;
  if (s_dl.in_exception || PSX_UNLIKELY(s_dl.deferred) || (!pending && sw)) {
    full_check(ctx, hint);
    gate_and_deliver(ctx, hint, sw);
    return;
  }
  if (pending && (sr & kSrAccepts) != kSrAccepts) {
    ++s_count.fast_masked;
    fast_maintenance(ctx);
    return;
  }
  if (!pending) {
    bool woke = false;
    if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()) {  // unread, or on
      g_psx_irq_last_check.pc = hint;
      g_psx_irq_last_check.cycle = psx_get_cycle_count();
      psx_idle_note_check(ctx, hint);
      woke = (i_stat & i_mask) != 0;  // the skip reached an event
    }
    if (!woke) {
      ++s_count.fast_idle;
      fast_maintenance(ctx);
      return;
    }
  }
  // An enabled interrupt is pending and the SR accepts it.
  latch(hint);
  safe_point_polls(ctx, poll_hint(), (s_count.full & kPollMask) == 0);
  gate_and_deliver(ctx, hint, sw);
}

// Leaves the running handler with code: on the fiber that delivered it, or
// owed to that fiber when another one runs.
void escape_with_code(int code) {
  if (s_dl.owner_fiber && current_fiber() != s_dl.owner_fiber && &psx_fiber_switch) {
    g_pending_exception_longjmp = code;
    psx_fiber_switch(s_dl.owner_fiber);
    return;
  }
  longjmp(s_dl.jmpbuf, code);
}

}  // namespace

uint32_t psx_get_in_exception(void) { return s_dl.in_exception; }

uint32_t psx_exception_handler_address(PsxCpuContext* ctx, uint32_t sr) {
  if (sr & kSrBev) return 0xBFC00180u;
  const uint32_t w0 = ctx->load32(0x80000080u), w1 = ctx->load32(0x80000084u);
  const uint32_t address = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  const uint32_t rt = (w1 >> 16) & 31;
  if (rt) ctx->gpr[rt] = address;
  return address;
}

namespace {

// The common check: nothing batched, no request, no host service question
// due, no grace count, outside handlers, no deferred switch, no enabled
// pending or software interrupt, idle skip off, no record suppressed, no
// periodic poll due and no savestate waiting. The full check on that state
// only counts, so the quiet check counts the same and returns. The grace
// count is never negative (armed to a count, decremented while positive).
bool quiet_but_for_the_question(const PsxCpuContext* ctx) {
  const uint32_t flags = g_psx_cyc_batch | uint32_t(g_psx_run_request) | s_dl.in_exception | uint32_t(s_dl.deferred) |
                         (i_stat & i_mask) | (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300) |
                         uint32_t(g_idle_skip_enabled) | uint32_t(g_ls_suppress_record) |
                         uint32_t(g_psx_post_load_grace);
  return flags == 0 && !savestate_waiting();
}

bool check_is_quiet_exact(const PsxCpuContext* ctx) {
  return quiet_but_for_the_question(ctx) && psx_cycle_count - s_dl.service_asked < kServiceAskCycles &&
         ((s_count.fast_maintenance + 1) & kPollMask) != 0;
}

uint64_t next_question_cycle() {
  const uint64_t ask = s_dl.service_asked + kServiceAskCycles;
  return ask < s_dl.service_asked ? 0 : ask;  // asked before a rewound clock
}

// The quiet-check word and allowances from the inputs as they stand, after
// a check that was not quiet (the counters settled).
void recompute_quiet_inputs() {
  settle_quiet_checks();
  PsxIrqCheckWord w;
  w.any = 0;
  w.why[PSX_IRQ_WHY_RUN_REQUEST] = g_psx_run_request != 0;
  w.why[PSX_IRQ_WHY_HANDLER] = s_dl.in_exception || s_dl.deferred;
  w.why[PSX_IRQ_WHY_IDLE_SKIP] = g_idle_skip_enabled != 0;
  w.why[PSX_IRQ_WHY_SUPPRESS] = g_ls_suppress_record != 0;
  w.why[PSX_IRQ_WHY_GRACE] = g_psx_post_load_grace != 0;
  w.why[PSX_IRQ_WHY_SAVESTATE] = savestate_waiting();
  g_psx_irq_check.any = w.any;
  g_psx_irq_ask_cycle = next_question_cycle();
  g_psx_irq_quiet_left = int32_t(kPollMask - (s_count.fast_maintenance & kPollMask));
  s_count.quiet_granted = g_psx_irq_quiet_left;
  ++g_psx_irq_epoch;
}

void count_quiet_check() {
  ++s_count.entered;
  ++s_count.fast_idle;
  ++s_count.fast_maintenance;
}

__attribute__((noinline)) void check_interrupts_full(PsxCpuContext* ctx) {
  psx_cyc_flush();
  // The safe point of a stop or return-to-lobby request (outside handlers,
  // whose delivery would be left half done).
  if (PSX_UNLIKELY(g_psx_run_request) && !psx_in_device_service && !s_dl.in_exception)
    psx_scheduler_take_requests();
  host_service_slot();
  if (PSX_UNLIKELY(g_psx_post_load_grace > 0)) --g_psx_post_load_grace;
  ++s_count.entered;
  check_body(ctx);
  leave_check();
}

// Every check the inline quiet test does not settle: the exact quiet test,
// else the full check; then the quiet inputs are taken again.
__attribute__((noinline)) void check_interrupts_rest(PsxCpuContext* ctx) {
  settle_quiet_checks();
  if (check_is_quiet_exact(ctx)) count_quiet_check();
  else check_interrupts_full(ctx);
  recompute_quiet_inputs();
}

__attribute__((noinline)) int check_interrupts_at_rest(PsxCpuContext* ctx, uint32_t target) {
  const uint32_t saved = s_dl.resume_pc, saved_target = s_dl.poll_target;
  s_dl.resume_pc = s_dl.poll_target = target;
  const uint64_t delivered = g_irq_deliver_count;
  check_interrupts_rest(ctx);
  s_dl.resume_pc = saved;
  s_dl.poll_target = saved_target;
  if (PSX_LIKELY(g_irq_deliver_count == delivered)) return 0;
  return ctx->pending_pc && ((ctx->pending_pc ^ target) & kPhys) != 0;
}

inline bool quiet_now(const PsxCpuContext* ctx) {
  return PSX_LIKELY(g_psx_cyc_batch == 0) && psx_irq_check_quiet(ctx, psx_cycle_count);
}

// A check that is not quiet only because the host's service question is
// due, at a cycle at which the slot would not call the hook (it ran less
// than 33,868 cycles ago, or there is none): the full check would ask, the
// slot refusing, count a quiet check and take the quiet inputs again, which
// come out as they were but for the question's next cycle. So does this,
// without the full road: the question comes once per 1,024 cycles, the hook
// at most once per 33,868. True when the check was made so.
bool answer_refused_question(const PsxCpuContext* ctx) {
  if (g_psx_irq_check.any || g_psx_irq_quiet_left <= 0 || !quiet_but_for_the_question(ctx) ||
      psx_interrupts_host_service_due(psx_cycle_count))
    return false;
  host_service_slot();
  g_psx_irq_ask_cycle = next_question_cycle();
  psx_irq_count_quiet();
  return true;
}

}  // namespace

void psx_irq_check_request(uint32_t why) {
  if (why < sizeof g_psx_irq_check.why) g_psx_irq_check.why[why] = 1;
}

void psx_check_interrupts(PsxCpuContext* ctx) {
  if (quiet_now(ctx)) {
    psx_irq_count_quiet();
    return;
  }
  if (answer_refused_question(ctx)) return;
  const uint32_t saved_target = s_dl.poll_target;
  s_dl.poll_target = 0;
  check_interrupts_rest(ctx);
  s_dl.poll_target = saved_target;
}

int psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t target) {
  if (quiet_now(ctx)) {
    psx_irq_count_quiet();
    return 0;
  }
  if (answer_refused_question(ctx)) return 0;
  return check_interrupts_at_rest(ctx, target);
}

int psx_check_interrupts_dispatch_entry(PsxCpuContext* ctx, uint32_t target) {
  if (psx_interrupts_checked_at_current_cycle(target)) return 0;
  return psx_check_interrupts_at(ctx, target);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
  return psx_irq_checked_at(pc, psx_cycle_count_now());
}

int psx_interrupt_delivery_needed(PsxCpuContext* ctx) {
  if (s_dl.deferred) {
    ++s_count.need_deferred;
    return 1;
  }
  if (!(i_stat & i_mask)) {
    ++s_count.need_idle;
    return 0;
  }
  if ((ctx->cop0[PSX_COP0_SR] & kSrAccepts) != kSrAccepts) {
    ++s_count.need_masked;
    return 0;
  }
  if (s_dl.gate_deadline && psx_get_cycle_count() < s_dl.gate_deadline) {
    ++s_count.need_gated;
    return 0;
  }
  if (s_dl.in_exception && (s_dl.depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
    ++s_count.need_busy;
    return 0;
  }
  ++s_count.need_deliverable;
  return 1;
}

uint32_t psx_rfe_mark_escape(void) {
  if (s_dl.in_exception) {
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
  }
  return s_dl.in_exception;
}

void psx_rfe_escape_check(PsxCpuContext* ctx) {
  if (PSX_LIKELY(!g_rfe_escape_pending)) return;
  if (!s_dl.in_exception || !s_dl.jmp_valid || ctx->pending_pc == kSentinel) return;
  if (current_fiber() != s_dl.owner_fiber) return;
  g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
  longjmp(s_dl.jmpbuf, 1);
}

void psx_exception_longjmp(void) {
  if (s_dl.in_exception && s_dl.jmp_valid) escape_with_code(1);
}

void psx_restore_state_escape(void) {
  if (s_dl.in_exception && s_dl.jmp_valid) escape_with_code(2);
}

void psx_exception_syscall_escape(void) {
  g_exc_escape_reason = 2;
  g_rfe_escape_pending = 0;
  psx_exception_longjmp();
}

uint32_t psx_compiled_irq_resume_pc(void) { return s_dl.resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return g_psx_irq_last_check.pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_psx_irq_last_check.cycle; }
uint64_t psx_exception_setjmp_epoch(void) { return s_dl.epoch; }

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
  if (pc && aligned(pc)) s_dl.resume_pc = g_psx_irq_last_check.pc = pc;
}

void psx_irq_clear_resume_latches(void) {
  s_dl.resume_pc = 0;
  g_psx_irq_last_check.pc = 0;
  g_psx_irq_last_check.cycle = kNoCycle;
}

void psx_interrupt_resume_bookkeeping_reset(uint32_t pc) {
  s_dl.resume_pc = g_psx_irq_last_check.pc = pc;
  g_psx_irq_last_check.cycle = kNoCycle;
  s_dl.gate_deadline = 0;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  const uint32_t site = g_cosim_dirty_pump_site;
  if (!site) return 1;
  return g_psx_dispatch_depth <= 1 && pc && aligned(pc) && !s_dl.in_exception && g_call_unit_depth == 0 &&
         g_dirty_safe_resume_pc && ((g_dirty_safe_resume_pc ^ pc) & kPhys) == 0 &&
         ((site >= 1 && site <= 4) || site == 6);
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc); }

void psx_irq_delivery_reset(void) {
  s_dl.in_exception = 0;
  s_dl.depth = 0;
  s_dl.resume_pc = 0;
  g_psx_irq_last_check.pc = 0;
  g_psx_irq_last_check.cycle = kNoCycle;
  s_dl.gate_deadline = 0;
  s_dl.gate_state = 0;
  s_dl.deferred = 0;
  s_dl.deferred_from = s_dl.deferred_to = 0;
  s_dl.jmp_valid = 0;
  s_dl.owner_fiber = nullptr;
  s_dl.since_vblank = 0;
  s_dl.service_asked = psx_cycle_count - kServiceAskCycles;
  // The next check looks at every input again.
  settle_quiet_checks();
  g_psx_irq_check.any = ~uint64_t(0);
  g_psx_irq_ask_cycle = 0;
  g_psx_irq_quiet_left = s_count.quiet_granted = 0;
  ++g_psx_irq_epoch;
  g_exception_real_epc = 0;
  g_exc_escape_reason = 0;
  g_rfe_escape_pending = 0;
  g_pending_exception_longjmp = 0;
}

void psx_irq_note_vblank(void) { s_dl.since_vblank = 0; }

uint64_t psx_interrupt_total_checks(void) { return s_count.full; }
uint32_t psx_interrupt_fast_maintenance(void) {
  settle_quiet_checks();
  return s_count.fast_maintenance;
}

namespace {
template <class T>
void put(T* out, T value) {
  if (out) *out = value;
}
}  // namespace

void psx_interrupt_delivery_diag(uint64_t* deferred, uint64_t* deliverable, uint64_t* idle, uint64_t* masked,
                                 uint64_t* gated, uint64_t* busy) {
  put(deferred, s_count.need_deferred);
  put(deliverable, s_count.need_deliverable);
  put(idle, s_count.need_idle);
  put(masked, s_count.need_masked);
  put(gated, s_count.need_gated);
  put(busy, s_count.need_busy);
}

void psx_interrupt_check_path_diag(uint64_t* entered, uint64_t* fast_masked, uint64_t* fast_idle, uint64_t* full,
                                   uint64_t* gates, uint64_t* delivered) {
  settle_quiet_checks();
  put(entered, s_count.entered);
  put(fast_masked, s_count.fast_masked);
  put(fast_idle, s_count.fast_idle);
  put(full, s_count.full);
  put(gates, s_count.gates);
  put(delivered, g_irq_deliver_count);
}

void psx_get_freeze_diag(uint64_t* full_checks, uint32_t* since_vblank, uint32_t* in_exception,
                         uint64_t* until_deadline, uint64_t* delivered, uint64_t* refusals) {
  const uint64_t now = psx_get_cycle_count();
  put(full_checks, s_count.full);
  put(since_vblank, s_dl.since_vblank);
  put(in_exception, s_dl.in_exception);
  put(until_deadline, s_dl.gate_deadline > now ? s_dl.gate_deadline - now : uint64_t(0));
  put(delivered, s_count.exceptions);
  put(refusals, s_count.refusals);
}
