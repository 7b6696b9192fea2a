// The native services table (see native_services.h).
#include "host/run/native_services.h"

#include <chrono>

#include "render/gl/gl_native_settings.h"

namespace {

uint64_t steady_ns() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The presentation host and the render authority's native view come with the
// native render core; until then there is no host and the view keeps nothing.
void* no_host() { return nullptr; }
int host_refuses(void*, uint64_t) { return 0; }
int no_snapshot(void*, HostPresentationSnapshot*) { return 0; }
void no_shutdown(void*) {}
int auth_view(int, int, int, int, int) { return 1; }
void auth_switch(int) {}

const HostNativeServices kDefault = {
    steady_ns,    no_host, host_refuses, host_refuses, no_snapshot, no_shutdown,
    gl_renderer_set_native_interpolation_fps, gl_renderer_configure_native_view,
    auth_view,    auth_switch, auth_switch, auth_switch,
};

HostNativeServices s_table = kDefault;

}  // namespace

const HostNativeServices& host_native_services() { return s_table; }
const HostNativeServices& host_native_services_default() { return kDefault; }
void host_native_services_install(const HostNativeServices* table) { s_table = table ? *table : kDefault; }
