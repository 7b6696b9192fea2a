// BIOS HLE: the kernel's event-control-block services on the B0 vector
// (DeliverEvent, OpenEvent, CloseEvent, TestEvent, EnableEvent,
// DisableEvent) in host code, and the one-time skip of the BIOS shell (the
// boot intro). The dispatcher offers every PC to the hook before its table;
// everything the hook does not take runs as the BIOS's own compiled code.
// Each emulated call charges the cycles the kernel's code would take, and
// the latest call is kept (with a repeat count) for diagnostics.
#include "runtime/core/kernel/bios_hle.h"

#include "runtime/core/bios_registry.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/guest_inline.h"

// Serves event calls by reading and writing the event table in guest memory, so calls handled here
// and calls left to the BIOS code work on the same entries. Configuration comes first: it sets or
// clears the hook pointer and arms the shell skip again. The hook then passes vector B0 to the
// event switch, only notes A0 and C0 calls, and answers one entry into the shell as if it had
// returned 0. Whatever the hook declines leaves the guest registers unchanged, so the BIOS code
// can still run the call from the start.
PSX_DEFINE PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

namespace {

constexpr uint32_t kEvcbPtr = 0xA0000120u, kEvcbSize = 0xA0000124u;
// Word offsets used in an entry: class 0, status 4, spec 8, mode 12, handler 16.
constexpr uint32_t kEvcbBytes = 28;
// Status cycle: OpenEvent takes free to disabled, EnableEvent sets enabled, a marking delivery
// sets ready, and a successful TestEvent goes back to enabled.
constexpr uint32_t kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;

struct HleState {
  int enabled, boot_skip, boot_skip_done;
  uint64_t count;
  PsxHleRingEntry last;
};
HleState s_hle;

// Follows a pointer to a pointer, for the diagnostic record only. A null pointer or one outside
// the low 2 MiB gives 0: 0x80010000 passes and is read through 0xA0010000, while 0x1F800000 is
// refused.
uint32_t current_tcb(PsxCpuContext* ctx) {
  const uint32_t p = ctx->load32(0xA0000108u);
  if (!p || (p & 0x1FE00000u)) return 0;
  return ctx->load32((p & 0x1FFFFFFFu) | 0xA0000000u);
}

void record(PsxCpuContext* ctx, uint32_t vector, uint32_t function, uint32_t result, uint8_t mode) {
  const uint32_t* r = ctx->gpr;
  const uint32_t tcb = current_tcb(ctx);
  const uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
  PsxHleRingEntry& e = s_hle.last;
  const uint64_t now = psx_get_cycle_count();
  // The count test keeps the first call from matching the zeroed entry. A repeat leaves the count
  // alone, so the count numbers runs of equal calls, not calls.
  if (s_hle.count && e.vector == vector && e.function == function && e.a0 == r[4] && e.a1 == r[5] &&
      e.a2 == r[6] && e.a3 == r[7] && e.r31 == r[31] && e.result == result && e.mode == mode &&
      e.in_exception == in_exc && e.tcb == tcb) {
    ++e.repeat;
    e.last_cycle = now;
    return;
  }
  e.seq = s_hle.count++;
  e.first_cycle = e.last_cycle = now;
  e.vector = vector;
  e.function = function;
  e.a0 = r[4];
  e.a1 = r[5];
  e.a2 = r[6];
  e.a3 = r[7];
  e.r31 = r[31];
  e.result = result;
  e.repeat = 1;
  e.tcb = tcb;
  e.mode = mode;
  e.in_exception = in_exc;
}

int not_handled(PsxCpuContext* ctx, uint32_t function) {
  record(ctx, 0xB0, function, 0, 0);
  return 0;
}

int b0_call(PsxCpuContext* ctx) {
  const uint32_t fn = ctx->gpr[9];
  if (!s_hle.enabled) return not_handled(ctx, fn);
  const uint32_t table = ctx->load32(kEvcbPtr);
  if (!table) return not_handled(ctx, fn);
  // The kernel stores the table size in bytes: 448 gives 16 entries. A zero or implausibly large
  // count means the table is not usable yet, and the BIOS code takes the call.
  const uint32_t count = ctx->load32(kEvcbSize) / kEvcbBytes;
  if (count < 1 || count > 4096) return not_handled(ctx, fn);
  // Function 10 stays with the BIOS code. This filter is also what lets the default case below
  // mean 13 alone.
  if (fn < 7 || fn > 13 || fn == 10) return not_handled(ctx, fn);
  // Copied before any handler runs, so a handler that changes the argument registers cannot alter
  // the rest of the search.
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6], a3 = ctx->gpr[7];
  auto entry = [&](uint32_t i) { return table + i * kEvcbBytes; };
  // The entry of a descriptor 0xF1000000 | i.
  const uint32_t desc = entry(a0 & 0xFFFF);
  uint32_t v0 = 0, cycles = 0;
  switch (fn) {
    case 7: {  // DeliverEvent(class, spec)
      const uint32_t ret = psx_bios_image.deliver_event_ret;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = entry(i);
        // Only enabled entries match; one already marked ready is passed over until TestEvent
        // rearms it.
        if (ctx->load32(e + 4) != kEnabled || ctx->load32(e) != a0 || ctx->load32(e + 8) != a1) continue;
        const uint32_t mode = ctx->load32(e + 12), handler = ctx->load32(e + 16);
        if (mode == kModeMark) {
          ctx->store32(e + 4, kReady);
        } else if (mode == kModeCall && handler && ret) {
          // The handler runs nested inside this call, with r31 set to the address at which the
          // nested dispatch ends. The old r31 must come back afterwards, because the dispatcher
          // resumes the caller there. The entry stays enabled, so later deliveries call the
          // handler again.
          const uint32_t saved_ra = ctx->gpr[31];
          const int phase = g_exec_phase;
          ctx->gpr[31] = ret;
          g_exec_phase = 3;
          psx_dispatch_call(ctx, handler, ret);
          g_exec_phase = phase;
          ctx->gpr[31] = saved_ra;
        }
      }
      v0 = 0;
      cycles = 12 * count + 36;
      break;
    }
    case 8: {  // OpenEvent(class, spec, mode, handler)
      uint32_t i = 0;
      while (i < count && ctx->load32(entry(i) + 4) != kFree) ++i;
      // No free entry: the guest gets -1 and the table is unchanged.
      if (i == count) {
        v0 = 0xFFFFFFFFu;
        cycles = 6 * count + 40;
        break;
      }
      const uint32_t e = entry(i);
      ctx->store32(e, a0);
      ctx->store32(e + 8, a1);
      ctx->store32(e + 12, a2);
      ctx->store32(e + 16, a3);
      ctx->store32(e + 4, kDisabled);
      // The low half of the descriptor is the slot index, which the other calls mask out again.
      // Slot 3 returns 0xF1000003 and costs 6 * 4 + 40 = 64 cycles.
      v0 = 0xF1000000u | i;
      cycles = 6 * (i + 1) + 40;
      break;
    }
    case 9:  // CloseEvent
      ctx->store32(desc + 4, kFree);
      v0 = 1;
      cycles = 36;
      break;
    case 11:  // TestEvent
      // Reading a ready event consumes it: the next test returns 0 until another delivery.
      if (ctx->load32(desc + 4) == kReady) {
        ctx->store32(desc + 4, kEnabled);
        v0 = 1;
      }
      cycles = 40;
      break;
    case 12:  // EnableEvent
      // A free entry stays free, so enabling a closed event does not revive it; the result is 1
      // either way.
      if (ctx->load32(desc + 4)) ctx->store32(desc + 4, kEnabled);
      v0 = 1;
      cycles = 40;
      break;
    default:  // 13 DisableEvent
      if (ctx->load32(desc + 4)) ctx->store32(desc + 4, kDisabled);
      v0 = 1;
      cycles = 40;
      break;
  }
  // Written after the switch, so it replaces whatever an event handler left in r2.
  ctx->gpr[2] = v0;
  psx_cyc_add(cycles);
  record(ctx, 0xB0, fn, v0, 1);
  return 1;
}

}  // namespace

