// Rewind on the test machine: settings from the setters and the
// environment, the capture interval in force, captures through the
// encoder thread, the browser's navigation and messages, the strip when
// full, shutdown with a capture in flight and the overlay canvas. Loads,
// which resume the guest, are the demo's (savestate_demo_test.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/util/png_rgb.h"
#include "runtime/gpu/gpu.h"
#include "state/replay/input_replay.h"
#include "state/rewind/rewind.h"
#include "state/savestate/savestate.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

std::vector<std::string> s_messages;

const char* const kVariables[] = {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH",
                                  "PSX_REWIND_DIAGNOSTICS_OUT"};

// A 320 x 240 display of one colour with a white square whose place
// differs by pattern, so that thumbnails tell captures apart.
void show_pattern(int pattern) {
  static const uint32_t kColours[] = {0x0000C0, 0x00A000, 0xC00000, 0x808080};
  gpu_write_gp1(0x03000000);  // display on
  gpu_write_gp1(0x05000000);  // display start 0,0
  gpu_write_gp1(0x08000001);  // 320 wide, 15-bit
  gpu_write_gp0(0x02000000u | kColours[pattern & 3]);
  gpu_write_gp0(0);
  gpu_write_gp0((240u << 16) | 320u);
  gpu_write_gp0(0x02FFFFFFu);
  gpu_write_gp0((uint32_t(40 + 40 * (pattern & 3)) << 16) | uint32_t(32 + 64 * (pattern & 3)));
  gpu_write_gp0((64u << 16) | 64u);
}

}  // namespace

extern "C" void host_osd_push(const char* text, int32_t) { s_messages.emplace_back(text); }

class Rewind : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
    machine_init(ctx);
    psx_rewind_reset();
    s_messages.clear();
  }
  void TearDown() override {
    psx_rewind_reset();
    for (const char* v : kVariables) unsetenv(v);
  }
  // Rewind on with the interval given; the start-up line swallowed.
  void start(int interval) {
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(interval);
    testing::internal::CaptureStderr();
    psx_rewind_configure(bios_id(), kEntry);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(psx_rewind_enabled(), 1);
  }
  // One host frame and the safe point after it; whether a capture was due.
  bool frame() {
    psx_rewind_note_frame();
    const bool due = psx_rewind_capture_requested();
    ctx.pending_pc = kEntry;
    psx_rewind_poll(&ctx, kEntry);
    return due;
  }
  std::vector<uint32_t> strip_ticks() {
    std::vector<uint32_t> out;
    uint32_t tick;
    for (uint32_t i = 0; psx_rewind_strip_tick(i, &tick); ++i) out.push_back(tick);
    return out;
  }
  // Opens the browser (which collects the capture in flight) with every
  // input released.
  void open() {
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_nav_held(0, 0, 0, 0, 1);
  }

  PsxCpuContext ctx;
};

TEST_F(Rewind, SettingsResolveOnceFromTheEnvironmentOverTheSetters) {
  struct Case {
    const char *variable, *value;
    int set_enabled, set_interval, set_depth;
    int enabled;
    uint32_t interval, depth;
  };
  const Case cases[] = {
      {"PSX_REWIND", "0", 1, 0, 0, 0, 15, 50},
      {"PSX_REWIND", "1", 0, 0, 0, 1, 15, 50},
      {nullptr, nullptr, 1, 0, 0, 1, 15, 50},
      {nullptr, nullptr, 1, 6, 75, 1, 4, 50},
      {nullptr, nullptr, 1, 10, 125, 1, 8, 100},
      {nullptr, nullptr, 1, 14, 0, 1, 15, 50},
      {"PSX_REWIND_INTERVAL", "6", 1, 0, 0, 1, 4, 50},
      {"PSX_REWIND_INTERVAL", "0", 1, 0, 0, 1, 1, 50},
      {"PSX_REWIND_INTERVAL", "100", 1, 1, 0, 1, 15, 50},
      {"PSX_REWIND_DEPTH", "2", 1, 0, 0, 1, 15, 50},
      {"PSX_REWIND_DEPTH", "175", 1, 0, 200, 1, 15, 150},
  };
  for (const Case& c : cases) {
    psx_rewind_reset();
    for (const char* v : kVariables) unsetenv(v);
    if (c.variable) setenv(c.variable, c.value, 1);
    psx_rewind_set_enabled(c.set_enabled);
    if (c.set_interval) psx_rewind_set_interval(c.set_interval);
    if (c.set_depth) psx_rewind_set_depth(c.set_depth);
    testing::internal::CaptureStderr();
    psx_rewind_configure(bios_id(), kEntry);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string name = std::string(c.variable ? c.variable : "setters") + "=" + (c.value ? c.value : "");
    EXPECT_EQ(psx_rewind_enabled(), c.enabled) << name;
    EXPECT_EQ(psx_rewind_interval(), c.interval) << name;
    EXPECT_EQ(psx_rewind_depth(), c.depth) << name;
    EXPECT_EQ(err.find("corvane: rewind on (") == 0, c.enabled == 1) << name << ": " << err;
    // Resolved once: a later setter of enabled loses to the variable.
    psx_rewind_set_enabled(1);
    EXPECT_EQ(psx_rewind_enabled(), c.enabled) << name;
  }
  // The start-up line with the defaults.
  psx_rewind_reset();
  unsetenv("PSX_REWIND_DEPTH");
  setenv("PSX_REWIND", "1", 1);
  testing::internal::CaptureStderr();
  psx_rewind_configure(bios_id(), kEntry);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s) \u2014 F8 / View / L3\n");
}

