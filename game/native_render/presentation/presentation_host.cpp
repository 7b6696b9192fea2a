// The presentation host (see presentation_host.h). Flags that other threads
// read are atomics; the owner thread is read and rebound under the wake
// mutex; the saved diagnostics are written and read under it too.
#include "game/native_render/presentation/presentation_host.h"

#include <atomic>
#include <new>

#include "game/native_render/presentation/native_threads.h"
#include "game/native_render/presentation/presentation_worker.h"

namespace th = od_render::threads;

// Runs presentation on two threads: the owner thread pumps, draining retirements and presenting
// once per period, while a worker sleeps on a condition until new sources, an invalidation or a
// stop wake it. Start claims the one global host slot, opens the lifecycle, drains once and only
// then creates the worker. A failure in the pump, like an explicit shutdown, closes the lifecycle
// once and asks the worker to stop. Join then waits for the worker, drains again and checks that
// nothing is left in flight; destroy frees the host only after a join that succeeded.
struct PresentationHost {
  GlNativeCompileServices compile;
  PresenterServices presenter;
  std::atomic<PresentationHoldPresenter> hold;
  std::atomic<uint64_t> period;
  std::atomic<uint64_t> display_lock;
  // The control mutex keeps shutdown and invalidation from interleaving. The two mutexes are taken
  // one after the other, never nested, so there is no lock order to keep.
  th::Mutex wake_mutex, control_mutex;
  th::Cond wake_condition, join_condition;
  th::Thread worker;
  th::ThreadId owner_thread, creator_thread;
  // Clock readings in nanoseconds: where the current period began and when retirements were last
  // drained. Both start at the reading taken in start.
  uint64_t period_base, last_service;  // owner thread only
  std::atomic<uint8_t> stop_requested, shutdown_claimed, closed_cleanly, worker_running, pump_busy, worker_exited,
      alive, join_done;
  std::atomic<uint64_t> wake_counter;
  std::atomic<uint32_t> state;
  uint8_t joining, join_result, worker_created;  // under the wake mutex
  PresentationDiagnostics saved;
  uint8_t saved_valid;
  std::atomic<uint64_t> notifications, invalidations, worker_passes;
  std::atomic<uint64_t> worker_results[8];
  std::atomic<uint64_t> presents;
  // Indexed by the presenter's result code. Entry 6 also counts calls refused for the wrong thread
  // or a busy pump, and a successful hold adds to entry 0, so the sum can exceed presents.
  std::atomic<uint64_t> presenter_results[7];
  std::atomic<uint64_t> hold_calls, hold_successes, drains, drain_failures;
  std::atomic<uint32_t> last_worker, last_presenter;
  PresentationWorkerContext context;
};

