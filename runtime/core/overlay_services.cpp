// Overlay shard services and interrupt gating (see overlay_services.h).
#include "runtime/core/overlay_services.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader_state.h"
#include "runtime/core/cpu/stalls.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/core/memory/timed_load.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/core/links/render_auth_link.h"
#include "mods/runtime/mod_runtime.h"


// The render baseline lives above the runtime core; without it nothing is
// reported.
extern "C" int32_t g_native_render_baseline_armed __attribute__((weak));
extern "C" void native_render_baseline_note_execution_impl(uint32_t pc, int kind) __attribute__((weak));

namespace {

// Every slot is null until overlay_services_fill runs. The table keeps one address for the whole
// run, so a pointer handed out earlier sees the entries of a later fill.
OverlayServiceTable s_table;

// With suppress on, rate 0 drops every check and rate N lets every Nth through. The field
// suppressed can be saved, restored and zeroed with the switch, while n_suppressed runs on until
// overlay_services_reset.
struct Gate {
  int32_t suppress;
  uint32_t rate;
  uint32_t counter;
  uint64_t suppressed;
  uint64_t budget;
  int64_t last_check;  // -1 none
  int32_t no_cdrom, defer_cdrom, post_pump;
  uint64_t in_unit, n_suppressed, no_pending, masked, not_needed, delivered;
};
// The values are positional and the sixth is last_check, so a new field must be placed in this
// list and in the one in overlay_services_reset.
Gate s_gate = {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// 1 when the check may go on (step 3, the cycle budget).
bool budget_allows() {
  // A budget of 0 means no limit. With a budget of 1000 and the last check at cycle 5000, a check
  // at 5999 is refused and one at 6000 passes and becomes the new start.
  if (!s_gate.budget) return true;
  const uint64_t now = psx_get_cycle_count();
  if (s_gate.last_check >= 0 && now < uint64_t(s_gate.last_check) + s_gate.budget) return false;
  // The period restarts here even if gate_allows then finds nothing pending or the interrupt
  // masked. overlay_service_post_call_pump draws on the same period.
  s_gate.last_check = int64_t(now);
  return true;
}

// Whether a check from native code is made; the outcome is counted.
bool gate_allows(PsxCpuContext* ctx) {
  // Tested first, so a check inside a call unit advances neither the rate counter nor the budget
  // period.
  if (g_call_unit_depth > 0) {
    ++s_gate.in_unit;
    return false;
  }
  bool skip = overlay_shadow_active() != 0;
  // The counter is raised before the test: at rate 4, starting from 0, checks 1 to 3 are skipped
  // and the 4th goes on. It stands still while suppression is off or the shadow is active.
  if (!skip && s_gate.suppress) skip = s_gate.rate == 0 || (++s_gate.counter % s_gate.rate) != 0;
  // Skips only when the CD-ROM bit is the sole enabled request. A pending value of 5 (VBlank and
  // CD-ROM) still goes on.
  if (!skip && s_gate.no_cdrom) skip = (i_stat & i_mask & 0x7FF) == 4;
  // budget_allows has a side effect, and the short circuit keeps a check that is already skipped
  // from starting a new period.
  if (skip || !budget_allows()) {
    ++s_gate.n_suppressed;
    ++s_gate.suppressed;
    return false;
  }
  if (!(i_stat & i_mask & 0x7FF)) {
    ++s_gate.no_pending;
    return false;
  }
  const uint32_t sr = ctx->cop0[PSX_COP0_SR];
  // Both bits are needed: bit 0 enables interrupts globally and bit 10 unmasks the hardware
  // interrupt line.
  if ((sr & 0x401) != 0x401) {
    ++s_gate.masked;
    return false;
  }
  if (!psx_interrupt_delivery_needed(ctx)) {
    ++s_gate.not_needed;
    return false;
  }
  // Counts a check that passed the gate, before the check itself has run.
  ++s_gate.delivered;
  return true;
}

// Runs a check with the CD-ROM bit hidden while deferral is on.
template <typename F>
auto with_cdrom_deferred(F f) {
  // The bit is put back only if it was set on entry. It is ORed in, not restored from a copy of
  // i_stat, so changes f makes to other bits survive.
  const bool hide = s_gate.defer_cdrom && (i_stat & 4);
  if (hide) i_stat &= ~4u;
  auto r = f();
  if (hide) i_stat |= 4u;
  return r;
}

// Base 0 accepts decimal, hexadecimal and octal: "0x10" gives 16 and "010" gives 8. Text that does
// not start with a number gives 0.
uint32_t env_number(const char* v) { return uint32_t(strtoul(v, nullptr, 0)); }

void* fn(auto f) { return reinterpret_cast<void*>(f); }

// Overlay code's authority hooks in a program without the authority.
bool no_warm_hook(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool no_bypass(PsxCpuContext*, uint32_t, uint32_t) { return false; }

// Slot 45: the PGXP CPU taps a shard calls as the interpreter does, in the
// order load, store, ALU, multiply/divide, COP2, then a null slot.
void* const kPgxpRoutines[6] = {fn(psx_pgxp_load),   fn(psx_pgxp_store), fn(psx_pgxp_alu),
                                fn(psx_pgxp_muldiv), fn(psx_pgxp_cop2),  nullptr};

}  // namespace

// The table belongs to this module and must not be freed.
const OverlayServiceTable* overlay_service_table(void) { return &s_table; }

// The boundary-crossing probe sees the call before and after it.
void overlay_service_call_guest(PsxCpuContext* ctx, uint32_t target, uint32_t return_pc) {
  dirty_ram_xprobe_call_note(ctx, target, return_pc, 0);
  const int phase = g_exec_phase;
  // The caller's phase is kept in a local, so nested guest calls each put back the phase they
  // found.
  g_exec_phase = 3;
  psx_dispatch_call(ctx, target, return_pc);
  g_exec_phase = phase;
  dirty_ram_xprobe_call_note(ctx, target, return_pc, 1);
}

// The lambda returns a dummy 0 because with_cdrom_deferred stores the result of f before it
// restores the hidden bit.
void overlay_service_irq_check(PsxCpuContext* ctx) {
  if (!gate_allows(ctx)) return;
  with_cdrom_deferred([&] {
    psx_check_interrupts(ctx);
    return 0;
  });
}

// Returns 0 when the gate refuses, otherwise the result of psx_check_interrupts_at.
int overlay_service_irq_check_at(PsxCpuContext* ctx, uint32_t target) {
  if (!gate_allows(ctx)) return 0;
  return with_cdrom_deferred([&] { return psx_check_interrupts_at(ctx, target); });
}

void overlay_service_add_cycles(uint32_t n) { psx_cyc_commit(n); }

void overlay_service_gte_execute(PsxCpuContext* ctx, uint32_t command, uint32_t pc) {
  gte_execute_at_tier(ctx, command, pc, 3);
}

// Compiled overlay code reports the guest PC it runs; the render baseline
// counts the producer's entries through compiled code.
void overlay_service_note_execution(PsxCpuContext*, uint32_t address) {
  // An undefined weak symbol has a null address, so the address must be tested before the value is
  // read.
  if (&g_native_render_baseline_armed && g_native_render_baseline_armed)
    native_render_baseline_note_execution_impl(address, 2);
}

// Shards find entries by number, so an entry cannot move without changing the shard ABI. Clearing
// first leaves null any slot that is not assigned below.
void overlay_services_fill(void) {
  memset(&s_table, 0, sizeof s_table);
  void** s = s_table.slot;
  s[0] = fn(overlay_service_call_guest);
  s[1] = fn(overlay_service_irq_check);
  s[2] = fn(overlay_service_irq_check_at);
  s[3] = fn(overlay_service_add_cycles);
  s[4] = fn(overlay_service_gte_execute);
  s[5] = fn(psx_syscall);
  s[6] = fn(psx_unknown_dispatch);
  s[7] = fn(overlay_service_note_execution);
  s[8] = fn(psx_restore_state_escape);
  // Slots 9 to 11 hold addresses of variables, not of functions, so a shard reads their current
  // values through the pointer.
  s[9] = &g_psx_call_bail;
  s[10] = &g_psx_bail_first;
  s[11] = &g_psx_bail_resolved;
  s[12] = fn(psx_ws_backdrop_x);
  s[13] = fn(psx_ws_x_margin);
  s[14] = fn(psx_ws_sprite_tag);
  s[15] = fn(psx_ws_backdrop_value);
  s[16] = fn(psx_native_bad_entry);
  s[17] = fn(psx_cyc_load_word_slow);
  s[18] = fn(psx_cyc_load_half_slow);
  s[19] = fn(psx_cyc_load_byte);
  s[20] = fn(psx_cyc_lwc2_read);
  s[21] = fn(psx_icache_fetch_fn);
  s[22] = fn(psx_muldiv_set);
  s[23] = fn(psx_muldiv_stall);
  s[24] = fn(psx_mult_latency_s);
  s[25] = fn(psx_mult_latency_u);
  s[26] = fn(psx_gte_stall);
  s[27] = fn(psx_gte_read);
  s[28] = fn(psx_slice_block_impl);
  s[29] = fn(gte_read_data);
  s[30] = fn(gte_read_ctrl);
  s[31] = fn(gte_write_data);
  s[32] = fn(gte_write_ctrl);
  s[33] = fn(psx_rfe_mark_escape);
  s[34] = fn(psx_ws_player_x_bound);
  s[35] = fn(gte_precision_store_word);
  s[36] = fn(psx_ws_depth_bound);
  s[37] = fn(psx_ws_plane_nx);
  s[38] = fn(psx_ws_xclip_bound);
  s[39] = psx_od_render_auth_warm_hook ? fn(psx_od_render_auth_warm_hook) : fn(no_warm_hook);
  s[40] = psx_od_render_auth_native_ft4_bypass ? fn(psx_od_render_auth_native_ft4_bypass) : fn(no_bypass);
  s[41] = fn(psx_ws_cull_keep_result);
  s[42] = fn(psx_ws_aspect_cone_result);
  s[43] = fn(psx_ws_angle_widen);
  s[44] = fn(psx_game_text_native_ok);
  // The cast only fits the slot type; the array is const and must not be written through it.
  s[45] = const_cast<void**>(kPgxpRoutines);
  s[46] = fn(psx_ws_screen_x_bound);
  s[47] = fn(psx_mod_function_entry);
}

// Clears the switches and the budget as well as the counters, so overlay_services_read_env has to
// run after it for the environment to take effect.
void overlay_services_reset(void) {
  const Gate zero = {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s_gate = zero;
}

void overlay_services_read_env(void) {
  // Full suppression wins: when this switch is on, the rate limit variable is not looked at.
  if (psx_env_switch_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
    overlay_loader_set_irq_suppress(1, 0);
    overlay_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (const char* v = getenv("PSX_OVERLAY_IRQ_RATELIMIT"); v && *v) {
    uint32_t rate = env_number(v);
    // A rate of 0 would mean "drop every check" in gate_allows, so zero or unreadable text becomes
    // 1, which lets every check through.
    if (rate == 0) rate = 1;
    overlay_loader_set_irq_suppress(1, rate);
    overlay_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", rate);
  }
  if (const char* v = getenv("PSX_OVERLAY_IRQ_BUDGET"); v && *v) {
    s_gate.budget = env_number(v);
    // With -1 the first check after this passes whatever the cycle count is.
    s_gate.last_check = -1;
    overlay_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                uint32_t(s_gate.budget));
  }
  if (psx_env_switch_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
    s_gate.no_cdrom = 1;
    overlay_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (psx_env_switch_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
    s_gate.defer_cdrom = 1;
    overlay_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (psx_env_switch_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
    s_gate.post_pump = 1;
    overlay_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
}

// Does not go through gate_allows: suppression, the CD-ROM switches and the call-unit depth have
// no effect here, only the shadow and the budget. A refusal raises n_suppressed but not
// suppressed.
void overlay_service_post_call_pump(PsxCpuContext* ctx) {
  if (!s_gate.post_pump || overlay_shadow_active()) return;
  if (!budget_allows()) {
    ++s_gate.n_suppressed;
    return;
  }
  // A non-zero pending_pc is where the guest goes on, so it is passed as the target of the check.
  if (ctx->pending_pc) psx_check_interrupts_at(ctx, ctx->pending_pc);
  else psx_check_interrupts(ctx);
}

// All three outputs must be non-null. The rate is not part of the saved state, so a restore keeps
// whatever rate is set by then.
void overlay_irq_gate_save(int32_t* on, uint32_t* counter, uint64_t* suppressed) {
  *on = s_gate.suppress;
  *counter = s_gate.counter;
  *suppressed = s_gate.suppressed;
}

void overlay_irq_gate_restore(int32_t on, uint32_t counter, uint64_t suppressed) {
  s_gate.suppress = on;
  s_gate.counter = counter;
  s_gate.suppressed = suppressed;
}

// Keeps the rate and the counter, whereas overlay_loader_set_irq_suppress restarts the count.
void overlay_irq_gate_set_on(int32_t on) { s_gate.suppress = on; }

void overlay_loader_set_irq_suppress(int32_t on, uint32_t rate) {
  s_gate.suppress = on;
  s_gate.rate = rate;
  s_gate.counter = 0;
  s_gate.suppressed = 0;
}

void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed) {
  if (on) *on = s_gate.suppress;
  if (rate) *rate = s_gate.rate;
  if (suppressed) *suppressed = s_gate.suppressed;
}

// The suppressed figure is n_suppressed, which includes refusals of the post-call pump, so it can
// differ from the one overlay_loader_get_irq_suppress reports.
void overlay_loader_get_ci_skip_diag(uint64_t* in_unit, uint64_t* suppressed, uint64_t* no_pending, uint64_t* masked,
                                     uint64_t* not_needed, uint64_t* delivered) {
  if (in_unit) *in_unit = s_gate.in_unit;
  if (suppressed) *suppressed = s_gate.n_suppressed;
  if (no_pending) *no_pending = s_gate.no_pending;
  if (masked) *masked = s_gate.masked;
  if (not_needed) *not_needed = s_gate.not_needed;
  if (delivered) *delivered = s_gate.delivered;
}

int overlay_unit_defer_enabled(void) {
  static int cached = -1;
  // -1 marks "not read yet". An unset or empty variable counts as on, and later changes to the
  // environment go unnoticed.
  if (cached < 0) {
    const char* v = getenv("PSX_OVERLAY_UNIT_DEFER");
    cached = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
  }
  return cached;
}