TEST_F(Rewind, CapturesFollowTheIntervalInForceAndReachTheStripThroughTheEncoder) {
  struct Case {
    const char* name;
    uint32_t gp1_mode;  // GP1(08h) display mode
    std::vector<int> due;
  };
  const Case cases[] = {
      {"15-bit display", 0x08000001, {1, 16, 31}},
      {"24-bit display", 0x08000011, {1, 5, 9, 13, 17, 21, 25, 29, 33}},
  };
  for (const Case& c : cases) {
    psx_rewind_reset();
    machine_init(ctx);
    start(15);
    gpu_write_gp1(c.gp1_mode);
    std::vector<int> due;
    for (int f = 1; f <= 35; ++f)
      if (frame()) due.push_back(f);
    EXPECT_EQ(due, c.due) << c.name;
    open();  // collects the capture in flight
    std::vector<uint32_t> want(c.due.begin(), c.due.end());
    EXPECT_EQ(strip_ticks(), want) << c.name;
    EXPECT_EQ(psx_rewind_selected(), want.size() - 1) << c.name;
    RewindStats st;
    psx_rewind_stats(&st);
    EXPECT_EQ(st.submitted, want.size()) << c.name;
    EXPECT_EQ(st.stored, want.size()) << c.name;
    EXPECT_EQ(st.last_stored_tick, want.back()) << c.name;

    // No frames are counted and nothing is captured while the browser is open.
    const uint32_t at = psx_rewind_frame();
    for (int f = 0; f < 20; ++f) EXPECT_FALSE(frame());
    EXPECT_EQ(psx_rewind_frame(), at) << c.name;
    psx_rewind_stats(&st);
    EXPECT_EQ(st.submitted, want.size()) << c.name;
  }
}

TEST_F(Rewind, HeldRightMovesAtThePressAfter280msThenEvery70msUpToTheNewest) {
  start(1);
  for (int f = 0; f < 6; ++f) frame();
  open();
  ASSERT_EQ(psx_rewind_retained(), 6u);
  EXPECT_EQ(psx_rewind_move(-10), 6);
  EXPECT_EQ(psx_rewind_selected(), 0u);
  struct Step {
    uint32_t now;
    int right;
    uint32_t selected;
  };
  const Step steps[] = {
      {1000, 1, 1},  // the press
      {1279, 1, 1}, {1280, 1, 2}, {1349, 1, 2}, {1350, 1, 3}, {1420, 1, 4}, {1490, 1, 5},
      {1560, 1, 5},  // the newest entry
      {1600, 0, 5}, {1700, 1, 5},
  };
  for (const Step& s : steps) {
    psx_rewind_nav_held(0, s.right, 0, 0, s.now);
    EXPECT_EQ(psx_rewind_selected(), s.selected) << "at " << s.now;
  }
  // A release and a left press start their own repeat.
  psx_rewind_nav_held(1, 0, 0, 0, 2000);
  EXPECT_EQ(psx_rewind_selected(), 4u);
  psx_rewind_nav_held(1, 0, 0, 0, 2280);
  EXPECT_EQ(psx_rewind_selected(), 3u);
  EXPECT_EQ(psx_rewind_move(10), 5);  // clamped at the newest: one less
  EXPECT_EQ(psx_rewind_is_open(), 1);
}

