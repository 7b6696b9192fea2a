// The controller configuration page and its binding tables in the harness,
// with SDL virtual gamepads: which table a player gets, the alternate
// capture reaching keybinds.ini, the alternate marker's tooltip, a gamepad
// capture waiting for the pad to rest, the saved notes' 2.5 seconds, the
// host shortcut table; the page's source section (rename and delete), the
// dead zone's range, the mouse and motion sections by player and the gyro
// meter, another platform's generic table with its Auto Map run, and a
// screenshot of the gamepad table.
#include "launcher/pages/config/controller_config.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "dash_fixture.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "support/virtual_pad.h"

namespace {

using launcher_test::child_window;
using launcher_test::drawn_in_colour;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

// Returns an empty string for a file that cannot be opened. A check that some text is present then
// fails, but a check that it is absent would pass.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page under test keeps part of its state in globals beside the model, so this fixture resets
// both the rename dialog and the Auto Map run around each test.
class ControllerConfig : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    g_pad_rename_open = false;
    g_pad_rename_buf[0] = '\0';
    // The two times are compared with ImGui's clock; zero lies in the past, so neither saved note
    // is showing.
    g_pad_saved_until = g_keys_saved_until = 0.0;
    g_auto_map_step = -1;
  }
  // A test may end with the rename dialog open or in the middle of an Auto Map run. These globals
  // outlive the model, so they are cleared here for whatever test comes next.
  void TearDown() override {
    g_pad_rename_open = false;
    g_auto_map_step = -1;
    PagesTest::TearDown();
  }
  // The window size is open to the caller because the layout depends on it. Two frames are drawn
  // so that the items have positions before a test looks for them.
  void open_page(int w = 980, int hgt = 730) {
    open(w, hgt);
    page = [this] { launcher_ui_controller_config_panel(&h.model(), h.theme); };
    h.frames(2, page);
  }
  // Gives a player the gamepad as source kind 2, together with its instance id and GUID. One pad
  // may be given to several players, which the delete test relies on.
  void use_pad(int player, const test_support::VirtualPad& pad, const char* name = "Test Pad") {
    launcher_model_set_source(&h.model(), player, 2, int(pad.id()), name, pad.guid().c_str());
    h.frames(2, page);
  }
  bool drawn(const std::string& text) { return page_text(h, page).find(text) != std::string::npos; }
  // The same for a frame of a fixed length.
  bool drawn_after(float dt, const std::string& text) {
    // Captures the page's text in the same frame whose length is given, which matters where the
    // time passed decides what is drawn. The buffer has to be copied before LogFinish, as that
    // call empties it.
    std::string log;
    h.frame(
        [&] {
          ImGui::LogToBuffer();
          page();
          log = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
        },
        dt);
    return log.find(text) != std::string::npos;
  }
  // Clicks the item id of the child window opened as child (an id scope
  // index first when scope >= 0).
  void click_in_child(const char* child, const char* id, int scope = -1) {
    ImVec2 lo, hi;
    // If the item is missing the helper stops before clicking, and the test goes on to fail at its
    // next check.
    ASSERT_TRUE(rect_in_child(child, id, scope, &lo, &hi)) << id;
    h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  }
  // Finds an item inside a child window whose full name ImGui makes up from its parent. It returns
  // false if that child was not drawn, so callers have to draw the page first.
  bool rect_in_child(const char* child, const char* id, int scope, ImVec2* lo, ImVec2* hi) {
    ImGuiWindow* w = child_window(child);
    if (!w) return false;
    // Rows drawn in a loop share a label and differ by the index pushed before them. Pushing the
    // same index here makes the label hash to the row's real id, and the pop afterwards keeps the
    // window's id stack balanced.
    if (scope >= 0) w->IDStack.push_back(w->GetID(scope));
    const bool found = h.item_rect_in(w->Name, id, lo, hi);
    if (scope >= 0) w->IDStack.pop_back();
    return found;
  }
  // Up's key text is also L-Stick Up's by default: a text of its own lets
  // the test find Up's cell.
  void unique_up_label() {
    snprintf(h.model().key_labels[0][0], sizeof h.model().key_labels[0][0], "%s", "Up key");
    // The cells are found by the text they show, so the new label has to be drawn before it can be
    // clicked.
    h.frames(2, page);
  }
  std::function<void()> page;
};

