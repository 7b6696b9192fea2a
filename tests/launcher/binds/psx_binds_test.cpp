// The launcher's PlayStation keybinds.ini: the file as written, the reader's
// section, entry and alias rules, the foreign-file and all-unbound rules,
// and keys that move off a player's other rows.
#include <SDL3/SDL.h>

#include "launcher/binds/bind_fixtures.h"
#include "launcher/binds/binds_fixture.h"

namespace {

using binds_test::BindsTest;

// Rows count from up at 0 in the order of the file's lines, so triangle, the fifth line, is 4.
constexpr int kTriangle = 4, kCross = 6, kSquare = 7;

using bind_fixture::fresh_keybinds;
using bind_fixture::kKeybindsDefaultRows;

class PsxBinds : public BindsTest {};

TEST_F(PsxBinds, AMissingFileIsCreatedWithTheDefaults) {
  // The getter creates the file before it answers, so no init call is needed.
  EXPECT_EQ(vui_psx_binds_get(path("keybinds.ini").c_str(), 0, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(read("keybinds.ini"), fresh_keybinds());
}

// Each case loads one small file and asks for one slot. Slot 0 is the key before the comma and
// slot 1 the alternate after it. Sections that select no player are skipped whole, so the default
// X of cross remains.
TEST_F(PsxBinds, ReadingRules) {
  struct Case {
    const char* name;
    const char* file;
    int player, row, slot;
    // Scancodes and mouse buttons share this number. A mouse button is 512 plus its number, beyond
    // SDL's scancodes, so lmb is 513 and rmb, button 3, is 515.
    int32_t want;
  } cases[] = {
      {"primary and alternate", "[player1]\ncross = X, Space\n", 0, kCross, 1, SDL_SCANCODE_SPACE},
      {"a later entry clears the alternate", "[player1]\ncross = X, Space\ncross = X\n", 0, kCross, 1, 0},
      {"a capital P selects no player", "[Player1]\ncross = Space\n[player2]\ncross = Q\n", 0, kCross, 0,
       SDL_SCANCODE_X},
      {"player 6 selects none", "[player6]\ncross = Space\n[player1]\nsquare = Q\n", 0, kCross, 0, SDL_SCANCODE_X},
      {"keys are lower-cased, names any case", "[player2]\n  CROSS =  space \n", 1, kCross, 0, SDL_SCANCODE_SPACE},
      {"lmb is mouse button 1", "[player1]\ncross = lmb\n", 0, kCross, 0, 513},
      {"mouse5 and rmb", "[player1]\ncross = mouse5, rmb\n", 0, kCross, 1, 515},
      {"aliases", "[player1]\ncross = lalt, esc\n", 0, kCross, 1, SDL_SCANCODE_ESCAPE},
      {"an unknown name is unbound", "[player1]\ncross = Nothing Such\n", 0, kCross, 0, 0},
      {"an all-None player gets the defaults",
       "[player1]\ncross = Q\n[player2]\nup = None\ndown = None\nleft = None\nright = None\ntriangle = None\n"
       "circle = None\ncross = None\nsquare = None\nl1 = None\nl2 = None\nr1 = None\nr2 = None\nl3 = None\n"
       "r3 = None\nstart = None\nselect = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n",
       1, kCross, 0, SDL_SCANCODE_X},
      {"an all-None player keeps its alternates",
       "[player1]\ncross = Q\n[player3]\nup = None, K\ndown = None\nleft = None\nright = None\ntriangle = None\n"
       "circle = None\ncross = None\nsquare = None\nl1 = None\nl2 = None\nr1 = None\nr2 = None\nl3 = None\n"
       "r3 = None\nstart = None\nselect = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n",
       2, 0, 1, SDL_SCANCODE_K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store keeps what it has loaded, so it must be emptied for the next case's file to be
    // read.
    binds_test::forget_stores();
    write("keybinds.ini", c.file);
    vui_psx_binds_init(path("keybinds.ini").c_str());
    // In the two all-None cases the primaries alone decide. The player gets the default primaries
    // back, and the K after "up = None" stays as the alternate.
    EXPECT_EQ(vui_psx_binds_get_slot(nullptr, c.player, c.row, c.slot), c.want);
    EXPECT_EQ(read("keybinds.ini"), c.file);  // a PlayStation file is not rewritten on reading
  }
}

// Here [player1] has directions, start and select but none of the face or shoulder buttons. None
// of its values survive: up is Up again and not W.
TEST_F(PsxBinds, AFileOfAnotherPlatformIsReplacedByTheDefaults) {
  write("keybinds.ini", "[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Return\nselect = Tab\n");
  vui_psx_binds_init(path("keybinds.ini").c_str());
  EXPECT_EQ(vui_psx_binds_get(nullptr, 0, 0), SDL_SCANCODE_UP);
  EXPECT_EQ(read("keybinds.ini"), fresh_keybinds());
}

TEST_F(PsxBinds, AKeyMovesOffThePlayersOtherRowsAndSlots) {
  const std::string file = path("keybinds.ini");
  vui_psx_binds_set_slot(file.c_str(), 0, kTriangle, 1, SDL_SCANCODE_X);  // X: cross primary and triangle alternate
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kCross, 0), 0);
  vui_psx_binds_set_slot(file.c_str(), 0, kCross, 0, SDL_SCANCODE_X);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kTriangle, 1), 0);

