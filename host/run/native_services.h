// The native presentation services as the host shell reaches them: the
// game's presentation host, the OpenGL renderer's native calls, the render
// authority's native view, and the steady clock in nanoseconds with its
// sleep. Everything goes through one table of functions so that a test can
// put a fake host and its own clock in place; the default table calls the
// exported services. No presentation host is started in this build (the
// default start answers none); the other host calls go to the presentation
// host they are given and refuse a null one. Install a table while no other
// thread reads it.
#pragma once

#include <stdint.h>

// What the presentation host reports about itself for a fail-closed text.
struct HostPresentationSnapshot {
  int32_t state = -1;
  uint64_t drain_failures = 0, owner_rejections = 0;
  int32_t last_presenter = -1;
};

struct HostNativeServices {
  uint64_t (*now_ns)();          // steady clock
  void (*sleep_ns)(uint64_t ns); // resumes after signals
  void (*pump_events)();         // the window system's events

  // The presentation host: started with its period (null: none runs).
  void* (*host_start)(uint64_t period_ns);
  int (*host_set_period)(void* host, uint64_t period_ns);          // 1 taken
  int (*host_set_display_locked)(void* host, uint64_t period_ns);  // 0 unlocks
  int (*host_snapshot)(void* host, HostPresentationSnapshot* out); // 1 filled
  int (*host_pump)(void* host);                                    // 1 ok
  int (*host_time_until_pump)(void* host, uint64_t* ns);           // 1 ok
  int (*host_time_until_present)(void* host, uint64_t* ns);        // 1 ok
  void (*host_notify)(void* host);
  int (*host_rebind_owner)(void* host);  // the calling thread owns presentation
  int (*host_sync_source_clock)(void* host, uint64_t cycle_anchor, int64_t lead_ns, uint64_t lag_ns, int pacing_valid,
                                int resync);
  void (*host_shutdown)(void* host);
  int (*host_join)(void* host);
  int (*host_destroy)(void* host);

  // The OpenGL renderer's native work on the main thread: 1 work done, 0
  // none, negative an error; pending work; the context settled after it.
  int (*native_service)();
  int (*native_service_pending)();
  void (*native_context_settle)();
  // The window context handed between the main and the presenter thread.
  int (*main_detach_window)();
  int (*main_attach_window)();
  int (*presenter_begin)();
  void (*presenter_end)();
  // The in-game menu layer drawn from the main thread while the presenter
  // thread owns presentation.
  void (*ui_service_layer)();
  void (*stop_gpu_worker)();

  // The native view's presentation rate (1 accepted) and aspect.
  int (*set_native_interpolation_fps)(int fps);
  int (*configure_native_view)(int on, int num, int den, int base_w, int base_h);
  // The render authority's native view and terrain temporal coverage.
  int (*auth_configure_native_view)(int on, int num, int den, int base_w, int base_h);
  void (*auth_set_terrain_temporal_coverage)(int on);
  // Native work off after a failure: the authority's cold path and the
  // guest render bridge's native stream.
  void (*auth_cold_enable)(int on);
  void (*native_stream_set_enabled)(int on);
};

const HostNativeServices& host_native_services();
// Replaces the table (copied); null restores the default one.
void host_native_services_install(const HostNativeServices* table);
// The default table, for a test table that fakes only a few entries.
const HostNativeServices& host_native_services_default();
