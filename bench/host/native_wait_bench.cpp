// The native presentation host's idle cost: the main thread's processor
// time while host_service_wait waits one second on an idle presentation
// host, and the native-presenter thread's over one second of pumping. The
// host is a stand-in that has nothing to present (its next pump lies 16 ms
// ahead); clock and sleeps are the system's. The goal is at most 1% of a
// core for each: the host never busy-waits.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "host/runtime/runtime_settings.h"

namespace {

uint64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

int s_token;
std::atomic<uint64_t> s_pumps{0}, s_first_cpu{0}, s_last_cpu{0};
std::atomic<bool> s_measure_presenter{false};

int no_gpu_services(GlNativeCompileServices*, GlNativePresentServices*) { return 1; }
void* idle_start(const GlNativeCompileServices*, const GlNativePresentServices*, uint64_t) { return &s_token; }
int idle_hold(void*, PresentationHoldPresenter) { return 1; }
void no_worker_notify(void (*)(void*), void*) {}
int idle_pump(void*) {
  if (s_measure_presenter.load()) {
    const uint64_t cpu = thread_cpu_ns();
    if (s_pumps.fetch_add(1) == 0) s_first_cpu = cpu;
    s_last_cpu = cpu;
  }
  return 1;
}
int idle_until(void*, uint64_t* ns) {
  *ns = 16000000;
  return 1;
}
int ok(void*) { return 1; }
int ok0() { return 1; }
int zero0() { return 0; }
void none() {}
void ignore(void*) {}

double percent(uint64_t cpu_ns, uint64_t wall_ns) { return 100.0 * double(cpu_ns) / double(wall_ns); }

}  // namespace

int main() {
  HostNativeServices t = host_native_services_default();
  t.pump_events = none;
  t.init_services = no_gpu_services;
  t.host_start = idle_start;
  t.host_set_hold_presenter = idle_hold;
  t.set_worker_notify = no_worker_notify;
  t.host_pump = idle_pump;
  t.host_time_until_pump = idle_until;
  t.host_time_until_present = idle_until;
  t.host_rebind_owner = ok;
  t.host_shutdown = ignore;
  t.host_join = ok;
  t.host_destroy = ok;
  t.main_detach_window = ok0;
  t.main_attach_window = ok0;
  t.presenter_begin = ok0;
  t.presenter_end = none;
  // No native GPU services run beside the stand-in host: nothing to step.
  t.native_service = zero0;
  t.native_service_pending = zero0;
  t.stop_gpu_worker = none;
  host_native_services_install(&t);
  host_runtime_settings().native_render_mode = true;
  if (!host_native_presentation_start(16666667)) return 1;

  setenv("PSX_PRESENTER_THREAD", "0", 1);
  host_native_start_threads();
  uint64_t wall0 = t.now_ns(), cpu0 = thread_cpu_ns();
  host_service_wait(wall0 + 1000000000ull);
  const uint64_t main_cpu = thread_cpu_ns() - cpu0, main_wall = t.now_ns() - wall0;
  std::printf("main thread, host_service_wait 1 s (main-thread pumps): %.3f ms CPU, %.3f%% of a core\n",
              main_cpu / 1e6, percent(main_cpu, main_wall));

  unsetenv("PSX_PRESENTER_THREAD");
  s_measure_presenter = true;
  host_native_start_threads();
  wall0 = t.now_ns();
  cpu0 = thread_cpu_ns();
  host_service_wait(wall0 + 1000000000ull);
  const uint64_t wait_cpu = thread_cpu_ns() - cpu0, wait_wall = t.now_ns() - wall0;
  stop_native_presentation();
  const uint64_t presenter_cpu = s_last_cpu - s_first_cpu;
  std::printf("main thread, host_service_wait 1 s (presenter thread runs): %.3f ms CPU, %.3f%% of a core\n",
              wait_cpu / 1e6, percent(wait_cpu, wait_wall));
  std::printf("presenter thread over the same second: %llu pumps, %.3f ms CPU, %.3f%% of a core\n",
              (unsigned long long)s_pumps.load(), presenter_cpu / 1e6, percent(presenter_cpu, wait_wall));
  if (host_native_fail_latched()) std::printf("failed closed: %s\n", psx_native_render_fail_origin());
  return 0;
}