// ---------------------------------------------------------- binding tables

TEST_F(ControllerConfig, TableBySource) {
  open_page();
  test_support::VirtualPad pad(0x2468, 0x0401, "Table Pad");
  // The gamepad table needs both source kind 2 and a GUID. Every other pairing, including no
  // source at all, falls back to the keyboard table.
  const struct {
    const char* name;
    int kind;
    bool guid;
    const char* title;
  } cases[] = {
      {"keyboard", 1, false, "KEYBOARD BINDINGS - PLAYER 1"},
      {"no source", 0, false, "KEYBOARD BINDINGS - PLAYER 1"},
      {"gamepad without GUID", 2, false, "KEYBOARD BINDINGS - PLAYER 1"},
      {"gamepad", 2, true, "GAMEPAD BINDINGS - PLAYER 1"},
      // Sources are 0..2; a stored 3 is no gamepad the profile store names.
      {"source 3 with a GUID", 3, true, "KEYBOARD BINDINGS - PLAYER 1"},
  };
  for (const auto& c : cases) {
    if (c.guid)
      use_pad(0, pad);
    else
      launcher_model_set_source(&h.model(), 0, c.kind, 0, nullptr, nullptr);
    // Written after the source was set, since that call stores a kind of its own. This is how the
    // last case gets kind 3 while keeping a real GUID, and the third gets kind 2 without one.
    h.model().settings_block.source_kind[0] = c.kind;  // a pad source without its GUID
    if (!c.guid) h.model().settings_block.pad_guid[0][0] = '\0';
    const std::string text = page_text(h, page);
    EXPECT_NE(text.find(c.title), std::string::npos) << c.name;
    // The right-click hint belongs to the keyboard table, so its presence has to agree with how
    // the expected title begins.
    const bool keys = std::string(c.title).find("KEYBOARD") == 0;
    EXPECT_EQ(text.find("right-click a bind") != std::string::npos, keys) << c.name;
  }
}

TEST_F(ControllerConfig, RightClickCapturesTheAlternateKey) {
  open_page();
  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  unique_up_label();
  // Taken as a copy, because the label buffer in the model changes while the capture runs.
  const std::string up_key = h.model().key_labels[0][0];
  h.click_item(up_key, page, SDL_BUTTON_RIGHT);
  EXPECT_TRUE(h.model().capture_active);
  // Slot 1 is the alternate binding and slot 0 the primary one; button 0 is Up.
  EXPECT_EQ(h.model().capture_slot, 1);
  EXPECT_EQ(h.model().capture_button, 0);
  EXPECT_TRUE(h.item_rect("[ press an alt... ]", nullptr, nullptr));
  EXPECT_TRUE(drawn("Map an alternate key / mouse button to Up"));
  h.key_press(SDL_SCANCODE_F);
  h.frames(2, page);
  EXPECT_FALSE(h.model().capture_active);
  const std::string ini = read_file(h.folder + "/keybinds.ini");
  // The part [^\\[]* cannot cross into another section, so the match has to lie under player1. The
  // rest asks for a primary key, a comma and then F, which proves that the alternate was added
  // without replacing the primary.
  EXPECT_TRUE(std::regex_search(ini, std::regex("\\[player1\\][^\\[]*\\nup *= [^,\\n]+, F\\n"))) << ini;
  // A left click captures the primary key.
  unique_up_label();
  // The label was made unique a second time because the capture rewrote the key texts.
  h.click_item(h.model().key_labels[0][0], page);
  EXPECT_TRUE(h.item_rect("[ press a key... ]", nullptr, nullptr));
  EXPECT_EQ(h.model().capture_slot, 0);
  // Ends the capture, which would otherwise still be waiting for a key when the test finishes.
  launcher_model_cancel_capture(&h.model());
}

