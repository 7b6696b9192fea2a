// The presentation host on a scripted monotonic clock: start's refusals,
// the pump's service and period, the display lock, the hold presenter,
// thread rules, shutdown, and the join handshake (from the worker thread, a
// second joiner, an unclean join that keeps the record).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "game/native_render/presentation/presentation_host.h"
#include "presentation_fixture.h"

namespace {

using namespace presentation_test;

// All times here are in nanoseconds. This is a sixtieth of a second rounded up, so two periods
// make 33,333,334 and three make 50,000,001.
constexpr uint64_t kPeriod = 16666667;
constexpr uint64_t kMs = 1000000;

// Atomic, so a thread of the host may read the clock while the test thread moves it. Time stands
// still between the assignments, which lets the cases check waits to the nanosecond.
std::atomic<uint64_t> g_now{0};
std::atomic<bool> g_clock_fails{false};

uint8_t fake_clock(uint64_t* out) {
  if (g_clock_fails.load()) return 0;
  *out = g_now.load();
  return 1;
}

// Holds the present time of each hold call. It has no lock: the cases that install hold pump from
// the test thread and read the times after those pumps.
std::vector<uint64_t> g_hold_times;
bool g_hold_answer = false;
uint8_t hold(PresenterServices* sv) {
  g_hold_times.push_back(sv->present_time);
  return g_hold_answer;
}

class Host : public PresentationTest {
 public:
  FakeServices f;
  // The tables are members, so the pointers passed to start outlive the call and stay valid as
  // long as the fixture does.
  GlNativeCompileServices compile{};
  GlNativePresentServices present{};
  // Start refuses while publication is open, and the base set-up leaves it open for kOwner, so it
  // is closed here first. The clock begins at 1,000 ms, the same 1,000,000,000 ns that a new
  // FakeServices has as its tick.
  void SetUp() override {
    PresentationTest::SetUp();
    uint64_t epoch = 0;
    ASSERT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 0);
    g_now = 1000 * kMs;
    g_clock_fails = false;
    g_hold_times.clear();
    g_hold_answer = false;
    od_render_presentation_host_set_clock(fake_clock);
  }
  void TearDown() override {
    od_render_presentation_host_set_clock(nullptr);
    PresentationTest::TearDown();
  }
  PresentationHost* start() {
    compile = f.compile_table();
    present = f.present_table();
    return od_render_presentation_host_start(&compile, &present, kPeriod);
  }
  PresentationHostSnapshot snapshot(PresentationHost* h) {
    PresentationHostSnapshot s{};
    EXPECT_EQ(od_render_presentation_host_snapshot(h, &s), 1);
    return s;
  }
  // Shutdown, join and destroy must run in this order. The && skips destroy when the join fails,
  // so true means that both the join and the destroy succeeded.
  bool stop(PresentationHost* h) {
    od_render_presentation_host_shutdown(h);
    return od_render_presentation_host_join(h) && od_render_presentation_host_destroy(h);
  }
};

