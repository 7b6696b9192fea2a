// The guest clock: one 64-bit count of CPU cycles (33.8688 MHz) and the
// device service that moves the devices forward when it reaches the next
// service cycle.
//
// Invariants: guest thread only; the committed count never runs past
// psx_next_service_cycle outside a service without the service being run;
// cycles added while a service runs are only counted.
//
// Valid C and C++: generated code and shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA uint64_t psx_cycle_count;          // committed cycles since boot
PSX_DATA uint64_t psx_next_service_cycle;   // count at which devices are serviced next
PSX_DATA int32_t psx_in_device_service;     // non-zero while the service runs
PSX_DATA int32_t g_event_step_conservative; // every cycle goes through psx_advance_cycles_slow
// When non-zero, a count that stays within it may take extra poll-proof
// cycles without a service check.
PSX_DATA uint64_t g_psx_cycle_fast_limit;

// Committed count plus the pending batch.
PSX_API uint64_t psx_get_cycle_count(void);
// Runs the device service up to the committed count unless one is running.
PSX_API void psx_devices_service_to_now(void);
// The exact path of replay and conservative stepping; otherwise a plain advance.
PSX_API void psx_advance_cycles_slow(uint32_t n);
// Flushes pending cycles and brings the devices up to now before an I/O access.
PSX_API void psx_devices_mmio_sync(void);
// Boot state of the clock: every count and deadline 0.
PSX_API void psx_cycles_reset_for_boot(void);
