// The host frame's diagnostics: the performance accounting's set-up and its
// report lines, the recording rings, the stack profile, the present gaps and
// the FPS readout's title.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/frame/perf_diag.h"
#include "host/frame/runtime_diag.h"
#include "host/run/fps_telemetry.h"
#include "host/runtime/stack_profile.h"

// Drives the host's diagnostic modules with made-up frame numbers, times and inputs, and checks
// the text they print and the entries they keep. The performance accounting is reset, set up from
// three strings and then fed frames or spans, so its tests begin and end with a reset. The stack
// profile and the present ring are filled past their capacity and read back as JSON or by absolute
// index. The ring totals run on for the life of the process, so those tests count from the total
// they read. The FPS readout runs against an SDL window and real time.
extern "C" uint64_t s_frame_count;

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Each search resumes one character after the last hit, so overlapping matches count: "aa" is
// found twice in "aaa". Resuming at the hit itself would never end.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An interval that parses is clamped to 250 ... 600000 ms without a warning, so 100 gives 250. One
// that does not parse as a whole, like 5000ms, gives a warning and the 5000 ms default. With
// diagnostics off nothing is printed, even for a usable interval and window.
TEST(PerfDiag, SetUpFromTheEnvironment) {
  const std::string ms_warning = "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=";
  const std::string bench_warning = "corvane: ignoring invalid PSX_BENCH_WINDOW=";
  struct Case {
    const char *diag, *ms, *bench;
    const char* out;  // the enable line, or "" for none
    const char* err;  // the warning's start, or ""
    uint32_t interval;
  } cases[] = {
      {"0", "100", "100:400", "", "", 5000},
      {"", nullptr, nullptr, "", "", 5000},
      {"1", "100", nullptr, "corvane: runtime perf diagnostics enabled: interval=250 ms\n", "", 250},
      {"1", "abc", nullptr, "corvane: runtime perf diagnostics enabled: interval=5000 ms\n",
       "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='abc'\n", 5000},
      {"1", "5000ms", nullptr, "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "ignoring invalid", 5000},
      {"1", "9999999", nullptr, "corvane: runtime perf diagnostics enabled: interval=600000 ms\n", "", 600000},
      {"1", nullptr, "100:100", "interval=5000 ms\n", "'100:100' (expected start:end, start >= 1, end > start)\n",
       5000},
      {"1", nullptr, "0:10", "interval=5000 ms\n", "'0:10'", 5000},
      {"1", nullptr, "10:", "interval=5000 ms\n", "'10:'", 5000},
      {"1", nullptr, ":10", "interval=5000 ms\n", "':10'", 5000},
      {"1", nullptr, "10:20x", "interval=5000 ms\n", "'10:20x'", 5000},
      {"1", nullptr, "", "interval=5000 ms\n", "''", 5000},
      {"1", nullptr, "100:400", "corvane: runtime perf diagnostics enabled: interval=5000 ms, bench=100:400\n", "",
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.diag) + " " + (c.ms ? c.ms : "-") + " " + (c.bench ? c.bench : "-"));
    // Drops the previous case's settings, which could otherwise show up in this case's view.
    host_perf_reset();
    CaptureStdout();
    CaptureStderr();
    host_perf_setup(c.diag, c.ms, c.bench, 1000);
    const std::string out = GetCapturedStdout(), err = GetCapturedStderr();
    if (c.out[0]) {
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    if (c.err[0]) {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    const HostPerfView v = host_perf_view();
    EXPECT_EQ(v.enabled, c.out[0] != 0);
    // The 5000 in the two disabled rows is not looked at.
    if (v.enabled) EXPECT_EQ(v.interval_ms, c.interval);
    EXPECT_EQ(v.bench_enabled, v.enabled && c.bench && std::string(c.bench) == "100:400");
  }
  host_perf_reset();
}

TEST(PerfDiag, OneBenchmarkLineAndCadenceLinesOnlyAfterAnInterval) {
  host_perf_reset();
  CaptureStdout();
  host_perf_setup("1", "250", "100:400", 1000);  // 1 tick = 1 ms
  std::vector<size_t> cadence_frames;
  std::string out;
  // 10 ms per frame; frame 1 takes the cadence baseline.
  for (uint64_t f = 1; f <= 450; ++f) {
    s_frame_count = f;
    host_perf_frame_at(f, f * 10, f * 10);
  }
  out = GetCapturedStdout();
  // The window spans 400 - 100 = 300 frames, at 10 ms each 3000 ms. Frames 401 to 450 run past its
  // end to show that the line is not repeated.
  EXPECT_EQ(count_of(out, "[BENCH] "), 1u) << out;
  EXPECT_NE(out.find("[BENCH] window=100:400 frames=300 wall_ms=3000.000 "), std::string::npos) << out;
  // Frame 1 at 10 ms is the baseline; 260 ms (frame 26) is the first report,
  // then one every 25 frames.
  EXPECT_EQ(count_of(out, "corvane: runtime cadence: guest=100.00 Hz,"), 17u) << out;
  EXPECT_NE(out.find("work guest=0.0 pacer=0.0"), std::string::npos);
  host_perf_reset();
  // The count is a global of the program, so the 450 left by the loop must not reach later tests.
  s_frame_count = 0;
}

TEST(PerfDiag, SpansAddOnlyForwardsAndWhileOn) {
  host_perf_reset();
  host_perf_add(HOST_PERF_PACER, 1);
  EXPECT_EQ(host_perf_start(), 0u) << "off: no counter read";
  EXPECT_EQ(host_perf_view().pacer, 0u);
  CaptureStdout();
  host_perf_setup("1", nullptr, nullptr, 1000);
  GetCapturedStdout();
  const uint64_t start = host_perf_start();
  ASSERT_NE(start, 0u);
  host_perf_add(HOST_PERF_PACER, start);
  // A start of 0 is what host_perf_start gives while off, so a span begun before the set-up must
  // add nothing.
  host_perf_add(HOST_PERF_PACER, 0);
  host_perf_add(HOST_PERF_PACER, UINT64_MAX);  // a counter that went backwards
  // Subtracted in unsigned arithmetic, a start of 0 or UINT64_MAX would add about the counter's
  // whole value. The bound, one second of ticks, is there to catch that.
  EXPECT_LT(host_perf_view().pacer, SDL_GetPerformanceFrequency()) << "only the one short span";
  host_perf_reset();
}

TEST(StackProfile, TheRingKeepsTheLast512SamplesOldestFirst) {
  // One sample is taken every 128 frames, so this makes 600 samples, 88 more than the ring holds.
  for (uint64_t f = 1; f <= 600 * 128; ++f) stack_profile_note_frame(f);
  std::vector<char> text(64 * 1024);
  const int32_t n = stack_profile_json(text.data(), int32_t(text.size()));
  const std::string json(text.data());
  EXPECT_EQ(int32_t(json.size()), n);
  EXPECT_EQ(json.rfind("{\"now\":{\"f\":76800,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":512,\"samples\":[", 0), 0u)
      << json.substr(0, 120);
  // Sample i was taken at frame 128 * (i + 1): samples 88 ... 599.
  EXPECT_NE(json.find("[{\"f\":11392,\"kb\":0},{\"f\":11520,"), std::string::npos);
  EXPECT_NE(json.find(",{\"f\":76800,\"kb\":0}]}"), std::string::npos);
  // The 512 samples and the one in "now".
  EXPECT_EQ(count_of(json, "{\"f\":"), 513u);
  char small[100];
  stack_profile_json(small, sizeof small);
  // In 100 bytes the samples are left out but the JSON still closes. 13 is the length of the
  // searched tail, so the match must end the string.
  EXPECT_EQ(std::string(small).find("\"samples\":[]}"), std::string(small).size() - 13) << small;
}

TEST(LoadTransitionRing, AnEntryAtTheFirstFrameAndOnEachChange) {
  const uint64_t first = load_transition_total();
  struct Step {
    int read, loading, turbo;
    int32_t streak;
    bool writes;
  } steps[] = {
      {0, 0, 0, 0, first == 0},  // the first host frame always writes (the inputs start at -1)
      {0, 0, 0, 0, false},
      {7, 0, 0, 0, true},  // the read state is compared raw...
      {7, 1, 0, 1, true},
      {7, 1, 0, 2, false},
      {7, 1, 1, 70000, true},
      {0, 0, 1, 0, true},
      {0, 0, 1, 0, false},
  };
  uint64_t want = first;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    load_transition_note(1000 + i, uint32_t(50 + i), s.read, s.loading, s.turbo, s.streak);
    // A streak that moves from 1 to 2 with the other inputs unchanged is no transition and adds
    // nothing.
    want += s.writes;
    ASSERT_EQ(load_transition_total(), want) << "step " << i;
  }
  LoadTransitionEntry e;
  // Step 6 wrote the last entry, at want - 1, so want - 2 is step 5, with frame 1005 and a streak
  // of 70000.
  ASSERT_EQ(load_transition_get(want - 2, &e), 1);
  EXPECT_EQ(e.frame, 1005u);
  EXPECT_EQ(e.host_ms, 55u);
  EXPECT_EQ(e.load_run, 65535) << "the streak saturates";
  EXPECT_EQ(e.read, 1) << "...and stored as 0 or 1";
  EXPECT_EQ(e.load, 1);
  EXPECT_EQ(e.turbo, 1);
  EXPECT_EQ(load_transition_get(want, &e), 0);
}

TEST(PresentRing, ReadsReachBack4096Entries) {
  for (int i = 0; i < 5000; ++i) present_ring_note(uint8_t(i & 3), uint16_t(i), 240, uint16_t(i + 1));
  const uint64_t total = present_ring_total();
  PresentRingEntry e;
  EXPECT_EQ(present_ring_get(total, &e), 0);
  // One entry further back than the ring holds. At least 5000 notes were made, so the subtraction
  // cannot wrap below zero.
  EXPECT_EQ(present_ring_get(total - 4097, &e), 0);
  ASSERT_EQ(present_ring_get(total - 4096, &e), 1);
  EXPECT_EQ(e.display_width, 5000 - 4096);
  ASSERT_EQ(present_ring_get(total - 1, &e), 1);
  EXPECT_EQ(e.display_width, 4999);
  EXPECT_EQ(e.kind, 4999 & 3);
  EXPECT_EQ(e.fallback, 0);
  // The note returns the value by which the fall-back finds the same entry and changes it in
  // place: kind 2 becomes 3, and the present width becomes the display width, 320, instead of the
  // 426 passed in.
  present_ring_fall_back(present_ring_note(2, 320, 240, 426));
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.fallback, 1);
  EXPECT_EQ(e.present_width, 320);
}