  // Z is the default of square, so giving it to cross as the alternate empties square, while the
  // primary X of cross stays.
  vui_psx_binds_set_slot(file.c_str(), 0, kCross, 1, SDL_SCANCODE_Z);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kSquare, 0), 0);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kCross, 0), SDL_SCANCODE_X);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kCross, 1), SDL_SCANCODE_Z);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 1, kSquare, 0), SDL_SCANCODE_Z);  // other players untouched
  // The same key as the row's own primary leaves the primary.
  vui_psx_binds_set_slot(file.c_str(), 0, kCross, 1, SDL_SCANCODE_X);
  EXPECT_EQ(vui_psx_binds_get_slot(nullptr, 0, kCross, 0), 0);

  const std::string text = read("keybinds.ini");
  EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
  // None holds the place of the empty primary, so that X is read back as the alternate and not as
  // the primary.
  EXPECT_NE(text.find("cross     = None, X\nsquare    = None\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player2]\n" + std::string(kKeybindsDefaultRows)), std::string::npos);

  vui_psx_binds_set_slot(file.c_str(), 0, kCross, 1, 0);  // a key of 0 only clears the slot
  EXPECT_NE(read("keybinds.ini").find("cross     = None\n"), std::string::npos);
  // Resetting player 0 is enough to get the fresh file back, because the other players were not
  // changed.
  vui_psx_binds_reset(file.c_str(), 0);
  EXPECT_EQ(read("keybinds.ini"), fresh_keybinds());
}

TEST_F(PsxBinds, MouseNamesAreWrittenBack) {
  write("keybinds.ini", "[player1]\ncross = lmb, Mouse4\n");
  // Save loads the file first when nothing is loaded yet, and then writes each button by its
  // number, so lmb becomes Mouse1.
  vui_psx_binds_save(path("keybinds.ini").c_str());
  EXPECT_NE(read("keybinds.ini").find("cross     = Mouse1, Mouse4\n"), std::string::npos);
}

TEST_F(PsxBinds, OutOfRangeCallsNeitherLoadNorWrite) {
  const std::string file = path("keybinds.ini");
  // Player indexes run from 0 to 4, so 5 is the first one refused. The calls after it try a row
  // past the table and a negative player.
  vui_psx_binds_set_slot(file.c_str(), 5, 0, 0, SDL_SCANCODE_Q);
  vui_psx_binds_set(file.c_str(), 0, 24, SDL_SCANCODE_Q);
  vui_psx_binds_reset(file.c_str(), -1);
  EXPECT_EQ(vui_psx_binds_get(file.c_str(), 0, -1), 0);
  // Loading would have created the missing file, so its absence shows that none of the calls got
  // that far.
  EXPECT_FALSE(exists("keybinds.ini"));
}

}  // namespace
