// The guest clock: one 64-bit count of CPU cycles (33.8688 MHz) and the
// device service that moves the devices forward when it reaches the next
// service cycle.
//
// Invariants:
// - Guest thread only; no locks.
// - The committed count never runs past psx_next_service_cycle outside a
//   service without the service being run; cycles added while a service runs
//   are only counted. While a service runs psx_next_service_cycle is ~0, so
//   the deadline test of every clock add is a single compare.
// - Devices are only ever advanced from the serviced-through cycle to the
//   committed count, in steps that end on the nearest event, so no device
//   sees time jump past one of its events (a device whose event has not
//   come may be given several steps' cycles at once: every device's advance
//   gives the same result however the time between two of its events is
//   split). The next service is never more than 16,384 cycles ahead.
// - Every runtime operation that charges cycles goes through the add
//   operation (psx_cyc_commit of guest_inline.h, psx_native_mod_advance_cycles
//   for native mod code).
//
// Valid C and C++: generated code and shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PSX_CPU_HZ 33868800u
#define PSX_SERVICE_INTERVAL_MAX 16384u

PSX_DATA uint64_t psx_cycle_count;          // committed cycles since boot
PSX_DATA uint64_t psx_next_service_cycle;   // count at which devices are serviced next
PSX_DATA int32_t psx_in_device_service;     // non-zero while the service runs
PSX_DATA int32_t g_event_step_conservative; // every cycle goes through psx_advance_cycles_slow
// When non-zero, a count that stays within it may take extra poll-proof
// cycles without a service check.
PSX_DATA uint64_t g_psx_cycle_fast_limit;

// Below this count a register that changes only at a device event or a
// register write (I_STAT, I_MASK, the CD-ROM flags) reads as it stands: the
// schedule was worked out from the devices as they are and no access has
// moved an event since. 0 while the next such read must sync; never above
// psx_next_service_cycle.
PSX_DATA uint64_t g_psx_io_quiet_until;

// Post-load probe: while the host sets g_plp_cycle_diag, services are counted.
PSX_DATA int32_t g_plp_cycle_diag;
PSX_DATA uint64_t g_plp_svc_calls;
// The slow cycle advances while g_plp_cycle_diag is set: calls, cycles, and
// the largest single advance (the probe zeroes it as it reads it).
PSX_DATA uint64_t g_plp_adv_calls, g_plp_adv_sum;
PSX_DATA uint32_t g_plp_adv_max_chunk;

// Committed count plus the pending batch.
PSX_API uint64_t psx_get_cycle_count(void);
// Runs the device service up to the committed count unless one is running.
PSX_API void psx_devices_service_to_now(void);
// The exact path of replay and conservative stepping; otherwise a plain advance.
PSX_API void psx_advance_cycles_slow(uint32_t n);
// Cycles spent by native mod code: the add operation.
PSX_API void psx_native_mod_advance_cycles(uint32_t n);
// Flushes pending cycles and brings the devices up to now before an I/O access.
PSX_API void psx_devices_mmio_sync(void);
// Before an access to a register that changes only when a device event fires
// or a register is written: flushes pending cycles, and brings the devices to
// now only when an event may be due or an access since the last service may
// have moved one; otherwise they stay at the serviced-through cycle.
PSX_API void psx_devices_mmio_sync_at_events(void);
// After an access that may have changed when a device event falls (a read
// that pops a FIFO, say): the next psx_devices_mmio_sync_at_events syncs.
PSX_API void psx_devices_schedule_stale(void);
// After an I/O write: the next clock add services, so an event that the
// write scheduled (a timer target, a DMA start, a drive command) is seen on
// its cycle rather than at the next regular service.
PSX_API void psx_devices_reschedule(void);

// During a load/store replay: runs the clock from start (1 when it did), and
// gives the replay's count back while restoring the real one.
PSX_API int psx_cycle_replay_begin(uint64_t start);
PSX_API uint64_t psx_cycle_replay_end(void);

// Reads PSX_EVENT_STEP_CONSERVATIVE (on when it begins with '1').
PSX_API void psx_event_step_conservative_env_init(void);

// Cycles until the next interrupt that I_MASK enables (0xFFFFFFFF: none),
// for callers that must not run past one.
PSX_API uint32_t cycles_to_next_event(void);

// After a savestate load (ctx may be null): the batch is dropped, the
// devices count as serviced up to the restored count and the next tick
// services; with a context its scoreboard and ready stamps are reset too.
PSX_API void psx_cycles_resync_after_restore(PsxCpuContext* ctx);
// Boot state of the clock: every count and deadline 0.
PSX_API void psx_cycles_reset_for_boot(void);

// The starvation watchdog and its PC sample ring have no work in this
// system; the service still calls them at their deadlines.
PSX_API void psx_cycles_watchdog_fire(void);
PSX_API void psx_cycles_pc_sample_fire(void);
PSX_API void starvation_watchdog_heartbeat(void);
PSX_API void starvation_watchdog_check(void);
PSX_API void starvation_ring_record(void);
PSX_API void starvation_ring_dump(void);
PSX_API void starvation_ring_reset(void);
PSX_API void starvation_ring_pc_sample(void);
PSX_API uint32_t starvation_ring_total(void);
PSX_API uint32_t starvation_ring_get(void);

// ---- Idle skip (idle_skip.cpp) ---------------------------------------------
// A polling or countdown loop seen at the same interrupt-check PC with the
// same per-iteration cost is replaced by one clock advance up to the next
// event that could end it.

PSX_DATA int32_t g_idle_skip_enabled;       // -1 until PSX_IDLE_SKIP is read
PSX_DATA uint64_t g_idle_skip_count;        // skips made
PSX_DATA uint64_t g_idle_skip_cycles;       // cycles skipped
PSX_DATA uint32_t g_idle_skip_last_pc;
PSX_DATA uint32_t g_idle_skip_last_quantum;

// 0 during netplay or the determinism self-check; else PSX_IDLE_SKIP
// (on only when it begins with '1').
PSX_API int psx_idle_skip_is_enabled(void);
// Switches idle skipping at run time, in place of PSX_IDLE_SKIP (-1: read
// the variable again at the next question).
PSX_API void psx_idle_skip_set_enabled(int32_t enabled);
// One observation of an idle candidate at an interrupt check that found
// nothing to deliver; pc is where the check happened.
PSX_API void psx_idle_note_check(PsxCpuContext* ctx, uint32_t pc);
// Cycles until the next event that could end an idle loop (at least 1).
PSX_API uint32_t psx_idle_cycles_to_next_observable_event(void);
// Forgets the candidate loop (after a savestate load or a boot).
PSX_API void psx_idle_forget_candidate(void);
