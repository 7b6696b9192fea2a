// Fast forward, load acceleration and the movie skip as frame sequences:
// each frame's inputs go in, the frame's decisions come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame/speed_control.h"

namespace {

// Feeds the speed functions one frame at a time and compares their decisions, often as a string
// with one character per frame. HostSpeedState carries the counters and the lock from one call to
// the next, so results depend on the order of calls and each sequence starts with a state of its
// own. The parsers and the time scale take no such state and are checked as plain tables.
TEST(FastForward, SpeedFromTheEnvironmentText) {
  // -1 stands for unlimited, reached by "max", "MAX" or "0" but not by the mixed-case "Max".
  // Leading digits are enough, so "8x" gives 8. Missing or unaccepted text gives 4, as 1 and 17
  // do.
  const struct {
    const char* text;
    int32_t speed;
  } cases[] = {{nullptr, 4}, {"", 4},   {"max", -1}, {"MAX", -1}, {"0", -1}, {"Max", 4},
               {"1", 4},     {"17", 4}, {"-3", 4},   {"abc", 4},  {"8x", 8}, {"08", 8}, {"16", 16}, {"2", 2}};
  for (const auto& c : cases)
    EXPECT_EQ(host_fast_forward_speed_parse(c.text), c.speed) << (c.text ? c.text : "(unset)");
}

TEST(FastForward, HeldHotkeyShowsItsMessageOncePerHold) {
  HostSpeedState s;
  const double period = 1000.0 / 60.0;
  std::vector<std::string> messages;
  std::vector<bool> presents;
  // The single released frame ends the first hold, so the sixth frame starts a new one and shows
  // the message again.
  const bool held[] = {true, true, true, true, false, true};
  for (bool h : held) {
    const HostThinStep step = host_fast_forward_step(s, h, 4, period);
    messages.push_back(step.message);
    presents.push_back(step.present);
    if (h) {
      EXPECT_TRUE(step.paced);
      // At 4x a frame of about 16.67 ms is given about 4.17 ms.
      EXPECT_DOUBLE_EQ(step.pace_ms, period / 4);
    }
  }
  // The released frame has no message and, as the next check shows, is presented like an ordinary
  // one.
  EXPECT_EQ(messages, (std::vector<std::string>{"Fast forward: 4x", "", "", "", "", "Fast forward: 4x"}));
  // At 4x every second frame is shown.
  EXPECT_EQ(presents, (std::vector<bool>{false, true, false, true, true, false}));

  // Unlimited: every fourth frame, no pacing wait, still counted as paced.
  HostSpeedState max;
  // Uses a second state, so the frames counted above do not shift which frame is shown.
  std::vector<bool> shown;
  for (int i = 0; i < 4; ++i) {
    const HostThinStep step = host_fast_forward_step(max, true, -1, period);
    EXPECT_EQ(step.pace_ms, 0.0);
    EXPECT_TRUE(step.paced);
    shown.push_back(step.present);
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true}));
}

TEST(FastForward, LockToggleAndNoMessageWhileLocked) {
  HostSpeedState s;
  char text[40];
  host_fast_forward_toggle(s, 4, text, int(sizeof text));
  EXPECT_STREQ(text, "Fast forward: 4x (locked)");
  // The hotkey is held here while the lock is on, and the lock's own text has already told the
  // player.
  EXPECT_STREQ(host_fast_forward_step(s, true, 4, 16.0).message, "");
  // The second toggle releases the lock whatever speed is passed; only the text for switching on
  // names the speed.
  host_fast_forward_toggle(s, 4, text, int(sizeof text));
  EXPECT_STREQ(text, "Fast forward: off");
  host_fast_forward_toggle(s, -1, text, int(sizeof text));
  EXPECT_STREQ(text, "Fast forward: max (locked)");
}