TEST_F(Rewind, BrowserMessagesAcceptAndCancel) {
  // Off: the toggle refuses with its message, which says where to turn it
  // on; without a configured game there is no such place.
  EXPECT_EQ(psx_rewind_toggle(), 0);
  psx_rewind_set_enabled(0);
  psx_rewind_configure(0x1234, 0x80010000);
  EXPECT_EQ(psx_rewind_toggle(), 0);
  psx_rewind_reset();
  start(1);
  // Empty: it opens, accepting does nothing and it stays open.
  ASSERT_EQ(psx_rewind_toggle(), 1);
  EXPECT_EQ(psx_rewind_accept(), 0);
  EXPECT_EQ(psx_rewind_is_open(), 1);
  EXPECT_EQ(psx_rewind_toggle(), 1);
  EXPECT_EQ(psx_rewind_is_open(), 0);
  frame();
  frame();
  open();
  // Inputs held when it opened do not act; accept and cancel pressed
  // together close it without a load.
  psx_rewind_toggle();
  ASSERT_EQ(psx_rewind_toggle(), 1);
  psx_rewind_nav_held(0, 0, 1, 1, 10);
  EXPECT_EQ(psx_rewind_is_open(), 1);
  psx_rewind_nav_held(0, 0, 0, 0, 20);
  psx_rewind_nav_held(0, 0, 1, 1, 30);
  EXPECT_EQ(psx_rewind_is_open(), 0);
  frame();
  RewindStats st;
  psx_rewind_stats(&st);
  EXPECT_EQ(st.loads + st.load_failed, 0u);
  EXPECT_EQ(psx_rewind_cancel(), 0);
  const std::vector<std::string> want = {"Rewind needs the game's entry address in game.toml",
                                         "Rewind is off \u2014 turn it on in the launcher's Config > Display",
                                         "Rewind (no snaps yet)", "Rewind", "Rewind"};
  EXPECT_EQ(s_messages, want);
}

// A rewind load in an input record would publish a recording that replays
// another session: while one runs the browser shows the strip and refuses
// to load, and it loads once the record is over.
TEST_F(Rewind, NoSnapshotLoadsWhileAnInputRecordRuns) {
  TempDir dir;
  start(1);
  frame();
  frame();
  std::string error;
  ASSERT_TRUE(input_replay::record_begin_until_close((dir / "play.rec").c_str(), 100, &error)) << error;
  open();
  EXPECT_EQ(psx_rewind_accept(), 0);
  EXPECT_EQ(psx_rewind_is_open(), 1);
  psx_rewind_nav_held(0, 0, 1, 0, 10);  // accept held: no load either
  EXPECT_EQ(psx_rewind_is_open(), 1);
  input_replay::record_abort();
  EXPECT_EQ(psx_rewind_accept(), 1);
  EXPECT_EQ(s_messages, (std::vector<std::string>{"Rewind", SAVESTATE_LOAD_WHILE_RECORDING,
                                                  SAVESTATE_LOAD_WHILE_RECORDING}));
}

TEST_F(Rewind, AFullStripDropsItsOldestEntryAndSelectsTheNew) {
  start(1);
  for (int f = 0; f < 51; ++f) frame();
  open();
  const std::vector<uint32_t> ticks = strip_ticks();
  ASSERT_EQ(ticks.size(), 50u);
  EXPECT_EQ(ticks.front(), 2u);
  EXPECT_EQ(ticks.back(), 51u);
  EXPECT_EQ(psx_rewind_selected(), 49u);
}

TEST_F(Rewind, ShutdownStoresTheCaptureInFlightAndWritesTheDiagnostics) {
  TempDir dir;
  const std::string report = (dir / "rewind.json").string();
  setenv("PSX_REWIND_DIAGNOSTICS_OUT", report.c_str(), 1);
  start(15);
  ASSERT_TRUE(frame());
  ASSERT_EQ(psx_rewind_capture_in_flight(), 1);
  psx_rewind_shutdown();
  RewindStats st;
  psx_rewind_stats(&st);
  EXPECT_EQ(st.shutdown_pending, 1u);
  EXPECT_EQ(st.stored, 1u);
  EXPECT_EQ(psx_rewind_enabled(), 0);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"stored\":1,"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\"shutdown_pending\":1,\"waits\":0}"), std::string::npos) << text.str();
}

// The canvas with three entries (the middle one selected) and with none,
// written in the working folder as rewind_overlay_<case>.png and pinned
// by its digest once looked at.
TEST_F(Rewind, OverlayCanvas) {
  struct Case {
    const char* name;
    int entries;
    uint32_t crc;
  };
  const Case cases[] = {{"three", 3, 110409480u}, {"empty", 0, 472782382u}};
  for (const Case& c : cases) {
    psx_rewind_reset();
    machine_init(ctx);
    start(1);
    for (int i = 0; i < c.entries; ++i) {
      show_pattern(i);
      frame();
    }
    open();
    if (c.entries) psx_rewind_move(-1);
    EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0) << "hidden before the slide";
    psx_rewind_present_tick(100);
    psx_rewind_present_tick(400);
    EXPECT_EQ(psx_rewind_slide(), 1.0);
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, PSX_REWIND_OVERLAY_W);
    ASSERT_EQ(h, PSX_REWIND_OVERLAY_H);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      rgb[i * 3] = uint8_t(px[i] >> 16);
      rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
      rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    const std::string path = std::string("rewind_overlay_") + c.name + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      psx_png_write_rgb(f, rgb.data(), uint32_t(w), uint32_t(h));
      std::fclose(f);
    }
    EXPECT_EQ(crc32_compute(px, uint64_t(w) * uint64_t(h) * 4), c.crc) << c.name;
  }
}
