// The native presentation services as the host shell reaches them: the
// game's presentation host, the OpenGL renderer's native calls, the render
// authority's native view, and the steady clock in nanoseconds with its
// sleep. Everything goes through one table of functions so that a test can
// put a fake host and its own clock in place; the default table calls the
// exported services; the host calls go to the presentation host they are
// given and refuse a null one. Install a table while no other thread reads
// it.
#pragma once

#include <stdint.h>

#include "game/native_render/frame/source_frame.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_host.h"
#include "render/native_gpu/services/gl_native_services.h"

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
  int (*stop_wanted)();          // 1: a stop request or the window's close is pending

  // The native GPU services' tables (1 filled and running), and the
  // presentation host started on them with its period (null: none runs).
  int (*init_services)(GlNativeCompileServices* compile, GlNativePresentServices* present);
  void* (*host_start)(const GlNativeCompileServices* compile, const GlNativePresentServices* present,
                      uint64_t period_ns);
  int (*host_set_hold_presenter)(void* host, PresentationHoldPresenter hold);  // 1 taken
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
  // Called by the native GPU worker after progress (null: none).
  void (*set_worker_notify)(void (*notify)(void*), void* user);

  // The native render core's host callbacks: the source frames' capture and
  // notify, the native work table (null turns native work off) and the
  // cancellation of its pending commits.
  int (*source_frame_configure)(const SourceFrameHostCallbacks* callbacks);  // 1 installed
  void (*source_frame_clear)();
  int (*native_work_configure)(const NativeWorkHostServices* services);  // 1 taken
  void (*native_work_cancel_pending)();
  // The render authority's native work mode.
  void (*auth_set_native_work_mode)(int on);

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
