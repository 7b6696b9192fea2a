// Arming an input record, and what an abandoned one leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/input/host_input.h"
#include "state/replay/input_replay.h"

namespace {

namespace fs = std::filesystem;
using input_replay::Snapshot;
using input_replay::LoaderState;

// Buttons are active low, so 0xFFFF holds nothing, and 0x80 is a stick axis at its centre. Only
// the last two flags separate this pad from kCentred.
constexpr PsxNetPad kAbsent = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
constexpr PsxNetPad kCentred = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};  // analog, captured
// Cross (bit 14), Up (bit 4) and L2 (bit 8) held, left stick full left, right stick full right.
constexpr PsxNetPad kHeld = {uint16_t(0xFFFF & ~(1u << 14) & ~(1u << 4) & ~(1u << 8)), 0x00, 0x80, 0xFF, 0x80, 1, 1};

// The scene on which a record with stop field 42 stops.
constexpr Snapshot kStopScene = {0x80100000u, 0, 0xFFFFFFFFu, 0, 42, 42, 0, true};
// Every frame reports this same loader state, so the scene alone decides whether a stop-field
// record stops.
constexpr LoaderState kIdleDisc = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Without an argument there is no host controller, so whatever a record contains then comes from
// the two pads.
host_input::HostInputSnapshot host(std::vector<host_input::ControllerSnapshot> controllers = {}) {
  return host_input::HostInputSnapshot({}, std::move(controllers));
}

// One host frame of a record: a guest VBlank, the scene, then the pads.
bool frame(const PsxNetPad& p1, const PsxNetPad& p2, const Snapshot& scene = {}, std::string* error = nullptr) {
  // The recorder accepts one snapshot per noted VBlank, so this must come first; without it the
  // snapshot is refused.
  input_replay::record_note_guest_vblank();
  input_replay::record_note_scene(scene, kIdleDisc);
  return input_replay::record_snapshot(host(), p1, p2, error);
}