int psx_bios_hle_dispatch_hook(PsxCpuContext* ctx, uint32_t phys) {
  if (phys == 0xB0) return b0_call(ctx);
  if (phys == 0xA0 || phys == 0xC0) {
    record(ctx, phys, ctx->gpr[9], 0, 0);
    return 0;
  }
  const uint32_t shell = psx_bios_image.shell_entry_phys;
  // Taken once per configuration and only before the game starts; later entries into the shell run
  // normally.
  if (shell && phys == shell && s_hle.boot_skip && !s_hle.boot_skip_done && !fntrace_is_game_started()) {
    ctx->gpr[2] = 0;
    s_hle.boot_skip_done = 1;
    record(ctx, shell, 0, 0, 2);
    return 1;
  }
  return 0;
}

PsxBiosHleHook psx_bios_hle_configure(int enable, int boot_skip) {
  const bool shell = psx_bios_image.shell_entry_phys != 0;
  s_hle.boot_skip_done = 0;
  if (enable && psx_bios_image.deliver_event_ret) {
    s_hle.enabled = 1;
    s_hle.boot_skip = boot_skip && shell;
  } else {
    // Without HLE the hook may still be needed for the boot skip. B0 calls are then recorded and
    // declined.
    s_hle.enabled = 0;
    s_hle.boot_skip = boot_skip && shell;
    if (!s_hle.boot_skip) {
      g_psx_bios_hle_hook = nullptr;
      return nullptr;
    }
  }
  g_psx_bios_hle_hook = psx_bios_hle_dispatch_hook;
  return g_psx_bios_hle_hook;
}

PsxBiosHlePlan psx_bios_hle_plan(int hle_wanted, int keep_intro, int skip_intro, int image_has_event_return,
                                 int image_has_shell_entry, int game_range_known) {
  PsxBiosHlePlan p;
  p.enable = hle_wanted && image_has_event_return;
  p.hle_unavailable = hle_wanted && !image_has_event_return;
  // The intro goes with the skip-intro setting or along with kernel-call HLE,
  // unless the user keeps it: an explicit keep-intro wins over both.
  const int want_skip = game_range_known && !keep_intro && (skip_intro || hle_wanted);
  // With an unknown game range neither skip flag is set, since the skip was not wanted in the
  // first place. A wanted skip on an image without a shell entry sets only skip_unavailable.
  p.boot_skip = want_skip && image_has_shell_entry;
  p.skip_unavailable = want_skip && !image_has_shell_entry;
  return p;
}

int psx_bios_hle_enabled(void) { return s_hle.enabled; }
int psx_bios_hle_boot_skip_enabled(void) { return s_hle.boot_skip; }
int psx_bios_hle_boot_turbo_active(void) { return s_hle.boot_skip && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
  return s_hle.enabled ? "HLE (LLE fallback)" : "LLE (zudeduiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_hle.count; }

// The pointer refers to the single static entry, which the next recorded call may overwrite.
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t i) {
  return s_hle.count && i == s_hle.count - 1 ? &s_hle.last : nullptr;
}