TEST_F(ControllerConfig, AlternateMarkerAndTooltip) {
  open_page();
  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  h.frames(2, page);
  LauncherModel& m = h.model();
  // Both an empty text and "(unbound)" count as no alternate: no dot, and a tooltip that says so.
  const struct {
    const char* alternate;
    bool dot;
    const char* tip;
  } cases[] = {
      {"(unbound)", false, "No alternate bound"},
      {"", false, "No alternate bound"},
      {"Space", true, "Alternate: Space"},
  };
  for (const auto& c : cases) {
    snprintf(m.key_alt_labels[0][0], sizeof m.key_alt_labels[0][0], "%s", c.alternate);
    unique_up_label();
    ImVec2 lo, hi;
    ASSERT_TRUE(h.item_rect(m.key_labels[0][0], &lo, &hi));
    // The dot sits six pixels in from the cell's top right corner. Only three pixels around that
    // point are searched, so the heading colour used elsewhere on the page cannot be taken for it.
    const ImVec2 dot(hi.x - 6.0f, lo.y + 6.0f);
    const auto marks = drawn_in_colour(h.theme->heading, ImVec2(dot.x - 3, dot.y - 3), ImVec2(dot.x + 3, dot.y + 3));
    EXPECT_EQ(marks.found, c.dot) << c.alternate;
    h.mouse_move((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
    std::string text;
    // The tooltip comes up after the mouse has rested for a while. Up to twelve frames of 0.1 s
    // give it at least 1.2 s, and the loop stops as soon as the text appears.
    for (int i = 0; i < 12 && text.find(c.tip) == std::string::npos; ++i) {
      h.frame(page, 0.1f);
      text = page_text(h, page);
    }
    EXPECT_NE(text.find(c.tip), std::string::npos) << c.alternate;
  }
}

TEST_F(ControllerConfig, PadCaptureWaitsForRelease) {
  open_page();
  test_support::VirtualPad pad(0x2468, 0x0402, "Held Pad");
  use_pad(0, pad);
  // The cell is found by the text of the pad binding, which is why the pad is assigned first.
  // Index 6 is Cross, the same index the mouse combo test stores for it.
  const std::string cross = h.model().pad_labels[0][6];
  ASSERT_FALSE(cross.empty());
  // The button is already down when the capture starts. Without the wait for release, the held
  // button itself would be taken as the new binding at once.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  h.frames(2, page);
  h.click_item(cross, page);
  EXPECT_TRUE(h.model().capture_is_pad);
  EXPECT_TRUE(h.model().capture_wait_release);
  EXPECT_TRUE(h.item_rect("[ release button... ]", nullptr, nullptr));
  EXPECT_TRUE(drawn("Release Button (Esc cancels, Backspace unbinds)"));
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  // Letting go only ends the waiting: the capture stays active and now asks for a press.
  h.frames(3, page);
  EXPECT_FALSE(h.model().capture_wait_release);
  EXPECT_TRUE(h.item_rect("[ press a button... ]", nullptr, nullptr));
  EXPECT_TRUE(drawn("Map an input to Cross"));
  launcher_model_cancel_capture(&h.model());
}

TEST_F(ControllerConfig, SavedNotesLastTwoAndAHalfSeconds) {
  open_page();
  test_support::VirtualPad pad(0x2468, 0x0403, "Saved Pad");
  for (bool gamepad : {false, true}) {
    // Both times are cleared on each pass, as the second pass checks that saving the gamepad table
    // leaves the keyboard note at zero.
    g_pad_saved_until = g_keys_saved_until = 0.0;
    if (gamepad)
      use_pad(0, pad);
    else
      launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
    h.frames(2, page);
    const double before = ImGui::GetTime();
    h.click_item("Save Profile", page);
    const double until = gamepad ? g_pad_saved_until : g_keys_saved_until;
    // The click takes some frames of its own, so the exact moment of saving is unknown. It lies
    // between the two clock readings, which gives a lower and an upper limit for the end time.
    EXPECT_GE(until, before + 2.5);
    EXPECT_LE(until, ImGui::GetTime() + 2.5);
    EXPECT_EQ(gamepad ? g_keys_saved_until : g_pad_saved_until, 0.0);  // the other table's note stays off
    // From here every frame takes a fixed 0.05 s, however loaded the
    // machine is.
    while (ImGui::GetTime() < until - 0.1) h.frame(page, 0.05f);
    // The loop stops less than 0.05 s past its mark, so one more frame of 0.05 s still falls
    // before the end. With an end at 10.0 it leaves off between 9.90 and 9.95, and this frame is
    // drawn before 10.0.
    EXPECT_TRUE(drawn_after(0.05f, "Input Profile Saved!")) << gamepad;
    while (ImGui::GetTime() < until) h.frame(page, 0.05f);
    // The clock has now reached the end time, so the next frame has to come without the note.
    EXPECT_FALSE(drawn_after(0.05f, "Input Profile Saved!")) << gamepad;
  }
  // The keyboard pass writes keybinds.ini and the gamepad pass writes the other input file, where
  // the profile is found by the pad's GUID.
  EXPECT_TRUE(std::filesystem::exists(h.folder + "/keybinds.ini"));
  EXPECT_NE(read_file(launcher_binds_psx_input_ini()).find(pad.guid()), std::string::npos);
}

TEST_F(ControllerConfig, HostShortcutTable) {
  open_page();
  LauncherModel& m = h.model();
  // A host without shortcuts gets no table at all, not an empty one.
  m.assist_count = 0;
  h.frames(2, page);
  EXPECT_EQ(child_window("cfg_assist_binds"), nullptr);
  // Static, because the model keeps only the pointer and may still hold it when the fixture tears
  // down after the test body has returned.
  static const char* const kShortcuts[] = {"Fast-forward", "Fast-forward toggle"};
  m.assist_names = kShortcuts;
  // The count has to match the names array, and each name goes with the assist_keys entry of the
  // same index. A key of 0 means unbound.
  m.assist_count = 2;
  m.settings_block.assist_keys[0] = SDL_SCANCODE_TAB;
  m.settings_block.assist_keys[1] = 0;
  h.frames(2, page);
  ASSERT_NE(child_window("cfg_assist_binds"), nullptr);
  const std::string text = page_text(h, page);
  EXPECT_NE(text.find("HOST SHORTCUTS"), std::string::npos);
  EXPECT_NE(text.find("Fast-forward toggle"), std::string::npos);
  // A mouse button bound as a shortcut's key shows by its name.
  m.settings_block.assist_keys[1] = 514;
  EXPECT_TRUE(drawn("Mouse2"));
  m.settings_block.assist_keys[1] = 0;
  // The cell is found by the name of its key, Tab. The capture is then marked as one for a
  // shortcut, so the key pressed goes to assist_keys and not to a pad button.
  h.click_item("Tab", page);
  EXPECT_TRUE(m.capture_active && m.capture_assist);
  EXPECT_TRUE(h.item_rect("[ key... ]", nullptr, nullptr));
  EXPECT_TRUE(drawn("Listening... (Esc cancels, Backspace unbinds)"));
  h.key_press(SDL_SCANCODE_F5);
  h.frames(2, page);
  EXPECT_FALSE(m.capture_active);
  EXPECT_EQ(m.settings_block.assist_keys[0], SDL_SCANCODE_F5);
}

// ------------------------------------------------------------ page sections

TEST_F(ControllerConfig, RenameAndDeleteNeedAGamepadWithGuid) {
  open_page();
  LauncherModel& m = h.model();
  m.settings_block.source_kind[0] = 2;
  m.settings_block.pad_guid[0][0] = '\0';
  // The player is set to a gamepad that has no GUID, so there is no profile to name and the click
  // must open nothing.
  h.frames(2, page);
  h.click_item("Rename Gamepad", page);
  EXPECT_FALSE(g_pad_rename_open);
  EXPECT_EQ(open_popup(), "");

  test_support::VirtualPad pad(0x2468, 0x0404, "Couch Pad");
  use_pad(0, pad);
  // Both players use the same pad, so that the deletion at the end has to move each of them back
  // to the keyboard.
  use_pad(1, pad);
  // Saves a profile first, so that the GUID is in the file when the rename and the deletion are
  // checked.
  launcher_binds_save_psx_gamepad(&m, 1);
  h.click_item("Rename Gamepad", page);
  ASSERT_TRUE(g_pad_rename_open);
  // The field starts with the current name, ready to be edited.
  EXPECT_STREQ(g_pad_rename_buf, m.pad_name[0]);
  // An empty name: OK is disabled and Enter in the field does nothing.
  g_pad_rename_buf[0] = '\0';
  // The page has to be drawn with the empty buffer before the click, since the state of OK is
  // decided while drawing.
  h.frames(2, page);
  h.click_item("OK", page);
  EXPECT_TRUE(g_pad_rename_open);
  ImVec2 lo, hi;
  // The field is looked up inside the popup's own window, as that window is part of the item's id.
  ASSERT_TRUE(h.item_rect_in(open_popup().c_str(), "##rename_pad", &lo, &hi));
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, page);
  EXPECT_TRUE(g_pad_rename_open);
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);  // Enter left the field
  // The buffer was emptied above, so the typed text becomes the whole name.
  h.text("Den Pad");
  h.frames(2, page);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(3, page);
  EXPECT_FALSE(g_pad_rename_open);
  EXPECT_STREQ(m.pad_name[0], "Den Pad");
  EXPECT_NE(read_file(launcher_binds_psx_input_ini()).find("Den Pad"), std::string::npos);

  h.click_item("Delete Gamepad", page);
  // Kind 1 is the keyboard. Deleting the profile changes every player that used the pad, not only
  // the one shown on the page.
  EXPECT_EQ(m.settings_block.source_kind[0], 1);
  EXPECT_EQ(m.settings_block.source_kind[1], 1);
  EXPECT_EQ(read_file(launcher_binds_psx_input_ini()).find(pad.guid()), std::string::npos);
}

