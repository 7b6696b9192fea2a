// The guest clock and the device service (see clock.h).
//
// The service core rewinds the count to the serviced-through cycle and walks
// it forward to the target in steps that end on the nearest event of any
// device: a step that ends exactly on an event is split into its last cycle
// and the rest, so the event's cycle is advanced alone. Devices are advanced
// in a fixed order (serial port, CD-ROM, DMA, root counters, interrupt
// controller, SPU sample event) after the count has moved, so a device that
// reads the clock sees the end of the step it is being advanced through.
// The drive and DMA move at every step; the others are given the cycles
// they are owed when their event comes, before a VBlank and at the end, and
// are asked for their next event only then (see LazySet). Between services
// every device stands at the serviced-through cycle.
//
// Conservative stepping (PSX_EVENT_STEP_CONSERVATIVE, or the debug server)
// advances the devices one cycle at a time; a load/store replay runs on a
// clock of its own and never moves the devices. Guest thread only.
#include "runtime/core/time/clock.h"

#include <string.h>

#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/sio/sio.h"

PSX_DEFINE uint64_t psx_cycle_count = 0;
PSX_DEFINE uint64_t psx_next_service_cycle = 0;
PSX_DEFINE int32_t psx_in_device_service = 0;
PSX_DEFINE int32_t g_event_step_conservative = 0;
PSX_DEFINE uint64_t g_psx_cycle_fast_limit = 0;
PSX_DEFINE int32_t g_plp_cycle_diag = 0;
PSX_DEFINE uint64_t g_plp_svc_calls = 0;
PSX_DEFINE uint64_t g_plp_adv_calls = 0, g_plp_adv_sum = 0;
PSX_DEFINE uint32_t g_plp_adv_max_chunk = 0;
PSX_DEFINE uint64_t g_psx_io_quiet_until = 0;

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint64_t kStarvationInterval = 0x10000;
constexpr uint64_t kPcSampleInterval = 0x100000;
constexpr uint64_t kOutOfReach = ~uint64_t(0);  // the deadline while a service runs

struct ClockState {
  uint64_t serviced_through;  // every device has been advanced up to here
  uint64_t starvation_deadline;
  uint64_t pc_sample_deadline;
  uint64_t replay_saved_count;  // the real count while a replay runs its own
  int replay_override;
};
ClockState s_clock;

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The nearest event of any device, every interrupt source and the drive's
// and the controller's own changes included.
uint32_t next_event_distance() {
  uint32_t e = interrupts_cycles_to_vblank();
  e = min_u32(e, timers_cycles_to_irq(kNoEvent));
  e = min_u32(e, cdrom_cycles_to_internal_event());
  e = min_u32(e, dma_cycles_to_internal_event());
  e = min_u32(e, sio_cycles_to_irq(kNoEvent));
  return min_u32(e, psx_spu_sample_event_cycles_to_next());
}

void schedule_next_service(uint32_t e) {
  if (e == 0) e = 1;
  psx_next_service_cycle = psx_cycle_count + min_u32(e, PSX_SERVICE_INTERVAL_MAX);
}

// The schedule was worked out from the devices as they stand (current) or
// an access may have moved an event since (stale): see g_psx_io_quiet_until.
void schedule_current() { g_psx_io_quiet_until = psx_next_service_cycle; }
void schedule_stale() { g_psx_io_quiet_until = 0; }

// Moves the count and every device forward by k cycles (conservative
// stepping).
void advance_devices(uint32_t k) {
  psx_cycle_count += k;
  sio_advance(k);
  cdrom_advance(k);
  dma_advance(k);
  timers_advance(k);
  interrupts_advance_cycles(k);  // runs the scheduled events too
  psx_spu_sample_event_service();
}

// Inside a service, the serial port, the root counters, the VBlank count and
// the SPU sample event are owed the cycles of the steps and given them only
// when their event comes, before a VBlank and when the service ends: they
// read no clock, and their advance gives the same result however the time
// between two of their events is split. Nor are they asked for their next
// event before it comes. The drive and the DMA controller read the clock or
// each other's state, so they move at every step, and are asked while they
// have work.
enum Lazy { kSio, kTimers, kVblank, kSpuSample, kLazyDevices };

struct LazyDevice {
  uint64_t owed;   // cycles of the steps not yet given to the device
  uint32_t event;  // its event's distance when it was last asked (from before the owed cycles)
};

// The owed cycles in advances of at most 32 bits.
template <void (*Advance)(uint32_t)>
void give(uint64_t k) {
  for (; k > 0xFFFFFFFFu; k -= 0xFFFFFFFFu) Advance(0xFFFFFFFFu);
  if (k) Advance(uint32_t(k));
}

