// Keyboard bindings: keybinds.ini read and written back, its sections and
// value syntax, where the file lies, the one-key-one-row rule of editing,
// and the pad word, stick bytes and d-pad test of held keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/input/keybinds.h"
#include "host/input_fixture.h"

namespace {

using input_test::InputTest;

// Tests write a keybinds.ini into the test's own directory, load it, and query the tables by
// player, counted from 1, and row, counted from 0. Each player has 24 rows, each with a primary
// and an alternate key, and 0 means unbound. The tables are module state: InputTest::SetUp resets
// them before each test, and a test that wants to prove something came from the file has to reset
// them again itself.
class Keybinds : public InputTest {
 protected:
  std::string write(const std::string& text) {
    std::string path = temp_dir() + "/keybinds.ini";
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // closed before anyone reads the path.
    std::ofstream(path) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void load(const std::string& text) {
    write(text);
    // The trailing slash marks the argument as a directory.
    psx_keybinds_init((temp_dir() + "/").c_str());
  }
};

constexpr int kCross = 4, kStart = 14, kLsLeft = 18;

// The input mixes case, spacing and the alias rmb, while the saved text uses one canonical form:
// names padded to ten columns and rmb written as Mouse3.
TEST_F(Keybinds, PrimaryAndAlternateSurviveTheRoundTrip) {
  load("[player1]\ncross = X, Mouse1\ncircle=  left shift ,  rmb \nstart = None\nsquare = Nonsense\n"
       "[player2]\ncross = Space\n");
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
  // Mouse buttons share the number space with keys but lie above the 512 key states: Mouse1 is 513
  // and Mouse3 is 515.
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
  EXPECT_EQ(psx_keybinds_get_button(1, 5), SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 515);
  EXPECT_EQ(psx_keybinds_get_button(1, kStart), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, 6), 0);  // an unknown name binds nothing
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), SDL_SCANCODE_SPACE);
  EXPECT_EQ(psx_keybinds_get_button(2, kStart), SDL_SCANCODE_RETURN);  // untouched rows keep defaults

  psx_keybinds_save();
  std::string text = read(temp_dir() + "/keybinds.ini");
  EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
  EXPECT_NE(text.find("cross     = X, Mouse1\n"), std::string::npos);
  EXPECT_NE(text.find("circle    = Left Shift, Mouse3\n"), std::string::npos);
  EXPECT_NE(text.find("start     = None\n"), std::string::npos);
  EXPECT_NE(text.find("rs_right  = None\n\n[player2]\n"), std::string::npos);

  int32_t before[5][24], alt_before[5][24];
  for (int p = 1; p <= 5; ++p)
    for (int s = 0; s < 24; ++s) {
      before[p - 1][s] = psx_keybinds_get_button(p, s);
      alt_before[p - 1][s] = psx_keybinds_get_button_alt(p, s);
    }
  // Back to the defaults first, so that matching values afterwards can only come from the saved
  // file.
  psx_keybinds_reset_all();
  psx_keybinds_init((temp_dir() + "/").c_str());
  for (int p = 1; p <= 5; ++p)
    for (int s = 0; s < 24; ++s) {
      EXPECT_EQ(psx_keybinds_get_button(p, s), before[p - 1][s]) << p << " " << s;
      EXPECT_EQ(psx_keybinds_get_button_alt(p, s), alt_before[p - 1][s]) << p << " " << s;
    }
  // Loading an existing file leaves its text as it was.
  EXPECT_EQ(read(temp_dir() + "/keybinds.ini"), text);
}

// Section names are matched by case, but row names are not: CROSS works where [Player1] does not.
// Lines without an equals sign are skipped.
TEST_F(Keybinds, SectionsSelectPlayersExactly) {
  load("[Player1]\ncross = Q\n"
       "[player 2]\ncross = W\n"
       "[player7]\ncross = E\n"
       "[player3]\n; a comment\n# another\nno equals sign\nCROSS = F\n"
       "[player4]\nup = None\ndown=none\n");
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);  // "Player1" is no player section
  EXPECT_EQ(psx_keybinds_get_button(2, kCross), SDL_SCANCODE_W);
  // The rows under [player7] belong to nobody. They must not fall to player 1 or to another player
  // that has no cross line here.
  for (int p : {1, 4, 5}) EXPECT_NE(psx_keybinds_get_button(p, kCross), SDL_SCANCODE_E);
  EXPECT_EQ(psx_keybinds_get_button(3, kCross), SDL_SCANCODE_F);
  EXPECT_EQ(psx_keybinds_get_button(4, 0), 0);
}

TEST_F(Keybinds, AnAllNoneRowGetsTheDefaultsBackButKeepsItsAlternates) {
  std::string text = "[player1]\n";
  for (int s = 0; s < 24; ++s) text += std::string(psx_keybinds_button_name(s)) + " = None\n";
  // This second cross line replaces the one from the loop. Its Tab is only an alternate, so the
  // primaries still count as all None and the defaults return.
  text += "cross = None, Tab\n";
  load(text);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
  EXPECT_EQ(psx_keybinds_get_button(1, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), SDL_SCANCODE_TAB);
}

TEST_F(Keybinds, ALineWithoutCommaClearsTheAlternate) {
  // The alternate is set before loading, so the 0 below shows that the line cleared it.
  psx_keybinds_set_button_alt(1, kCross, SDL_SCANCODE_TAB);
  load("[player1]\ncross = X\n");
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
}