// Runs frames of loading (1) and not loading (0); which were accelerated.
std::string load_run(HostSpeedState& s, const char* loading, int32_t release = 6) {
  std::string out;
  for (const char* c = loading; *c; ++c) {
    // The inputs are built anew for each frame; only s remembers how long loading has lasted.
    HostSpeedInputs in;
    in.turbo_loads = true;
    in.release_frames = release;
    in.loading = *c == '1';
    out += host_speed_frame(s, in).accelerated ? 'A' : '.';
  }
  return out;
}

// In the second row the fourth loading frame is at index 4. It is accelerated, and so are the six
// release frames after it, which makes seven. In the third row loading goes on to index 7, and the
// sequence ends before the release has run out.
TEST(LoadAcceleration, StartsOnTheFourthLoadingFrameAndReleasesAfter) {
  const struct {
    const char* loading;
    const char* accelerated;
  } cases[] = {
      {"0111000000000", "............."},      // three frames: never
      {"01111000000000", "....AAAAAAA..."},  // four: from the fourth, then 6 more
      {"1111111100", "...AAAAAAA"},
  };
  for (const auto& c : cases) {
    HostSpeedState s;
    EXPECT_EQ(load_run(s, c.loading), c.accelerated) << c.loading;
  }
  HostSpeedState s;
  // The counter is process-wide and other tests add to it, so only the difference counts. In
  // "11110" the fourth loading frame and the one after it are accelerated, which gives 2.
  const uint64_t before = g_turbo_loads_frames;
  load_run(s, "11110");
  EXPECT_EQ(g_turbo_loads_frames - before, 2u);

  // Load acceleration is not switched on here, and the very first frame is already accelerated:
  // the BIOS turbo does not wait for four loading frames.
  HostSpeedState off;
  HostSpeedInputs in;
  in.loading = true;
  in.bios_turbo = true;  // the BIOS boot's turbo accelerates on its own
  EXPECT_TRUE(host_speed_frame(off, in).accelerated);
}