uint32_t lazy_distance(int d) {
  switch (d) {
    case kSio: return sio_cycles_to_irq(kNoEvent);
    case kTimers: return timers_cycles_to_irq(kNoEvent);
    case kVblank: return interrupts_cycles_to_vblank();
    default: return psx_spu_sample_event_cycles_to_next();
  }
}

struct LazySet {
  LazyDevice dev[kLazyDevices];

  void ask(int d) {
    dev[d].owed = 0;
    dev[d].event = lazy_distance(d);
  }
  void ask_all() {
    for (int d = 0; d < kLazyDevices; ++d) ask(d);
  }
  // Cycles until the nearest of their events.
  uint32_t nearest() const {
    uint32_t e = kNoEvent;
    for (const LazyDevice& l : dev)
      if (l.event != kNoEvent) e = min_u32(e, l.event > l.owed ? uint32_t(l.event - l.owed) : 0);
    return e;
  }
  bool due(int d) const { return dev[d].event != kNoEvent && dev[d].owed >= dev[d].event; }
  // Gives device d what it is owed (the SPU sample event acts on the cycle
  // the count stands at: it is only ever run when due).
  void settle(int d) {
    const uint64_t k = dev[d].owed;
    dev[d].owed = 0;
    switch (d) {
      case kSio: give<sio_advance>(k); break;
      case kTimers: give<timers_advance>(k); break;
      case kVblank: give<interrupts_advance_cycles>(k); break;  // runs the scheduled events too
      default: psx_spu_sample_event_service(); break;
    }
  }
  // Settles device d and asks it again.
  void pay(int d) {
    settle(d);
    ask(d);
  }
  void pay_if_due(int d) {
    if (due(d)) pay(d);
  }
};

// One step of k cycles inside the service, in the service's order: serial
// port, drive, DMA, root counters, VBlank, SPU sample event. A VBlank's
// hooks see every device at its cycle.
void advance_step(LazySet& lazy, uint32_t k) {
  psx_cycle_count += k;
  for (LazyDevice& l : lazy.dev) l.owed += k;
  const bool vblank = lazy.due(kVblank);
  if (vblank || lazy.due(kSio)) lazy.pay(kSio);
  cdrom_advance(k);
  dma_advance(k);
  if (vblank || lazy.due(kTimers)) lazy.pay(kTimers);
  if (vblank) lazy.pay(kVblank);
  lazy.pay_if_due(kSpuSample);
}

// The nearest event of the devices that move at every step (a linked-list
// walk's steps are not among them: dma.h).
uint32_t stepping_event_distance() {
  return min_u32(cdrom_cycles_to_internal_event(), dma_cycles_to_shared_event());
}

void check_watchdogs(uint64_t target) {
  if (target >= s_clock.starvation_deadline) {
    s_clock.starvation_deadline = target + kStarvationInterval;
    starvation_watchdog_check();
  }
  if (target >= s_clock.pc_sample_deadline) {
    s_clock.pc_sample_deadline = target + kPcSampleInterval;
    starvation_ring_pc_sample();
  }
}

void enter_service() {
  psx_in_device_service = 1;
  psx_next_service_cycle = kOutOfReach;
  schedule_stale();
}

void service_core() {
  if (g_plp_cycle_diag) ++g_plp_svc_calls;
  uint64_t target = psx_cycle_count;
  enter_service();
  if (target > s_clock.serviced_through) {
    psx_cycle_count = s_clock.serviced_through;
    interrupts_service_scheduled_events();
    LazySet lazy;
    lazy.ask_all();
    while (psx_cycle_count < target) {
      uint32_t e = min_u32(stepping_event_distance(), lazy.nearest());
      if (e == 0) e = 1;
      uint64_t owed = target - psx_cycle_count;
      uint32_t step = owed < e ? uint32_t(owed) : e;
      if (step == e && step > 1) {
        advance_step(lazy, step - 1);
        advance_step(lazy, 1);
      } else {
        advance_step(lazy, step);
      }
      interrupts_service_scheduled_events();
    }
    for (int d = kSio; d <= kVblank; ++d)
      if (lazy.dev[d].owed) lazy.settle(d);  // the schedule below asks every device
    s_clock.serviced_through = target;
  }
  uint32_t e = next_event_distance();
  psx_in_device_service = 0;
  schedule_next_service(e);
  if (psx_cycle_count == target) schedule_current();  // else a device charged cycles meanwhile
  check_watchdogs(target);
}

