// Reading replay files: the three file kinds and the errors of each rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/temp_dir.h"
#include "state/replay/input_replay.h"

namespace {

using input_replay::ReplayFile;

// One complete [[vblank]] entry for both players.
std::string entry(int repeat, const std::string& p1_buttons = "[]", int p1_left_x = 0) {
  // The defaults give a neutral entry: nothing pressed and every axis at 0. The two optional
  // arguments reach player 1 alone, so a test can make one pad differ while player 2 stays
  // neutral. p1_buttons is pasted in as raw text, brackets and quotes included, which lets a
  // caller try list syntax such as a trailing comma.
  std::string s = "[[vblank]]\nrepeat = " + std::to_string(repeat) + "\n";
  for (int p = 1; p <= 2; ++p) {
    const std::string k = p == 1 ? "p1_" : "p2_";
    s += k + "connected = true\n" + k + "mode = \"analog\"\n";
    s += k + "buttons = " + (p == 1 ? p1_buttons : "[]") + "\n";
    s += k + "left_x = " + std::to_string(p == 1 ? p1_left_x : 0) + "\n";
    // The zero axes are written out because an entry must carry the full key set; leaving keys out
    // is refused with "incomplete input replay state".
    for (const char* axis : {"left_y", "right_x", "right_y", "trigger_left", "trigger_right"}) s += k + axis + " = 0\n";
  }
  return s;
}

// Each schema line ends in a newline and is meant to be put first in the text, since keys such as
// complete and baseline are refused when they come before the schema.
const std::string kV3 = "schema = \"orvandale.native-render-replay/v3\"\n";
const std::string kV2 = "schema = \"orvandale.native-render-replay/v2\"\n";
const std::string kV1 = "schema = \"orvandale.native-render-replay/v1\"\n";
// The stop field and equals both hold 42 because a checkpoint trace is accepted when the two
// agree; the Refusals table has 42 against 41 and expects an error. The text ends inside the
// [checkpoint] section, so entries can follow it directly but further top-level keys should go
// before it.
const std::string kCheckpoint = "record_stop_field = 42\nrecord_stable_vblanks = 4\n[checkpoint]\nkind = \"u16\"\n"
                                "address = \"0x8006F94E\"\nequals = 42\n";

// Parses from memory, so the grammar tests need no file on disk. It does not reset *file or
// *error, which matters to tests that pass the same objects to several calls.
bool read(const std::string& text, ReplayFile* file, std::string* error) {
  std::istringstream in(text);
  return input_replay::parse_replay(in, file, error);
}

TEST(ReplayFile, CloseRecordTrace) {
  ReplayFile f;
  std::string error;
  // The repeats add up to the budget exactly, 2 + 3 = 5, as a close-record trace requires. The
  // text also slips in a CRLF line ending, a trailing # comment and a comma after the last button,
  // all of which must be tolerated.
  const std::string text = kV3 + "complete = true\r\nvblank_budget = 5 # five in all\nrecord_on_close = true\n" +
                           entry(2, "[\"a\", \"dpup\",]", -32768) + entry(3);
  ASSERT_TRUE(read(text, &f, &error)) << error;
  EXPECT_TRUE(f.close_trace);
  EXPECT_FALSE(f.checkpoint_present);
  EXPECT_TRUE(f.full_state);
  ASSERT_EQ(f.trace.size(), 5u);
  // A repeat is expanded into one trace element per vblank: elements 0 and 1 come from entry(2,
  // ...) and elements 2 to 4 from entry(3). Checking the axis on element 1 shows that the second
  // copy carries the input too.
  EXPECT_EQ(f.trace[0].player[0].buttons, (std::vector<std::string>{"a", "dpup"}));
  EXPECT_EQ(f.trace[1].player[0].axes[0], -32768);
  EXPECT_EQ(f.trace[1].player[0].mode, 1);
  EXPECT_TRUE(f.trace[4].player[1].connected);
}

TEST(ReplayFile, CheckpointTraceMayEndEarly) {
  ReplayFile f;
  std::string error;
  // Two vblanks against a budget of 100 are enough here, because for a checkpoint trace the budget
  // is an upper limit. A close-record trace of the same shape would be refused as incomplete.
  ASSERT_TRUE(read(kV2 + "complete = true\nvblank_budget = 100\n" + kCheckpoint + entry(1, "[\"start\"]") + entry(1),
                   &f, &error))
      << error;
  EXPECT_TRUE(f.checkpoint_present);
  EXPECT_EQ(f.checkpoint_address, 0x8006F94Eu);
  EXPECT_EQ(f.checkpoint_equals, 42);
  EXPECT_EQ(f.trace.size(), 2u);
}

TEST(ReplayFile, ScriptedActions) {
  ReplayFile f;
  std::string error;
  const std::string text = kV1 + "vblank_budget = 600\naddress = \"0x80010000\"\n"
                           "[[action]]\nmin_polls = 3\np1_buttons = [\"start\"]\nuntil_change = true\n"
                           "[[action]]\nmin_polls = 1\nmax_vblanks = 60\nrepeat_cycles = 8\n";
  ASSERT_TRUE(read(text, &f, &error)) << error;
  ASSERT_EQ(f.actions.size(), 2u);
  // The request word is active low: a held button clears its bit. Start clears bit 3, so 0xFFFF
  // becomes 0xFFF7, and the second action, which names no buttons, keeps 0xFFFF.
  EXPECT_EQ(f.actions[0].request_word, 0xFFF7);
  EXPECT_TRUE(f.actions[0].until_change);
  EXPECT_EQ(f.actions[1].request_word, 0xFFFF);
  EXPECT_EQ(f.actions[1].max_vblanks, 60u);
}

TEST(ReplayFile, Refusals) {
  // The budget of 2 is what the trace cases below play against: entry(3) overruns it, a single
  // entry(1) falls short, and two entries of 1 fill it, so that last case can fail on its held
  // button alone.
  const std::string close_head = kV3 + "complete = true\nvblank_budget = 2\nrecord_on_close = true\n";
  // Many texts are also unfinished, with no trace or no complete key. They still expect the error
  // of the bad key, so a rule must be reported as its line is read and not be masked by the check
  // at the end. Numeric cases sit one step outside the range where there is one, such as 65536 for
  // a 16-bit field or 32768 and -32769 for an axis.
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"the recorder's incomplete marker", kV2 + "complete = false\n", "incomplete input replay"},
      {"no schema", "vblank_budget = 1\n" + entry(1), "incomplete input replay"},
      {"complete before the schema", "complete = true\n" + kV3, "incomplete input replay"},
      {"complete in v1", kV1 + "complete = true\n", "incomplete input replay"},
      {"unknown schema", "schema = \"orvandale.native-render-replay/v9\"\n", "unsupported input replay schema"},
      {"second schema", kV3 + kV3, "unsupported input replay schema"},
      {"line without =", kV3 + "complete\n", "malformed input replay"},
      {"budget too large", kV3 + "vblank_budget = 1000001\n", "invalid vblank budget"},
      {"negative budget", kV3 + "vblank_budget = -1\n", "invalid vblank budget"},
      {"budget with trailing text", kV3 + "vblank_budget = 5 frames\n", "invalid vblank budget"},
      {"on-close twice", close_head + "record_on_close = true\n", "invalid close-record completion"},
      {"on-close in v2", kV2 + "record_on_close = true\n", "invalid close-record completion"},
      {"baseline before v3", "baseline = true\n", "invalid baseline request"},
      {"stop field out of range", kV3 + "record_stop_field = 65536\n", "invalid record stop field"},
      {"stop field in v1", kV1 + "record_stop_field = 5\n", "invalid replay input"},
      {"stability not 4", kV3 + "record_stable_vblanks = 3\n", "invalid record stability"},
      {"unquoted address", kV3 + "address = 0x8006F94E\n", "invalid checkpoint address"},
      {"address too large", kV3 + "address = \"0x100000000\"\n", "invalid checkpoint address"},
      {"equals too large", kV3 + "equals = 65536\n", "invalid checkpoint value"},
      {"repeat 0", close_head + "[[vblank]]\nrepeat = 0\n", "invalid replay repeat"},
      {"repeat outside an entry", close_head + "repeat = 2\n", "invalid replay input"},
      {"pad key outside an entry", close_head + "p1_connected = true\n", "invalid replay input"},
      {"unknown key", close_head + "speed = 3\n", "invalid replay input"},
      {"other kind", kV3 + "kind = \"u32\"\n", "invalid replay input"},
      {"unknown button", close_head + "[[vblank]]\np1_buttons = [\"jump\"]\n", "invalid replay input"},
      {"unquoted button", close_head + "[[vblank]]\np1_buttons = [a]\n", "invalid replay input"},
      {"axis out of range", close_head + "[[vblank]]\np1_left_x = 32768\n", "invalid replay input"},
      {"axis below range", close_head + "[[vblank]]\np1_left_x = -32769\n", "invalid replay input"},
      {"axis with trailing text", close_head + "[[vblank]]\np1_left_x = 12px\n", "invalid replay input"},
      {"bad mode", close_head + "[[vblank]]\np1_mode = digital\n", "invalid replay input"},
      {"entry missing a key", close_head + "[[vblank]]\nrepeat = 2\np1_connected = true\n",
       "incomplete input replay state"},
      {"budget set after the first entry ended", kV3 + "complete = true\nrecord_on_close = true\n" + entry(1) +
                                                     entry(1) + "vblank_budget = 2\n",
       "replay duration exceeds bound"},
      {"trace longer than the budget", close_head + entry(3), "replay duration exceeds bound"},
      {"close trace shorter than its budget", close_head + entry(1), "incomplete input replay"},
      {"last entry not neutral", close_head + entry(1) + entry(1, "[\"a\"]"), "incomplete input replay"},
      {"checkpoint without equals matching", kV3 + "complete = true\nvblank_budget = 9\n" +
                                                 "record_stop_field = 42\nrecord_stable_vblanks = 4\nkind = \"u16\"\n"
                                                 "address = \"0x8006F94E\"\nequals = 41\n" + entry(1),
       "incomplete input replay"},
      {"action in v3", kV3 + "[[action]]\n", "invalid input replay action"},
      {"action without polls", kV1 + "vblank_budget = 9\naddress = \"0x10\"\n[[action]]\np1_buttons = [\"a\"]\n",
       "invalid replay action"},
      {"action with two buttons", kV1 + "vblank_budget = 9\naddress = \"0x10\"\n[[action]]\nmin_polls = 1\n"
                                        "p1_buttons = [\"start\", \"a\"]\n",
       "invalid replay action"},
      {"repeat cycles above 8", kV1 + "[[action]]\nrepeat_cycles = 9\n", "invalid repeat cycle bound"},
      {"poll threshold 0", kV1 + "[[action]]\nmin_polls = 0\n", "invalid action poll threshold"},
      {"VBlank bound not a number", kV1 + "[[action]]\nmax_vblanks = soon\n", "invalid action VBlank bound"},
      {"request above 32 bits", kV1 + "[[action]]\nuntil_request = 0x100000000\n", "invalid action request condition"},
      {"change not true", kV1 + "[[action]]\nuntil_change = yes\n", "invalid action change condition"},
      {"action key in a vblank entry", kV1 + "[[vblank]]\nmin_polls = 1\n", "invalid replay input"},
      {"lifecycle not true", kV1 + "[[action]]\nafter_lifecycle = false\n", "invalid lifecycle condition"},
      {"baseline on a close trace", kV3 + "baseline = true\ncomplete = true\nvblank_budget = 2\n"
                                          "record_on_close = true\n" + entry(2),
       "incomplete input replay"},
  };
  for (const Case& c : cases) {
    ReplayFile f;
    std::string error;
    EXPECT_FALSE(read(c.text, &f, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // Some cases hold well-formed entries before the fault, so this checks that a refused file
    // leaves no partial trace behind for a caller to play.
    EXPECT_TRUE(f.trace.empty()) << c.what;
  }
}

TEST(ReplayFile, LoadNeedsAReadableFile) {
  std::string error;
  EXPECT_FALSE(input_replay::load("/nonexistent/corvane/replay", &error));
  EXPECT_EQ(error, "cannot open input replay");
  // A null path must be reported like a missing file, and neither failure may switch replay on.
  EXPECT_FALSE(input_replay::load(nullptr, &error));
  EXPECT_EQ(error, "cannot open input replay");
  EXPECT_FALSE(input_replay::active());
}

TEST(ReplayFile, BaselineRequestNeedsACheckpointTrace) {
  // One vblank of a budget of 9 is valid for the checkpoint file, while the close file needs its
  // budget of 1 to match its single entry.
  const std::string checkpoint_file = kV3 + "complete = true\nvblank_budget = 9\n" + kCheckpoint + entry(1);
  const std::string close_file = kV3 + "complete = true\nvblank_budget = 1\nrecord_on_close = true\n" + entry(1);
  ReplayFile f;
  std::string error;
  // The schema must come first for the baseline key.
  EXPECT_FALSE(read("baseline = true\n" + checkpoint_file, &f, &error));
  EXPECT_EQ(error, "invalid baseline request");
  // substr drops the schema line from the front of checkpoint_file so that baseline can be placed
  // right after a single schema; a second schema line would be refused.
  ASSERT_TRUE(read(kV3 + "baseline = true\n" + checkpoint_file.substr(kV3.size()), &f, &error)) << error;
  EXPECT_TRUE(f.baseline_requested);

  // The environment variable asks for a baseline without any key in the file. The close trace,
  // valid by itself, is then refused, and the checkpoint file sets baseline_requested though its
  // text never mentions it.
  setenv("PSX_INPUT_REPLAY_BASELINE", "1", 1);
  EXPECT_FALSE(read(close_file, &f, &error));
  EXPECT_EQ(error, "baseline request requires a complete checkpoint trace");
  EXPECT_TRUE(read(checkpoint_file, &f, &error)) << error;
  EXPECT_TRUE(f.baseline_requested);
  setenv("PSX_INPUT_REPLAY_BASELINE", "true", 1);  // only a leading "1" counts
  EXPECT_TRUE(read(close_file, &f, &error)) << error;
  // f still held true from the checkpoint parse above, so this also shows that parsing clears the
  // flag in a reused ReplayFile.
  EXPECT_FALSE(f.baseline_requested);
  // The environment belongs to the whole process, and a leftover "1" would make close traces in
  // later tests fail. The checks after the first setenv are all EXPECT, which do not return early,
  // so this line is reached even when one fails.
  unsetenv("PSX_INPUT_REPLAY_BASELINE");
}

}  // namespace

