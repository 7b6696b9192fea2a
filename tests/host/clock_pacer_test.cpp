// Host clock, frame pacer and frame interpolation schedule.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cmath>
#include <vector>

#include "host/frame/frame_pacer.h"
#include "host/frame/pacing_state.h"
#include "host/runtime/frame_interpolation_schedule.h"
#include "host/runtime/host_clock.h"

namespace {

TEST(HostClock, SleepOutlastsInterruptingSignals) {
  // A signal every 5 ms must not cut a 60 ms sleep short.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction old_action {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
  itimerval timer{{0, 5000}, {0, 5000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  const int64_t before = psx_host_mono_ms();
  psx_host_sleep_ms(60);
  const int64_t slept_ms = psx_host_mono_ms() - before;
  const int64_t micro_before = psx_host_mono_ms();
  psx_host_sleep_micros(30000);
  const int64_t micro_slept_ms = psx_host_mono_ms() - micro_before;

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_action, nullptr);
  EXPECT_GE(slept_ms, 60);
  EXPECT_GE(micro_slept_ms, 30);
}

TEST(FramePacer, SleepStepArithmetic) {
  struct Case {
    uint64_t now, deadline, frequency, period;
    uint32_t ms;
  } cases[] = {
      {10, 5, 1000000, 100000, 0},            // already past
      {0, 5000, 1000000, 100000, 4},          // 5 ms left, less 1
      {0, 1500, 1000000, 100000, 0},          // 1.5 ms: spin only
      {0, 5700, 1000000, 100000, 4},          // 5.7 ms: sleep 4
      {0, 100000, 1000000, 16683, 15},        // far deadline: capped at one period
      {0, 5000, 0, 100000, 0},                // no counter frequency
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.frequency, c.period), c.ms)
        << c.now << " " << c.deadline << " " << c.period;
  }
}

TEST(FramePacer, DeadlineAdvance) {
  struct Case {
    uint64_t now, deadline, period;
    int strict;
    uint64_t next;
  } cases[] = {
      {1000, 0, 100, 1, 1100},     // fresh schedule
      {1000, 900, 100, 1, 1000},   // one period late keeps the phase
      {1000, 1500, 100, 1, 1600},  // early
      {2200, 1000, 100, 1, 2300},  // 12 periods late: restart from now
      {2200, 1000, 100, 0, 1100},  // the stable pacer tolerates 12
      {4000, 1000, 100, 0, 4100},  // 30 periods late restarts it too
      {2199, 1000, 100, 1, 1100},  // just under 12 periods
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_pacing_advance_deadline(c.now, c.deadline, c.period, c.strict), c.next)
        << c.now << " " << c.deadline << " strict=" << c.strict;
  }
}

// The pacer on a clock of the test's own: time moves 1 us per reading (so
// the final spin ends) and by each sleep's length, and nothing else moves
// it, so every deadline is exact however the machine schedules the test.
class FakeClockPacer : public ::testing::Test {
 protected:
  static constexpr uint64_t kReadNs = 1000;
  static uint64_t now_ns;
  static std::vector<uint64_t> sleep_ends;  // the clock when each sleep ended

  static uint64_t read() { return now_ns += kReadNs; }
  static void sleep(uint64_t ns) { sleep_ends.push_back(now_ns += ns); }
  void SetUp() override {
    now_ns = 1000000000000ull;
    sleep_ends.clear();
    psx_host_clock_replace(read, sleep);
  }
  void TearDown() override { psx_host_clock_replace(nullptr, nullptr); }
  static uint64_t ticks_for_ms(double ms) { return static_cast<uint64_t>(ms * 1e6); }
};
uint64_t FakeClockPacer::now_ns;
std::vector<uint64_t> FakeClockPacer::sleep_ends;

TEST_F(FakeClockPacer, LateWaitsReturnAndMoveTheDeadline) {
  const double period_ms = 10.0;
  const uint64_t period = ticks_for_ms(period_ms);

  uint64_t deadline = 0;
  const uint64_t before = now_ns;
  frame_pacer_wait(&deadline, period_ms);
  EXPECT_EQ(deadline, before + kReadNs + period) << "a fresh schedule starts one period from now";

  // Five periods late: one period on, keeping the phase.
  uint64_t late = now_ns - 5 * period;
  deadline = late;
  frame_pacer_wait(&deadline, period_ms);
  EXPECT_EQ(deadline, late + period);

  // Thirteen periods late: the strict pacer restarts from now, the stable
  // one keeps catching up.
  late = now_ns - 13 * period;
  deadline = late;
  frame_pacer_wait(&deadline, period_ms);
  EXPECT_EQ(deadline, now_ns + period);
  deadline = late = now_ns - 13 * period;
  frame_pacer_wait_stable(&deadline, period_ms);
  EXPECT_EQ(deadline, late + period);
  EXPECT_TRUE(sleep_ends.empty()) << "a late wait never sleeps";

  // A period of 0 or less never paces and leaves the deadline alone.
  deadline = 42;
  frame_pacer_wait(&deadline, 0.0);
  frame_pacer_wait(&deadline, -1.0);
  EXPECT_EQ(deadline, 42u);
}

