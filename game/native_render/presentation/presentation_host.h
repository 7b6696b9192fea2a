// The presentation host: binds the presentation state to threads and a
// clock. It keeps the native GPU services' two tables, claims the
// presentation lifecycle under an owner identifier of its own, runs the
// worker thread, and offers the owner thread a pump that presents once per
// period, services retirements every 2 ms and wakes the worker. It turns
// the host shell's guest-clock readings into the presenter's source clock
// and shuts down in an order that leaves no batch, fence or commit behind.
//
// States: 0 running, 1 stopping (shutdown), 2 stopped (clean join), 3 failed
// (a clock failure, presenter result 6, a refused drain, an unclean close or
// join). Once the state leaves running the pump, setters and clock sync
// answer false and notify is ignored. Only one host exists at a time.
//
// Threads: the owner thread (pump and the owner calls; start's thread until
// rebound), the creator thread (start's thread: configuration and clock
// sync), the worker thread, and any thread for notify, shutdown and
// invalidate_or_wake. The control mutex is released before the wake mutex
// is taken; the presentation lock is taken inside either, never around them.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/presentation/presenter.h"
#include "render/native_gpu/services/gl_native_services.h"

typedef struct PresentationHost PresentationHost;

#define OD_PRESENTATION_HOST_RUNNING 0u
#define OD_PRESENTATION_HOST_STOPPING 1u
#define OD_PRESENTATION_HOST_STOPPED 2u
#define OD_PRESENTATION_HOST_FAILED 3u

typedef struct PresentationHostSnapshot {
  uint32_t state;
  uint8_t worker_running, pump_busy, stop_requested, closed_cleanly, join_done, alive;
  uint64_t notifications, invalidations, worker_passes;
  uint64_t worker_results[8];
  uint64_t presents;
  uint64_t presenter_results[7];  // result 6 also counts calls refused for their thread
  uint64_t hold_calls, hold_successes, retirement_drains, drain_failures;
  uint32_t last_worker_result, last_presenter_result;
  PresentationDiagnostics diagnostics;  // owner cleared
} PresentationHostSnapshot;

typedef uint8_t (*PresentationHoldPresenter)(PresenterServices* services);

PSX_API PresentationHost* od_render_presentation_host_start(const GlNativeCompileServices* compile,
                                                            const GlNativePresentServices* present,
                                                            uint64_t period_ns);
// Wakes the worker; a null host is ignored.
PSX_API void od_render_presentation_host_notify(PresentationHost* host);
PSX_API uint8_t od_render_presentation_host_pump(PresentationHost* host);
PSX_API uint8_t od_render_presentation_host_time_until_pump(PresentationHost* host, uint64_t* out_ns);
PSX_API uint8_t od_render_presentation_host_time_until_present(PresentationHost* host, uint64_t* out_ns);
PSX_API uint8_t od_render_presentation_host_set_period(PresentationHost* host, uint64_t period_ns);
PSX_API uint8_t od_render_presentation_host_set_display_locked(PresentationHost* host, uint64_t period_ns);
PSX_API uint8_t od_render_presentation_host_set_hold_presenter(PresentationHost* host,
                                                               PresentationHoldPresenter hold);
PSX_API uint8_t od_render_presentation_host_rebind_owner(PresentationHost* host);
PSX_API uint8_t od_render_presentation_host_sync_source_clock(PresentationHost* host, uint64_t base_cycle,
                                                              int64_t offset_ns, uint64_t lag_ns, uint8_t enabled,
                                                              uint8_t reset);
PSX_API uint64_t od_render_presentation_host_invalidate_or_wake(PresentationHost* host, uint32_t reason);
PSX_API void od_render_presentation_host_shutdown(PresentationHost* host);
PSX_API uint8_t od_render_presentation_host_join(PresentationHost* host);
// Frees a host that joined cleanly; false (and kept) otherwise.
PSX_API uint8_t od_render_presentation_host_destroy(PresentationHost* host);
PSX_API uint8_t od_render_presentation_host_snapshot(PresentationHost* host, PresentationHostSnapshot* out);

// Test seam: the monotonic clock the host reads (null restores the real one).
PSX_API void od_render_presentation_host_set_clock(uint8_t (*now_ns)(uint64_t* out));
