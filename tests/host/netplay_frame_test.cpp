// The host's netplay paths against a session stand-in: the netplay service's
// queries are wrapped at link time (see CMakeLists.txt) and answer as a
// running session would. Covered: the timing accumulators and their FPS
// line, the hold present's rate and gap notes, the VBlank callback's wait,
// catch-up and pacing, and the wait loop's admission.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/frame/netplay_resim.h"
#include "host/frame/netplay_timing.h"
#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/frame/runtime_diag.h"
#include "host/run/host_frame.h"
#include "host/run/netplay_wait.h"
#include "host/runtime/presentation_settings.h"
#include "host/startup/startup_state.h"
#include "runtime/devices/sio/pad.h"

namespace {

// What the stand-in session answers, and what it saw.
struct Session {
  int active = 1, resimulating = 0, tip_holding = 0, depth24 = 0, lobby = 0;
  int32_t catchup_budget = 0;
  uint32_t replay_ticks = 0;
  int admit_after = 0;   // polls answered "not yet" before the admission
  int desync_polls = 0;  // passes reporting an input desync
  int hold_last = 1;     // what the OpenGL hold present answers
  int peer_lost = 0;
  uint32_t sim_tick = 0, confirmed_remaining = 0;
  int fmv = 0;
  int polls = 0, consumed = 0, paced = 0, marks = 0, holds = 0, suspended = 0, staged = 0;
  PsxNetPad last_staged{};
};
Session s;

}  // namespace

extern "C" {
// The linker's wrap option sends calls to a symbol to the same name with __wrap_ in front, so
// these need C linkage and exact spelling: a mangled name would not be matched.
int __wrap_psx_netplay_active(void) { return s.active; }
int __wrap_psx_netplay_is_resimulating(void) { return s.resimulating; }
int __wrap_psx_netplay_rb_tip_holding(void) { return s.tip_holding; }
int32_t __wrap_psx_netplay_catchup_budget(void) { return s.catchup_budget; }
void __wrap_psx_netplay_catchup_consume_frame(void) { ++s.consumed; }
uint32_t __wrap_psx_netplay_rb_take_replay_ticks(void) { return s.replay_ticks; }
uint32_t __wrap_psx_netplay_sim_tick(void) { return s.sim_tick; }
int __wrap_psx_netplay_rb_fmv_media_active(void) { return s.fmv; }
uint32_t __wrap_psx_netplay_rb_confirmed_remaining(void) { return s.confirmed_remaining; }
uint32_t __wrap_psx_netplay_rb_episode_target(void) { return 7; }
int __wrap_psx_return_to_lobby_requested(void) { return s.lobby; }
void __wrap_psx_request_return_to_lobby(void) { s.lobby = 1; }
int __wrap_psx_netplay_peer_disconnected(int32_t) { return s.peer_lost; }
int __wrap_gpu_display_is_depth24(void) { return s.depth24; }
void __wrap_frame_pacer_wait(uint64_t*, double) { ++s.paced; }
void __wrap_latency_ring_mark(int) { ++s.marks; }
int __wrap_gl_renderer_present_hold_last(void) {
  ++s.holds;
  return s.hold_last;
}
// Adds up the arguments instead of keeping the last one: a later call with 0 leaves the sum, so a
// test can still tell that suspension was asked for.
void __wrap_gl_renderer_set_interpolation_suspended(int32_t on) { s.suspended += on; }
// The count goes up before the comparison: with admit_after = 3 the calls numbered 1 to 3 answer 0
// and the fourth admits. With 0 the first call admits.
int __wrap_psx_netplay_poll_admit(void) { return ++s.polls > s.admit_after; }
// Each reporting call uses up one of desync_polls, so a stall ends by itself and the wait loop
// under test can finish. When nothing is reported the outputs are left untouched.
int __wrap_psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote) {
  if (s.desync_polls <= 0) return 0;
  --s.desync_polls;
  *tick = 77;
  *local = 0x1234;
  *remote = 0xABCDEF01;
  return 1;
}
int __wrap_psx_netplay_needs_local_sample(void) { return 1; }
void __wrap_psx_netplay_stage_local(const PsxNetPad* pad) {
  ++s.staged;
  s.last_staged = *pad;
}
}

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class NetplayFrame : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_NETPLAY_TIMING", "1", 1); }
  void SetUp() override {
    s = Session{};
    g_host_headless = 1;
    g_host_present_roads = HostPresentRoads{};
    pacing_period_ms = 1000.0 / 59.94;
    // Start every case with no gap samples and no accumulated timing.
    uint32_t p95, max;
    host_present_gap_take_stats(&p95, &max);
    // Asking for the line resets the accumulators. It may print if an earlier test left waited
    // frames behind, so standard error is captured and thrown away.
    CaptureStderr();
    host_netplay_timing_line(60, 1, 0, 1000);
    GetCapturedStderr();
  }
  void TearDown() override {
    g_host_headless = 0;
    // The launcher flag is not part of Session, so the reset in SetUp does not reach it and it
    // would stay set for the tests that follow.
    netplay_wait_set_launcher_session(false);
  }
};