TEST_F(ControllerConfig, DeadzoneRangeWidensAbove50) {
  open_page();
  // The starting value chooses the slider's range: up to 50 the right end means 50, and from 51 on
  // it means 100. The pair 50 and 51 tests the step between the two.
  const struct { int start, at_right_end; } cases[] = {{50, 50}, {20, 50}, {51, 100}, {80, 100}};
  for (const auto& c : cases) {
    h.model().settings_block.pad_deadzone[0] = c.start;
    // The range is chosen while drawing, so the new value needs a frame before the slider is
    // clicked.
    h.frames(2, page);
    ImVec2 lo, hi;
    ASSERT_TRUE(rect_in_child("cfg_src", "##dz", -1, &lo, &hi));
    // One pixel inside the right edge still hits the slider and sets it to its maximum.
    h.click_in_page(ImVec2(hi.x - 1.0f, (lo.y + hi.y) * 0.5f), page);
    EXPECT_EQ(h.model().settings_block.pad_deadzone[0], c.at_right_end) << c.start;
  }
}

TEST_F(ControllerConfig, SectionsByPlayerAndHost) {
  open_page();
  LauncherModel& m = h.model();
  m.mouse_available = 1;
  m.gyro_enabled = 1;
  // The mouse section follows the source: it shows for a keyboard player, whatever the index. The
  // motion section follows the player: it shows for player 0 with either source and for none of
  // the others tried here.
  const struct {
    int player, kind;
    bool mouse, motion;
  } cases[] = {
      {0, 1, true, true}, {0, 2, false, true}, {1, 1, true, false}, {4, 1, true, false}, {7, 2, false, false},
  };
  for (const auto& c : cases) {
    // The page shows the player held in capture_player, so that field chooses whose sections are
    // drawn.
    m.capture_player = c.player;
    m.settings_block.source_kind[c.player] = c.kind;
    h.frames(2, page);
    EXPECT_EQ(child_window("cfg_mouse") != nullptr, c.mouse) << c.player << " kind " << c.kind;
    EXPECT_EQ(child_window("cfg_motion") != nullptr, c.motion) << c.player;
    EXPECT_EQ(child_window("cfg_camera"), nullptr);  // no camera mod enabled
    EXPECT_EQ(child_window("cfg_tpak"), nullptr);
  }
  m.mouse_available = 0;
  // Back to player 0 on the keyboard, the first case above, where the mouse section was shown. Its
  // absence now can only come from mouse_available.
  m.capture_player = 0;
  m.settings_block.source_kind[0] = 1;
  h.frames(2, page);
  EXPECT_EQ(child_window("cfg_mouse"), nullptr);
}