// Conservative stepping of n cycles (n > 0): the devices one cycle at a
// time while the mode stays on; if it is switched off meanwhile, to the next
// VBlank at once, then the rest. Cycles that a device charges meanwhile are
// only counted, as in a service.
void advance_conservative(uint32_t n) {
  if (psx_cycle_count > s_clock.serviced_through) service_core();  // devices first catch up
  enter_service();
  interrupts_service_scheduled_events();
  for (;;) {
    while (g_event_step_conservative && n != 1) {
      advance_devices(1);
      interrupts_service_scheduled_events();
      --n;
    }
    if (g_event_step_conservative) break;
    uint32_t d = interrupts_cycles_to_vblank();
    if (d == 0 || d >= n) break;
    advance_devices(d);
    interrupts_service_scheduled_events();
    n -= d;
  }
  advance_devices(n);
  interrupts_service_scheduled_events();
  psx_in_device_service = 0;
  psx_next_service_cycle = 0;  // the next tick services
  s_clock.serviced_through = psx_cycle_count;
}

}  // namespace

uint64_t psx_get_cycle_count(void) { return psx_cycle_count_now(); }

void psx_devices_service_to_now(void) {
  if (psx_in_device_service) return;
  service_core();
}

void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) {
    if (s_clock.replay_override) psx_cycle_count += n;
    return;
  }
  if (n == 0) return;
  if (g_plp_cycle_diag) {
    ++g_plp_adv_calls;
    g_plp_adv_sum += n;
    if (n > g_plp_adv_max_chunk) g_plp_adv_max_chunk = n;
  }
  if (!g_event_step_conservative || psx_in_device_service) {
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) service_core();
    return;
  }
  advance_conservative(n);
}

void psx_native_mod_advance_cycles(uint32_t n) { psx_cyc_commit(n); }

void psx_devices_mmio_sync(void) {
  psx_cyc_flush();
  if (psx_in_device_service) return;  // the running service schedules the next one
  if (psx_cycle_count == s_clock.serviced_through) {
    schedule_next_service(next_event_distance());
    schedule_current();
  } else {
    service_core();
  }
}

void psx_devices_mmio_sync_at_events(void) {
  psx_cyc_flush();
  // Below the deadline of a schedule that no access has made stale, no device
  // event falls between the serviced-through cycle and now: what such a
  // register shows is what it showed there, and the devices catch up at the
  // next service in steps of their own.
  if (psx_cycle_count < g_psx_io_quiet_until && !g_ls_replay_active) return;
  psx_devices_mmio_sync();
}

void psx_devices_schedule_stale(void) { schedule_stale(); }

void psx_devices_reschedule(void) {
  schedule_stale();
  if (!psx_in_device_service && psx_next_service_cycle > psx_cycle_count) psx_next_service_cycle = psx_cycle_count;
}

int psx_cycle_replay_begin(uint64_t start) {
  if (!g_ls_replay_active || s_clock.replay_override) return 0;
  s_clock.replay_saved_count = psx_cycle_count;
  psx_cycle_count = start;
  s_clock.replay_override = 1;
  return 1;
}

uint64_t psx_cycle_replay_end(void) {
  uint64_t replay_count = psx_cycle_count;
  if (s_clock.replay_override) {
    psx_cycle_count = s_clock.replay_saved_count;
    s_clock.replay_override = 0;
  }
  return replay_count;
}

void psx_event_step_conservative_env_init(void) {
  g_event_step_conservative = psx_env_switch_one("PSX_EVENT_STEP_CONSERVATIVE");
}

uint32_t cycles_to_next_event(void) {
  uint32_t mask = i_mask;
  uint32_t e = (mask & 1) ? interrupts_cycles_to_vblank() : kNoEvent;
  e = min_u32(e, timers_cycles_to_irq(mask));
  e = min_u32(e, cdrom_cycles_to_irq(mask));
  e = min_u32(e, dma_cycles_to_irq(mask));
  return min_u32(e, sio_cycles_to_irq(mask));
}

void psx_cycles_resync_after_restore(PsxCpuContext* ctx) {
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  s_clock.serviced_through = psx_cycle_count;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  schedule_stale();
  psx_idle_forget_candidate();
  if (ctx) {
    memset(ctx->ld_count, 0, sizeof ctx->ld_count);
    ctx->ld_cursor = 0;
    ctx->ld_last = PSX_LD_NONE;
    ctx->ld_pending = PSX_LD_NONE;
    ctx->ld_delay = 0;
    ctx->muldiv_ready_cycle = psx_cycle_count;
    ctx->gte_ready_cycle = psx_cycle_count;
  }
  dirty_ram_ld_delay_discard();
  dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot(void) {
  psx_cycle_count = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  s_clock.serviced_through = 0;
  schedule_stale();
  s_clock.starvation_deadline = 0;
  s_clock.pc_sample_deadline = 0;
}

void psx_cycles_watchdog_fire(void) {}
void psx_cycles_pc_sample_fire(void) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_record(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint32_t starvation_ring_total(void) { return 0; }
uint32_t starvation_ring_get(void) { return 0; }
