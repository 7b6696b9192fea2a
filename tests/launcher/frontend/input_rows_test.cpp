// The input source selector and the binding editor in the harness, with SDL
// virtual gamepads and a gamepad profile store written by the test: the
// choices a player steps through and their labels, the Buttons section's
// order and capture texts, the Device rows' rules and the sections a
// player gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dash_fixture.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/controller/binding_editor.h"
#include "launcher/pages/controller/input_sources.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "support/virtual_pad.h"

namespace {

using launcher_test::PagesTest;
using launcher_test::TestHost;

// Collects the labels in list order, so one comparison covers content, order and count, and a
// mismatch prints the full list.
std::vector<std::string> labels(const std::vector<LauncherInputSourceChoice>& choices) {
  std::vector<std::string> out;
  for (const LauncherInputSourceChoice& c : choices) out.push_back(c.label);
  return out;
}

// The result points into the caller's vector. It goes stale when that vector is reassigned or
// destroyed, so the tests keep the vector in a variable and look the section up again after each
// rebuild.
const LauncherSettingSection* section(const std::vector<LauncherSettingSection>& s, const std::string& title) {
  for (const LauncherSettingSection& sec : s)
    if (sec.title == title) return &sec;
  return nullptr;
}

// Accepts a null section, so a section() lookup can be nested in the call. A missing section and a
// missing row both come back as null, and an ASSERT_NE on the result catches either. The pointer
// has the same lifetime as the section's vector.
const LauncherSettingRow* row(const LauncherSettingSection* sec, const std::string& label) {
  if (!sec) return nullptr;
  for (const LauncherSettingRow& r : sec->rows)
    if (r.label == label) return &r;
  return nullptr;
}

class InputRows : public PagesTest {
 protected:
  // More than two players switches the multitap on, since the visible player count depends on it.
  // Players are numbered from 0 in the tests, so open_players(4) allows indexes 0 to 3.
  void open_players(int players, bool mouse = false) {
    open(700, 600, [&](TestHost& t) {
      t.host.players = players;
      t.host.mouse_offered = mouse;
      t.settings.multitap = players > 2;
    });
  }
  // Writes straight to the profile store under the gamepad's guid, so a profile can exist for a
  // gamepad that was never connected.
  void store_profile(const std::string& guid, const char* name, bool custom, int deadzone) {
    vui_psx_pad_binds_save_profile(launcher_binds_psx_input_ini(), guid.c_str(), name, custom, deadzone);
  }
  // Builds the sections afresh from the model. Rows already fetched keep their old text, so a test
  // calls this again after changing the model.
  std::vector<LauncherSettingSection> editor(int player) { return launcher_ui_binding_editor(&h.model(), player); }
  std::string source_label(int player) { return launcher_model_player_src_label(&h.model(), player); }
};

TEST_F(InputRows, GamepadChoicesFromStoredProfilesAndConnectedPads) {
  open_players(4);
  test_support::VirtualPad couch(0x2468, 0x0301, "Couch Pad");
  test_support::VirtualPad plain(0x2468, 0x0302, "Gamepad");
  test_support::VirtualPad blank(0x2468, 0x0303, "");
  store_profile("abc123", "Lounge", true, 20);           // unplugged
  store_profile(couch.guid(), "Living Room", true, 30);  // custom name beats the device's
  h.frames(2);

  const std::vector<LauncherInputSourceChoice> list = launcher_ui_input_source_choices(&h.model(), 0);
  // None and Keyboard come first, then the stored profile with no gamepad, then the connected
  // ones. The pads named "Gamepad" and "" both show as "Controller", so the guid checks below tell
  // them apart.
  EXPECT_EQ(labels(list), (std::vector<std::string>{"None", "Keyboard", "Lounge (disconnected)", "Living Room",
                                                    "Controller", "Controller"}));
  ASSERT_EQ(list.size(), 6u);
  // An unplugged profile has its own kind, 4, in the list and no instance id. Once chosen it is
  // stored as kind 2, like a connected gamepad, as the end of this test shows.
  EXPECT_EQ(list[2].kind, 4);
  EXPECT_EQ(list[2].instance_id, 0u);
  EXPECT_EQ(list[3].instance_id, uint32_t(couch.id()));
  EXPECT_EQ(list[4].guid, plain.guid());
  EXPECT_EQ(list[5].guid, blank.guid());

  // Another visible player on the couch pad hides it; a player beyond the
  // visible count (the multitap off: two visible) blocks nothing.
  launcher_model_set_source(&h.model(), 1, 2, int(couch.id()), "Couch Pad", couch.guid().c_str());
  EXPECT_EQ(labels(launcher_ui_input_source_choices(&h.model(), 0)),
            (std::vector<std::string>{"None", "Keyboard", "Lounge (disconnected)", "Controller", "Controller"}));
  launcher_model_set_source(&h.model(), 1, 0, 0, nullptr, nullptr);
  h.model().settings_block.multitap = 0;
  launcher_model_set_source(&h.model(), 3, 2, int(couch.id()), "Couch Pad", couch.guid().c_str());
  // Index 3 is the fourth player, who is out of sight as long as the count is at most 3. Without
  // this the next check would not be about a hidden player.
  ASSERT_LE(launcher_model_visible_player_count(&h.model()), 3);
  EXPECT_EQ(launcher_ui_input_source_choices(&h.model(), 0).size(), 6u);

  // Stepping onto the unplugged profile chooses it with instance id 0.
  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  launcher_ui_input_source_step(&h.model(), 0, +1);
  const ValethLauncherCSettings& s = h.model().settings_block;
  EXPECT_EQ(s.source_kind[0], 2);
  EXPECT_STREQ(s.pad_guid[0], "abc123");
  EXPECT_EQ(h.model().pad_instance[0], 0u);
  EXPECT_EQ(s.pad_deadzone[0], 20);
  EXPECT_TRUE(launcher_ui_input_source_choices(&h.model(), 0)[2].selected);
}

TEST_F(InputRows, StepOrderByPlayerAndMouse) {
  const struct {
    bool mouse;
    int player;
    std::vector<std::string> cycle;  // from None, stepping +1
  } cases[] = {
      {true, 0, {"None", "Keyboard + Mouse", "Keyboard", "Controller", "None"}},
      {true, 1, {"None", "Keyboard", "Controller", "None"}},
      {false, 0, {"None", "Keyboard", "Controller", "None"}},
  };
  // The page is opened with the row's mouse setting, and the pad lives for one round. It is gone
  // after the loop, which the check without gamepads at the end depends on.
  for (const auto& c : cases) {
    open_players(2, c.mouse);
    test_support::VirtualPad pad(0x2468, 0x0310, "Gamepad");
    h.frames(2);
    launcher_model_set_source(&h.model(), c.player, 0, 0, nullptr, nullptr);
    // The starting point is checked through the label and later ones through the selected choice.
    // A "?" marks a label that isn't None or a list with nothing selected, so it shows up in the
    // comparison.
    std::vector<std::string> seen{source_label(c.player) == "None" ? "None" : "?"};
    // Starts at 1 because the first entry is the starting state: the five-entry cycle with the
    // mouse takes four steps and ends on None again.
    for (size_t i = 1; i < c.cycle.size(); ++i) {
      launcher_ui_input_source_step(&h.model(), c.player, +1);
      const std::vector<LauncherInputSourceChoice> list = launcher_ui_input_source_choices(&h.model(), c.player);
      std::string selected = "?";
      for (const LauncherInputSourceChoice& ch : list)
        if (ch.selected) selected = ch.label;
      seen.push_back(selected);
    }
    EXPECT_EQ(seen, c.cycle) << "mouse " << c.mouse << " player " << c.player;
    // And back: -1 from None reaches the last choice.
    launcher_ui_input_source_step(&h.model(), c.player, -1);
    // The cycle has ended on None, so one step back wraps to the end of the list, the gamepad,
    // stored as kind 2.
    EXPECT_EQ(h.model().settings_block.source_kind[c.player], 2);
    h.close();
  }
  // No gamepads at all: +1 from Keyboard wraps to None.
  open_players(2);
  // Player index 1 isn't offered the mouse, so the list is None and Keyboard, and one step from
  // Keyboard runs off its end.
  h.frames(2);
  launcher_model_set_source(&h.model(), 1, 1, 0, nullptr, nullptr);
  launcher_ui_input_source_step(&h.model(), 1, +1);
  EXPECT_EQ(h.model().settings_block.source_kind[1], 0);
}

TEST_F(InputRows, ButtonsSectionOrderValuesAndCaptureTexts) {
  open_players(2);
  h.frames(2);
  LauncherModel& m = h.model();
  m.capture_player = 0;
  std::vector<LauncherSettingSection> s = editor(0);
  const LauncherSettingSection* buttons = section(s, "Buttons");
  ASSERT_NE(buttons, nullptr);
  std::vector<std::string> order;
  for (const LauncherSettingRow& r : buttons->rows) order.push_back(r.label);
  EXPECT_EQ(order, (std::vector<std::string>{"Up", "Down", "Left", "Right", "L-Stick Up", "L-Stick Down",
                                             "L-Stick Left", "L-Stick Right", "Cross", "Circle", "Square", "Triangle",
                                             "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right", "L1",
                                             "L2", "R1", "R2", "Start", "Select", "L3", "R3"}));
  // rfind with position 0 tests for a prefix, so the rest of the help text is free to change.
  EXPECT_EQ(buttons->rows[0].help.rfind("Up\n{OK} sets the key; {ALT}", 0), 0u);
  EXPECT_TRUE(buttons->rows[0].secondary);

  // Keyboard values: "(unbound)" as alternate shows only the primary.
  snprintf(m.key_labels[0][6], LAUNCHER_LABEL, "X");
  snprintf(m.key_alt_labels[0][6], LAUNCHER_LABEL, "(unbound)");
  snprintf(m.key_labels[0][5], LAUNCHER_LABEL, "C");
  snprintf(m.key_alt_labels[0][5], LAUNCHER_LABEL, "Mouse 2");
  // An empty primary label, unlike one that reads "(unbound)", has to be turned into that text by
  // the row.
  m.key_labels[0][7][0] = 0;
  s = editor(0);
  const struct {
    const char* label;
    const char* value;
  } keys[] = {{"Cross", "X"}, {"Circle", "C  /  Mouse 2"}, {"Square", "(unbound)"}};
  for (const auto& k : keys) {
    const LauncherSettingRow* r = row(section(s, "Buttons"), k.label);
    ASSERT_NE(r, nullptr) << k.label;
    EXPECT_EQ(r->value, k.value) << k.label;
  }

  // Captures by kind, slot and release wait.
  const struct {
    bool pad, wait;
    int slot;
    const char* shown;
  } captures[] = {{false, false, 0, "[ press a key ]"},
                  {false, false, 1, "[ press an alternate ]"},
                  {true, false, 0, "[ press a button ]"},
                  {true, true, 0, "[ release ]"}};
  test_support::VirtualPad pad(0x2468, 0x0320, "Test Pad");
  h.frames(2);
  for (const auto& c : captures) {
    // The source is switched to match the kind of capture. The last two captures use the gamepad,
    // so player 0 is still on it for the checks after the loop.
    if (c.pad) launcher_model_set_source(&m, 0, 2, int(pad.id()), "Test Pad", pad.guid().c_str());
    else launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
    m.capture_active = 1;
    m.capture_is_pad = c.pad;
    m.capture_assist = 0;
    // Button 6 is Cross, so the prompt must appear in that row. Circle is checked for a '[' to
    // prove that the prompt doesn't spread to other rows.
    m.capture_button = 6;
    m.capture_slot = c.slot;
    m.capture_wait_release = c.wait;
    s = editor(0);
    const LauncherSettingRow* cross = row(section(s, "Buttons"), "Cross");
    const LauncherSettingRow* circle = row(section(s, "Buttons"), "Circle");
    ASSERT_NE(cross, nullptr);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(cross->value, c.shown);
    EXPECT_EQ(circle->value.find('['), std::string::npos);
  }
  m.capture_active = 0;
  // A gamepad player's rows: the pad labels, no secondary action.
  snprintf(m.pad_labels[0][6], LAUNCHER_LABEL, "a");
  s = editor(0);
  const LauncherSettingRow* cross = row(section(s, "Buttons"), "Cross");
  const LauncherSettingRow* circle = row(section(s, "Buttons"), "Circle");
  ASSERT_NE(cross, nullptr);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(cross->value, "a");
  EXPECT_EQ(circle->value, "b");  // the default mapping: the east face button
  EXPECT_FALSE(cross->secondary);
}

TEST_F(InputRows, DeviceRowsByPlayerAndSource) {
  open_players(3, true);
  h.frames(2);
  LauncherModel& m = h.model();
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);