TEST_F(ControllerConfig, MouseCombosListNoneAndTheButtons) {
  open_page();
  LauncherModel& m = h.model();
  m.mouse_available = 1;
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  // The stored number is an index into the platform's buttons; 11 reads R2.
  m.settings_block.mouse_binds[0] = 11;
  m.hide_bindings = 1;  // the binding table's key texts are button names too
  h.frames(2, page);
  EXPECT_TRUE(drawn("R2"));
  // Each combo has the same label inside its own index, so scope 0 picks the first mouse button's.
  click_in_child("cfg_mouse", "##mbtn", 0);
  const LauncherPlatformProfile* psx = m.platform_info;
  ASSERT_EQ(psx->button_count, 24);
  // The list scrolls after eight entries: None and the first seven in
  // order, and room for all 25.
  float previous = h.item_centre("None").y;
  EXPECT_GT(previous, 0);
  for (int j = 0; j < 7; ++j) {
    const float y = h.item_centre(psx->buttons[j].name).y;
    EXPECT_GT(y, previous) << psx->buttons[j].name;
    previous = y;
  }
  // ContentSize includes the entries that are scrolled out of view, so the height tells how many
  // there are: 24 buttons and None make 25 lines with 24 gaps between them.
  ImGuiWindow* list = ImGui::FindWindowByName(open_popup().c_str());
  ASSERT_NE(list, nullptr);
  const float line = ImGui::GetTextLineHeight(), gap = ImGui::GetStyle().ItemSpacing.y;
  EXPECT_NEAR(list->ContentSize.y, 25 * line + 24 * gap, 1.0f);
  h.click_item("Cross", page);
  // Entries store the button's index, not the place in the list. None is stored as -1, because 0
  // already means Up.
  EXPECT_EQ(m.settings_block.mouse_binds[0], 6);
  click_in_child("cfg_mouse", "##mbtn", 0);
  h.click_item("None", page);
  EXPECT_EQ(m.settings_block.mouse_binds[0], -1);
}