TEST_F(Keybinds, AMissingFileIsWrittenFromTheTables) {
  // A changed binding tells the current tables from the built-in defaults: the new file must say
  // Space, not X.
  psx_keybinds_set_button(1, kCross, SDL_SCANCODE_SPACE);
  testing::internal::CaptureStdout();
  psx_keybinds_init((temp_dir() + "/").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Keybinds] Wrote " + temp_dir() + "/keybinds.ini\n");
  std::string text = read(temp_dir() + "/keybinds.ini");
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // prefix.
  EXPECT_EQ(text.rfind("# Corvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
  // 16 comment lines, then one empty line, then the first section.
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line[0], '#') << i;
  }
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line, "[player1]");
  EXPECT_NE(text.find("#\n# Buttons:"), std::string::npos);
  EXPECT_NE(text.find("cross     = Space\n"), std::string::npos);
}

TEST_F(Keybinds, TheFileLiesWhereTheArgumentSays) {
  const std::string d = temp_dir();
  std::filesystem::create_directories(d + "/sub");
  struct Case {
    std::string arg, path;
  } cases[] = {
      {"", "keybinds.ini"},
      {d + "/", d + "/keybinds.ini"},
      {d + "\\", d + "\\keybinds.ini"},
      {d + "/sub", d + "/sub/keybinds.ini"},  // no dot in the last component: a directory
      {d + "/corvane.bin", d + "/keybinds.ini"},
      {"corvane.bin", "keybinds.ini"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    psx_keybinds_init(c.arg.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_path(), c.path) << c.arg;
    // Not every case writes inside the temporary directory. The empty argument and the bare file
    // name use the working directory, and on Linux the backslash is part of a file name beside the
    // directory, so TearDown would leave those files behind.
    std::filesystem::remove(c.path);
  }
}

// Binding a key takes it away from wherever the same player had it, be it another row or the other
// role of the same row. Return moves from Start to Cross and back to check both.
TEST_F(Keybinds, AKeyIsBoundToOneRowAndOneRolePerPlayer) {
  psx_keybinds_set_button(1, kCross, SDL_SCANCODE_RETURN);
  EXPECT_EQ(psx_keybinds_get_button(1, kStart), 0);
  EXPECT_EQ(psx_keybinds_get_button(2, kStart), SDL_SCANCODE_RETURN);  // other players keep it

  psx_keybinds_set_button_alt(1, kStart, SDL_SCANCODE_RETURN);  // moves from cross's primary
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kStart), SDL_SCANCODE_RETURN);

  psx_keybinds_set_button(1, kStart, SDL_SCANCODE_RETURN);  // and back from the alternate
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kStart), 0);
  EXPECT_EQ(psx_keybinds_get_button(1, kStart), SDL_SCANCODE_RETURN);

  // Player numbers out of range fall back to player 1 for reading as well as writing, unlike
  // psx_keybinds_pad_word, which gives an idle word for player 6.
  psx_keybinds_set_button_alt(9, kCross, SDL_SCANCODE_TAB);  // a bad player edits player 1
  EXPECT_EQ(psx_keybinds_get_button_alt(9, kCross), SDL_SCANCODE_TAB);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), SDL_SCANCODE_TAB);

  psx_keybinds_reset_player(1);
  EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
  EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
}

TEST_F(Keybinds, HeldKeysGiveThePadWordSticksAndDpad) {
  uint8_t keys[512] = {};
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFFFFFFu);
  EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFFFFFFu);
  EXPECT_EQ(psx_keybinds_pad_word(keys, 6), 0xFFFFFFFFu);
  keys[SDL_SCANCODE_RETURN] = 1;
  // Start is bit 3, so the held key clears 0x8 and the last byte becomes 0xF7.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFFFFF7u);
  EXPECT_FALSE(psx_keybinds_dpad_active(keys, 1));

  keys[SDL_SCANCODE_LEFT] = 1;
  keys[SDL_SCANCODE_DOWN] = 1;
  // Player 2 has the same default keys here. Clearing Left and Down as well turns 0xF7 into 0x37.
  EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xFFFFFFF7u & ~0x80u & ~0x40u);
  EXPECT_TRUE(psx_keybinds_dpad_active(keys, 2));
  // The right stick starts from odd values instead of 0x80, so a write to the centre would be
  // noticed. Only an axis with a held key is written.
  uint8_t s[4] = {0x80, 0x80, 0x11, 0x22};
  psx_keybinds_sticks(keys, 1, &s[0], &s[1], &s[2], &s[3]);
  EXPECT_EQ(s[0], 0x00);
  EXPECT_EQ(s[1], 0xFF);
  EXPECT_EQ(s[2], 0x11);  // no right-stick keys: left as they were
  EXPECT_EQ(s[3], 0x22);

  keys[SDL_SCANCODE_RIGHT] = 1;  // right is applied after left
  psx_keybinds_sticks(keys, 1, &s[0], &s[1], &s[2], &s[3]);
  EXPECT_EQ(s[0], 0xFF);

  psx_keybinds_set_button(1, kLsLeft, 0);
  psx_keybinds_set_button_alt(1, kLsLeft, SDL_SCANCODE_J);  // the alternate counts too
  // Right has to be released, since it is applied after left and would hide the press of J.
  keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_LEFT] = 0;
  keys[SDL_SCANCODE_J] = 1;
  // Back to the centre, because the function itself does not recentre an axis and the last call
  // left 0xFF here.
  s[0] = 0x80;
  psx_keybinds_sticks(keys, 1, &s[0], &s[1], &s[2], &s[3]);
  EXPECT_EQ(s[0], 0x00);
}

}  // namespace
