// The native services table (see native_services.h).
#include "host/run/native_services.h"

#include <SDL3/SDL.h>
#include <time.h>

#include <cerrno>
#include <chrono>

#include "render/gl/gl_native_settings.h"
#include "render/native_gpu/services/native_handover.h"
#include "render/native_gpu/services/native_services.h"

// The renderer's UI context, shared with the window's, and the in-game
// menu, which the program links above this library. Either may be absent
// (native services without a UI context, tests without the menu); the
// menu layer is then not drawn.
extern "C" {
int gl_renderer_ui_context_enter(void) __attribute__((weak));
void gl_renderer_ui_context_leave(void) __attribute__((weak));
void psx_runtime_menu_service_layer(void) __attribute__((weak));
}

namespace {

uint64_t steady_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void sleep_for(uint64_t ns) {
  timespec t = {time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
  while (nanosleep(&t, &t) == -1 && errno == EINTR) {
  }
}

void sdl_pump() { SDL_PumpEvents(); }

// The in-game menu's layer, drawn only while the UI context is current; a
// refused enter has already put the window's context back.
void menu_ui_layer() {
  if (!psx_runtime_menu_service_layer || !gl_renderer_ui_context_enter || !gl_renderer_ui_context_leave) return;
  if (!gl_renderer_ui_context_enter()) return;
  psx_runtime_menu_service_layer();
  gl_renderer_ui_context_leave();
}

// The presentation host and the render authority's native view come with
// the native render core; until then no host starts and the view keeps
// nothing.
void* no_host(uint64_t) { return nullptr; }
int refuse_period(void*, uint64_t) { return 0; }
int no_snapshot(void*, HostPresentationSnapshot*) { return 0; }
int refuse(void*) { return 0; }
int refuse_wait(void*, uint64_t*) { return 0; }
void ignore(void*) {}
int refuse_sync(void*, uint64_t, int64_t, uint64_t, int, int) { return 0; }
int auth_view(int, int, int, int, int) { return 1; }
void auth_switch(int) {}

const HostNativeServices kDefault = {
    steady_ns,
    sleep_for,
    sdl_pump,
    no_host,
    refuse_period,
    refuse_period,
    no_snapshot,
    refuse,
    refuse_wait,
    refuse_wait,
    ignore,
    refuse,
    refuse_sync,
    ignore,
    refuse,
    refuse,
    gl_renderer_native_service,
    gl_renderer_native_service_pending,
    gl_renderer_native_context_settle,
    gl_renderer_native_main_detach_window,
    gl_renderer_native_main_attach_window,
    gl_renderer_native_presenter_thread_begin,
    gl_renderer_native_presenter_thread_end,
    menu_ui_layer,
    gl_renderer_native_stop_gpu_worker,
    gl_renderer_set_native_interpolation_fps,
    gl_renderer_configure_native_view,
    auth_view,
    auth_switch,
    auth_switch,
    auth_switch,
};

HostNativeServices s_table = kDefault;

}  // namespace

const HostNativeServices& host_native_services() { return s_table; }
const HostNativeServices& host_native_services_default() { return kDefault; }
void host_native_services_install(const HostNativeServices* table) { s_table = table ? *table : kDefault; }