TEST_F(ControllerConfig, GyroMeterFollowsTheReading) {
  // The output has the opposite sign of the turn: 2.0 at sensitivity 1 gives -256, or 128 per
  // unit. By that measure 20 would give 2560, but the result stops at 1536 in either direction.
  EXPECT_FLOAT_EQ(launcher_ui_gyro_output(2.0f, 1.0f), -256.0f);
  EXPECT_FLOAT_EQ(launcher_ui_gyro_output(-20.0f, 1.0f), 1536.0f);
  EXPECT_FLOAT_EQ(launcher_ui_gyro_output(20.0f, 4.0f), -1536.0f);

  open_page();
  LauncherModel& m = h.model();
  m.gyro_enabled = 1;
  m.settings_block.gyro_sensitivity = 1.0f;
  // A keyboard player with no pad attached: the section still shows, with a note and an output of
  // zero.
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  h.frames(2, page);
  std::string text = page_text(h, page);
  EXPECT_NE(text.find("No gyro controller detected"), std::string::npos) << text;
  EXPECT_NE(text.find("Output +0 / 1536"), std::string::npos) << text;

  // The last argument gives the virtual pad a gyro, which the pads of the other tests do without.
  test_support::VirtualPad pad(0x2468, 0x0405, "Motion Pad", true);
  use_pad(0, pad);
  // The value n is the marker's expected place as a share of half the meter's width: -256 / 1536
  // is a sixth to the left, and 1 is the right end.
  const struct {
    float z;
    const char* output;
    float n;
  } cases[] = {{2.0f, "Output -256 / 1536", -256.0f / 1536.0f}, {-30.0f, "Output +1536 / 1536", 1.0f}};
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      // The reading is sent again before each frame, so the page has a current one whenever it
      // draws.
      pad.gyro(0.0f, 0.0f, c.z);
      h.frame(page);
    }
    text = page_text(h, page);
    EXPECT_NE(text.find(c.output), std::string::npos) << text;
    EXPECT_NE(text.find("Motion Pad"), std::string::npos);
    ImVec2 lo, hi;
    ASSERT_TRUE(rect_in_child("cfg_motion", "##gyro_meter", -1, &lo, &hi));
    const auto marker = drawn_in_colour(h.theme->success, lo, hi);
    ASSERT_TRUE(marker.found);
    // The middle of the meter plus n times half its width. On a meter 300 pixels wide, a sixth to
    // the left of the middle is 150 - 25 = 125 pixels from the left edge.
    const float x = (lo.x + hi.x) * 0.5f + c.n * (hi.x - lo.x) * 0.5f;
    EXPECT_NEAR((marker.min.x + marker.max.x) * 0.5f, x, 2.0f) << c.z;
  }
}

