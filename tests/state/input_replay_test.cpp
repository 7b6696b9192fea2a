// The input replay on SDL virtual gamepads: attaching, latching traces and
// scripted actions, the stop reasons, the boot lifecycle and the
// observation record.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "state/replay/replay_internal.h"
#include "state/replay/replay_status.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;
using input_replay::MediaState;
using input_replay::SioReceipt;
using input_replay::Snapshot;

const std::string kV1 = "schema = \"orvandale.native-render-replay/v1\"\n";
const std::string kV3 = "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\n";
const std::string kCheckpoint = "record_stop_field = 7\nrecord_stable_vblanks = 4\nkind = \"u16\"\n"
                                "address = \"0x8006F94E\"\nequals = 7\n";

// One full-state entry; player 2 connected only when asked.
std::string entry(int repeat, const std::string& p1_buttons = "[]", bool p2 = false, int trigger = 0) {
  std::string s = "[[vblank]]\nrepeat = " + std::to_string(repeat) + "\n";
  for (int p = 1; p <= 2; ++p) {
    const std::string k = p == 1 ? "p1_" : "p2_";
    s += k;
    s += p == 1 || p2 ? "connected = true\n" : "connected = false\n";
    s += k + "mode = \"digital\"\n";
    s += k + "buttons = " + (p == 1 ? p1_buttons : "[]") + "\n";
    for (const char* axis : {"left_x", "left_y", "right_x", "right_y", "trigger_right"}) s += k + axis + " = 0\n";
    s += k + "trigger_left = " + std::to_string(p == 1 ? trigger : 0) + "\n";
  }
  return s;
}

class InputReplay : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    std::string tmpl = test_support::temp_path("corvane_replay_XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    input_replay::detach(slots);
    input_replay::load("", nullptr);
    fs::remove_all(dir);
  }

  // Loads and attaches a replay file of this text.
  void start(const std::string& text) {
    const fs::path path = dir / "run.replay";
    std::ofstream(path) << text;
    std::string error;
    ASSERT_TRUE(input_replay::load(path.c_str(), &error)) << error;
    ASSERT_TRUE(input_replay::attach(slots, &error)) << error;
  }
  bool pressed(SDL_GamepadButton b) const { return SDL_GetGamepadButton(slots[0], b); }
  int16_t joystick_axis(int gamepad, int axis) const {
    return SDL_GetJoystickAxis(SDL_GetGamepadJoystick(slots[gamepad]), axis);
  }

  fs::path dir;
  SDL_Gamepad* slots[2] = {nullptr, nullptr};
};

TEST_F(InputReplay, AttachesASecondGamepadOnlyForAConnectedPlayerTwo) {
  struct Case {
    const char* what;
    std::string text;
    bool two;
  } cases[] = {
      {"player 2 never connected", kV3 + "vblank_budget = 2\nrecord_on_close = true\n" + entry(2), false},
      {"player 2 connected once", kV3 + "vblank_budget = 3\nrecord_on_close = true\n" + entry(1, "[]", true) + entry(2),
       true},
      {"a v1 file", kV1 + "vblank_budget = 2\naddress = \"0x10\"\n[[vblank]]\np2_connected = true\n", false},
  };
  for (const Case& c : cases) {
    start(c.text);
    EXPECT_NE(slots[0], nullptr) << c.what;
    EXPECT_EQ(slots[1] != nullptr, c.two) << c.what;
    EXPECT_EQ(input_replay::controller(0), slots[0]) << c.what;
    EXPECT_EQ(input_replay::controller(2), nullptr) << c.what;
    input_replay::detach(slots);
    EXPECT_EQ(slots[0], nullptr) << c.what;
    EXPECT_EQ(input_replay::controller(0), nullptr) << c.what;
  }
}

