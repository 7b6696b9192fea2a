// The native presentation services as the host shell reaches them: the
// game's presentation host, the OpenGL renderer's native calls, the render
// authority's native view, and the steady clock in nanoseconds. Everything
// goes through one table of functions so that a test can put a fake host and
// its own clock in place; the default table calls the exported services. No
// presentation host is started in this build, so the default table answers
// "none" for it. Main thread only; install a table while no other thread
// reads it.
#pragma once

#include <stdint.h>

// What the presentation host reports about itself for a fail-closed text.
struct HostPresentationSnapshot {
  int32_t state = -1;
  uint64_t drain_failures = 0, owner_rejections = 0;
  int32_t last_presenter = -1;
};

struct HostNativeServices {
  uint64_t (*now_ns)();  // steady clock
  // The running presentation host, or null.
  void* (*presentation_host)();
  int (*host_set_period)(void* host, uint64_t period_ns);          // 1 taken
  int (*host_set_display_locked)(void* host, uint64_t period_ns);  // 0 unlocks
  int (*host_snapshot)(void* host, HostPresentationSnapshot* out); // 1 filled
  void (*host_shutdown)(void* host);
  // The OpenGL renderer's native presentation rate (1 accepted) and view.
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
// The default table's entries, for a test table that fakes only a few.
const HostNativeServices& host_native_services_default();