// The size bound holds the longest file the recorder writes: an entry with
// every button of the pad table held on both pads and the longest values.
TEST(ReplayFile, TheSizeBoundHoldsTheRecordersLongestEntry) {
  input_replay::RecordRun longest;
  // 1000000 is the largest budget the parser takes, so no single repeat can need more digits.
  // Likewise -32768 is the longest text an int16_t axis can have.
  longest.repeat = 1000000;
  for (input_replay::ReplayPadState& pad : longest.vblank.player) {
    pad.buttons = {"back", "leftstick", "rightstick", "start", "dpup", "dpright", "dpdown",
                   "dpleft", "leftshoulder", "rightshoulder", "y", "b", "a", "x"};
    for (int16_t& axis : pad.axes) axis = -32768;
  }
  // The two ends of the uint16_t range give the shortest and the longest stop field.
  for (uint16_t stop_field : {0, 65535}) {
    std::ostringstream one, two;
    input_replay::write_replay_v3(one, {longest}, stop_field);
    input_replay::write_replay_v3(two, {longest, longest}, stop_field);
    // Both files share the same head, so the difference between two entries and one is the size of
    // an entry, and taking that from the one-entry file leaves the head.
    const size_t entry = two.str().size() - one.str().size(), head = one.str().size() - entry;
    EXPECT_LE(entry + 1, input_replay::kReplayEntryBound);  // the budget's extra digit
    EXPECT_LE(head, 4096u);
  }
}

