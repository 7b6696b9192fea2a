// Native presentation scheduling (see native_present.h).
//
// The host fiber is the main thread converted once; the guest fiber is
// created once with 8 MiB of stack and kept until shutdown. A yield records
// the guest fiber and the resume deadline, then switches to the host fiber,
// whose loop services the presentation host until that deadline and
// switches back. Every clock reading and sleep goes through the native
// services table, so a test drives time itself.
#include "host/run/native/native_present.h"

#include <SDL3/SDL.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/run/native/native_clock.h"
#include "host/run/native/native_services.h"
#include "host/run/native/native_work_setup.h"
#include "host/run/presenter_cadence.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "host/startup/startup_state.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/kernel/psx_fiber.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/replay/input_replay.h"

namespace {

// Lets the guest and the presentation work share the main thread, and falls back to a plain guest
// run when presentation fails. The guest's VBlank and service hooks decide when to yield; the loop
// in host_native_run_guest then services events and native work and switches back. Both fibers use
// s_native without a lock, since only one of them runs at a time. The presentation host is started
// first, then the threads, then the guest; on the way down the presenter thread is joined before
// the host is shut down and destroyed.
constexpr uint64_t kMs = 1000000ull;
constexpr size_t kGuestStack = 8u << 20;
constexpr uint64_t kBehindLimitNs = 250 * kMs;
// The comparison is a strict greater-than, so a gap of exactly 4,000,000 ns already counts as due.
constexpr uint64_t kUiServiceNs = 3999999;
constexpr size_t kTimingCapacity = 16384;

// Of these fields the presenter thread reads only host, which is set before that thread is created
// and cleared only after it has been joined.
struct NativeState {
  bool fiber_mode = false;
  PsxFiber* host_fiber = nullptr;
  PsxFiber* guest_fiber = nullptr;
  PsxFiber* yielding = nullptr;
  // Written by the guest just before it switches away and read by the host loop right after that
  // switch.
  uint64_t resume_deadline = 0;
  PsxCpuContext* cpu = nullptr;
  void (*body)(PsxCpuContext*) = nullptr;
  // True when the time scale was exactly 1.0 at the last clock advance.
  bool pacing_valid = false;
  // Absolute times on the services clock, where zero means due at once. The first two matter only
  // without a presenter thread, last_ui only with one.
  uint64_t next_present = 0, next_poll = 0, last_ui = 0;
  SDL_Thread* presenter = nullptr;
  bool latch = false;
  // Outlives the latch: starting the threads clears the latch but not this text, so a later
  // failure still shows the first one until a reset.
  char text[256] = {};
  void* host = nullptr;
};
NativeState s_native;
// Shared with the presenter thread.
std::atomic<bool> s_stop{false};
std::atomic<int32_t> s_presenter_state{0};  // 0 starting, 1 running, -1 failed

struct VblankSample {
  uint64_t ns, vblank, cycle;
  uint32_t scene;
  uint64_t thread_cpu_ns, pace_ns;
};
// An empty path means timing is off. total goes on counting once samples is full, so a total of
// 20,000 against a capacity of 16,384 means the last 3,616 VBlanks have no row.
struct VblankTiming {
  std::string path;
  uint64_t start_ns = 0, total = 0;
  std::vector<VblankSample> samples;
};
VblankTiming s_timing;

const HostNativeServices& services() { return host_native_services(); }
uint64_t now_ns() { return services().now_ns(); }
bool native_mode() { return host_runtime_settings().native_render_mode; }

// Set against the wall times of two samples, this tells work from sleep. A failed reading gives 0.
uint64_t thread_cpu_ns() {
  timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

void run_scheduler(PsxCpuContext* cpu) { psx_scheduler_run(cpu); }

// The entry never returns. When the body ends, the cleared fiber_mode tells the host loop to stop;
// the next host_native_run_guest resumes just after the switch and the loop runs the new body on
// the same fiber.
void guest_fiber_main(void*) {
  for (;;) {
    s_native.body(s_native.cpu);
    s_native.fiber_mode = false;
    s_native.cpu = nullptr;
    psx_fiber_switch(s_native.host_fiber);
  }
}

// A thread with no current fiber counts as the host side, so the service hooks do not try to yield
// from it.
bool on_host_fiber() {
  PsxFiber* current = psx_fiber_current();
  return !current || current == s_native.host_fiber;
}

// The guest hands the main thread back to the host fiber until deadline.
void yield_until(uint64_t deadline) {
  // Without a running guest fiber there is nothing to switch away from, so the wait is served on
  // the caller's own stack.
  if (!s_native.fiber_mode) {
    host_service_wait(deadline);
    return;
  }
  // From the host fiber this would be a switch to itself, with no loop behind it to serve the
  // deadline.
  if (on_host_fiber()) std::abort();
  s_native.yielding = psx_fiber_current();
  s_native.resume_deadline = deadline;
  // Returns when the host loop switches back, which a stop request can bring about before the
  // deadline.
  psx_fiber_switch(s_native.host_fiber);
}

// The starting thread waits while the state is 0, so each early exit stores -1. A later pump
// failure stores -1 too, and host_service_wait turns that into a fail-closed on the main thread.
int presenter_thread_main(void*) {
  const HostNativeServices& n = services();
  if (!n.presenter_begin()) {
    s_presenter_state.store(-1);
    return -1;
  }
  // Ownership has to move to this thread before its first pump; a refusal undoes presenter_begin
  // before leaving.
  if (!n.host_rebind_owner(s_native.host)) {
    n.presenter_end();
    s_presenter_state.store(-1);
    return -1;
  }
  s_presenter_state.exchange(1);
  while (!s_stop.load()) {
    uint64_t wait = 0;
    if (!n.host_pump(s_native.host) || !n.host_time_until_pump(s_native.host, &wait)) {
      s_presenter_state.store(-1);
      break;
    }
    // Long waits are cut into pieces of at most 2 ms, so the stop flag is seen soon and
    // stop_presenter does not block for a whole frame.
    if (wait) n.sleep_ns(std::min<uint64_t>(wait, 2 * kMs));
  }
  n.presenter_end();
  return 0;
}

// The presenter thread stopped and the window context back on the main
// thread.
void stop_presenter() {
  if (!s_native.presenter) return;
  const HostNativeServices& n = services();
  s_stop.store(true);
  // The join comes before the attach: the thread lets go through presenter_end on its way out, and
  // only then can the main thread take the window context and the ownership back.
  SDL_WaitThread(s_native.presenter, nullptr);
  s_native.presenter = nullptr;
  n.main_attach_window();
  if (s_native.host) n.host_rebind_owner(s_native.host);
  // Clears a -1 left by a failed thread.
  s_presenter_state.store(0);
  apply_presenter_cadence();
}

// Hands free heap memory back to the system about every two seconds. nanosleep writes the
// remaining time into t, so a signal does not shorten the pause.
void malloc_trim_loop() {
  for (;;) {
    timespec t = {2, 0};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
    malloc_trim(0);
  }
}

void write_timing_at_exit() { host_vblank_timing_write(); }

// Called at the end of the VBlank hook: t0 is when the hook began, so pace_ns covers the clock
// work and the whole yield.
void record_sample(uint64_t t0) {
  ++s_timing.total;
  if (s_timing.samples.size() >= kTimingCapacity) return;
  VblankSample v;
  v.ns = t0;
  v.vblank = g_vblank_raise_count + 1;
  v.cycle = psx_get_cycle_count();
  v.scene = psx_orvandale_scene_generation();
  v.thread_cpu_ns = thread_cpu_ns();
  v.pace_ns = now_ns() - t0;
  s_timing.samples.push_back(v);
}

}  // namespace

void* host_native_presentation_host() { return s_native.host; }
bool host_native_presenter_running() { return s_native.presenter != nullptr; }
bool host_native_fiber_mode() { return s_native.fiber_mode; }
bool host_native_fail_latched() { return s_native.latch; }

int32_t psx_native_render_presentation_host_snapshot(PsxPresentationHostSnapshot* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  HostPresentationSnapshot snap;
  if (!s_native.host || !services().host_snapshot(s_native.host, &snap)) return 0;
  out->state = snap.state;
  out->last_presenter = snap.last_presenter;
  out->drain_failures = snap.drain_failures;
  out->owner_rejections = snap.owner_rejections;
  return 1;
}

// May run more than once: the text is written for the first failure only, while the switching off
// is repeated. The host pointer stays set, because destroying the host is left to
// stop_native_presentation.
void native_fail_closed(int site) {
  const HostNativeServices& n = services();
  if (!s_native.text[0]) {
    HostPresentationSnapshot snap;
    // A host that is absent or gives no answer shows as state -1 and last presenter -1 with zero
    // counts.
    if (!s_native.host || !n.host_snapshot(s_native.host, &snap)) snap = HostPresentationSnapshot{};
    std::snprintf(s_native.text, sizeof s_native.text,
                  "fail_closed@main:%d host_state=%d presenter_thread=%d/%d drain_failures=%llu "
                  "owner_rejections=%llu last_presenter=%d",
                  site, snap.state, s_native.presenter ? 1 : 0, int(s_presenter_state.load()),
                  (unsigned long long)snap.drain_failures, (unsigned long long)snap.owner_rejections,
                  snap.last_presenter);
  }
  s_native.latch = true;
  n.auth_cold_enable(0);
  n.native_stream_set_enabled(0);
  // The GPU draws on its own again: with the hooks left in, the next draw
  // would be refused by the closed presentation and end the run.
  host_native_work_hooks_remove();
  // Joined before host_shutdown, so the thread is not pumping a host that is shutting down; it
  // also brings the window context back before the present that follows.
  stop_presenter();
  gpu_vblank_fail_closed_present();
  if (s_native.host) n.host_shutdown(s_native.host);
}

const char* psx_native_render_fail_origin(void) { return s_native.text; }

// Each step runs only if the one before it succeeded, and its site number ends up in the failure
// text. The install step supplies its own number, with 0 for success.
bool host_native_presentation_start(uint64_t period_ns) {
  const HostNativeServices& n = services();
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  int site = 0;
  if (!n.init_services(&compile, &present))
    site = 884;
  else if (!(s_native.host = n.host_start(&compile, &present, period_ns)))
    site = 895;
  else
    site = host_native_work_install(s_native.host);
  if (!site) return true;
  // Recorded before the stop, while the host still exists and its state can be put in the text.
  native_fail_closed(site);
  stop_native_presentation();
  return false;
}

// An unset or empty value means yes; "0" and "01" both mean no.
bool host_presenter_thread_wanted(const char* env_value) { return !(env_value && env_value[0] == '0'); }

void host_native_start_threads() {
  static std::once_flag trim_once;
  std::call_once(trim_once, [] { std::thread(malloc_trim_loop).detach(); });
  const HostNativeServices& n = services();
  if (host_presenter_thread_wanted(std::getenv("PSX_PRESENTER_THREAD")) && s_native.host && !s_native.presenter) {
    n.native_context_settle();
    // A refused detach is not a failure: the main thread keeps the context and pumps the host
    // itself in host_service_wait.
    if (n.main_detach_window()) {
      // Reset before the thread exists, since a stop flag left set from an earlier stop would end
      // its loop at once.
      s_stop.store(false);
      s_presenter_state.store(0);
      s_native.presenter = SDL_CreateThread(presenter_thread_main, "native-presenter", nullptr);
      if (s_native.presenter) {
        while (s_presenter_state.load() == 0) n.sleep_ns(200000);
        // A presenter that could not start is joined and the main thread takes over its pumping,
        // without failing closed.
        if (s_presenter_state.load() < 0) stop_presenter();
      } else {
        n.main_attach_window();
      }
    }
  }
  apply_presenter_cadence();
  host_native_work_hooks_install();
  s_native.latch = false;
}

bool stop_native_presentation() {
  host_native_work_remove();
  if (!s_native.host) return true;
  const HostNativeServices& n = services();
  stop_presenter();
  // The GPU worker is stopped only after the host is gone, so its callback is unhooked first.
  n.set_worker_notify(nullptr, nullptr);
  n.host_shutdown(s_native.host);
  // Destroying is tried only after a successful join. If either fails the pointer is kept, so the
  // stop can be tried again.
  if (n.host_join(s_native.host) && n.host_destroy(s_native.host)) {
    s_native.host = nullptr;
    n.stop_gpu_worker();
    return true;
  }
  if (native_mode()) native_fail_closed(869);
  return false;
}

void sync_source_clock() {
  HostNativeClock& c = host_native_clock();
  const uint64_t now = now_ns();
  // The unsigned difference wraps and the cast makes it signed: a target of 100 at time 130 gives
  // a lead of -30.
  const int64_t lead = int64_t(c.wall_target_ns - now);
  uint64_t lag = 0;
  // Lag counts from where the guest is now, not from the anchor: 1,000 cycles past it, the
  // position is 29,525 ns after the target. The sum leaves out the time scale because pacing is
  // valid only at 1.0.
  if (s_native.pacing_valid) {
    const uint64_t cycles = psx_get_cycle_count() - c.cycle_anchor;
    const uint64_t position = c.wall_target_ns + uint64_t(double(cycles) * kHostNsPerGuestCycle);
    if (now > position) lag = now - position;
  }
  // The resync request is cleared only once the host has taken it.
  if (services().host_sync_source_clock(s_native.host, c.cycle_anchor, lead, lag, s_native.pacing_valid ? 1 : 0,
                                        c.resync ? 1 : 0))
    c.resync = false;
  else if (native_mode())
    native_fail_closed(704);
}

void host_native_clock_advance(uint64_t cycles, uint64_t now) {
  HostNativeClock& c = host_native_clock();
  s_native.pacing_valid = c.time_scale == 1.0;
  // Written as a negation so that a NaN scale is refused too. A count behind the anchor would wrap
  // in the subtraction below.
  if (!(c.time_scale > 0) || cycles < c.cycle_anchor) return;
  // At scale 1.0, 100 cycles make 2952.57 ns: the target moves 2952 and 0.57 is carried, so the
  // next 100 cycles move it 2953. At scale 2.0 the same cycles take half the time.
  const double f = double(cycles - c.cycle_anchor) * kHostNsPerGuestCycle / c.time_scale + c.frac_ns;
  const double whole = std::floor(f);
  c.wall_target_ns += uint64_t(whole);
  c.frac_ns = f - whole;
  c.cycle_anchor = cycles;
  // A guest far behind starts again from now instead of racing to catch up.
  if (now > c.wall_target_ns + kBehindLimitNs) {
    c.wall_target_ns = now;
    c.resync = true;
  }
}

void on_vblank_host_clock() {
  const bool timing = !s_timing.path.empty();
  const uint64_t t0 = timing ? now_ns() : 0;
  if (native_mode() && s_native.fiber_mode) {
    // The clock is advanced and handed over before the wait, so the presentation host has the new
    // anchor while it is serviced. After a latched failure the sync is skipped but the guest is
    // still paced.
    host_native_clock_advance(psx_get_cycle_count(), now_ns());
    if (s_native.host && !s_native.latch) sync_source_clock();
    const uint64_t target = host_native_clock().wall_target_ns;
    if (now_ns() < target) yield_until(target);
  }
  if (timing) record_sample(t0);
}

namespace {

// The service points' body; true when the guest should give the host a turn.
bool service_wanted() {
  if (!s_native.fiber_mode || !s_native.host || s_native.latch || on_host_fiber()) return false;
  const HostNativeServices& n = services();
  const uint64_t now = now_ns();
  if (s_native.presenter) return now - s_native.last_ui > kUiServiceNs;
  bool pending = false;
  // Asked at most once per millisecond; between polls pending stays false even if work has
  // arrived.
  if (now >= s_native.next_poll) {
    s_native.next_poll = now + kMs;
    pending = n.native_service_pending() != 0;
  }
  uint64_t wait = 0;
  if (now < s_native.next_present) {
    if (!pending) return false;
    n.host_time_until_present(s_native.host, &wait);
    return true;
  }
  if (!n.host_time_until_present(s_native.host, &wait)) {
    native_fail_closed(4222);
    return false;
  }
  // Remembers the due time: with a wait of 3 ms, calls in the next 3 ms yield only for pending
  // work.
  s_native.next_present = now + wait;
  return wait == 0 || pending;
}

}  // namespace

void on_host_service() {
  // A deadline of now still gives the host one full round, because host_service_wait does its work
  // before it checks the time.
  if (service_wanted()) yield_until(now_ns());
}

int on_save_service() {
  on_host_service();
  // Read after the service turn, so a failure during that turn is reported here.
  return s_native.latch ? 0 : 1;
}

void host_service_wait(uint64_t deadline) {
  const HostNativeServices& n = services();
  for (;;) {
    if (!g_host_headless) n.pump_events();
    // Stays at the maximum when this thread does not pump, leaving the other limits to set the
    // sleep.
    uint64_t until_pump = UINT64_MAX;
    bool pending = false;
    if (s_native.host && !s_native.latch) {
      const int r = n.native_service();
      if (r > 0) n.host_notify(s_native.host);
      if (s_native.presenter) {
        if (r < 0 || s_presenter_state.load() < 0) {
          native_fail_closed(4156);
        } else if (now_ns() - s_native.last_ui > kUiServiceNs) {
          n.ui_service_layer();
          s_native.last_ui = now_ns();
        }
      } else if (r < 0) {
        n.native_context_settle();
        native_fail_closed(4166);
      } else {
        // The result is kept aside so that the context is settled after a failed pump as well.
        const bool pumped = n.host_pump(s_native.host) != 0;
        n.native_context_settle();
        if (!pumped || !n.host_time_until_pump(s_native.host, &until_pump)) native_fail_closed(4166);
      }
      pending = !s_native.latch && n.native_service_pending() != 0;
    }
    // A stop gives the guest its turn at once: the run ends at the guest's
    // next safe point, or, for a window close, in its next host frame.
    const uint64_t now = now_ns();
    if (now >= deadline || n.stop_wanted()) return;
    // With the deadline 10 ms away and the next pump in 3 ms, this sleeps 3 ms, or 1 ms if work is
    // pending. The 8 ms cap keeps events serviced during long waits.
    const uint64_t wait = std::min({deadline - now, until_pump, pending ? kMs : 8 * kMs});
    if (wait) n.sleep_ns(wait);
  }
}

void yield_guest_ms(uint32_t ms) {
  const uint64_t start = now_ns();
  yield_until(start + uint64_t(ms) * kMs);
  if (!s_native.fiber_mode) return;
  HostNativeClock& c = host_native_clock();
  c.resync = true;
  // Uses the time really spent: a 1 ms request that took 1.3 ms moves the target by 1.3 ms, so the
  // pause does not count as falling behind.
  c.wall_target_ns += now_ns() - start;
  if (s_native.host && !s_native.latch) sync_source_clock();
}

int32_t psx_native_render_service_wait(void* argument) {
  const auto usable = [] { return s_native.host && !s_native.latch && !psx_fatal_halted(); };
  if (!native_mode() || !s_native.fiber_mode || !usable() || on_host_fiber()) return 0;
  // Once an input replay has stopped, the wait runs without the hold
  // presenter, which is put back afterwards.
  const uint32_t stop = input_replay::stop_reason();
  const bool replay_stopped = stop == 1 || stop == 3;
  const HostNativeServices& n = services();
  // After a replay's end the evidence drains presentation through this
  // wait, with no safe point of the guest's to come: a stop ends the drain
  // here, and the replay's end then ends the run. Before the end the wait
  // stays: native work would count a refused wait as its failure.
  if (replay_stopped && n.stop_wanted()) return 0;
  if (replay_stopped && !n.host_set_hold_presenter(s_native.host, nullptr)) return 0;
  // Only the first path moves the guest clock along with the wait; the other leaves the wall
  // target alone.
  if (!argument && !replay_stopped)
    yield_guest_ms(1);
  else
    yield_until(now_ns() + kMs);
  if (replay_stopped && !n.host_set_hold_presenter(s_native.host, od_render_presenter_present_hold)) return 0;
  starvation_watchdog_heartbeat();
  // Checked again because the host may have failed closed during the wait.
  return usable() ? 1 : 0;
}

void host_native_run_guest(PsxCpuContext* cpu, void (*body)(PsxCpuContext*)) {
  s_native.cpu = cpu;
  s_native.body = body ? body : run_scheduler;
  if (!native_mode() || !s_native.host || s_native.latch) {
    s_native.body(cpu);
    return;
  }
  if (!s_native.host_fiber) s_native.host_fiber = psx_fiber_convert_thread();
  if (!s_native.guest_fiber) s_native.guest_fiber = psx_fiber_create(kGuestStack, guest_fiber_main, nullptr);
  host_native_clock_reanchor();
  s_native.fiber_mode = true;
  for (;;) {
    psx_fiber_switch(s_native.guest_fiber);
    // The switch comes back either because the body ended, which cleared fiber_mode, or because
    // the guest yielded and left a deadline to serve.
    if (!s_native.fiber_mode) break;
    host_service_wait(s_native.resume_deadline);
  }
}

void host_native_destroy_guest_fiber() {
  // The shutdown may run on the guest's own stack (a window close inside the
  // host frame); the process ends there, so the fiber is left to it.
  if (!s_native.guest_fiber || psx_fiber_current() == s_native.guest_fiber) return;
  psx_fiber_destroy(s_native.guest_fiber);
  s_native.guest_fiber = nullptr;
  s_native.fiber_mode = false;
}

void describe_native_work(HostNativeWork* out) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  const HostPresentationSettings& p = g_host_presentation;
  out->presentation_rate = uint16_t(p.smooth_60fps ? rt.native_presenter_fps : 0);
  int aa_scale = 1;
  if (p.antialiasing_mode >= 3 && p.antialiasing_mode <= 5) {
    const int f = rt.antialiasing_factor;
    // Factors 2 to 7 give scale 2, 8 to 15 give 3 and 16 upwards 4. The larger of this and
    // supersampling is used, not their product.
    aa_scale = f > 15 ? 4 : f >= 8 ? 3 : f >= 2 ? 2 : 1;
  }
  out->render_scale = uint16_t(std::max(p.supersampling, aa_scale));
  out->dithering_off = gpu_dithering_enabled() == 0 ? 1 : 0;
  out->depth_test = gl_renderer_native_depth_test() != 0 ? 1 : 0;
}

