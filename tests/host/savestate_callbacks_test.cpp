// The host's side of savestates: the menu's slot requests with their refusal
// texts, the completion notices reaching the menu's status line, and the
// after-load steps (pacing restart, the native clock's anchor, audio resync,
// the post-load probe).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "config/temp_dir.h"
#include "host/audio/audio_pump.h"
#include "host/frame/pacing_state.h"
#include "host/run/native/native_clock.h"
#include "host/run/post_load_probe.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/replay/input_replay.h"
#include "state/savestate/savestate.h"

extern "C" int psx_runtime_savestate_submit(int slot, int save);
extern "C" void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
extern "C" void psx_frontend_on_savestate_loaded(void);

namespace {

std::string status() { return g_runtime_menu.status_text; }

TEST(SavestateMenu, RequestsAndTheirRefusals) {
  unsetenv("PSX_HLE_SCHEDULER");
  psx_hle_scheduler_set_default(1);
  TempDir dir;
  savestate_reset();

  struct Case {
    const char* name;
    int slot, save;
    int result;
    const char* text;
    int kind;
  };
  // Unconfigured first: the engine refuses every request.
  const Case unconfigured[] = {
      {"below the first slot", -1, 1, 0, "Invalid save-state slot", 1},
      {"past the last slot", 12, 0, 0, "Invalid save-state slot", 1},
      {"the engine refuses", 0, 1, 0, "Could not save state", 1},
  };
  const Case configured[] = {
      {"an empty slot cannot load", 2, 0, 0, "This state file is missing, unreadable or damaged", 1},
      {"a save is queued", 2, 1, 1, "Saving slot 3...", 0},
      {"one request at a time", 4, 0, 0, "A save/load is already in progress", 1},
  };
  const auto run = [](const Case& c) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_runtime_savestate_submit(c.slot, c.save), c.result);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(g_runtime_menu.status_kind, c.kind);
  };
  for (const Case& c : unconfigured) run(c);
  testing::internal::CaptureStderr();
  savestate_configure((dir.path() / "saves").c_str(), 0x1234, 0x80010000, "openbios", 0);
  testing::internal::GetCapturedStderr();
  std::string error;
  ASSERT_TRUE(input_replay::record_begin_until_close((dir.path() / "play.rec").c_str(), 100, &error)) << error;
  run({"a load while input is recorded", 2, 0, 0, SAVESTATE_LOAD_WHILE_RECORDING, 1});
  input_replay::record_abort();
  for (const Case& c : configured) run(c);
  savestate_reset();
}

TEST(SavestateMenu, CompletionNoticesReachTheStatusLine) {
  struct Case {
    int is_load, slot, ok;
    const char* text;
    int kind;
    bool list_changed;
  };
  const Case cases[] = {
      {0, 0, 1, "Saved slot 1", 0, true},
      {0, 4, 0, "Save failed slot 5", 1, false},
      {1, 11, 1, "Loaded slot 12", 0, false},
      {1, 2, 0, "Load failed slot 3", 1, false},
  };
  savestate_reset();  // no last error to append
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_runtime_menu.savestates_stale = false;
    psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(g_runtime_menu.status_kind, c.kind);
    EXPECT_EQ(g_runtime_menu.savestates_stale, c.list_changed);
  }
}

// The audio pump is left alone: the loader has re-anchored it at the loaded
// count, and a resync at the next pump call would drop the frames the guest
// owes from there.
TEST(SavestateLoaded, RestartsPacingAndArmsTheProbeButLeavesTheAudioClock) {
  setenv("PSX_POST_LOAD_PROBE", "1", 1);  // read at the first load
  pacing_deadline = 123456;
  audio_pump_resync = 0;
  host_native_clock() = HostNativeClock{0, 0, 77, false};
  psx_cycle_count = 5000;
  testing::internal::CaptureStderr();
  psx_frontend_on_savestate_loaded();
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("PSX_POST_LOAD_PROBE");
  EXPECT_EQ(pacing_deadline, 0u);
  EXPECT_EQ(audio_pump_resync, 0);
  const HostNativeClock& clock = host_native_clock();
  EXPECT_TRUE(clock.resync);
  EXPECT_NE(clock.wall_target_ns, 0u);
  EXPECT_EQ(clock.cycle_anchor, psx_get_cycle_count());
  EXPECT_EQ(clock.frac_ns, 0u);
  EXPECT_NE(err.find("savestate: post_load_probe armed (300 vblanks;"), std::string::npos) << err;
  EXPECT_EQ(g_plp_cycle_diag, 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 299; ++i) run_post_load_probe(0, 0);
  EXPECT_EQ(g_plp_cycle_diag, 1) << "still within the probed VBlanks";
  run_post_load_probe(0, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_plp_cycle_diag, 0);
  EXPECT_EQ(host_post_load_probe_left(), 0);
}

}  // namespace