// Only a regular file within the bound is read: a FIFO and a device are
// refused at once, without waiting for a writer or reading on forever.
TEST(ReplayFile, OnlyARegularFileWithinTheBoundIsRead) {
  TempDir dir;
  const auto fifo = dir / "pipe.replay";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that does not check the file type first would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big.replay";
  // resize_file needs an existing file, so an empty one is created first. It is then grown to one
  // byte past the bound, the smallest size that must be refused.
  std::ofstream(big).close();
  std::filesystem::resize_file(big, input_replay::kReplayFileBound + 1);  // sparse
  const std::string valid = kV3 + "complete = true\nvblank_budget = 2\nrecord_on_close = true\n" + entry(2);
  struct Case {
    std::string path;
    // Null marks the case that must be read successfully; the loop then expects a true result and
    // an empty error string.
    const char* error;
  } cases[] = {
      {(dir / "absent.replay").string(), "cannot open input replay"},
      {fifo.string(), "input replay is not a regular file"},
      {"/dev/zero", "input replay is not a regular file"},
      {dir.path().string(), "input replay is not a regular file"},
      {big.string(), "input replay is larger than a replay can be"},
      {dir.write("ok.replay", valid).string(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ReplayFile f;
    std::string error;
    EXPECT_EQ(input_replay::read_replay_file(c.path.c_str(), &f, &error), c.error == nullptr);
    EXPECT_EQ(error, c.error ? c.error : "");
  }
}