  // A keyboard player: rename and forget disabled with one reason.
  std::vector<LauncherSettingSection> s = editor(0);
  const LauncherSettingSection* device = section(s, "Device");
  ASSERT_NE(device, nullptr);
  std::vector<std::string> names;
  for (const LauncherSettingRow& r : device->rows) names.push_back(r.label);
  EXPECT_EQ(names, (std::vector<std::string>{"Input source", "Rename gamepad…", "Deadzone", "Mouse sensitivity",
                                             "Invert mouse X", "Invert mouse Y", "Forget this gamepad"}));
  for (const char* label : {"Rename gamepad…", "Forget this gamepad"}) {
    const LauncherSettingRow* r = row(device, label);
    ASSERT_NE(r, nullptr) << label;
    EXPECT_TRUE(r->disabled) << label;
    EXPECT_EQ(r->help, "Choose a gamepad as the input source first.") << label;
  }

  // The dead zone stops at 50 from below and runs to 100 from above.
  const struct {
    int start, step, times, result;
  } dead[] = {{50, +1, 1, 50}, {60, +1, 1, 61}, {99, +1, 3, 100}, {3, -1, 5, 0}};
  for (const auto& d : dead) {
    // Sets the start value directly, which can put it above 50 without stepping over the stop.
    // From 99, three steps give 100 and stay there; from 3, five steps down give 0 and stay there.
    launcher_model_set_deadzone(&m, 0, d.start);
    for (int i = 0; i < d.times; ++i) {
      // Fetched again for each step, because r points into s and the row should start from the
      // value the previous step left.
      s = editor(0);
      const LauncherSettingRow* r = row(section(s, "Device"), "Deadzone");
      ASSERT_NE(r, nullptr);
      r->adjust(d.step);
    }
    EXPECT_EQ(m.settings_block.pad_deadzone[0], d.result) << d.start << " by " << d.step << " x" << d.times;
  }
  s = editor(0);
  const LauncherSettingRow* deadzone = row(section(s, "Device"), "Deadzone");
  ASSERT_NE(deadzone, nullptr);
  // The last case above left the dead zone at 0, and this reads that value back.
  EXPECT_EQ(deadzone->value, "0%");