namespace {

// Retirements are drained at most every 2 ms, independently of the present period.
constexpr uint64_t kServiceNs = 2000000;

// Stays 1 from start until a join succeeds; meanwhile a second start returns null.
std::atomic<uint8_t> g_host_exists{0};
std::atomic<uint64_t> g_owner_ids{0};

uint8_t real_clock(uint64_t* out) { return th::monotonic_ns(out); }
std::atomic<uint8_t (*)(uint64_t*)> g_clock{real_clock};

bool now(uint64_t* out) { return g_clock.load()(out) != 0; }

// After a successful join alive is 0, so no thread counts as the owner any more. The mutex is
// needed because a rebind may change owner_thread from another thread.
bool owner_call(PresentationHost* h) {
  if (!h->alive.load()) return false;
  th::mutex_lock(&h->wake_mutex);
  const bool owner = th::thread_equal(th::thread_current(), h->owner_thread);
  th::mutex_unlock(&h->wake_mutex);
  return owner;
}

// The creator is set once in start and survives a rebind, so it is compared without the mutex.
bool creator_call(const PresentationHost* h) { return th::thread_equal(th::thread_current(), h->creator_thread); }

void refuse(PresentationHost* h) { h->presenter_results[6].fetch_add(1); }

bool running(const PresentationHost* h) {
  return h->state.load() == OD_PRESENTATION_HOST_RUNNING && !h->stop_requested.load();
}

// The counter changes under the mutex the condition waits with, so a waiter that checks it under
// that mutex cannot miss a wake between its check and its sleep.
void wake(PresentationHost* h) {
  th::mutex_lock(&h->wake_mutex);
  h->wake_counter.fetch_add(1);
  th::cond_signal(&h->wake_condition);
  th::mutex_unlock(&h->wake_mutex);
}

void wake_when_sources_wait(PresentationHost* h) {
  PresentationDiagnostics d;
  od_render_semantic_presentation_diagnostics(&d);
  if (d.source_pending && !d.publication_blocked) wake(h);
}

// May be called repeatedly and from several threads: the first caller closes the lifecycle, later
// ones only set the flags and wake the worker.
void shutdown(PresentationHost* h, bool fail) {
  th::mutex_lock(&h->control_mutex);
  if (fail) h->state.store(OD_PRESENTATION_HOST_FAILED);
  h->stop_requested.store(1);
  if (!h->shutdown_claimed.exchange(1)) {
    uint32_t expected = OD_PRESENTATION_HOST_RUNNING;
    // Only RUNNING becomes STOPPING, so a FAILED stored just above is kept.
    h->state.compare_exchange_strong(expected, OD_PRESENTATION_HOST_STOPPING);
    uint64_t epoch = 0;
    const uint8_t r = od_render_presentation_lifecycle_close(h->presenter.owner, 0, &epoch);
    // Results 0 and 6 both count as closed. Any other leaves closed_cleanly at 0, which makes the
    // later join fail.
    if (r != 0 && r != 6) {
      h->state.store(OD_PRESENTATION_HOST_FAILED);
    } else {
      h->invalidations.fetch_add(1);
      h->closed_cleanly.store(1);
    }
  }
  th::mutex_unlock(&h->control_mutex);
  wake(h);
}

void fail(PresentationHost* h) { shutdown(h, true); }

// The count says how many primitives were initialised, in start's order, since destroying an
// uninitialised one is undefined. With 2, both mutexes are destroyed and neither condition.
void free_host(PresentationHost* h, int made) {
  if (made > 0) th::mutex_destroy(&h->wake_mutex);
  if (made > 1) th::mutex_destroy(&h->control_mutex);
  if (made > 2) th::cond_destroy(&h->wake_condition);
  if (made > 3) th::cond_destroy(&h->join_condition);
  delete h;
}

int worker_main(void* p) { return od_render_presentation_worker_loop(static_cast<PresentationWorkerContext*>(p)); }

bool diagnostics_idle(const PresentationDiagnostics& d) {
  return !d.source_pending && !d.batch_pending && !d.worker_active && !d.presentation_active && !d.publication_open &&
         !d.source_queue_count && !d.slots_in_use && !d.retirement_count;
}

// From here on a snapshot reports this copy instead of the live diagnostics.
void save_diagnostics(PresentationHost* h) {
  PresentationDiagnostics d;
  od_render_semantic_presentation_diagnostics(&d);
  th::mutex_lock(&h->wake_mutex);
  h->saved = d;
  h->saved_valid = 1;
  th::mutex_unlock(&h->wake_mutex);
}

// The pump's present time: the services' tick less the time since the
// period began, kept rising and, with a display lock, snapped towards whole
// refresh periods.
bool choose_present_time(PresentationHost* h) {
  PresenterServices& sv = h->presenter;
  const uint64_t t = sv.tick(sv.user);
  uint64_t now2 = 0;
  if (!now(&now2)) return false;
  const uint64_t since = now2 - h->period_base;
  // Clamped at 0, as the unsigned difference would wrap when more time has passed than the tick
  // shows.
  uint64_t target = since > t ? 0 : t - since;
  const uint64_t lock = h->display_lock.load();
  if (sv.present_time_valid) {
    const uint64_t previous = sv.present_time;
    if (!lock) {
      if (target < previous) target = previous;
    } else {
      // Adding half a refresh rounds the advance to the nearest whole number of refreshes, with at
      // least one. With lock 100, previous 1000 and target 1260, k is 310, the step 300 and
      // snapped 1300.
      const uint64_t k = (target > previous ? target - previous : 0) + lock / 2;
      const uint64_t step = k < lock ? lock : (k / lock) * lock;
      const uint64_t snapped = previous + step;
      // The target moves 15/16 of the way to the snapped time: 1260 against 1300 gives 1300 - 40 /
      // 16 = 1298. The test fails only for a target before the previous time, which is then raised
      // to it below.
      if (snapped <= target + lock)
        target = target >= snapped ? snapped + (target - snapped) / 16 : snapped - (snapped - target) / 16;
      if (target < previous) target = previous;
    }
  }
  sv.present_time = target;
  sv.present_time_valid = 1;
  return true;
}

// Returns 1 also when no present is due yet. 0 means the host is not running or has just failed,
// and each failure here shuts it down.
uint8_t pump(PresentationHost* h) {
  if (!running(h)) return 0;
  uint64_t t = 0;
  if (!now(&t)) {
    fail(h);
    return 0;
  }
  if (t - h->last_service >= kServiceNs) {
    h->last_service = t;
    if (!od_render_presenter_drain_retirements(&h->presenter)) {
      h->drain_failures.fetch_add(1);
      fail(h);
      return 0;
    }
    h->drains.fetch_add(1);
    wake_when_sources_wait(h);
    // The drain took time, so the clock is read again before the period is tested.
    if (!now(&t)) {
      fail(h);
      return 0;
    }
  }
  const uint64_t period = h->period.load();
  const uint64_t elapsed = t - h->period_base;
  if (elapsed < period) return 1;
  // Late periods are skipped, not made up in a burst. With period 10 and elapsed 25 the base moves
  // by 20 and the 5 left over count towards the next period; with a display lock the base restarts
  // at now and a full 10 follows.
  if (!h->display_lock.load())
    h->period_base += elapsed / period * period;
  else
    h->period_base = t;
  // Must come after the base has moved, because the present time is measured back to the new base.
  if (h->presenter.tick && !choose_present_time(h)) {
    fail(h);
    return 0;
  }
  h->presents.fetch_add(1);
  uint8_t r = od_render_presenter_present_next(&h->presenter);
  h->last_presenter.store(r);
  if (r < 7) h->presenter_results[r].fetch_add(1);
  // Loaded once, so the null test and the call use the same pointer even if the creator replaces
  // it meanwhile.
  const PresentationHoldPresenter hold = h->hold.load();
  if ((r == 1 || r == 2 || r == 5) && hold) {
    h->hold_calls.fetch_add(1);
    if (hold(&h->presenter)) {
      h->hold_successes.fetch_add(1);
      h->last_presenter.store(0);
      h->presenter_results[0].fetch_add(1);
    }
  }
  wake_when_sources_wait(h);
  if (r == 6) {
    fail(h);
    return 0;
  }
  return 1;
}

// Writes *out only on success; 0 there means a pump is already due. For example, 5 ms into a 16 ms
// period and 0.5 ms after a drain, the wait is 11 ms for the present but 1.5 ms with service.
uint8_t time_until(PresentationHost* h, uint64_t* out, bool service) {
  if (!h || !out) return 0;
  if (!owner_call(h) || h->pump_busy.load()) {
    refuse(h);
    return 0;
  }
  if (!running(h)) return 0;
  uint64_t t = 0;
  if (!now(&t)) {
    fail(h);
    return 0;
  }
  const uint64_t period = h->period.load();
  // The elapsed time is compared first, so an overdue period gives 0 and not a wrapped difference.
  uint64_t wait = t - h->period_base < period ? h->period_base + period - t : 0;
  if (service) {
    const uint64_t due = t - h->last_service < kServiceNs ? h->last_service + kServiceNs - t : 0;
    if (due < wait) wait = due;
  }
  *out = wait;
  return 1;
}

}  // namespace