// Returns the exact bytes, line ends included, so results compare byte for byte. A file that
// cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an empty folder and an idle recorder. The recorder is shared by the whole
// process, so a test may end while still recording and leave the clean-up to TearDown.
class InputRecord : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("corvane_record_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Aborting comes before the removal because it writes an .incomplete marker next to the
    // destination, which lies in this folder. It does nothing when no record is running.
    input_replay::record_abort();
    fs::remove_all(dir);
  }
  std::string at(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

// Each refused request must give its exact message and leave the recorder idle, so the next case
// starts from the same state.
TEST_F(InputRecord, RefusesBadRequests) {
  std::ofstream(dir / "taken") << "x";
  // The link's target is never created. A check that follows links would find nothing there, so
  // the refusal below shows that the link itself counts as an existing destination.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    const char* what;
    std::string path;
    uint16_t stop_field;
    uint64_t bound;
    // Chooses the begin call; stop_field is not passed on when this is true.
    bool on_close;
    const char* error;
  } cases[] = {
      {"no bound", at("r"), 0, 0, true, "invalid input record request"},
      {"stop field 0 without on-close", at("r"), 0, 10, false, "invalid input record request"},
      {"empty path", "", 5, 10, false, "invalid input record request"},
      {"existing file", at("taken"), 5, 10, false, "input record destination must not exist"},
      {"dangling link", at("dangling"), 0, 10, true, "input record destination must not exist"},
      {"parent is a file", at("taken") + "/r", 0, 10, true, "input record destination must not exist"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool ok = c.on_close ? input_replay::record_begin_until_close(c.path.c_str(), c.bound, &error)
                               : input_replay::record_begin(c.path.c_str(), c.stop_field, c.bound, &error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_FALSE(input_replay::recording()) << c.what;
  }
}

// An aborted record never creates its destination; what remains is the marker beside it, named
// after the destination plus .incomplete.
TEST_F(InputRecord, AbortLeavesTheIncompleteMarkerOnly) {
  std::string error;
  ASSERT_TRUE(input_replay::record_begin(at("run.rec").c_str(), 42, 100, &error)) << error;
  EXPECT_TRUE(input_replay::recording());
  // One record per process: a second one is refused while the first runs.
  EXPECT_FALSE(input_replay::record_begin_until_close(at("other.rec").c_str(), 10, &error));
  // A record that is already running gives the same message as bad arguments.
  EXPECT_EQ(error, "invalid input record request");

  input_replay::record_abort();
  EXPECT_FALSE(input_replay::recording());
  EXPECT_FALSE(fs::exists(dir / "run.rec"));
  EXPECT_EQ(slurp(dir / "run.rec.incomplete"), "schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n");

  // A marker left by an earlier run is replaced, and aborting twice is harmless.
  std::ofstream(dir / "again.rec.incomplete") << "stale stale stale stale stale stale stale stale";
  ASSERT_TRUE(input_replay::record_begin_until_close(at("again.rec").c_str(), 10, &error)) << error;
  input_replay::record_abort();
  input_replay::record_abort();
  // Comparing the whole text shows that the stale content was replaced and not appended to.
  EXPECT_EQ(slurp(dir / "again.rec.incomplete"), "schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n");

  // The recorder's marker is what a replay reader refuses.
  EXPECT_FALSE(input_replay::load(at("again.rec.incomplete").c_str(), &error));
  EXPECT_EQ(error, "incomplete input replay");
  EXPECT_FALSE(input_replay::active());
}

// An on-close record is published by record_close, a stop-field record by itself on its fourth
// qualifying frame. Both must match their golden files byte for byte and read back as the same
// input.
TEST_F(InputRecord, PublishesTheV3TextInBothModes) {
  struct Case {
    const char* golden;
    // 0 selects an on-close record.
    uint16_t stop_field;
    int frames;  // host frames until the record is published
  } cases[] = {{"record_on_close.replay", 0, 3}, {"record_stop_field.replay", 42, 4}};
  for (const Case& c : cases) {
    const std::string path = at(c.golden);
    std::string error;
    ASSERT_TRUE(c.stop_field ? input_replay::record_begin(path.c_str(), c.stop_field, 100, &error)
                             : input_replay::record_begin_until_close(path.c_str(), 100, &error))
        << error;
    for (int f = 0; f < c.frames; ++f) {
      // Two held frames followed by centred ones give the file a change of input to store.
      ASSERT_TRUE(frame(f < 2 ? kHeld : kCentred, kAbsent, kStopScene, &error)) << c.golden << ": " << error;
      // In the loop only the stop-field case completes, at f = 3, the fourth frame in a row with
      // kStopScene. The on-close case stays incomplete for all three of its frames.
      EXPECT_EQ(input_replay::record_complete(), c.stop_field && f == c.frames - 1) << c.golden << " frame " << f;
    }
    if (!c.stop_field) {
      ASSERT_TRUE(input_replay::record_close(&error)) << error;
    }
    EXPECT_TRUE(input_replay::record_complete());
    EXPECT_FALSE(input_replay::recording());
    EXPECT_EQ(slurp(path), slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/state/golden" / c.golden)) << c.golden;
    // Neither the temporary file nor the marker may outlive a successful publication.
    EXPECT_FALSE(fs::exists(path + ".partial"));
    EXPECT_FALSE(fs::exists(path + ".incomplete"));

    // Read back: the budget is the accepted snapshots plus the final neutral VBlank.
    ASSERT_TRUE(input_replay::load(path.c_str(), &error)) << c.golden << ": " << error;
    std::ifstream in(path);
    input_replay::ReplayFile file;
    ASSERT_TRUE(input_replay::parse_replay(in, &file, &error));
    // Three on-close frames give a budget of 4, four stop-field frames a budget of 5.
    EXPECT_EQ(file.vblank_budget, uint64_t(c.frames + 1)) << c.golden;
    // The parsed trace has one element per VBlank, even where the file stores equal VBlanks as one
    // entry with a repeat count.
    ASSERT_EQ(file.trace.size(), size_t(c.frames + 1)) << c.golden;
    // kHeld also holds L2, which is missing here because it is recorded as a trigger axis and not
    // as a button.
    EXPECT_EQ(file.trace[0].player[0].buttons, (std::vector<std::string>{"a", "dpup"}));
    EXPECT_TRUE(input_replay::is_neutral(file.trace.back()));
    // The two modes exclude each other in the file: a stop-field record carries a checkpoint, an
    // on-close record is marked as a close trace.
    EXPECT_EQ(file.checkpoint_present, c.stop_field != 0);
    EXPECT_EQ(file.close_trace, c.stop_field == 0);
    input_replay::load("", nullptr);  // inactive again for the next record
  }
}

// A centred, captured pad equals the neutral state added at the end, so the 7 frames and that
// final VBlank merge into one entry with repeat 8.
TEST_F(InputRecord, ConstantNeutralPadsGiveOneEntry) {
  std::string error;
  const std::string path = at("still.rec");
  ASSERT_TRUE(input_replay::record_begin_until_close(path.c_str(), 100, &error));
  for (int f = 0; f < 7; ++f) ASSERT_TRUE(frame(kCentred, kCentred));
  ASSERT_TRUE(input_replay::record_close(&error)) << error;
  const std::string text = slurp(path);
  EXPECT_NE(text.find("vblank_budget = 8\n"), std::string::npos);
  EXPECT_NE(text.find("repeat = 8\n"), std::string::npos);
  // The first and last occurrence coincide only when there is a single entry.
  EXPECT_EQ(text.find("[[vblank]]"), text.rfind("[[vblank]]"));
}

TEST_F(InputRecord, SnapshotsNeedANewGuestVBlankAndStayWithinTheBound) {
  std::string error;
  const std::string path = at("bound.rec");
  ASSERT_TRUE(input_replay::record_begin_until_close(path.c_str(), 3, &error));
  // No guest VBlank has been noted since the record began.
  EXPECT_FALSE(input_replay::record_snapshot(host(), kCentred, kAbsent, &error));
  EXPECT_EQ(error, "input record requires one snapshot per guest VBlank");
  // A snapshot without a new VBlank is refused but does not end the record, unlike passing the
  // bound below.
  EXPECT_TRUE(input_replay::recording());
  // The bound is inclusive: with 3, VBlanks 1 to 3 are all accepted.
  for (int f = 1; f <= 3; ++f) ASSERT_TRUE(frame(kCentred, kAbsent, {}, &error)) << "VBlank " << f << ": " << error;
  EXPECT_FALSE(input_replay::record_snapshot(host(), kCentred, kAbsent, &error));  // again at VBlank 3
  EXPECT_EQ(error, "input record requires one snapshot per guest VBlank");
  EXPECT_FALSE(frame(kCentred, kAbsent, {}, &error));  // VBlank 4 is past the bound
  EXPECT_EQ(error, "input record VBlank bound reached");
  // Passing the bound abandons the record: nothing is published and only the marker stays.
  EXPECT_FALSE(input_replay::recording());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(path + ".incomplete"));
}

// A frame qualifies when its field is the stop field, its context is valid and no module is
// active. Each variant scene changes one of these, so a case fails to stop for one reason only.
TEST_F(InputRecord, StopRuleNeedsFourConsecutiveQualifyingFrames) {
  Snapshot other_field = kStopScene;
  other_field.field_id = 41;
  Snapshot invalid = kStopScene;
  invalid.context_valid = false;
  Snapshot module_running = kStopScene;
  module_running.active_module = 3;
  struct Case {
    const char* what;
    std::vector<Snapshot> scenes;
    // Frames count from 0. In the second case frames 0 to 2 qualify, frame 3 resets the count, and
    // frames 4 to 7 make the four in a row, hence 7.
    int published_at;  // frame index, or -1
  } cases[] = {
      {"four in a row", {kStopScene, kStopScene, kStopScene, kStopScene}, 3},
      {"three, a break, then four", {kStopScene, kStopScene, kStopScene, other_field, kStopScene, kStopScene,
                                     kStopScene, kStopScene}, 7},
      {"context not valid", {invalid, invalid, invalid, invalid, invalid}, -1},
      {"a module still running", {module_running, module_running, module_running, module_running}, -1},
  };
  for (const Case& c : cases) {
    const std::string path = at("stop.rec");
    // The cases share one path, and record_begin refuses a destination that exists, so the
    // previous result has to go first.
    fs::remove(path);
    fs::remove(path + ".incomplete");
    std::string error;
    ASSERT_TRUE(input_replay::record_begin(path.c_str(), 42, 100, &error)) << error;
    int published = -1;
    for (size_t f = 0; f < c.scenes.size(); ++f) {
      ASSERT_TRUE(frame(kCentred, kAbsent, c.scenes[f], &error)) << c.what << ": " << error;
      // Keeps the first frame at which the record reports completion.
      if (published < 0 && input_replay::record_complete()) published = int(f);
    }
    EXPECT_EQ(published, c.published_at) << c.what;
    // Closing a stop-field record that never stopped leaves only the marker.
    EXPECT_TRUE(input_replay::record_close(&error)) << c.what;
    // Exactly one of the two files exists afterwards: the record if it stopped, otherwise the
    // marker.
    EXPECT_EQ(fs::exists(path), c.published_at >= 0) << c.what;
    EXPECT_EQ(fs::exists(path + ".incomplete"), c.published_at < 0) << c.what;
  }
}

// The scene's field id holds the low 11 bits of the raw id, so 0x800 becomes 0 and cannot equal
// the stop field 0x800. Six frames are more than the four a match would need.
TEST_F(InputRecord, StopFieldAboveElevenBitsNeverMatches) {
  std::string error;
  ASSERT_TRUE(input_replay::record_begin(at("wide.rec").c_str(), 0x800, 100, &error));
  Snapshot scene = kStopScene;
  scene.raw_id = 0x800;
  scene.field_id = scene.raw_id & 0x7FF;
  for (int f = 0; f < 6; ++f) ASSERT_TRUE(frame(kCentred, kAbsent, scene));
  EXPECT_FALSE(input_replay::record_complete());
}

TEST_F(InputRecord, OnCloseRecordsIgnoreTheScene) {
  std::string error;
  ASSERT_TRUE(input_replay::record_begin_until_close(at("close.rec").c_str(), 100, &error));
  Snapshot scene = kStopScene;
  // With a matching field 0, the stop rule would end the record at the fourth frame if it applied
  // here; six frames go past that point.
  scene.field_id = 0;  // the stop field of an on-close record
  for (int f = 0; f < 6; ++f) ASSERT_TRUE(frame(kCentred, kAbsent, scene));
  EXPECT_FALSE(input_replay::record_complete());
  EXPECT_TRUE(input_replay::recording());
}

// The destination must be absent only when a record begins. At publication an existing file is
// replaced, while a failure or an empty record leaves the marker and no record.
TEST_F(InputRecord, PublishingReplacesALateFileAndFailsOnABlockedPartial) {
  std::string error;
  const std::string late = at("late.rec");
  ASSERT_TRUE(input_replay::record_begin_until_close(late.c_str(), 100, &error));
  ASSERT_TRUE(frame(kCentred, kAbsent));
  std::ofstream(late) << "created while recording";
  ASSERT_TRUE(input_replay::record_close(&error)) << error;
  // rfind with position 0 matches only at the very start, so this checks that the text begins with
  // the schema line.
  EXPECT_EQ(slurp(late).rfind("schema = ", 0), 0u);

  const std::string blocked = at("blocked.rec");
  ASSERT_TRUE(input_replay::record_begin_until_close(blocked.c_str(), 100, &error));
  ASSERT_TRUE(frame(kCentred, kAbsent));
  // A directory under the temporary file's name keeps the recorder from writing that file, which
  // makes publication fail.
  fs::create_directory(blocked + ".partial");
  EXPECT_FALSE(input_replay::record_close(&error));
  EXPECT_EQ(error, "cannot atomically publish input record");
  EXPECT_FALSE(input_replay::record_complete());
  // A failed close still ends the record; it cannot be closed a second time.
  EXPECT_FALSE(input_replay::recording());
  EXPECT_FALSE(fs::exists(blocked));
  EXPECT_TRUE(fs::exists(blocked + ".incomplete"));

  // A record without a VBlank has nothing to publish.
  const std::string empty = at("empty.rec");
  ASSERT_TRUE(input_replay::record_begin_until_close(empty.c_str(), 100, &error));
  EXPECT_FALSE(input_replay::record_close(&error));
  EXPECT_EQ(error, "input record contains no guest VBlanks");
  EXPECT_TRUE(fs::exists(empty + ".incomplete"));
}

// The recorded player-1 state of one VBlank, read back through the file.
input_replay::ReplayVBlank recorded(const fs::path& dir, const PsxNetPad& p1, const PsxNetPad& p2,
                                    std::vector<host_input::ControllerSnapshot> controllers = {}) {
  const std::string path = (dir / "one.rec").string();
  // Callers use this in a loop with the same folder, and an existing destination would be refused.
  fs::remove(path);
  std::string error;
  EXPECT_TRUE(input_replay::record_begin_until_close(path.c_str(), 10, &error)) << error;
  // No scene is noted, since an on-close record does not depend on one.
  input_replay::record_note_guest_vblank();
  EXPECT_TRUE(input_replay::record_snapshot(host(std::move(controllers)), p1, p2, &error)) << error;
  EXPECT_TRUE(input_replay::record_close(&error)) << error;
  std::ifstream in(path);
  input_replay::ReplayFile file;
  EXPECT_TRUE(input_replay::parse_replay(in, &file, &error)) << error;
  // An empty trace gives a default VBlank, so the caller's own checks can still run instead of
  // reading past the end.
  return file.trace.empty() ? input_replay::ReplayVBlank{} : file.trace[0];
}

TEST_F(InputRecord, PadBitsBecomeSdlButtonsAndTriggers) {
  struct Case {
    int bit;
    const char* button;  // or null for a trigger
    // Used only when button is null; it is the index into the recorded axes.
    int trigger;         // 4 left, 5 right
  } cases[] = {
      {0, "back", 0},         {1, "leftstick", 0},      {2, "rightstick", 0}, {3, "start", 0},
      {4, "dpup", 0},         {5, "dpright", 0},        {6, "dpdown", 0},     {7, "dpleft", 0},
      {8, nullptr, 4},        {9, nullptr, 5},          {10, "leftshoulder", 0}, {11, "rightshoulder", 0},
      {12, "y", 0},           {13, "b", 0},             {14, "a", 0},         {15, "x", 0},
  };
  for (const Case& c : cases) {
    PsxNetPad pad = kCentred;
    // Holds one button by clearing its bit: bit 14 gives 0xBFFF.
    pad.buttons = uint16_t(0xFFFF & ~(1u << c.bit));
    const input_replay::ReplayPadState p = recorded(dir, pad, kAbsent).player[0];
    if (c.button) {
      // Comparing the whole list also shows that no other button was recorded.
      EXPECT_EQ(p.buttons, std::vector<std::string>{c.button}) << "bit " << c.bit;
    } else {
      EXPECT_TRUE(p.buttons.empty()) << "bit " << c.bit;
      EXPECT_EQ(p.axes[c.trigger], 32767) << "bit " << c.bit;
      // 9 minus the index is the other trigger: 4 gives 5 and 5 gives 4. It must stay at rest.
      EXPECT_EQ(p.axes[9 - c.trigger], 0) << "bit " << c.bit;
    }
  }
}

// A player without a captured pad is recorded as disconnected, in mode 2 and with no buttons. Its
// stick axes come from the host controller with the same index, or are 0 if there is none.
TEST_F(InputRecord, PlayersWithoutACapturedPad) {
  const input_replay::ReplayVBlank plain = recorded(dir, kAbsent, kAbsent);
  for (const input_replay::ReplayPadState& p : plain.player) {
    EXPECT_FALSE(p.connected);
    EXPECT_EQ(p.mode, 2);
    EXPECT_TRUE(p.buttons.empty());
    for (int16_t axis : p.axes) EXPECT_EQ(axis, 0);
  }
  // A host controller at the player's index gives the stick axes.
  host_input::ControllerSnapshot first, second;
  second.axes[0] = 1234;
  second.axes[3] = -4321;
  second.axes[4] = 999;  // triggers come from the pad bits, never from the controller
  // The untouched first controller puts second at index 1, so its values belong to player[1].
  const input_replay::ReplayVBlank with_host = recorded(dir, kAbsent, kAbsent, {first, second});
  EXPECT_EQ(with_host.player[1].axes[0], 1234);
  EXPECT_EQ(with_host.player[1].axes[3], -4321);
  EXPECT_EQ(with_host.player[1].axes[4], 0);
  // A host controller supplies axes but does not make the player count as connected.
  EXPECT_FALSE(with_host.player[1].connected);
}

}  // namespace
