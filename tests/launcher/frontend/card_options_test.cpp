// The home summary's card options in the harness over this program's host
// record and checks: the game card's rows for one disc and a set, the
// picker title of the browse row, the player rows' pad-mode stepping and
// the hidden-players host, and the memory-card rows through a stand-in
// desktop picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dash_fixture.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/dashboard/card_options.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher_test_env.h"
#include "support/virtual_pad.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::FakePicker;
using launcher_test::PagesTest;
using launcher_test::TestHost;

// Reduces the rows to their labels, so one comparison checks which rows a card has, how many and
// in what order.
std::vector<std::string> labels(const std::vector<LauncherSettingRow>& rows) {
  std::vector<std::string> out;
  for (const LauncherSettingRow& r : rows) out.push_back(r.label);
  return out;
}

class CardOptions : public PagesTest {
 protected:
  // Builds the rows anew from the live model on each call. The tests therefore call it again after
  // a change, both to read a fresh value text and to see which rows the card now offers.
  std::vector<LauncherSettingRow> rows(int kind, int index = 0) {
    return launcher_ui_card_options(&h.model(), LauncherHomeCard{kind, index});
  }
};

TEST_F(CardOptions, GameCardOfOneDiscAndOfASet) {
  open();
  h.frames(2);
  std::vector<LauncherSettingRow> game = rows(0);
  EXPECT_EQ(labels(game), (std::vector<std::string>{"Browse for disc / SBI…"}));
  EXPECT_EQ(game[0].kind, 1);
  // The variable has to be set before the press: with it the browse row opens the in-app picker,
  // whose state the test can read from g_builtin_picker. It stays set for the two-disc half below.
  test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  game[0].press();
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_STREQ(g_builtin_picker.title, "Select Disc / SBI");
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_GAME_FILE);
  EXPECT_FALSE(g_builtin_picker.embedded);
  // Ends the one-disc session, so that the next open() can start from a host record with two
  // discs.
  h.close();

  // Static storage lets the captureless lambda name the array, and keeps the pointer stored in the
  // host record valid after the lambda returns.
  static const ValethLauncherCDisc discs[] = {{1, nullptr, ""}, {2, nullptr, ""}};
  open(900, 700, [](TestHost& t) {
    t.host.discs = discs;
    t.host.disc_count = 2;
  });
  h.frames(2);
  // The disc index counts from zero and the text from one: index 1 reads "Disc 2", in the row and
  // in the picker title below.
  launcher_model_select_disc(&h.model(), 1);
  game = rows(0);
  EXPECT_EQ(labels(game), (std::vector<std::string>{"Disc", "Browse for disc / SBI…"}));
  EXPECT_EQ(game[0].value, "Disc 2");
  // Stepping wraps at both ends. With two discs, +1 from index 1 lands on 0, and -1 from 0 goes
  // back to 1.
  game[0].adjust(+1);
  EXPECT_EQ(launcher_model_disc_selected(&h.model()), 0);
  game[0].adjust(-1);
  EXPECT_EQ(launcher_model_disc_selected(&h.model()), 1);
  // The first half left the picker state open. Without this reset the checks below could pass on
  // that old state even if the press did nothing.
  g_builtin_picker = BuiltinPickerState{};
  // The Disc row now comes first, so the browse row has moved from index 0 to index 1.
  rows(0)[1].press();
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_STREQ(g_builtin_picker.title, "Select Disc 2");
  test_unsetenv("VALETH_UI_BUILTIN_FILE_PICKER");
}