// The clock is shared by the whole process and takes effect at once, also for a running host; null
// restores the monotonic clock.
void od_render_presentation_host_set_clock(uint8_t (*now_ns)(uint64_t* out)) {
  g_clock.store(now_ns ? now_ns : real_clock);
}

PresentationHost* od_render_presentation_host_start(const GlNativeCompileServices* compile,
                                                    const GlNativePresentServices* present, uint64_t period_ns) {
  // All the services are required except tick; without it the pump chooses no present time. A zero
  // period is refused because the pump divides by it.
  if (!compile || !present || !compile->compile || !compile->status || !compile->release_compiled ||
      !compile->release_endpoint || !present->status || !present->present || !present->swap || !present->release ||
      !period_ns)
    return nullptr;
  // Claims the slot; each failure exit below has to give it back.
  if (g_host_exists.exchange(1)) return nullptr;
  PresentationDiagnostics d;
  od_render_semantic_presentation_diagnostics(&d);
  // The presentation state is shared, so a host starts only when no earlier work is left in it.
  if (d.source_queue_count || d.slots_in_use || d.retirement_count || d.source_pending || d.batch_pending ||
      d.worker_active || d.presentation_active || d.publication_open) {
    g_host_exists.store(0);
    return nullptr;
  }
  PresentationHost* h = new (std::nothrow) PresentationHost{};
  if (!h) {
    g_host_exists.store(0);
    return nullptr;
  }
  h->compile = *compile;
  uint64_t owner = 0;
  while (!owner) owner = g_owner_ids.fetch_add(1) + 1;
  h->presenter = PresenterServices{present->status, present->present, present->swap, present->release,
                                   present->user,   owner,            present->tick, 0,
                                   0};
  h->period.store(period_ns);
  h->owner_thread = h->creator_thread = th::thread_current();
  uint64_t t = 0;
  if (!now(&t)) {
    free_host(h, 0);
    g_host_exists.store(0);
    return nullptr;
  }
  h->period_base = h->last_service = t;
  h->alive.store(1);
  h->last_worker.store(1);
  h->last_presenter.store(1);
  int made = 0;
  // Each step needs the one before, so made stops at the first failure and tells free_host what to
  // destroy.
  if (th::mutex_init(&h->wake_mutex)) ++made;
  if (made == 1 && th::mutex_init(&h->control_mutex)) ++made;
  if (made == 2 && th::cond_init(&h->wake_condition)) ++made;
  if (made == 3 && th::cond_init(&h->join_condition)) ++made;
  if (made < 4 || od_render_presentation_lifecycle_claim_open(owner) != 0) {
    free_host(h, made);
    g_host_exists.store(0);
    return nullptr;
  }
  // The worker gets pointers into the host, so the context is filled before the thread starts and
  // the host must outlive the worker.
  h->context = PresentationWorkerContext{&h->wake_mutex,    &h->wake_condition, &h->wake_counter,
                                         &h->stop_requested, &h->worker_running, &h->worker_exited,
                                         &h->compile,       &h->worker_passes,  h->worker_results,
                                         &h->last_worker};
  if (od_render_presenter_drain_retirements(&h->presenter)) {
    h->drains.fetch_add(1);
    // Held over the creation so that a join reading worker_created under the mutex also sees the
    // thread handle.
    th::mutex_lock(&h->wake_mutex);
    h->worker_created = th::thread_create(&h->worker, worker_main, &h->context);
    const bool created = h->worker_created;
    th::mutex_unlock(&h->wake_mutex);
    if (created) return h;
  } else {
    h->drain_failures.fetch_add(1);
  }
  // The lifecycle was opened but no worker exists, so closing it and freeing the host is enough,
  // without a join.
  uint64_t epoch = 0;
  od_render_presentation_lifecycle_close(owner, 0, &epoch);
  h->alive.store(0);
  free_host(h, made);
  g_host_exists.store(0);
  return nullptr;
}