TEST_F(ControllerConfig, OtherPlatformAutoMapsEveryButton) {
  open_page();
  LauncherModel& m = h.model();
  // Swapping the profile on the running model is enough: the page picks its table from
  // platform_info in each frame.
  m.platform_info = launcher_profile_by_name("SUPER NINTENDO");
  ASSERT_NE(m.platform_info, nullptr);
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  h.frames(2, page);
  EXPECT_TRUE(drawn("KEYBOARD BINDINGS - PLAYER 1"));
  h.click_item("Auto Map All", page);
  // The step counts from zero and the page from one, so step 0 reads 1/12. The value -1 means that
  // no run is going on.
  EXPECT_EQ(g_auto_map_step, 0);
  EXPECT_TRUE(drawn("Auto Map 1/12 - press Up"));
  // A key press binds the current button and moves the run on to the next one without another
  // click.
  h.key_press(SDL_SCANCODE_I);
  h.frames(2, page);
  EXPECT_EQ(g_auto_map_step, 1);
  EXPECT_TRUE(drawn("Auto Map 2/12 - press Down"));
  // Escape ends the run, not only the step.
  h.key_press(SDL_SCANCODE_ESCAPE);
  // Drawn before the checks because the run is ended while the page is drawn; the button to start
  // a new one must then be back.
  h.frames(3, page);
  EXPECT_EQ(g_auto_map_step, -1);
  EXPECT_FALSE(m.capture_active);
  EXPECT_TRUE(h.item_rect("Auto Map All", nullptr, nullptr));
}

TEST_F(ControllerConfig, ProfileButtonsByPlatform) {
  open_page();
  LauncherModel& m = h.model();
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  // Each platform has its own set of profile buttons. The names in shown are kept in page order
  // with the rename button second to last, which the click at the end of the loop depends on.
  const struct {
    const char* platform;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"PLAYSTATION", {"Rename Gamepad", "Delete Gamepad"}, {"Save Profile", "Delete Profile"}},
      {"SUPER NINTENDO", {"Save Profile", "Rename", "Delete Profile"}, {"Rename Gamepad"}},
      {"NINTENDO 64", {"Save Profile", "Rename Gamepad", "Delete Gamepad"}, {"Delete Profile"}},
  };
  for (const auto& c : cases) {
    m.platform_info = launcher_profile_by_name(c.platform);
    ASSERT_NE(m.platform_info, nullptr) << c.platform;
    h.frames(2, page);
    // The buttons are looked up inside the source section by their exact id, so "Rename" is not
    // confused with "Rename Gamepad" or with text elsewhere on the page.
    ImGuiWindow* source = child_window("cfg_src");
    ASSERT_NE(source, nullptr);
    for (const std::string& b : c.shown) EXPECT_TRUE(h.item_rect_in(source->Name, b.c_str(), nullptr, nullptr)) << b;
    for (const std::string& b : c.absent) EXPECT_FALSE(h.item_rect_in(source->Name, b.c_str(), nullptr, nullptr)) << b;
    // A keyboard player has no profile to rename.
    h.click_item(c.shown[c.shown.size() - 2], page);
    EXPECT_FALSE(g_pad_rename_open) << c.platform;
  }
}

TEST_F(ControllerConfig, ScreenshotOfTheGamepadTable) {
  open_page(980, 730);
  test_support::VirtualPad pad(0x2468, 0x0406, "Screenshot Pad");
  use_pad(0, pad);
  h.frames(2, page);
  EXPECT_TRUE(drawn("GAMEPAD BINDINGS - PLAYER 1"));
  // The relative name puts the image in the directory the test runs in.
  h.frame(page, 0.0f, "controller_config.png");
  // file_size throws if the file does not exist, which googletest also reports as a failure, so
  // this covers both a missing and an empty screenshot.
  EXPECT_GT(std::filesystem::file_size("controller_config.png"), 0u);
}

}  // namespace