TEST_F(NetplayFrame, TimingLineAndItsReset) {
  struct Wait {
    uint64_t begin, admitted;
  };
  struct Case {
    const char* name;
    std::vector<Wait> waits;  // after an admission at counter 1,000
    std::vector<uint32_t> gaps;
    uint32_t replay_ticks;
    const char* tail;  // the line after "frames: 600 | ", or "" for none
  };
  std::vector<uint32_t> twenty;
  for (uint32_t i = 1; i <= 20; ++i) twenty.push_back(i);
  // The counter runs at 1,000 ticks a second here, so a tick reads as one ms. First case: the
  // guest ran 1016 - 1000 = 16 and 1036 - 1020 = 16 ticks and waited 4 twice, which averages to 16
  // and 4 over two frames; one replayed tick over two frames is 50%. Of the sorted gaps 5, 7, 9
  // the sample (95 x 3 - 95) / 100 = 1, counted from 0, is the 7.
  const Case cases[] = {
      {"three gaps: the middle one is the percentile",
       {{1016, 1020}, {1036, 1040}},
       {5, 9, 7},
       1,
       "guest=16.00 ms/f admit=4.00 ms/f replay=50% present_gap_p95=7 ms max=9 ms (n=2)"},
      {"one gap is its own percentile", {{1010, 1013}}, {12}, 0,
       "guest=10.00 ms/f admit=3.00 ms/f replay=0% present_gap_p95=12 ms max=12 ms (n=1)"},
      {"no gaps read 0", {{1020, 1020}}, {}, 3,
       "guest=20.00 ms/f admit=0.00 ms/f replay=300% present_gap_p95=0 ms max=0 ms (n=1)"},
      {"twenty gaps: sample (95 x 20 - 95) / 100 = 18", {{1001, 1002}}, twenty, 0,
       "guest=1.00 ms/f admit=1.00 ms/f replay=0% present_gap_p95=19 ms max=20 ms (n=1)"},
      // A wait that begins before the last admission counts no frame.
      {"a clock that went back waits nothing", {{900, 950}}, {4}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A wait of no length: it moves the admission mark to 1,000 and adds neither a frame nor wait
    // time, so n counts the listed waits alone.
    host_netplay_admitted_at(1000, 1000);
    for (const Wait& w : c.waits) {
      host_netplay_wait_begin_at(w.begin);
      host_netplay_admitted_at(w.begin, w.admitted);
    }
    // The present that the gaps are measured from. It must add no sample of its own, although the
    // case before can have ended later than 5,000: after the single gap of 12 the last present was
    // at 5,012, and the next case still expects 0.
    host_present_gap_at(5000);
    uint64_t at = 5000;
    for (uint32_t g : c.gaps) host_present_gap_at(at += g);
    s.replay_ticks = c.replay_ticks;
    CaptureStderr();
    const int printed = host_netplay_timing_line(59.94, 1.0, 600, 1000);
    const std::string line = GetCapturedStderr();
    if (!c.tail[0]) {
      EXPECT_EQ(printed, 0);
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(line, std::string("[FPS] game: 59.9 fps (1.00x) | frames: 600 | ") + c.tail + "\n");
    // Emptied for the next second: nothing more to print, no gaps held.
    const HostNetplayTiming t = host_netplay_timing();
    EXPECT_EQ(t.frames_waited, 0u);
    EXPECT_EQ(t.guest_ticks, 0u);
    EXPECT_EQ(t.admit_ticks, 0u);
    // The mark outlives the reset, so the first wait of the next second can still measure the
    // guest's run since the last admission.
    EXPECT_NE(t.admit_mark, 0u);
    uint32_t p95 = 1, max = 1;
    host_present_gap_take_stats(&p95, &max);
    EXPECT_EQ(max, 0u);
    EXPECT_EQ(host_netplay_timing_line(59.94, 1.0, 600, 1000), 0);
  }
}

TEST_F(NetplayFrame, GapsAreNotedOnlyDuringASession) {
  s.active = 0;
  note_present_gap_at(100);
  note_present_gap_at(130);
  uint32_t p95 = 1, max = 1;
  host_present_gap_take_stats(&p95, &max);
  EXPECT_EQ(max, 0u);
  s.active = 1;
  note_present_gap_at(200);
  note_present_gap_at(230);
  host_present_gap_take_stats(&p95, &max);
  // Exactly 30: had the present at 130 been kept as a starting point, the one at 200 would have
  // added a gap of 70.
  EXPECT_EQ(max, 30u);
}

TEST_F(NetplayFrame, HoldPresentRepeatsAtMostOncePerPacingPeriod) {
  // The interval is the period in whole ms, held between 8 and 33: 16.68 becomes 17, 50 is cut to
  // 33, and 4 and 0 are raised to 8.
  struct Case {
    double period_ms;
    uint32_t interval;
  } cases[] = {{1000.0 / 59.94, 17}, {50, 33}, {4, 8}, {20, 20}, {0, 8}};
  g_host_present_roads.gl_ready = 1;
  uint64_t now = 10'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period_ms);
    EXPECT_EQ(netplay_hold_interval_ms(c.period_ms), c.interval);
    pacing_period_ms = c.period_ms;
    now += 1000;  // well past the previous case's last hold
    std::vector<uint64_t> shown;
    // One call per ms, far more often than the limit. With 17 ms the picture is held at offsets 0,
    // 17, 34, 51, 68 and 85, six times in the 100 ms.
    for (int ms = 0; ms < 100; ++ms, ++now) {
      const int before = s.holds;
      netplay_hold_present_at(now);
      if (s.holds != before) shown.push_back(now);
    }
    ASSERT_GE(shown.size(), 2u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i] - shown[i - 1], c.interval);
    // Each hold shown noted its gap (the first one's, from the case before,
    // is the largest).
    uint32_t p95 = 0, max = 0;
    host_present_gap_take_stats(&p95, &max);
    // The large first gap sorts last and the percentile stays below it. At 33 ms the holds fall at
    // 0, 33, 66 and 99, and of four samples number (95 x 4 - 95) / 100 = 2, counted from 0, is
    // taken, while the large one is number 3.
    EXPECT_EQ(p95, c.interval);
  }
  EXPECT_GT(s.suspended, 0);
}