void od_render_presentation_host_notify(PresentationHost* h) {
  if (!h || !running(h)) return;
  h->notifications.fetch_add(1);
  wake(h);
}

uint8_t od_render_presentation_host_pump(PresentationHost* h) {
  if (!h) return 0;
  // The thread is tested first, so a call from a wrong thread leaves pump_busy alone. The exchange
  // refuses a pump called from inside a pump, such as from a presenter callback.
  if (!owner_call(h) || h->pump_busy.exchange(1)) {
    refuse(h);
    return 0;
  }
  const uint8_t r = pump(h);
  h->pump_busy.store(0);
  return r;
}

uint8_t od_render_presentation_host_time_until_pump(PresentationHost* h, uint64_t* out_ns) {
  return time_until(h, out_ns, true);
}

uint8_t od_render_presentation_host_time_until_present(PresentationHost* h, uint64_t* out_ns) {
  return time_until(h, out_ns, false);
}

uint8_t od_render_presentation_host_set_period(PresentationHost* h, uint64_t period_ns) {
  if (!h || !period_ns) return 0;
  if (!owner_call(h) && !creator_call(h)) {
    refuse(h);
    return 0;
  }
  if (!running(h)) return 0;
  h->period.store(period_ns);
  return 1;
}

// A period of 0 turns the lock off. Unlike the pump period it may be set while the host is
// stopping.
uint8_t od_render_presentation_host_set_display_locked(PresentationHost* h, uint64_t period_ns) {
  if (!h) return 0;
  if (!owner_call(h) && !creator_call(h)) {
    refuse(h);
    return 0;
  }
  h->display_lock.store(period_ns);
  return 1;
}