TEST_F(FakeClockPacer, WaitReturnsAtTheDeadlineWithoutOversleeping) {
  struct Case {
    double ahead_ms;
    size_t sleeps;
  } cases[] = {{0.5, 0}, {3.0, 1}, {25.0, 2}};
  for (const Case& c : cases) {
    sleep_ends.clear();
    const uint64_t target = now_ns + ticks_for_ms(c.ahead_ms);
    uint64_t deadline = target;
    frame_pacer_wait(&deadline, 16.0);
    EXPECT_GE(now_ns, target) << c.ahead_ms;
    EXPECT_LE(now_ns, target + kReadNs) << c.ahead_ms << ": the spin ends at the first reading past it";
    EXPECT_EQ(deadline, target + ticks_for_ms(16.0)) << c.ahead_ms;
    EXPECT_EQ(sleep_ends.size(), c.sleeps) << c.ahead_ms;
    for (uint64_t end : sleep_ends) EXPECT_LE(end + ticks_for_ms(1.0), target) << c.ahead_ms << ": 1 ms spare";
  }
}

TEST(PacingState, RegionPeriodsAndPanelRetarget) {
  frame_pacer_set_guest_region(1);
  EXPECT_DOUBLE_EQ(guest_period_ms, 20.0);
  EXPECT_DOUBLE_EQ(pacing_period_ms, 20.0);
  EXPECT_EQ(pacing_deadline, 0u);
  frame_pacer_set_guest_region(0);
  EXPECT_DOUBLE_EQ(pacing_period_ms, 1000.0 / 59.94);

  const double ntsc = frame_pacer_guest_period_ms(0);
  const double pal = frame_pacer_guest_period_ms(1);
  struct Case {
    double guest, panel_hz, period;
  } cases[] = {
      {ntsc, 60.0, 1000.0 / 60.0},  // NTSC on a 60 Hz panel follows the panel
      {ntsc, 59.0, 1000.0 / 59.0},  // 1.6% off: still inside the band
      {ntsc, 61.1, 1000.0 / 61.1},
      {ntsc, 61.2, ntsc},           // 2.1% off: keeps the guest rate
      {ntsc, 75.0, ntsc},
      {ntsc, 0.0, ntsc},            // unknown panel
      {pal, 60.0, pal},             // PAL keeps 20 ms on a 60 Hz panel
      {pal, 50.5, 1000.0 / 50.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(frame_pacer_period_for_panel(c.guest, c.panel_hz), c.period) << c.panel_hz;
  }
}

TEST(FrameInterpolationSchedule, PresentsOfOneGuestFrame) {
  FrameInterpolationSchedule s{};
  ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 1000000, 1000000, 60.0, 120.0));
  EXPECT_DOUBLE_EQ(s.frame_start, 1000000.0);
  EXPECT_NEAR(s.frame_end, 1016666.67, 0.01);
  EXPECT_NEAR(s.next_output, 1008333.33, 0.01);

  uint64_t due = 0;
  float blend = 0;
  ASSERT_TRUE(frame_interpolation_schedule_next(&s, 1000000, &due, &blend));
  EXPECT_EQ(due, 1008333u);
  EXPECT_FLOAT_EQ(blend, 0.5f);
  ASSERT_TRUE(frame_interpolation_schedule_next(&s, 1016000, &due, &blend));
  EXPECT_EQ(due, 1016667u);
  EXPECT_FLOAT_EQ(blend, 1.0f);
  EXPECT_FALSE(frame_interpolation_schedule_next(&s, 1016100, &due, &blend));
  EXPECT_EQ(frame_interpolation_schedule_end(&s), 1016667u);

  // The next guest frame continues where this one ended.
  const double pending = s.next_output;
  ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 1016700, 1000000, 60.0, 120.0));
  EXPECT_NEAR(s.frame_start, 1016666.67, 0.01);
  EXPECT_DOUBLE_EQ(s.next_output, pending);

  // After a pause of more than four guest frames it restarts at now.
  ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 2000000, 1000000, 60.0, 120.0));
  EXPECT_DOUBLE_EQ(s.frame_start, 2000000.0);
  EXPECT_NEAR(s.next_output, 2008333.33, 0.01);
}

TEST(FrameInterpolationSchedule, CatchUpDropsMissedPresents) {
  FrameInterpolationSchedule s{};
  ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 1000000, 1000000, 60.0, 240.0));
  // Begin again a little later than the frame end: continuity, but the
  // presents still pending before now are skipped to the latest one.
  ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 1030000, 1000000, 60.0, 240.0));
  EXPECT_LE(s.next_output, 1030000.0);
  EXPECT_GT(s.next_output + s.output_interval, 1030000.0);
}

TEST(FrameInterpolationSchedule, RefusedRatesResetTheSchedule) {
  struct Case {
    uint64_t ticks;
    double source, output;
  } cases[] = {
      {1000000, 60, 30},      // output below source
      {1000000, 60, 1200},    // output above 1000
      {1000000, 1001, 1001},  // source above 1000
      {0, 60, 120},           // no counter frequency
      {1000000, 0.5, 120},    // source below 1
      {1000000, NAN, 120},
      {100, 60, 120},         // fewer than one tick per present
  };
  for (const Case& c : cases) {
    FrameInterpolationSchedule s{};
    ASSERT_TRUE(frame_interpolation_schedule_begin(&s, 5000, 1000000, 60.0, 120.0));
    EXPECT_FALSE(frame_interpolation_schedule_begin(&s, 6000, c.ticks, c.source, c.output)) << c.source << " " << c.output;
    EXPECT_EQ(s.output_interval, 0.0);
    EXPECT_EQ(s.last_frame_end, 0.0);
    EXPECT_FALSE(frame_interpolation_schedule_next(&s, 6000, nullptr, nullptr));
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
  }
  EXPECT_FALSE(frame_interpolation_schedule_begin(nullptr, 0, 1000000, 60, 120));
  frame_interpolation_schedule_reset(nullptr);
}

}  // namespace