  // Players 2 and 3: no mouse rows and no Camera section.
  for (int p : {1, 2}) {
    s = editor(p);
    EXPECT_EQ(row(section(s, "Device"), "Mouse sensitivity"), nullptr) << p;
    EXPECT_EQ(section(s, "Camera"), nullptr) << p;
  }

  // A gamepad player: rename asks the dashboard's dialog with the pad's name.
  test_support::VirtualPad pad(0x2468, 0x0330, "Test Pad");
  h.frames(2);
  // The name given here differs from the device's own, so the checks below show that the row and
  // the dialog use the player's name for the gamepad.
  launcher_model_set_source(&m, 1, 2, int(pad.id()), "Sofa", pad.guid().c_str());
  // Kept in a variable of its own because rename points into it and is pressed further down.
  const std::vector<LauncherSettingSection> sections = editor(1);
  const LauncherSettingRow* rename = row(section(sections, "Device"), "Rename gamepad…");
  ASSERT_NE(rename, nullptr);
  EXPECT_FALSE(rename->disabled);
  EXPECT_EQ(rename->value, "Sofa");
  // The dialog's state is in globals that outlive the test, so the flag is cleared before the
  // press, to make the check meaningful, and again afterwards.
  g_rename_open = false;
  rename->press();
  EXPECT_TRUE(g_rename_open);
  EXPECT_STREQ(g_rename_buf, "Sofa");
  EXPECT_EQ(g_rename_player, 1);
  g_rename_open = false;
}