TEST_F(InputReplay, WritesButtonsAndTriggersOntoTheGamepad) {
  start(kV3 + "vblank_budget = 3\nrecord_on_close = true\n" + entry(1, "[\"a\", \"dpup\"]", false, 32767) +
        entry(1, "[]", false, 16384) + entry(1));
  bool connected = false;
  input_replay::PadMode mode = input_replay::PadMode::hybrid;
  EXPECT_FALSE(input_replay::current_pad_config(0, &connected, &mode));  // before the first latch

  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_TRUE(pressed(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_TRUE(pressed(SDL_GAMEPAD_BUTTON_DPAD_UP));
  EXPECT_EQ(joystick_axis(0, 4), 32767);
  ASSERT_TRUE(input_replay::current_pad_config(0, &connected, &mode));
  EXPECT_TRUE(connected);
  EXPECT_EQ(mode, input_replay::PadMode::digital);

  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_FALSE(pressed(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_EQ(joystick_axis(0, 4), 0);  // 16384 * 2 - 32768
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_EQ(joystick_axis(0, 4), -32768);
  EXPECT_EQ(input_replay::counters().vblank_latches, 3u);
}

TEST_F(InputReplay, StopReasonsOfEachFileKind) {
  const std::string close = kV3 + "vblank_budget = 3\nrecord_on_close = true\n" + entry(3);
  const std::string checkpoint = kV3 + "vblank_budget = 10\n" + kCheckpoint + entry(3);
  struct Case {
    const char* what;
    std::string text;
    int seen_at;        // latch after which the checkpoint value is read, or -1
    int latches_ok;     // latches that return true
    uint32_t reason;    // stop reason once stopped
    uint8_t failure;
  } cases[] = {
      {"close trace", close, -1, 3, 3, 0},
      {"checkpoint seen early", checkpoint, 1, 3, 1, 0},
      {"checkpoint seen at the end", checkpoint, 3, 3, 1, 0},
      {"checkpoint never seen", checkpoint, -1, 3, 2, 1},
  };
  for (const Case& c : cases) {
    start(c.text);
    uint32_t address = 0;
    uint16_t value = 0;
    EXPECT_EQ(input_replay::checkpoint(&address, &value), c.reason != 3) << c.what;
    int ok = 0;
    while (input_replay::latch_vblank()) {
      ++ok;
      const bool seen = c.seen_at >= 0 && ok == c.seen_at;
      input_replay::observe_checkpoint(seen ? 7 : 6);
      if (input_replay::finished()) break;
    }
    EXPECT_EQ(ok, c.latches_ok) << c.what;
    EXPECT_EQ(input_replay::stop_reason(), c.reason) << c.what;
    EXPECT_EQ(input_replay::latch_failure(), c.failure) << c.what;
    input_replay::detach(slots);
  }
}

// A stop of the run marks a replay that still plays as stopped before its
// end; a replay that has stopped keeps its own reason, and without a loaded
// replay nothing changes.
TEST_F(InputReplay, AStopMarksOnlyAReplayStillPlaying) {
  const std::string close = kV3 + "vblank_budget = 3\nrecord_on_close = true\n" + entry(3);
  start(close);
  ASSERT_TRUE(input_replay::latch_vblank());
  input_replay::stop_before_end();
  EXPECT_EQ(input_replay::stop_reason(), input_replay::kStoppedBeforeEnd);
  EXPECT_TRUE(input_replay::finished());
  input_replay::detach(slots);

  start(close);
  while (input_replay::latch_vblank()) {
  }
  input_replay::stop_before_end();
  EXPECT_EQ(input_replay::stop_reason(), 3u) << "trace complete stays";
  input_replay::detach(slots);

  input_replay::load("", nullptr);
  input_replay::stop_before_end();
  EXPECT_EQ(input_replay::stop_reason(), 0u);
}

// Synthetic frames for the lifecycle and the action engine.
class ScriptedReplay : public InputReplay {
 protected:
  void poll(uint16_t buttons, int times = 1) {
    for (int i = 0; i < times; ++i) {
      SioReceipt r;
      r.polls = ++polls;
      r.slot = 0, r.id = 0x41, r.ack = 0x5A;
      r.buttons_low = uint8_t(buttons), r.buttons_high = uint8_t(buttons >> 8);
      input_replay::note_sio_receipt(r);
    }
  }
  void boot() {
    Snapshot s;
    s.requested_module = 1;
    input_replay::note_snapshot(s);
    s.active_module = 1;
    input_replay::note_snapshot(s);
    s.requested_module = 0, s.active_module = 0xFFFFFFFFu;
    input_replay::note_snapshot(s);
    s.context_valid = true, s.scene_word = 0x80100000u, s.field_id = 3;
    input_replay::note_snapshot(s);
  }
  uint64_t action() const { return input_replay::replay_state().action_index; }
  uint64_t polls = 0;
};

const std::string kScriptHead = kV1 + "vblank_budget = 100\naddress = \"0x8006F94E\"\nequals = 9\n";

TEST_F(ScriptedReplay, AfterLifecycleHoldsNeutralUntilTheBootIsDone) {
  start(kScriptHead + "[[action]]\nafter_lifecycle = true\nmin_polls = 1\nmax_vblanks = 2\np1_buttons = [\"a\"]\n"
                      "[[action]]\nmin_polls = 1\nmax_vblanks = 1\n");
  boot();
  poll(0xFFFF, 11);  // one neutral poll short
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(input_replay::latch_vblank());
    EXPECT_FALSE(pressed(SDL_GAMEPAD_BUTTON_SOUTH));
  }
  EXPECT_EQ(action(), 0u);  // those VBlanks did not count
  poll(0xFFFF);
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_TRUE(pressed(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_TRUE(input_replay::replay_state().change_armed);
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_EQ(action(), 1u);
  // The last action ends only by its VBlank bound; then the script is spent.
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_FALSE(input_replay::latch_vblank());
  EXPECT_EQ(input_replay::stop_reason(), 2u);
  EXPECT_EQ(input_replay::latch_failure(), 1);
}

TEST_F(ScriptedReplay, ActionConditions) {
  start(kScriptHead +
        // 0: Start polled twice.
        "[[action]]\nmin_polls = 2\np1_buttons = [\"start\"]\n"
        // 1: Cross polled once, then module 5 requested.
        "[[action]]\nmin_polls = 1\nuntil_request = 5\np1_buttons = [\"a\"]\n"
        // 2: after the lifecycle, two scene changes.
        "[[action]]\nmin_polls = 1\nafter_lifecycle = true\nuntil_change = true\nrepeat_cycles = 2\n"
        // 3: the last one.
        "[[action]]\nmin_polls = 1\nmax_vblanks = 50\np1_buttons = [\"dpdown\"]\n");
  poll(0xFFF7);
  EXPECT_EQ(action(), 0u);
  poll(0xFFF7);
  EXPECT_EQ(action(), 1u);

  Snapshot s;
  s.requested_module = 5;
  input_replay::note_snapshot(s);  // the poll is still missing
  EXPECT_EQ(action(), 1u);
  poll(0xBFFF);
  EXPECT_EQ(action(), 1u);  // until_request decides, not the poll
  input_replay::note_snapshot(s);
  EXPECT_EQ(action(), 2u);

  boot();
  poll(0xFFFF, 12);
  ASSERT_TRUE(input_replay::latch_vblank());  // arms the change reference
  Snapshot changed = input_replay::replay_state().change_reference;
  changed.field_id = 4;
  input_replay::note_snapshot(changed);  // first change: a new cycle, the lifecycle starts over
  EXPECT_EQ(action(), 2u);
  EXPECT_EQ(input_replay::replay_state().lifecycle_stage, 0);
  EXPECT_FALSE(input_replay::replay_state().change_armed);
  boot();
  poll(0xFFFF, 12);
  ASSERT_TRUE(input_replay::latch_vblank());
  changed = input_replay::replay_state().change_reference;
  changed.scene_aux_word = 1;
  input_replay::note_snapshot(changed);
  EXPECT_EQ(action(), 3u);
  EXPECT_EQ(input_replay::replay_state().completed_cycles, 2u);
}

TEST_F(ScriptedReplay, AMovieHoldsPlayerOneNeutralButCountsVBlanks) {
  start(kScriptHead + "[[action]]\nmin_polls = 9\nmax_vblanks = 2\np1_buttons = [\"a\"]\n"
                      "[[action]]\nmin_polls = 1\nmax_vblanks = 1\np1_buttons = [\"start\"]\n");
  MediaState movie;
  movie.fmv_active = true;
  input_replay::note_media_state(movie);
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_FALSE(pressed(SDL_GAMEPAD_BUTTON_SOUTH));
  poll(0xBFFF, 9);  // polls during a movie are not counted for a button action
  EXPECT_EQ(action(), 0u);
  ASSERT_TRUE(input_replay::latch_vblank());
  EXPECT_EQ(action(), 1u);
}

TEST_F(InputReplay, ObservationRecord) {
  start(kV3 + "vblank_budget = 2\nrecord_on_close = true\n" + entry(2));
  // Pad reads: a repeated poll changes only the last receipt; Cross with
  // others counts as Cross, Start with another button as other.
  struct Read {
    uint64_t polls;
    uint16_t word;
  } reads[] = {{1, 0xFFFF}, {1, 0xBFFF}, {2, 0xBFF7}, {3, 0xFFF7}, {4, 0xFFF6}, {5, 0xFFFF}};
  for (const Read& r : reads) {
    SioReceipt s;
    s.polls = r.polls, s.buttons_low = uint8_t(r.word), s.buttons_high = uint8_t(r.word >> 8);
    input_replay::note_sio_receipt(s);
  }
  const input_replay::ObservationRecord& o = input_replay::replay_state().observed;
  EXPECT_EQ(o.neutral_count, 2u);
  EXPECT_EQ(o.cross_count, 1u);
  EXPECT_EQ(o.start_count, 1u);
  EXPECT_EQ(o.other_count, 1u);
  EXPECT_EQ(o.last_receipt.polls, 5u);

  // The first decode count is the first sample's, even when not 0.
  MediaState m;
  m.mdec_decode_count = 7;
  input_replay::note_media_state(m);
  m.mdec_decode_count = 3;
  m.xa_streaming = true;
  input_replay::note_media_state(m);
  EXPECT_EQ(o.first_mdec_decode_count, 7u);
  EXPECT_EQ(o.max_mdec_decode_count, 7u);
  EXPECT_TRUE(o.xa_seen);
  EXPECT_EQ(o.xa_first_vblank, 0u);  // nothing latched yet

  // CD activity is logged only while the context is valid, and never as a
  // scene change.
  Snapshot s;
  s.context_valid = true;
  s.scene_word = 1;
  input_replay::note_snapshot(s);
  input_replay::note_loader_state({});
  input_replay::LoaderState reading;
  reading.cd_reading = 1;
  input_replay::note_loader_state(reading);
  EXPECT_EQ(o.semantic_transitions.size(), 1u);
  EXPECT_EQ(o.transitions.size(), 2u);

  // A scene that keeps changing fills the valid-context log at 16 and the
  // scene log at 64, which then flags its overflow.
  for (uint32_t i = 1; i < 65; ++i) {
    s.scene_word = i + 1;
    input_replay::note_snapshot(s);
    input_replay::note_loader_state({});
    EXPECT_EQ(o.semantic_overflow, i == 64) << i;
  }
  EXPECT_EQ(o.semantic_transitions.size(), 64u);
  EXPECT_EQ(o.transitions.size(), 16u);

  input_replay::note_guest_vblank();
  char line[128];
  input_replay_status_json(line, sizeof line);
  EXPECT_STREQ(line, "{\"active\":true,\"guest_vblank_callbacks\":1,\"vblank_latches\":0}");
}

}  // namespace
