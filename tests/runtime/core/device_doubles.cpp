// Device doubles (see device_doubles.h).
#include "device_doubles.h"

#include "runtime/core/time/clock.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"

namespace device_doubles {

// Answers the runtime's calls to the serial port, CD-ROM, DMA, SPU control register and GPU VBlank
// tick from one shared record. A test sets an event's absolute cycle there; the distance functions
// measure from psx_cycle_count to it, and the device's advance call clears it once the clock has
// arrived. Call reset() before each test, because the record and the runtime's globals outlive it.
Devices& devices() {
  static Devices d;
  return d;
}

void reset() {
  // A fresh record also empties the step logs and nulls order, so no pointer to an earlier test's
  // vector stays behind.
  devices() = Devices{};
  psx_cycles_reset_for_boot();
  g_event_step_conservative = 0;
  g_ls_replay_active = 0;
  g_ls_mode = PSX_LS_OFF;
  vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
  psx_interrupts_set_vblank_host_hook(nullptr);
  psx_mod_set_vblank_entry_hook(nullptr);
  psx_set_midframe_audio_pump(nullptr);
  timers_init();
  interrupts_init();
}

}  // namespace device_doubles

namespace {

using device_doubles::devices;
using device_doubles::kNone;

uint32_t distance(uint64_t event, uint32_t mask, uint32_t line) {
  // With the clock at 300, an event at 500 whose line is enabled gives 200; a masked or absent one
  // gives 0xFFFFFFFF.
  if (event == kNone || !(mask & (1u << line))) return 0xFFFFFFFFu;
  // An overdue event stays at distance 0 until its device is advanced.
  return event > psx_cycle_count ? uint32_t(event - psx_cycle_count) : 0;
}

// An event counts as handled once its device has been advanced to it.
void retire(uint64_t* event) {
  if (*event != kNone && psx_cycle_count >= *event) *event = kNone;
}

}  // namespace

extern "C" {

void __wrap_sio_advance(uint32_t cycles) {
  devices().sio_steps.push_back(cycles);
  retire(&devices().sio_event);
}
uint32_t __wrap_sio_cycles_to_irq(uint32_t mask) { return distance(devices().sio_event, mask, 7); }
int __wrap_sio_card_protocol_active(void) { return devices().card_active; }
uint32_t __wrap_sio_get_seq(void) { return devices().sio_seq; }

// The cycle argument is ignored: retire() goes by psx_cycle_count, so the clock must move first.
void __wrap_cdrom_advance(uint32_t) { retire(&devices().cdrom_event); }
uint32_t __wrap_cdrom_cycles_to_irq(uint32_t mask) { return distance(devices().cdrom_event, mask, 2); }
uint32_t __wrap_cdrom_cycles_to_internal_event(void) { return distance(devices().cdrom_event, ~0u, 2); }

void __wrap_dma_advance(uint32_t cycles) {
  devices().steps.push_back(cycles);
  retire(&devices().dma_event);
}
uint32_t __wrap_dma_cycles_to_internal_event(void) {
  return devices().dma_walking ? 1 : distance(devices().dma_event, ~0u, 3);
}
uint32_t __wrap_dma_cycles_to_shared_event(void) { return distance(devices().dma_event, ~0u, 3); }
uint32_t __wrap_dma_cycles_to_irq(uint32_t mask) { return distance(devices().dma_event, mask, 3); }
uint32_t __wrap_dma_cycles_to_deliverable_irq(uint32_t mask) { return distance(devices().dma_event, mask, 3); }

uint16_t __wrap_spu_ctrl_read(void) { return devices().spu_ctrl; }

void __wrap_gpu_vblank_tick(void) {
  ++devices().vblank_ticks;
  devices().istat_at_vblank = i_stat;
  devices().sio_cycles_at_vblank = 0;
  // Summed afresh from the whole log at each tick.
  for (uint32_t k : devices().sio_steps) devices().sio_cycles_at_vblank += k;
  if (devices().order) devices().order->push_back(i_stat & 1 ? "gpu(vblank pending)" : "gpu");
}

}  // extern "C"