uint8_t od_render_presentation_host_set_hold_presenter(PresentationHost* h, PresentationHoldPresenter hold) {
  if (!h) return 0;
  const bool owner = owner_call(h);
  if ((owner && h->pump_busy.load()) || (!owner && !creator_call(h))) {
    refuse(h);
    return 0;
  }
  if (!running(h)) return 0;
  h->hold.store(hold);
  return 1;
}

// The calling thread becomes the owner, whoever owned the host before. Clearing the valid flag
// lets the next present time start from the tick instead of being held at or above the old one.
uint8_t od_render_presentation_host_rebind_owner(PresentationHost* h) {
  if (!h || h->pump_busy.load()) return 0;
  th::mutex_lock(&h->wake_mutex);
  h->owner_thread = th::thread_current();
  h->presenter.present_time_valid = 0;
  th::mutex_unlock(&h->wake_mutex);
  return 1;
}

uint8_t od_render_presentation_host_sync_source_clock(PresentationHost* h, uint64_t base_cycle, int64_t offset_ns,
                                                      uint64_t lag_ns, uint8_t enabled, uint8_t reset) {
  if (!h) return 0;
  const bool owner = owner_call(h);
  if (owner) {
    // The owner takes the pump's flag, so a sync cannot run inside a pump.
    if (h->pump_busy.exchange(1)) {
      refuse(h);
      return 0;
    }
  } else if (!creator_call(h)) {
    refuse(h);
    return 0;
  }
  uint8_t r = 0;
  if (running(h)) {
    PresenterServices& sv = h->presenter;
    uint64_t base_time = 0;
    bool ok = true;
    if (enabled && sv.tick) {
      uint64_t clock = 0;
      uint64_t t = 0;
      // The owner continues from the last chosen present time plus the time since the period
      // began, which keeps the source clock in line with the times the pump hands out. Otherwise
      // the tick is read directly.
      if (owner && sv.present_time_valid && now(&t))
        clock = sv.present_time + (t - h->period_base);
      else
        clock = sv.tick(sv.user);
      if (offset_ns < 0) {
        // Adding 1 before negating keeps the lowest int64_t from overflowing: -5 gives 4, then 5.
        // A step back past zero stops at 0.
        const uint64_t back = uint64_t(-(offset_ns + 1)) + 1;
        base_time = back >= clock ? 0 : clock - back;
      } else {
        ok = !__builtin_add_overflow(clock, uint64_t(offset_ns), &base_time);
      }
    }
    // An offset that overflows skips the sync, and 0 is returned.
    if (ok) r = od_render_presenter_sync_source_clock(&sv, base_cycle, base_time, lag_ns, enabled, reset);
  }
  if (owner) h->pump_busy.store(0);
  return r;
}

uint64_t od_render_presentation_host_invalidate_or_wake(PresentationHost* h, uint32_t reason) {
  if (!h) return 0;
  uint64_t epoch = 0;
  // Held over test and invalidation so that a shutdown cannot close the lifecycle between them.
  // Once stopping, the current epoch is returned unchanged.
  th::mutex_lock(&h->control_mutex);
  if (h->state.load() == OD_PRESENTATION_HOST_RUNNING && !h->stop_requested.load() && !h->shutdown_claimed.load()) {
    epoch = od_render_timeline_invalidate(reason);
    h->invalidations.fetch_add(1);
  } else {
    PresentationDiagnostics d;
    od_render_semantic_presentation_diagnostics(&d);
    epoch = d.epoch;
  }
  th::mutex_unlock(&h->control_mutex);
  wake(h);
  return epoch;
}

void od_render_presentation_host_shutdown(PresentationHost* h) {
  if (h) shutdown(h, false);
}