TEST_F(NetplayFrame, AHoldWithNothingShownIsRetriedAndNotNoted) {
  g_host_present_roads.gl_ready = 1;
  s.hold_last = 0;
  netplay_hold_present_at(50'000);
  netplay_hold_present_at(50'001);
  EXPECT_EQ(s.holds, 2);  // not rate-limited: nothing was shown
  uint32_t p95 = 1, max = 1;
  host_present_gap_take_stats(&p95, &max);
  EXPECT_EQ(max, 0u);
  // The software road without a renderer, and Vulkan, show nothing.
  g_host_present_roads.gl_ready = 0;
  netplay_hold_present_at(60'000);
  netplay_hold_present_at(60'100);
  g_host_present_roads.vk_ready = 1;
  netplay_hold_present_at(60'200);
  host_present_gap_take_stats(&p95, &max);
  EXPECT_EQ(max, 0u);
  EXPECT_EQ(s.holds, 2);
}

TEST_F(NetplayFrame, VblankCallbackWaitsCatchesUpAndPaces) {
  struct Case {
    const char* name;
    uint32_t netplay_active, skip_pacing;
    int resim, tip, depth24, lobby;
    int32_t budget;
    double period;
    bool interpolation_owns;
    int polls, consumed, paced, marks;
  } cases[] = {
      {"outside netplay the frame paced itself", 0, 0, 0, 0, 0, 0, 0, 16.7, false, 0, 0, 0, 0},
      {"admitted, then paced", 1, 0, 0, 0, 0, 0, 0, 16.7, false, 1, 0, 1, 1},
      {"a skipped frame waits but is not paced", 1, 1, 0, 0, 0, 0, 0, 16.7, false, 1, 0, 0, 0},
      {"re-simulating", 1, 0, 1, 0, 0, 0, 0, 16.7, false, 1, 0, 0, 0},
      {"the rollback tip held", 1, 0, 0, 1, 0, 0, 0, 16.7, false, 1, 0, 0, 0},
      {"back to the lobby: no wait, no pace", 1, 0, 0, 0, 0, 1, 0, 16.7, false, 0, 0, 0, 0},
      {"catch-up runs unpaced", 1, 0, 0, 0, 0, 0, 2, 16.7, false, 1, 1, 0, 0},
      {"a 24-bit display does not catch up", 1, 0, 0, 0, 1, 0, 2, 16.7, false, 1, 0, 1, 1},
      {"no pacing period", 1, 0, 0, 0, 0, 0, 0, 0, false, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh counters for each row. The session stays active throughout, the first row included, so
    // it is the frame result's netplay_active that keeps that row from waiting.
    s = Session{};
    s.resimulating = c.resim;
    s.tip_holding = c.tip;
    s.depth24 = c.depth24;
    s.lobby = c.lobby;
    // With a budget of 2 the row expects one frame consumed: a callback takes a single frame off
    // the budget, however much is left.
    s.catchup_budget = c.budget;
    pacing_period_ms = c.period;
    host_vblank_after_frame(HostFrameResult{c.netplay_active, c.skip_pacing});
    EXPECT_EQ(s.polls, c.polls);
    EXPECT_EQ(s.consumed, c.consumed);
    EXPECT_EQ(s.paced, c.paced);
    EXPECT_EQ(s.marks, c.marks);
  }
}

TEST_F(NetplayFrame, WaitLoopCountsWaitedFramesAndSamplesThePad) {
  // The first wait only marks the admission; the guest's run after it is
  // the next wait's waited frame.
  netplay_wait_loop();
  const uint64_t waited = host_netplay_timing().frames_waited;
  s.admit_after = 3;
  s.polls = 0;
  netplay_wait_loop();
  EXPECT_EQ(s.polls, 4);
  const HostNetplayTiming t = host_netplay_timing();
  EXPECT_EQ(t.frames_waited, waited + 1);
  EXPECT_GT(t.admit_mark, 0u);
  // Headless, every pass stages the neutral analog pad.
  EXPECT_EQ(s.staged, 5);
  // The button bits are active low, so all ones means nothing pressed, and 0x80 is the centre of a
  // stick axis.
  EXPECT_EQ(s.last_staged.buttons, 0xFFFF);
  EXPECT_EQ(s.last_staged.lx, 0x80);
  EXPECT_EQ(s.last_staged.analog, 1);
  EXPECT_EQ(s.last_staged.valid, 1);
}

TEST_F(NetplayFrame, ADesyncIsReportedOncePerStall) {
  s.desync_polls = 3;
  CaptureStdout();
  netplay_wait_loop();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, "corvane: netplay INPUT desync tick=77 local=00001234 remote=abcdef01 \u2014 stalled\n");
  EXPECT_EQ(s.polls, 1);  // no admission is asked while desynchronised
  // Admitted since: the next stall is reported again.
  s.desync_polls = 1;
  CaptureStdout();
  netplay_wait_loop();
  EXPECT_NE(GetCapturedStdout().find("INPUT desync"), std::string::npos);
}

TEST_F(NetplayFrame, ALauncherSessionThatEndsReturnsToTheLobby) {
  netplay_wait_set_launcher_session(true);
  s.peer_lost = 1;
  CaptureStdout();
  netplay_wait_loop();
  EXPECT_EQ(GetCapturedStdout(), "corvane: netplay ended (netplay_peer_disconnect) \u2014 returning to lobby\n");
  EXPECT_EQ(s.lobby, 1);
  EXPECT_EQ(s.polls, 0);
}

TEST_F(NetplayFrame, ReplayedFramesHoldThePictureUnlessLiveOrDue) {
  g_host_present_roads.gl_ready = 1;
  const std::string line = "corvane: rb catchup frontier_rem=";
  // The rows are one continuous run, not separate cases: the highest tick, the last reported tick
  // and the time of the last shown frame carry over, so reordering or removing a row can change
  // what later rows expect. The row at 1030 is held because a picture was shown at 1020, and the
  // one at 1200 is shown because 180 ms have passed since then.
  struct Frame {
    const char* name;
    uint64_t now;
    int resim, fmv;
    uint32_t tick, remaining;
    int held;
    const char* err;  // the catch-up line's tail, or ""
  } frames[] = {
      {"a played frame sets the highest tick", 1000, 0, 0, 100, 0, 0, ""},
      {"a replayed frame with many left is shown", 1010, 1, 0, 50, 30, 0, "30 sim=50 target=7 present=live\n"},
      {"and the next one too", 1020, 1, 0, 51, 30, 0, "30 sim=51 target=7 present=live\n"},
      {"few left, shown 10 ms ago: held", 1030, 1, 0, 52, 10, 1, ""},
      {"few left, shown 180 ms ago: shown", 1200, 1, 0, 53, 10, 0, "10 sim=53 target=7 present=live\n"},
      {"the same tick is not reported twice", 1400, 1, 0, 53, 10, 0, ""},
      {"a netplay movie holds", 1600, 1, 1, 54, 30, 1, ""},
      {"a tick past the highest is live", 1610, 1, 0, 101, 0, 0, ""},
      {"a live tick in a movie holds", 1620, 1, 1, 200, 30, 1, ""},
      {"an invalid tick is never live", 1800, 1, 0, 0xFFFFFFFFu, 30, 0, "30 sim=4294967295 target=7 present=live\n"},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    s.resimulating = f.resim;
    s.fmv = f.fmv;
    s.sim_tick = f.tick;
    s.confirmed_remaining = f.remaining;
    const int holds = s.holds;
    CaptureStderr();
    EXPECT_EQ(host_netplay_resim_step(f.now), f.held);
    EXPECT_EQ(GetCapturedStderr(), f.err[0] ? line + f.err : "");
    EXPECT_EQ(s.holds - holds, f.held);  // holding is the hold present
  }
}

}  // namespace