// The program's host record offers its two host shortcuts.
TEST_F(InputRows, ShortcutsSectionOnlyWithHostShortcuts) {
  // Being static, the array can be used in the lambda without a capture, and the host record's
  // pointer to it stays good after the lambda returns.
  static const char* const kNames[2] = {"Fast-forward", "Fast-forward toggle"};
  open(700, 600, [](TestHost& t) {
    t.host.hotkey_names = kNames;
    t.host.hotkey_count = 2;
    t.settings.assist_keys[0] = SDL_SCANCODE_TAB;
    t.settings.assist_keys[1] = 0;
  });
  h.frames(2);
  std::vector<LauncherSettingSection> s = editor(0);
  std::vector<std::string> titles;
  for (const LauncherSettingSection& sec : s) titles.push_back(sec.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Buttons", "Device", "Shortcuts"}));
  const LauncherSettingSection* sc = section(s, "Shortcuts");
  ASSERT_NE(sc, nullptr);
  ASSERT_EQ(sc->rows.size(), 2u);
  EXPECT_EQ(sc->rows[0].label, "Fast-forward");
  // The text after the slash is the shortcut's second binding, which the test leaves open, so the
  // comparison stops there. A key of 0 shows as "(unbound)".
  EXPECT_EQ(sc->rows[0].value.rfind("Tab  /  ", 0), 0u);
  EXPECT_EQ(sc->rows[1].value.rfind("(unbound)  /  ", 0), 0u);
  h.model().settings_block.assist_keys[1] = 514;  // a mouse button as the key
  // Assigning to s inside the call keeps the new sections alive; the earlier sc pointed into the
  // old vector and can't be used any more.
  sc = section(s = editor(0), "Shortcuts");
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->rows[1].value.rfind("Mouse2  /  ", 0), 0u);
  // With no shortcuts counted the whole section goes, not just its rows. The result is compared
  // with null and never followed, so a temporary vector will do.
  h.model().assist_count = 0;
  EXPECT_EQ(section(editor(0), "Shortcuts"), nullptr);
}

}  // namespace