// Drops earlier samples even when the path is null. The reserve keeps recording from reallocating
// inside a VBlank.
void host_vblank_timing_arm(const char* path) {
  static bool handler = false;
  s_timing = VblankTiming{};
  if (!path || !path[0]) return;
  s_timing.path = path;
  s_timing.start_ns = now_ns();
  s_timing.samples.reserve(kTimingCapacity);
  // Registered once per process; the handler writes to whichever path is armed at exit.
  if (!handler) handler = std::atexit(write_timing_at_exit) == 0;
}

bool host_vblank_timing_write() {
  if (s_timing.path.empty() || s_timing.samples.empty()) return false;
  FILE* f = std::fopen(s_timing.path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "start_ns,total,capacity\n%llu,%llu,%zu\nns,vblank,cycle,scene,thread_cpu_ns,pace_ns\n",
               (unsigned long long)s_timing.start_ns, (unsigned long long)s_timing.total, kTimingCapacity);
  for (const VblankSample& v : s_timing.samples)
    std::fprintf(f, "%llu,%llu,%llu,%u,%llu,%llu\n", (unsigned long long)v.ns, (unsigned long long)v.vblank,
                 (unsigned long long)v.cycle, v.scene, (unsigned long long)v.thread_cpu_ns,
                 (unsigned long long)v.pace_ns);
  // Closing flushes the buffered rows, so a write that fails only then is still reported.
  return std::fclose(f) == 0;
}

void host_native_reset() {
  // Must come before the state is replaced, or the thread handle would be lost while the thread
  // still reads host.
  stop_presenter();
  host_native_destroy_guest_fiber();
  PsxFiber* host_fiber = s_native.host_fiber;
  s_native = NativeState{};
  s_native.host_fiber = host_fiber;  // a thread converts once
  s_timing = VblankTiming{};
}