TEST(LoadAcceleration, UncappedMultiplierPresentsEveryThirtiethFrame) {
  HostSpeedState s;
  int shown = 0, paced = 0;
  for (int i = 0; i < 30; ++i) {
    // A multiplier of 0 means uncapped: 29 frames are hidden without a wait and the thirtieth is
    // shown.
    const HostThinStep step = host_load_accel_step(s, 0, 1000.0 / 60.0);
    shown += step.present;
    paced += step.paced;
    EXPECT_EQ(step.pace_ms, 0.0);
    EXPECT_EQ(step.present, i == 29) << i;
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(paced, 0);  // the thirtieth is paced by the ordinary pacer
  HostSpeedState eight;
  const HostThinStep step = host_load_accel_step(eight, 8, 16.0);
  EXPECT_TRUE(step.paced);
  // 16 ms divided by the multiplier 8.
  EXPECT_DOUBLE_EQ(step.pace_ms, 2.0);
}

// A movie: decode counts per frame, with or without XA; which frames press.
std::string movie_run(const std::vector<uint32_t>& decodes, bool xa, bool no_xa) {
  HostSpeedState s;
  std::string out;
  for (uint32_t d : decodes) {
    HostSpeedInputs in;
    in.auto_skip_fmv = true;
    // A running total, not the number of pictures in this frame; a picture has arrived when it
    // differs from the frame before.
    in.decode_count = d;
    in.xa = xa;
    in.no_xa = no_xa;
    out += host_speed_frame(s, in).fmv_acts ? 'S' : '.';
  }
  return out;
}

TEST(FmvSkip, PressesWhilePicturesArriveAndThreeFramesMore) {
  // The total rises in the first four frames and then stands at 4. Four frames with new pictures
  // and three more give the seven presses expected below.
  const std::vector<uint32_t> movie = {1, 2, 3, 4, 4, 4, 4, 4, 4};
  EXPECT_EQ(movie_run(movie, true, false), "SSSSSSS..");
  EXPECT_EQ(movie_run(movie, false, false), ".........");  // a silent movie is left alone
  EXPECT_EQ(movie_run(movie, false, true), "SSSSSSS..");   // unless the game asks
  HostSpeedState s;
  HostSpeedInputs in;
  // Pictures and XA are both present, so the setting left at its default is all that holds the
  // skip back.
  in.decode_count = 7;
  in.xa = true;
  EXPECT_FALSE(host_speed_frame(s, in).fmv_acts);  // automatic skip off
}

TEST(FmvSkip, ThinningShowsEveryThirtiethFrame) {
  HostSpeedState s;
  int shown = 0;
  for (int i = 0; i < 60; ++i) shown += host_fmv_thin_present(s);
  // Only the total over 60 frames is checked, not which of them are shown.
  EXPECT_EQ(shown, 2);
}

TEST(AudioSink, FadesInWhenTheSinkEnds) {
  HostSpeedState s;
  const HostSpeedFrame accelerated = {true, false}, movie = {true, true}, plain = {false, false};
  // The steps below share one state and must keep their order. Event 5 reports a sink that starts
  // or changes its reason, with 2 for acceleration and 0 for a movie; event 6 reports its end with
  // the length of the fade.
  HostSinkStep step = host_audio_sink_step(s, accelerated, true);
  EXPECT_EQ(step.active, 1);
  EXPECT_EQ(step.event, 5);
  EXPECT_EQ(step.arg, 2);
  step = host_audio_sink_step(s, accelerated, true);
  EXPECT_EQ(step.event, 0);  // the same reason says nothing
  step = host_audio_sink_step(s, movie, true);
  EXPECT_EQ(step.event, 5);
  EXPECT_EQ(step.arg, 0);
  step = host_audio_sink_step(s, plain, true);
  EXPECT_EQ(step.active, 0);
  EXPECT_TRUE(step.fade_in);
  EXPECT_EQ(step.event, 6);
  EXPECT_EQ(step.arg, kHostSinkFadeFrames);
  step = host_audio_sink_step(s, plain, true);
  EXPECT_FALSE(step.fade_in);  // armed once
  // Without the sink setting the sound plays on.
  EXPECT_EQ(host_audio_sink_step(s, accelerated, false).active, 0);
}

TEST(NativeTimeScale, FromTheFrameDecisions) {
  const struct {
    // The rows fill this struct by position, so a change in the order of its members changes what
    // they test.
    HostTimeScaleInputs in;
    double scale;
  } cases[] = {
      {{}, 1.0},
      {{true, false, false, false, 0, false, 4}, 0.0},  // movie skip
      {{false, true, false, false, 0, false, 4}, 0.0},  // headless
      {{false, false, false, true, 8, false, 4}, 8.0},
      {{false, false, false, true, 1, false, 4}, 0.0},  // below 2: uncapped
      {{false, false, false, false, 0, true, 4}, 4.0},
      {{false, false, false, true, 8, true, 2}, 16.0},
      {{false, false, false, false, 0, true, -1}, 0.0},
  };
  // A scale of 0 covers the skipped, headless and uncapped cases. When load acceleration and fast
  // forward are both on their factors multiply, 8 times 2 giving 16. The fast-forward speed of 4
  // has no effect in rows where fast forward is off.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(host_guest_time_scale(c.in), c.scale);
}

TEST(NetplayMovie, DividerAndThinning) {
  const struct {
    const char* text;
    int32_t divider;
  } texts[] = {{nullptr, 2}, {"", 2}, {"4", 4}, {"9", 2}, {"0", 2}, {"x", 2}, {"8", 8}};
  // Unaccepted text such as "9", "0" or "x" gives the same divider as no text, 2.
  for (const auto& t : texts) EXPECT_EQ(host_netplay_movie_divider_parse(t.text), t.divider);
  HostSpeedState s;
  std::string shown;
  // With a divider of 3 the first frame of each group is shown, whereas fast forward shows the
  // last.
  for (int i = 0; i < 6; ++i) shown += host_netplay_movie_present(s, true, 3) ? 'P' : '.';
  EXPECT_EQ(shown, "P..P..");
  EXPECT_TRUE(host_netplay_movie_present(s, false, 3));
  // A frame outside a movie is shown and clears the counter, so the next movie begins with a shown
  // frame.
  EXPECT_EQ(s.net_counter, 0);
}

}  // namespace
