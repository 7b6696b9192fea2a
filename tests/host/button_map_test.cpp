// The gamepad mapping: the source syntax, input.ini's sections and keys,
// the default file written when it is missing, device mappings found by
// GUID in any case, and the labels of bound sources.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/input_fixture.h"

// Lets EXPECT_EQ compare whole vectors of sources. It stands outside the unnamed namespace because
// std::vector's comparison finds it by argument-dependent lookup, which searches the namespace of
// ControllerSource.
static bool operator==(const ControllerSource& a, const ControllerSource& b) {
  return a.kind == b.kind && a.index == b.index;
}

namespace {

using input_test::InputTest;

// Positions in a button mapping, the same numbers that the binding and label calls take. The tests
// write 5, 6, 7 and 9 directly for circle, square, triangle and r1.
constexpr int kCross = 4, kL2 = 10, kLsLeft = 18;
const std::vector<ControllerSource> kNothing;

// Each test writes an input.ini into its temporary directory, loads it through the real entry
// point and then looks at the sources per button.
class ButtonMap : public InputTest {
 protected:
  // Loads input.ini with this text from the test's directory.
  void load(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before load_dir reads it. An earlier file is overwritten.
    std::ofstream(temp_dir() + "/input.ini") << text;
    load_dir();
  }
  void load_dir() {
    testing::internal::CaptureStdout();
    // The argument is a program path, and input.ini is looked for beside it. No program needs to
    // exist there. The capture around the call keeps its messages out of the test output.
    psx_input_load_mapping((temp_dir() + "/corvane").c_str());
    testing::internal::GetCapturedStdout();
  }
  static const std::vector<ControllerSource>& sources(int button, const char* guid = "") {
    return psx_input_button_map_for_guid(guid)[button].sources;
  }
};

// A source is a kind and an index: kind 1 is a button, 2 the positive half of an axis, 3 the
// negative half. So "a, rt" gives {1, 0} and {2, 5}, and "leftx-" gives {3, 0}. Unknown or empty
// entries are dropped without losing the others: "bogus, -, y" still gives {1, 3}.
TEST_F(ButtonMap, SourceSyntax) {
  struct Case {
    const char* text;
    std::vector<ControllerSource> want;
  } cases[] = {
      {"a, rt", {{1, 0}, {2, 5}}},
      {"lefttrigger-", {{3, 4}}},
      {"leftx", {}},  // a stick axis needs a sign
      {"leftx-", {{3, 0}}},
      {"righty+", {{2, 3}}},
      {"none", {}},
      {"", {}},
      {" , disabled ,", {}},
      {"A, DPUP, Start", {{1, 0}, {1, 11}, {1, 6}}},
      {"b+", {{1, 1}}},  // a sign on a button is ignored
      {"lsup, rsright", {{3, 1}, {2, 2}}},
      {"lb, r1, view, menu, guide", {{1, 9}, {1, 10}, {1, 4}, {1, 6}, {1, 5}}},
      {"paddle1", {{1, 16}}},  // SDL's own button names
      {"bogus, -, y", {{1, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_controller_sources(c.text), c.want) << c.text;
}

TEST_F(ButtonMap, TheDefaultFileIsWrittenWhenMissing) {
  // Called without load(), so no input.ini exists yet and this call has to create it.
  load_dir();
  // Binary mode keeps line ends untranslated, which the exact size below relies on.
  std::ifstream in(temp_dir() + "/input.ini", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  EXPECT_EQ(text.size(), 872u);
  EXPECT_EQ(text, std::string(kPsxDefaultInputIni));
  std::istringstream lines(text);
  std::string line;
  // After five reads the variable holds the fifth line.
  for (int i = 0; i < 5; ++i) std::getline(lines, line);
  EXPECT_EQ(line, "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.");
  EXPECT_NE(text.find("\n[mapping]\nup = dpup\n"), std::string::npos);
  // The last 19 characters are exactly this line with its newline, so nothing follows it in the
  // file.
  EXPECT_EQ(text.substr(text.size() - 19), "rs_right = rightx+\n");

  // Reading the default file gives the built-in defaults.
  const PsxButtonMapping before = psx_input_default_button_map();
  load_dir();
  for (int b = 0; b < 24; ++b) EXPECT_EQ(sources(b), before[b].sources) << b;
  EXPECT_EQ(psx_input_global_deadzone(), 3277);
  EXPECT_EQ(psx_input_mapping_path(), temp_dir() + "/input.ini");
}

// A device section starts as a copy of the default mapping as it stands at that point. AAAA opens
// before [mapping], so its cross stays on a, {1, 0}; bbbb opens after it and gets b, {1, 1}.
TEST_F(ButtonMap, DeviceSectionsInheritWhatStandsAboveThem) {
  load("[mapping.AAAA]\ncircle = x\n"
       "[mapping]\ncross = b ; rebinds cross\n"
       "[MAPPING.bbbb]\ncircle = y\n"
       "[mapping.aaaa]\nsquare = a\n"
       "[mapping.]\ncross = y\n");
  // The two spellings of aaaa count as one device, and the section with an empty GUID counts as
  // none. Its "cross = y" does not reach the default mapping either, as the next check shows.
  EXPECT_EQ(psx_input_device_mapping_count(), 2u);
  EXPECT_EQ(sources(kCross), (std::vector<ControllerSource>{{1, 1}}));
  EXPECT_EQ(sources(kCross, "aaaa"), (std::vector<ControllerSource>{{1, 0}}));  // built-in default
  EXPECT_EQ(sources(kCross, "bbbb"), (std::vector<ControllerSource>{{1, 1}}));  // the file's default
  EXPECT_EQ(sources(5, "aaaa"), (std::vector<ControllerSource>{{1, 2}}));
  EXPECT_EQ(sources(6, "aaaa"), (std::vector<ControllerSource>{{1, 0}}));  // the second section continues it
}

TEST_F(ButtonMap, GuidsMatchInAnyCase) {
  load("[mapping.03000000DEADBEEF]\ncross = y\n");
  for (const char* guid : {"03000000deadbeef", "03000000DEADBEEF", "03000000DeadBeef"})
    EXPECT_EQ(sources(kCross, guid), (std::vector<ControllerSource>{{1, 3}})) << guid;
  // Slots count from 0. A slot set to a GUID uses that device's mapping, here without a pad being
  // opened; one set to plain "gamepad" uses the default, where cross is still a.
  psx_input_configure_slot(0, "03000000DEADBEEF", 1, 3277);
  EXPECT_EQ(psx_input_button_map_for(0)[kCross].sources, (std::vector<ControllerSource>{{1, 3}}));
  psx_input_configure_slot(1, "gamepad", 1, 3277);
  EXPECT_EQ(psx_input_button_map_for(1)[kCross].sources, (std::vector<ControllerSource>{{1, 0}}));
}

// A value that is not recognised, like "maybe", leaves the mapping on. Switching off empties the
// device mappings as well as the default one.
TEST_F(ButtonMap, EnabledSwitch) {
  struct Case {
    const char* value;
    bool sources_kept;
  } cases[] = {{"true", true}, {"maybe", true}, {"off", false}, {"NO", false}, {"0", false}, {"On", true}};
  for (const Case& c : cases) {
    // The empty [mapping.ab] section gives the second check a device mapping of its own to look
    // at.
    load(std::string("[controller]\nenabled = ") + c.value + "\n[mapping.ab]\n");
    EXPECT_EQ(!sources(kCross).empty(), c.sources_kept) << c.value;
    EXPECT_EQ(!sources(kCross, "ab").empty(), c.sources_kept) << c.value;
  }
}

// The leading number counts and the rest is ignored, so "4000x" is 4000 and "abc" is 0. The result
// is then held within 0 to 32767.
TEST_F(ButtonMap, DeadzoneIsClamped) {
  struct Case {
    const char* value;
    int32_t want;
  } cases[] = {{"-5", 0}, {"99999", 32767}, {"abc", 0}, {"4000x", 4000}, {"  1200 ", 1200}};
  for (const Case& c : cases) {
    load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
    EXPECT_EQ(psx_input_global_deadzone(), c.want) << c.value;
  }
}

// A line replaces the button's sources even when it yields none: "leftx" lacks its sign, so
// ls_left ends up empty instead of keeping its default. Keys match in any case, and unknown keys
// and lines without an equals sign are skipped.
TEST_F(ButtonMap, MappingLinesReplaceSources) {
  load("[mapping]\nl2 = lefttrigger-\nls_left = leftx\ncross = none\ncircle =\nSQUARE = A, RT\n"
       "bogus = a\nno equals\n[other]\ntriangle = a\n");
  EXPECT_EQ(sources(kL2), (std::vector<ControllerSource>{{3, 4}}));
  EXPECT_EQ(sources(kLsLeft), kNothing);
  EXPECT_EQ(sources(kCross), kNothing);
  EXPECT_EQ(sources(5), kNothing);
  EXPECT_EQ(sources(6), (std::vector<ControllerSource>{{1, 0}, {2, 5}}));
  EXPECT_EQ(sources(7), (std::vector<ControllerSource>{{1, 3}}));  // [other] is not read
}

// Labels count players from 1. A button without sources, a player without a mapping and button 24,
// one past the last, all give "None".
TEST_F(ButtonMap, Labels) {
  load("[mapping]\ncross = leftx-, a\ncircle = none\n");
  char buf[64];
  psx_input_gamepad_binding_label(1, kCross, buf, sizeof buf);
  EXPECT_STREQ(buf, "leftx-, a");
  psx_input_gamepad_binding_label(2, 5, buf, sizeof buf);
  EXPECT_STREQ(buf, "None");
  psx_input_gamepad_binding_label(3, kCross, buf, sizeof buf);
  EXPECT_STREQ(buf, "None");
  psx_input_gamepad_binding_label(1, 24, buf, sizeof buf);
  EXPECT_STREQ(buf, "None");
  // Five bytes hold four characters and the terminator, so "leftx-, a" is cut to "left".
  psx_input_gamepad_binding_label(1, kCross, buf, 5);
  EXPECT_STREQ(buf, "left");
}

TEST_F(ButtonMap, BindingChangesRewriteTheFileAndReload) {
  load("; player notes\n[controller]\ndeadzone = 4000\n[gamepads]\nfeed = Old Pad\n[mapping]\ncircle = x\n");
  input_test::VirtualPad pad(0x1111, 0x0001, "Bound Pad");
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  testing::internal::CaptureStdout();
  psx_input_open_player_gamepads();
  testing::internal::GetCapturedStdout();
  // Copied after the pad is opened, because the section in the rewritten file is named after this
  // GUID.
  const std::string guid = psx_input_slot(0)->guid;

  testing::internal::CaptureStdout();
  // The arguments are player, button, kind, index and direction. For an axis the direction picks
  // the half: kind 2 with -1 on the next line is stored as {3, 0}.
  EXPECT_TRUE(psx_input_set_gamepad_binding(1, kCross, 1, 3, 1));
  EXPECT_TRUE(psx_input_set_gamepad_binding(1, kL2, 2, 0, -1));
  EXPECT_TRUE(psx_input_set_gamepad_binding(1, 9, 2, 5, 1));  // r1: the store lists it after l2
  testing::internal::GetCapturedStdout();
  const PsxButtonMapping& mine = psx_input_button_map_for(0);
  EXPECT_EQ(mine[kCross].sources, (std::vector<ControllerSource>{{1, 3}}));
  EXPECT_EQ(mine[kL2].sources, (std::vector<ControllerSource>{{3, 0}}));
  EXPECT_EQ(mine[9].sources, (std::vector<ControllerSource>{{2, 5}}));
  EXPECT_EQ(mine[5].sources, (std::vector<ControllerSource>{{1, 2}}));  // the new device took the file's x
  EXPECT_EQ(sources(kCross), (std::vector<ControllerSource>{{1, 0}}));  // the default mapping keeps a
  EXPECT_EQ(sources(5), (std::vector<ControllerSource>{{1, 2}}));
  EXPECT_EQ(psx_input_global_deadzone(), 4000);

  std::ifstream in(temp_dir() + "/input.ini");
  std::stringstream text;
  text << in.rdbuf();
  // rfind with position 0 is a starts-with test: comments and sections outside the mappings must
  // stand unchanged at the head of the file.
  EXPECT_EQ(text.str().rfind("; player notes\n[controller]\ndeadzone = 4000\n[gamepads]\nfeed = Old Pad\n\n", 0), 0u)
      << text.str();
  EXPECT_NE(text.str().find("[mapping." + guid + "]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("cross     = y\n"), std::string::npos);
  // The stored {3, 0} is written back in the syntax the parser reads, so the next load gives the
  // same source.
  EXPECT_NE(text.str().find("l2        = leftx-\n"), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(psx_input_reset_gamepad_bindings(1));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(psx_input_button_map_for(0)[kCross].sources, (std::vector<ControllerSource>{{1, 0}}));

  EXPECT_FALSE(psx_input_set_gamepad_binding(2, kCross, 1, 3, 1));  // slot 1 has no gamepad
  EXPECT_FALSE(psx_input_set_gamepad_binding(3, kCross, 1, 3, 1));
  EXPECT_FALSE(psx_input_set_gamepad_binding(1, 24, 1, 3, 1));
  // Players count from 1 here, so 0 is refused just as 3 is above.
  EXPECT_FALSE(psx_input_reset_gamepad_bindings(0));
}

TEST_F(ButtonMap, LoadingAlsoReadsTheKeyboardBindingsBesideIt) {
  // Written before load(), since loading the mapping is what reads this file too.
  std::ofstream(temp_dir() + "/keybinds.ini") << "[player1]\ncross = Space\n";
  load("");
  EXPECT_EQ(psx_keybinds_path(), temp_dir() + "/keybinds.ini");
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_SPACE);
}

}  // namespace
