// The front-end loop's frame pacing on times of the test's own: one frame
// a refresh period while frames change, idle after a run of unchanged ones,
// back at the period when something changes, and the period of the
// display's refresh rate.
#include <gtest/gtest.h>

#include "launcher/views/frontend/frame_pacing.h"

namespace {

constexpr uint64_t kMs = 1000000;

TEST(FramePacing, ThePeriodFollowsTheDisplaysRefreshRate) {
  const struct {
    float hz;
    uint64_t period_ns;
  } cases[] = {{60.0f, 16666666}, {144.0f, 6944444}, {0.0f, 16666667}, {5000.0f, 16666667}, {-1.0f, 16666667}};
  for (const auto& c : cases) {
    LauncherPacing p;
    launcher_pacing_init(&p, c.hz);
    EXPECT_EQ(p.period_ns, c.period_ns) << c.hz;
  }
}

// While frames change the loop waits out the rest of each period; frames
// that change nothing are not shown, and a run of them makes the loop idle
// until a change or a busy frame.
TEST(FramePacing, UnchangedFramesMakeTheLoopIdleAndAChangeWakesIt) {
  LauncherPacing p;
  launcher_pacing_init(&p, 60.0f);
  uint64_t now = 1000 * kMs;
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now), 0u);
  EXPECT_TRUE(launcher_pacing_frame(&p, now, 7, false)) << "the first frame is shown";
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now), 17u);       // 16.7 ms rounded up
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now + 10 * kMs), 7u);
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now + 20 * kMs), 0u);  // late: at once
  for (int i = 1; i <= LAUNCHER_PACING_QUIET_FRAMES; ++i) {
    EXPECT_FALSE(launcher_pacing_idle(&p)) << i;
    now += p.period_ns;
    EXPECT_FALSE(launcher_pacing_frame(&p, now, 7, false)) << "unchanged: not shown " << i;
  }
  EXPECT_TRUE(launcher_pacing_idle(&p));
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now), uint32_t(LAUNCHER_PACING_IDLE_PROBE_MS));
  // An idle probe that finds a change shows it and leaves idle.
  now += 250 * kMs;
  EXPECT_TRUE(launcher_pacing_frame(&p, now, 8, false));
  EXPECT_FALSE(launcher_pacing_idle(&p));
  EXPECT_EQ(launcher_pacing_wait_ms(&p, now), 17u) << "the next period counts from now";
  // A busy frame is shown even when it looks the same.
  for (int i = 0; i < LAUNCHER_PACING_QUIET_FRAMES; ++i) launcher_pacing_frame(&p, now += p.period_ns, 8, false);
  ASSERT_TRUE(launcher_pacing_idle(&p));
  EXPECT_TRUE(launcher_pacing_frame(&p, now += kMs, 8, true));
  EXPECT_FALSE(launcher_pacing_idle(&p));
}

// Frames due on time keep their cadence: the next is due a period after
// the last due time, not after the moment the frame was built.
TEST(FramePacing, OnTimeFramesKeepTheirCadence) {
  LauncherPacing p;
  launcher_pacing_init(&p, 50.0f);
  uint64_t now = 5000 * kMs;
  launcher_pacing_frame(&p, now, 1, false);
  const uint64_t first_due = p.next_frame_ns;
  EXPECT_EQ(first_due, now + 20 * kMs);
  launcher_pacing_frame(&p, first_due + 3 * kMs, 2, false);  // built 3 ms late
  EXPECT_EQ(p.next_frame_ns, first_due + 20 * kMs);
  EXPECT_EQ(launcher_pacing_wait_ms(&p, first_due + 3 * kMs), 17u);
}

}  // namespace
