// The guest clock and the device service. The service walks the devices from
// the serviced-through cycle to the committed count; with no event source
// attached, a service only records how far time has been serviced and
// schedules the next one at the longest interval, 16,384 cycles ahead.
// Guest thread only.
#include "runtime/core/clock.h"

#include "runtime/core/guest_inline.h"

PSX_DEFINE uint64_t psx_cycle_count = 0;
PSX_DEFINE uint64_t psx_next_service_cycle = 0;
PSX_DEFINE int32_t psx_in_device_service = 0;
PSX_DEFINE int32_t g_event_step_conservative = 0;
PSX_DEFINE uint64_t g_psx_cycle_fast_limit = 0;

namespace {

constexpr uint64_t kMaxServiceInterval = 16384;

struct ClockState {
  uint64_t serviced_through;
};
ClockState s_clock;

void schedule_next_service() {
  psx_next_service_cycle = psx_cycle_count + kMaxServiceInterval;
}

}  // namespace

uint64_t psx_get_cycle_count(void) { return psx_cycle_count + g_psx_cyc_batch; }

void psx_devices_service_to_now(void) {
  if (psx_in_device_service) return;
  psx_in_device_service = 1;
  if (psx_cycle_count > s_clock.serviced_through) s_clock.serviced_through = psx_cycle_count;
  psx_in_device_service = 0;
  schedule_next_service();
}

void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) return;  // replay runs on its own clock
  if (n == 0) return;
  psx_cycle_count += n;
  if (!g_event_step_conservative) {
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    return;
  }
  // Conservative stepping services at the very next tick.
  s_clock.serviced_through = psx_cycle_count;
  psx_next_service_cycle = 0;
}

void psx_devices_mmio_sync(void) {
  psx_cyc_flush();
  if (psx_cycle_count == s_clock.serviced_through) schedule_next_service();
  else if (!psx_in_device_service) psx_devices_service_to_now();
}

void psx_cycles_reset_for_boot(void) {
  psx_cycle_count = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  s_clock.serviced_through = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
}