TEST_F(Host, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Host&)> run;
  };
  const Case cases[] = {
      {"start refuses bad tables, a second host, an open lifecycle and a failing clock, claiming nothing",
       [](Host& t) {
         t.compile = t.f.compile_table();
         t.present = t.f.present_table();
         EXPECT_EQ(od_render_presentation_host_start(&t.compile, &t.present, 0), nullptr);
         GlNativePresentServices no_swap = t.present;
         no_swap.swap = nullptr;
         EXPECT_EQ(od_render_presentation_host_start(&t.compile, &no_swap, kPeriod), nullptr);
         EXPECT_EQ(od_render_presentation_host_start(nullptr, &t.present, kPeriod), nullptr);
         // This start succeeds right after the three refusals above, which shows that a refused
         // start takes neither the host's place nor the lifecycle.
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         EXPECT_EQ(diagnostics().publication_open, 1);
         EXPECT_EQ(t.start(), nullptr) << "one host at a time";
         EXPECT_TRUE(t.stop(h));
         // Here the test itself holds the lifecycle, with no host running. Start has to notice the
         // open publication, not just an existing host, and the test must close it again before
         // the clock case.
         ASSERT_EQ(od_render_presentation_lifecycle_claim_open(kOwner), 0);
         EXPECT_EQ(t.start(), nullptr) << "publication already open";
         uint64_t epoch = 0;
         ASSERT_EQ(od_render_presentation_lifecycle_close(kOwner, 0, &epoch), 0);
         g_clock_fails = true;
         EXPECT_EQ(t.start(), nullptr);
         EXPECT_EQ(diagnostics().publication_open, 0) << "a failed start claims nothing";
         g_clock_fails = false;
         h = t.start();
         ASSERT_NE(h, nullptr) << "and leaves no host behind";
         EXPECT_TRUE(t.stop(h));
       }},
      {"a pump before the period only services; after 40 ms the base advances by two periods",
       [](Host& t) {
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         const uint64_t t0 = g_now;
         g_now = t0 + 10 * kMs;
         EXPECT_EQ(od_render_presentation_host_pump(h), 1);
         PresentationHostSnapshot s = t.snapshot(h);
         EXPECT_EQ(s.presents, 0u);
         EXPECT_EQ(s.retirement_drains, 2u) << "start's and the service's";
         uint64_t wait = 0;
         ASSERT_EQ(od_render_presentation_host_time_until_pump(h, &wait), 1);
         EXPECT_EQ(wait, 2 * kMs) << "the next service comes first";
         ASSERT_EQ(od_render_presentation_host_time_until_present(h, &wait), 1);
         // 16,666,667 - 10,000,000 leaves 6,666,667 ns until the present. The service is due in
         // 2,000,000 ns, so time_until_pump answers the nearer of the two.
         EXPECT_EQ(wait, kPeriod - 10 * kMs);
         g_now = t0 + 40 * kMs;
         EXPECT_EQ(od_render_presentation_host_pump(h), 1);
         s = t.snapshot(h);
         EXPECT_EQ(s.presents, 1u);
         EXPECT_EQ(s.presenter_results[1], 1u) << "nothing to present";
         ASSERT_EQ(od_render_presentation_host_time_until_present(h, &wait), 1);
         // At 40 ms two periods (33,333,334 ns) have passed, yet the pump presents once and does
         // not catch up. The next present is due at the third period: 50,000,001 - 40,000,000 =
         // 10,000,001 ns.
         EXPECT_EQ(wait, 3 * kPeriod - 40 * kMs);
         EXPECT_TRUE(t.stop(h));
       }},
      {"calls from another thread are refused and counted; setters check their arguments",
       [](Host& t) {
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         // These start at 1 so that a 0 can only come from a refused call. The other thread is
         // joined before they are read, so they need no lock.
         uint8_t pumped = 1, waited = 1, period = 1, clock = 1;
         std::thread other([&] {
           uint64_t wait = 0;
           pumped = od_render_presentation_host_pump(h);
           waited = od_render_presentation_host_time_until_pump(h, &wait);
           period = od_render_presentation_host_set_period(h, kPeriod);
           clock = od_render_presentation_host_sync_source_clock(h, 0, 0, 0, 1, 0);
         });
         other.join();
         EXPECT_EQ(pumped, 0);
         EXPECT_EQ(waited, 0);
         EXPECT_EQ(period, 0);
         EXPECT_EQ(clock, 0);
         // Presenter result 6 counts calls from the wrong thread, one for each of the four above.
         // The queries and setters count there too, not only the pump.
         EXPECT_EQ(t.snapshot(h).presenter_results[6], 4u);
         EXPECT_EQ(od_render_presentation_host_set_period(h, 0), 0);
         EXPECT_EQ(od_render_presentation_host_set_period(h, 8333333), 1);
         EXPECT_EQ(od_render_presentation_host_sync_source_clock(h, 100, -5 * int64_t(kMs), 0, 1, 0), 1);
         EXPECT_EQ(t.snapshot(h).state, OD_PRESENTATION_HOST_RUNNING);
         EXPECT_TRUE(t.stop(h));
       }},
      {"with a display lock of 8,333,333 ns the present time moves in whole refresh steps, never back",
       [](Host& t) {
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         ASSERT_EQ(od_render_presentation_host_set_hold_presenter(h, hold), 1);
         const uint64_t lock = 8333333;
         ASSERT_EQ(od_render_presentation_host_set_display_locked(h, lock), 1);
         ASSERT_EQ(od_render_presentation_host_set_period(h, lock), 1);
         // Each step is at least one period long, so every pump has a present due and calls hold
         // once. The fourth spans two refreshes, the others one plus some jitter.
         const uint64_t jitter[] = {8400000, 8500000, 9000000, 16800000, 8333333, 8900000, 8600000};
         for (uint64_t j : jitter) {
           g_now += j;
           t.f.tick_ns = g_now;
           ASSERT_EQ(od_render_presentation_host_pump(h), 1);
         }
         ASSERT_EQ(g_hold_times.size(), std::size(jitter));
         for (size_t i = 1; i < g_hold_times.size(); ++i) {
           ASSERT_GE(g_hold_times[i], g_hold_times[i - 1]) << i;
           const uint64_t step = g_hold_times[i] - g_hold_times[i - 1];
           // Rounds the step to the nearest number of refreshes. A step of 16,800,000 gives
           // (16,800,000 + 4,166,666) / 8,333,333 = 2, and it is then 133,334 ns away from two
           // whole refreshes.
           const uint64_t periods = (step + lock / 2) / lock;
           EXPECT_GE(periods, 1u) << i;
           // The values are unsigned, so the smaller is taken from the larger to keep the
           // difference from wrapping. The allowed distance is an eighth of a refresh, 1,041,666
           // ns.
           EXPECT_LT(step > periods * lock ? step - periods * lock : periods * lock - step, lock / 8) << i;
         }
         EXPECT_EQ(t.snapshot(h).hold_calls, std::size(jitter));
         EXPECT_TRUE(t.stop(h));
       }},
      {"a hold presenter that answers true turns nothing to present into a presented frame",
       [](Host& t) {
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         g_hold_answer = true;
         ASSERT_EQ(od_render_presentation_host_set_hold_presenter(h, hold), 1);
         // Exactly one period after the start the present is already due, so the limit is
         // inclusive.
         g_now += kPeriod;
         ASSERT_EQ(od_render_presentation_host_pump(h), 1);
         const PresentationHostSnapshot s = t.snapshot(h);
         EXPECT_EQ(s.hold_successes, 1u);
         // One pump moves two counters: result 1 for the presenter that found nothing, then result
         // 0 for the hold that stood in for it. The last result is the hold's.
         EXPECT_EQ(s.presenter_results[0], 1u);
         EXPECT_EQ(s.presenter_results[1], 1u);
         EXPECT_EQ(s.last_presenter_result, 0u);
         EXPECT_TRUE(t.stop(h));
       }},
      {"a clock failure fails the host: the pump answers false and the lifecycle is closed",
       [](Host& t) {
         PresentationHost* h = t.start();
         ASSERT_NE(h, nullptr);
         g_clock_fails = true;
         EXPECT_EQ(od_render_presentation_host_pump(h), 0);
         // The clock works again from here on, yet the next pump still answers 0: a failed host
         // does not recover by itself.
         g_clock_fails = false;
         EXPECT_EQ(t.snapshot(h).state, OD_PRESENTATION_HOST_FAILED);
         EXPECT_EQ(diagnostics().publication_open, 0);
         EXPECT_EQ(od_render_presentation_host_pump(h), 0);
         const uint64_t notified = t.snapshot(h).notifications;
         od_render_presentation_host_notify(h);
         EXPECT_EQ(t.snapshot(h).notifications, notified) << "ignored once not running";
         EXPECT_EQ(od_render_presentation_host_invalidate_or_wake(h, 1), diagnostics().epoch);
         od_render_presentation_host_notify(nullptr);
         // The failure closed the lifecycle cleanly, so the join succeeds
         // and the state stays failed.
         EXPECT_TRUE(od_render_presentation_host_join(h));
         EXPECT_EQ(t.snapshot(h).state, OD_PRESENTATION_HOST_FAILED);
         EXPECT_TRUE(od_render_presentation_host_destroy(h));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp before the first case, so each round tears down first.
    // The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    // FakeServices holds a mutex and cannot be assigned, so it is destroyed and built again in
    // place. This comes after the TearDown and gives each case fresh scripts, counters and handle
    // sets at the same address.
    f.~FakeServices();
    new (&f) FakeServices();
    c.run(*this);
  }
}

// The join handshake runs on real threads: the worker's compile waits
// until the test lets it go.
TEST_F(Host, JoinFromTheWorkerAndASecondJoiner) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  PresentationHost* host = nullptr;
  uint8_t from_worker = 1;
  f.during_compile = [&](uint64_t) {
    // A join from the worker would wait for the very thread it runs on, so it must be refused at
    // once. The answer is stored before entered is set under the mutex, which makes it visible to
    // the test thread.
    from_worker = od_render_presentation_host_join(host);
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  };
  // The worker's callback reads host, so it must be assigned before the publish below gives the
  // worker something to compile.
  host = start();
  ASSERT_NE(host, nullptr);
  ASSERT_EQ(od_render_timeline_source_boundary(1, cycle_of(1)), 0);
  ASSERT_NE(publish(2), 0u);
  od_render_presentation_host_notify(host);
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return entered; });
  }
  EXPECT_EQ(from_worker, 0);
  uint8_t first = 0, second = 0;
  std::thread joiner([&] {
    // The host accepts owner calls from one thread only, so the joiner takes the host over before
    // it joins.
    ASSERT_EQ(od_render_presentation_host_rebind_owner(host), 1);
    first = od_render_presentation_host_join(host);
  });
  while (!snapshot(host).stop_requested) std::this_thread::yield();
  // Started only once the stop request is visible, while the compile still holds the worker. This
  // second joiner does not rebind and still gets the result of the first.
  std::thread waiter([&] { second = od_render_presentation_host_join(host); });
  {
    std::lock_guard<std::mutex> l(m);
    // Set under the mutex so that the worker cannot miss it between testing its predicate and
    // going to sleep.
    release = true;
  }
  cv.notify_all();
  joiner.join();
  waiter.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(snapshot(host).state, OD_PRESENTATION_HOST_STOPPED);
  EXPECT_TRUE(f.all_released());
  commit_test::expect_all_released();
  // The joiner thread owned the host last; destroy answers the stored result.
  EXPECT_EQ(od_render_presentation_host_destroy(host), 1);
}

TEST_F(Host, AnUncleanJoinKeepsTheRecord) {
  PresentationHost* h = start();
  ASSERT_NE(h, nullptr);
  // The lifecycle closed behind the host's back: its own close fails.
  uint64_t epoch = 0;
  // The host claims the lifecycle under an owner of its own, so the id is read from the
  // diagnostics; kOwner would be refused.
  ASSERT_EQ(od_render_presentation_lifecycle_close(diagnostics().owner, 0, &epoch), 0);
  od_render_presentation_host_shutdown(h);
  EXPECT_EQ(od_render_presentation_host_join(h), 0);
  EXPECT_EQ(od_render_presentation_host_destroy(h), 0);
  const PresentationHostSnapshot s = snapshot(h);  // still there
  EXPECT_EQ(s.state, OD_PRESENTATION_HOST_FAILED);
  // The join did finish, so join_done is set even though it answered 0. The failure shows in
  // closed_cleanly and in the state.
  EXPECT_EQ(s.join_done, 1);
  EXPECT_EQ(s.closed_cleanly, 0);
  EXPECT_EQ(s.diagnostics.owner, 0u);
}

}  // namespace