// The age is frame minus tag, limited to what 32 bits hold: 0 - INT32_MIN is 2^31, one too many,
// and gives INT32_MAX. Negative ages are kept, as in 100 - 105 = -5.
TEST(PresentRing, SpriteTagAgeSaturatesOutside32Bits) {
  struct Case {
    uint64_t frame;
    int32_t tag;
    int32_t age;
  } cases[] = {
      {100, 90, 10},
      {100, 105, -5},
      {uint64_t(INT32_MAX) + 1, 0, INT32_MAX},
      {0, INT32_MIN, INT32_MAX},  // +2^31
      {0, INT32_MAX, -INT32_MAX},
      {uint64_t(1) << 40, -1, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(present_ring_sprite_tag_age(c.frame, c.tag), c.age) << c.frame << " " << c.tag;
}

// The percentile is one of the samples, with its place in sorted order rounded down: 5, 7, 9 give
// 7 and not 9, and 1 ... 20 give 19.
TEST(PresentGaps, PercentileAndMaximum) {
  struct Case {
    std::vector<uint32_t> samples;
    uint32_t p95, max;
  } cases[] = {
      {{5, 9, 7}, 7, 9},
      {{}, 0, 0},
      {{12}, 12, 12},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 19, 20},
  };
  for (Case& c : cases) {
    // Both start at 1 so that the empty case shows zeros being written, not merely left there.
    uint32_t p95 = 1, max = 1;
    host_present_gap_stats(c.samples.data(), uint32_t(c.samples.size()), &p95, &max);
    EXPECT_EQ(p95, c.p95);
    EXPECT_EQ(max, c.max);
  }
}

// The readout on SDL's offscreen driver: the bracketed figures after the
// first second (the software road counts no presents), and the hotkey
// restores the plain title.
TEST(FpsTelemetry, TheTitleCarriesTheReadoutUntilTheHotkey) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("Corvane", 64, 48, 0);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  // Set before the first telemetry frame, so that the readout is on without a key press.
  setenv("PSX_FPS_TELEMETRY", "1", 1);
  testing::internal::CaptureStderr();
  host_fps_telemetry_frame(1, w, false);  // opens the window, takes the title
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Corvane");
  // Just over a second of real time, so that the next frame completes the first one-second window.
  SDL_Delay(1010);
  host_fps_telemetry_frame(61, w, false);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string title = SDL_GetWindowTitle(w);
  EXPECT_EQ(title.rfind("Corvane  [0 FPS | ", 0), 0u) << title;
  EXPECT_NE(title.find(" vblanks "), std::string::npos) << title;
  EXPECT_EQ(err.rfind("[FPS] game: ", 0), 0u) << err;
  // The figure is the last frame number passed in, not the 60 frames since the window opened.
  EXPECT_NE(err.find("| frames: 61\n"), std::string::npos) << err;
  host_fps_telemetry_toggle(w);
  EXPECT_EQ(host_fps_telemetry_on(), 0) << "the variable was on: the first press switches it off";
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Corvane");
  host_fps_telemetry_toggle(w);
  EXPECT_EQ(host_fps_telemetry_on(), 1);
  unsetenv("PSX_FPS_TELEMETRY");
  SDL_DestroyWindow(w);
  SDL_Quit();
}

}  // namespace
