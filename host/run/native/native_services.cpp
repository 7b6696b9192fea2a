// The native services table (see native_services.h).
#include "host/run/native/native_services.h"

#include <SDL3/SDL.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "game/authority/frames/native_work_switches.h"
#include "game/authority/render_authority.h"
#include "game/authority/boundaries/replay_baseline.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/presentation/presentation_host.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services.h"
#include "runtime/core/cpu/scheduler.h"

// The in-game menu, which the program links above this library; test
// programs without it draw no menu layer.
extern "C" void psx_runtime_menu_service_layer(void) __attribute__((weak));

namespace {

// Fills the table of functions through which the presentation code reaches the clock, the window
// events, the OpenGL renderer and the presentation host. Some entries are the exported functions
// themselves; the others are small adapters that cast the opaque host pointer, turn ints into
// flags or copy a record. Callers read the live table, which starts as a copy of the constant
// default one and can be replaced as a whole. Calls made through it then go to the new entries.
uint64_t steady_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// nanosleep needs a nanosecond part below one second, so 2,500,000,000 ns becomes 2 s and
// 500,000,000 ns. After a signal, t holds the time left and the loop sleeps only that.
void sleep_for(uint64_t ns) {
  timespec t = {time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

void sdl_pump() { SDL_PumpEvents(); }

// The close stays queued for the host frame, which ends the run on it.
int stop_wanted() { return psx_stop_requested() || SDL_HasEvent(SDL_EVENT_QUIT) ? 1 : 0; }

// The in-game menu's layer, drawn only while the UI context is current; a
// refused enter has already put the window's context back.
void menu_ui_layer() {
  // A weak function that nothing defines has a null address, so it is tested before the context is
  // entered. The leave below runs only after a successful enter.
  if (!psx_runtime_menu_service_layer || !gl_renderer_ui_context_enter()) return;
  psx_runtime_menu_service_layer();
  gl_renderer_ui_context_leave();
}

// The presentation host: the host shell starts one on the native GPU
// services' tables; every other call goes to the host it was given. The
// render authority's native view keeps nothing.
void* host_start(const GlNativeCompileServices* compile, const GlNativePresentServices* present, uint64_t period) {
  // The pointer returned here is the one the table's users later pass back as void*.
  return od_render_presentation_host_start(compile, present, period);
}
// The cast is unchecked, so it holds only for a pointer that came from host_start; a fake host
// needs fake entries for the calls that receive it.
PresentationHost* as_host(void* h) { return static_cast<PresentationHost*>(h); }
int host_set_hold(void* h, PresentationHoldPresenter hold) {
  return od_render_presentation_host_set_hold_presenter(as_host(h), hold);
}
int host_set_period(void* h, uint64_t ns) { return od_render_presentation_host_set_period(as_host(h), ns); }
int host_set_display_locked(void* h, uint64_t ns) {
  return od_render_presentation_host_set_display_locked(as_host(h), ns);
}
// Copies the few fields that the failure text and the debug record use. On a refusal out is left
// untouched, so a fresh record keeps its -1 defaults.
int host_snapshot(void* h, HostPresentationSnapshot* out) {
  PresentationHostSnapshot s{};
  if (!out || !od_render_presentation_host_snapshot(as_host(h), &s)) return 0;
  out->state = int32_t(s.state);
  out->drain_failures = s.drain_failures;
  out->owner_rejections = s.presenter_results[6];
  out->last_presenter = int32_t(s.last_presenter_result);
  return 1;
}
int host_pump(void* h) { return od_render_presentation_host_pump(as_host(h)); }
int host_time_until_pump(void* h, uint64_t* ns) { return od_render_presentation_host_time_until_pump(as_host(h), ns); }
int host_time_until_present(void* h, uint64_t* ns) {
  return od_render_presentation_host_time_until_present(as_host(h), ns);
}
void host_notify(void* h) { od_render_presentation_host_notify(as_host(h)); }
int host_rebind_owner(void* h) { return od_render_presentation_host_rebind_owner(as_host(h)); }
int host_sync_source_clock(void* h, uint64_t cycle, int64_t lead, uint64_t lag, int valid, int resync) {
  // Comparing with 0 first maps every nonzero int to 1; a bare cast to uint8_t would turn 256 into
  // 0.
  return od_render_presentation_host_sync_source_clock(as_host(h), cycle, lead, lag, uint8_t(valid != 0),
                                                       uint8_t(resync != 0));
}
void host_shutdown(void* h) { od_render_presentation_host_shutdown(as_host(h)); }
int host_join(void* h) { return od_render_presentation_host_join(as_host(h)); }
int host_destroy(void* h) { return od_render_presentation_host_destroy(as_host(h)); }
void native_stream_switch(int on) { guest_render_native_stream_set_enabled(on != 0); }

// The entries are matched to the fields of HostNativeServices by position, so both lists must keep
// the same order. Neighbours of the same type, such as the service call and its pending query,
// would compile even when swapped.
const HostNativeServices kDefault = {
    steady_ns,
    sleep_for,
    sdl_pump,
    stop_wanted,
    gl_renderer_native_init_services,
    host_start,
    host_set_hold,
    host_set_period,
    host_set_display_locked,
    host_snapshot,
    host_pump,
    host_time_until_pump,
    host_time_until_present,
    host_notify,
    host_rebind_owner,
    host_sync_source_clock,
    host_shutdown,
    host_join,
    host_destroy,
    gl_renderer_native_service,
    gl_renderer_native_service_pending,
    gl_renderer_native_context_settle,
    gl_renderer_native_main_detach_window,
    gl_renderer_native_main_attach_window,
    gl_renderer_native_presenter_thread_begin,
    gl_renderer_native_presenter_thread_end,
    menu_ui_layer,
    gl_renderer_native_stop_gpu_worker,
    gl_renderer_native_set_worker_notify,
    od_render_source_frame_configure_host_callbacks,
    od_render_source_frame_clear_host_callbacks,
    od_render_native_work_configure,
    od_render_native_work_cancel_pending,
    psx_od_render_auth_set_native_work_mode,
    gl_renderer_set_native_interpolation_fps,
    gl_renderer_configure_native_view,
    psx_od_render_auth_configure_native_view,
    psx_od_render_auth_set_terrain_temporal_coverage,
    psx_od_render_auth_cold_enable,
    native_stream_switch,
};

// Defined after kDefault because it is copied from it.
HostNativeServices s_table = kDefault;

}  // namespace

const HostNativeServices& host_native_services() { return s_table; }
const HostNativeServices& host_native_services_default() { return kDefault; }
// Assigns into the existing object, so a reference taken earlier from host_native_services stays
// valid and sees the new entries.
void host_native_services_install(const HostNativeServices* table) { s_table = table ? *table : kDefault; }
