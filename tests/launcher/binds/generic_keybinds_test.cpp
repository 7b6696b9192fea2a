// The generic keybinds file: the file written when missing, the reader's
// sections, names and aliases, the folder the given path lends, and the
// button mask of a keyboard state.
#include <SDL3/SDL.h>

#include <string.h>

#include "launcher/binds/binds_fixture.h"

namespace {

using binds_test::BindsTest;

// Checks the one key table that platforms without their own format share, from file to memory and
// back. Init finds keybinds.ini in the folder of the path it is given and reads it, or writes the
// defaults if it is missing. Setters and resets then change only memory until a save. The table is
// global, so a test that needs a clean start within its run calls forget before init.
const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The row order is the button index, a being 0 and r3 being 15. The save test also cuts the last
// row off this text by its length, so a change there must be matched in that test.
const char kRows[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n";

class GenericKeybinds : public BindsTest {
 protected:
  // Inits on a path in the scratch folder; returns what it printed.
  std::string init() {
    testing::internal::CaptureStdout();
    valethui_keybinds_init(path("anything.cfg").c_str());
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(GenericKeybinds, AMissingFileIsWrittenWithTheDefaults) {
  ASSERT_EQ(strlen(kHeader), 638u);
  EXPECT_EQ(init(), "[Keybinds] Wrote " + path("keybinds.ini") + "\n");
  EXPECT_EQ(read("keybinds.ini"), std::string(kHeader) + "[player1]\n" + kRows + "\n[player2]\n" + kRows + "\n");
  EXPECT_EQ(init(), "[Keybinds] Loaded " + path("keybinds.ini") + "\n");
}

TEST_F(GenericKeybinds, ReadingNamesAndSections) {
  // A want of 0 means the entry was read but names no key, so the button is unbound. A want of X
  // is the default of a, showing that the line was passed over: section names must match in case,
  // unlike button and key names, and an entry above the first section does not count.
  struct Case {
    const char* file;
    int player, index;
    int32_t want;
  } cases[] = {
      {"[player1]\na = return\n", 1, 0, SDL_SCANCODE_RETURN},
      {"[player1]\na = left shift\n", 1, 0, SDL_SCANCODE_LSHIFT},
      {"[player2]\n  B =  lshift  \n", 2, 1, SDL_SCANCODE_LSHIFT},
      {"[player2]\nb = esc\n", 2, 1, SDL_SCANCODE_ESCAPE},
      {"[player1]\na = Mouse1\n", 1, 0, 0},  // no mouse names in this file
      {"[player1]\na = bogus\n", 1, 0, 0},
      {"[player1]\na =\n", 1, 0, 0},
      {"[Player1]\na = Q\n", 1, 0, SDL_SCANCODE_X},
      {"a = Q\n[player1]\n", 1, 0, SDL_SCANCODE_X},
      {"[player1]\n; a = Q\nzz = Q\n", 1, 0, SDL_SCANCODE_X},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    valethui_keybinds_forget();
    write("keybinds.ini", c.file);
    init();
    EXPECT_EQ(valethui_keybinds_get_button(c.player, c.index), c.want);
    EXPECT_EQ(read("keybinds.ini"), c.file);  // reading never rewrites
  }
}

TEST_F(GenericKeybinds, ThePathLendsOnlyItsFolder) {
  struct Case {
    // The last two cases sit on either side of the length limit. A separator at index 497 gives
    // 498 characters of folder plus 12 of file name, 510 in all; one more and the folder is
    // dropped. A bare name then means the working directory, which the fixture has set to the
    // scratch folder.
    std::string arg, want;
  } cases[] = {
      {"/some/dir/game.cfg", "/some/dir/keybinds.ini"},
      {"C:\\dir\\game.cfg", "C:\\dir\\keybinds.ini"},
      {"game.cfg", "keybinds.ini"},
      {"/" + std::string(496, 'd') + "/x", "/" + std::string(496, 'd') + "/keybinds.ini"},  // separator at 497
      {"/" + std::string(497, 'd') + "/x", "keybinds.ini"},                                  // at 498: too long
  };
  for (const Case& c : cases) {
    valethui_keybinds_forget();
    testing::internal::CaptureStdout();
    valethui_keybinds_init(c.arg.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(valethui_keybinds_path(), c.want) << c.arg.size();
  }
}

TEST_F(GenericKeybinds, TableOperationsChangeMemoryUntilSaved) {
  init();
  valethui_keybinds_set_button(2, 15, SDL_SCANCODE_P);
  valethui_keybinds_set_button(1, 16, SDL_SCANCODE_P);  // ignored
  valethui_keybinds_set_button(7, 0, SDL_SCANCODE_K);   // any other player is player 1
  EXPECT_EQ(valethui_keybinds_get()[0], SDL_SCANCODE_K);
  // Player 2 follows player 1 in one flat table, so its index 15 is at 16 + 15 = 31.
  EXPECT_EQ(valethui_keybinds_get()[31], SDL_SCANCODE_P);
  EXPECT_EQ(read("keybinds.ini").find("P\n"), std::string::npos);
  testing::internal::CaptureStdout();
  valethui_keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path("keybinds.ini") + "\n");
  // The 15 characters cut off are the default row "r3      = None" with its line end.
  EXPECT_NE(read("keybinds.ini").find("[player2]\n" + std::string(kRows, strlen(kRows) - 15) + "r3      = P\n"),
            std::string::npos);
  valethui_keybinds_reset_player(2);
  EXPECT_EQ(valethui_keybinds_get_button(2, 15), 0);
  EXPECT_EQ(valethui_keybinds_button_count(), 16);
  EXPECT_STREQ(valethui_keybinds_button_name(6), "start");
  EXPECT_STREQ(valethui_keybinds_button_name(16), "?");
  EXPECT_EQ(valethui_keybinds_get_button(1, -1), 0);
}

TEST_F(GenericKeybinds, ButtonMask) {
  uint8_t keys[512] = {};
  EXPECT_EQ(valethui_keybinds_read_player(nullptr, 1), 0);
  keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_X] = 1;  // start and a
  // The bits follow the SNES pad's order: start is bit 3 and a is bit 8, so 0x008 | 0x100 = 0x108.
  EXPECT_EQ(valethui_keybinds_read_player(keys, 1), 0x108);
  memset(keys, 0, sizeof keys);
  keys[SDL_SCANCODE_Q] = 1;  // l2 never shows
  EXPECT_EQ(valethui_keybinds_read_player(keys, 2), 0);
  keys[SDL_SCANCODE_Z] = keys[SDL_SCANCODE_V] = 1;  // b and r
  // Q is still held and adds nothing: b is bit 0 and r is bit 11, giving 0x801.
  EXPECT_EQ(valethui_keybinds_read_player(keys, 2), 0x801);
}

}  // namespace