TEST_F(CardOptions, PadRowStepsByTheSource) {
  open(900, 700, [](TestHost& t) { t.host.pad_mode_offered = 1; });
  test_support::VirtualPad pad(0x2468, 0x0401, "Test Pad");
  h.frames(2);
  LauncherModel& m = h.model();
  // A reference into the model, so the steps made through freshly built rows show up here without
  // another read.
  ValethLauncherCSettings& s = m.settings_block;
  EXPECT_EQ(labels(rows(1, 0)), (std::vector<std::string>{"Pad", "Device", "Configure buttons…"}));

  // A keyboard player only steps to D-Pad.
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  // Three steps in both directions have to give mode 2 each time; a plain two-way toggle would
  // fail on the second one.
  for (int step : {+1, -1, +1}) {
    rows(1, 0)[0].adjust(step);
    EXPECT_EQ(s.pad_mode[0], 2) << step;
  }
  EXPECT_EQ(rows(1, 0)[0].value, "D-Pad");
  // A gamepad player alternates; a Hybrid player starts from Analog.
  launcher_model_set_source(&m, 0, 2, int(pad.id()), "Test Pad", pad.guid().c_str());
  // The modes are written straight into the settings to fix each starting point: 1 goes to 2, 2
  // back to 1, and 3 goes to 2 just as 1 does.
  s.pad_mode[0] = 1;
  rows(1, 0)[0].adjust(+1);
  EXPECT_EQ(s.pad_mode[0], 2);
  rows(1, 0)[0].adjust(+1);
  EXPECT_EQ(s.pad_mode[0], 1);
  s.pad_mode[0] = 3;
  EXPECT_EQ(rows(1, 0)[0].value, "Hybrid");
  rows(1, 0)[0].adjust(+1);
  EXPECT_EQ(s.pad_mode[0], 2);

  // "Configure buttons…" opens the mapping view on its first section.
  g_controller_section = 2;
  // Section and row start away from zero, and the bar has the focus, so the checks after the press
  // prove a real reset and not values that were already clear.
  g_controller_row = 5;
  g_bar_focus = true;
  // The mapping row is the last one of a player card, hence back(). Index 1 is the second player,
  // and the same index must arrive in capture_player.
  rows(1, 1).back().press();
  EXPECT_EQ(m.view, 2u);
  EXPECT_EQ(m.capture_player, 1);
  EXPECT_EQ(g_controller_section + g_controller_row + g_controller_scroll, 0);
  EXPECT_FALSE(g_bar_focus);
  EXPECT_EQ(g_nav_mode, 1);
}

TEST_F(CardOptions, HiddenPlayersKeepThePadRowAndTheMapping) {
  open(900, 700, [](TestHost& t) {
    t.host.pad_mode_offered = 1;
    t.host.controller_page_flag = 1;
  });
  h.frames(2);
  // With the controller page flag set the Device row is gone while the other two rows stay.
  // Clearing pad_mode_selectable then takes the Pad row away as well, without reopening the
  // launcher.
  EXPECT_EQ(labels(rows(1, 0)), (std::vector<std::string>{"Pad", "Configure buttons…"}));
  h.model().pad_mode_selectable = 0;
  EXPECT_EQ(labels(rows(1, 0)), (std::vector<std::string>{"Configure buttons…"}));
}

TEST_F(CardOptions, MemoryCardRowsThroughTheDesktopPicker) {
  open();
  h.frames(2);
  LauncherModel& m = h.model();
  EXPECT_EQ(labels(rows(2, 1)), (std::vector<std::string>{"Enabled", "Browse for card…", "New card…"}));
  // The starting state is read instead of assumed; the test asks only that a step flips it and
  // that the row's text follows.
  const int before = m.settings_block.memcard_enabled[1];
  rows(2, 1)[0].adjust(-1);
  EXPECT_NE(m.settings_block.memcard_enabled[1], before) << "either step toggles";
  EXPECT_EQ(rows(2, 1)[0].value, m.settings_block.memcard_enabled[1] ? "On" : "Off");

  // A copy is needed here: memcard_paths is a buffer inside the model, and a pointer to it would
  // end up being compared with itself.
  const std::string old_path = m.settings_block.memcard_paths[1];
  {
    // Exit status 1 is how zenity reports a cancelled dialog. Both the new-card and the browse row
    // are pressed under it, and neither may touch the stored path.
    FakePicker zenity(h.folder, "zenity", "exit 1");  // cancelled
    rows(2, 1)[2].press();
    rows(2, 1)[1].press();
  }
  EXPECT_EQ(m.settings_block.memcard_paths[1], old_path);
  const std::string fresh = h.folder + "/fresh.mcd";
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + fresh + "'");
    rows(2, 1)[2].press();
  }
  // Binary mode keeps the byte count exact: the image has to be 128 KiB, 128 * 1024 = 131072
  // bytes, and start with the letters MC.
  std::ifstream in(fresh, std::ios::binary);
  const std::string img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(img.size(), 131072u);
  EXPECT_EQ(img.compare(0, 2, "MC"), 0);
  EXPECT_STREQ(m.settings_block.memcard_paths[1], fresh.c_str());
}

}  // namespace