uint8_t od_render_presentation_host_join(PresentationHost* h) {
  if (!h) return 0;
  th::mutex_lock(&h->wake_mutex);
  if (h->worker_created && th::thread_equal(th::thread_current(), h->worker)) {
    th::mutex_unlock(&h->wake_mutex);
    return 0;
  }
  // Tested before the owner, because a finished join has cleared alive and owner_call would
  // refuse. A repeated join, from any thread but the worker, thus gets the stored result.
  if (h->joining) {
    while (!h->join_done.load()) th::cond_wait(&h->join_condition, &h->wake_mutex);
    const uint8_t r = h->join_result;
    th::mutex_unlock(&h->wake_mutex);
    return r;
  }
  // owner_call and later shutdown lock this same mutex, so it has to be released first; that is
  // why joining is tested again below.
  th::mutex_unlock(&h->wake_mutex);
  if (!owner_call(h) || h->pump_busy.load()) {
    refuse(h);
    return 0;
  }
  th::mutex_lock(&h->wake_mutex);
  if (h->joining) {  // another joiner came first meanwhile
    while (!h->join_done.load()) th::cond_wait(&h->join_condition, &h->wake_mutex);
    const uint8_t r = h->join_result;
    th::mutex_unlock(&h->wake_mutex);
    return r;
  }
  h->joining = 1;
  const bool created = h->worker_created;
  th::mutex_unlock(&h->wake_mutex);

  shutdown(h, false);
  bool ok = !created || th::thread_join(h->worker);
  if (ok) {
    // With the worker joined, nothing it does can add retirements after this drain.
    if (od_render_presenter_drain_retirements(&h->presenter)) {
      h->drains.fetch_add(1);
      save_diagnostics(h);
      th::mutex_lock(&h->wake_mutex);
      const PresentationDiagnostics d = h->saved;
      th::mutex_unlock(&h->wake_mutex);
      ok = h->closed_cleanly.load() && h->worker_exited.load() == created && !h->worker_running.load() &&
           !h->pump_busy.load() && diagnostics_idle(d);
    } else {
      h->drain_failures.fetch_add(1);
      ok = false;
    }
  }
  if (ok) {
    // A host that failed earlier but wound down cleanly keeps FAILED, although join returns 1.
    uint32_t expected = OD_PRESENTATION_HOST_STOPPING;
    h->state.compare_exchange_strong(expected, OD_PRESENTATION_HOST_STOPPED);
    if (expected == OD_PRESENTATION_HOST_RUNNING) h->state.store(OD_PRESENTATION_HOST_STOPPED);
    h->alive.store(0);
    g_host_exists.store(0);
  } else {
    // On this path alive and the global slot stay set, and destroy does not free the host.
    save_diagnostics(h);
    h->state.store(OD_PRESENTATION_HOST_FAILED);
  }
  th::mutex_lock(&h->wake_mutex);
  // The result is stored before join_done is set, and the broadcast reaches every waiting joiner.
  h->join_result = ok;
  h->join_done.store(1);
  th::cond_broadcast(&h->join_condition);
  th::mutex_unlock(&h->wake_mutex);
  return ok;
}

// Works after an earlier join too, since that returns its stored result. No other thread may still
// use the host, as the mutexes go with it.
uint8_t od_render_presentation_host_destroy(PresentationHost* h) {
  if (!h || !od_render_presentation_host_join(h)) return 0;
  free_host(h, 4);
  return 1;
}

// The counters are loaded one by one, so while the host runs they need not belong to the same
// moment.
uint8_t od_render_presentation_host_snapshot(PresentationHost* h, PresentationHostSnapshot* out) {
  if (!h || !out) return 0;
  PresentationHostSnapshot s{};
  s.state = h->state.load();
  s.worker_running = h->worker_running.load();
  s.pump_busy = h->pump_busy.load();
  s.stop_requested = h->stop_requested.load();
  s.closed_cleanly = h->closed_cleanly.load();
  s.join_done = h->join_done.load();
  s.alive = h->alive.load();
  s.notifications = h->notifications.load();
  s.invalidations = h->invalidations.load();
  s.worker_passes = h->worker_passes.load();
  for (int i = 0; i < 8; ++i) s.worker_results[i] = h->worker_results[i].load();
  s.presents = h->presents.load();
  for (int i = 0; i < 7; ++i) s.presenter_results[i] = h->presenter_results[i].load();
  s.hold_calls = h->hold_calls.load();
  s.hold_successes = h->hold_successes.load();
  s.retirement_drains = h->drains.load();
  s.drain_failures = h->drain_failures.load();
  s.last_worker_result = h->last_worker.load();
  s.last_presenter_result = h->last_presenter.load();
  th::mutex_lock(&h->wake_mutex);
  const bool saved = h->saved_valid;
  if (saved) s.diagnostics = h->saved;
  th::mutex_unlock(&h->wake_mutex);
  if (!saved) od_render_semantic_presentation_diagnostics(&s.diagnostics);
  s.diagnostics.owner = 0;
  *out = s;
  return 1;
}
