// The dashboard's home summary and button mapping view in the harness: the
// mapping view's section, list and bar focus, its descriptions and capture
// prompt, Back to the player's card; "Map all" by keys into keybinds.ini
// and by a virtual gamepad into its input.ini profile, and "Defaults"; the
// summary's card navigation, the pop-up's opening frame and what each card
// shows; screenshots of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dash_fixture.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_media.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/dashboard/home_summary.h"
#include "support/virtual_pad.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::drawn_in_colour;
using launcher_test::PagesTest;
using launcher_test::TestHost;

LauncherNavInput key(bool LauncherNavInput::*flag) {
  LauncherNavInput nav{};
  nav.*flag = true;
  return nav;
}

class HomeViews : public PagesTest {
 protected:
  void open_dash(const std::function<void(TestHost&)>& edit = nullptr) {
    open(1120, 760, edit);
    launcher_ui_dashboard_reset();
    h.frames(2);
  }
  LauncherDashLayout layout() {
    LauncherCommand cmds[7];
    const int n = launcher_ui_dashboard_commands(&h.model(), cmds) + 1;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return launcher_ui_dash_layout(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, n);
  }
  // One frame of a view alone, with this frame's navigation input.
  void view_frame(void (*view)(LauncherModel*, ImDrawList*, const LauncherDashLayout&, const LauncherNavInput&),
                  const LauncherNavInput& nav = {}) {
    h.frame([&] {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("##view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs);
      g_focus_text.clear();
      view(&h.model(), ImGui::GetWindowDrawList(), layout(), nav);
      ImGui::End();
    });
  }
  void mapping(const LauncherNavInput& nav = {}) { view_frame(launcher_ui_controller_view, nav); }
  void home(const LauncherNavInput& nav = {}) { view_frame(launcher_ui_home_summary, nav); }
  // A key as a person presses it, through the whole dashboard.
  void press(SDL_Scancode code) {
    h.key_press(code);
    h.frames(2);
  }
  std::string keybinds() const { return h.folder + "/keybinds.ini"; }
};

TEST_F(HomeViews, MappingSectionsListAndBars) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_open_config(&m, 0);
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  g_nav_mode = 1;
  mapping();
  ASSERT_EQ(g_controller_section, 0);

  // Previous and next in one frame: one section forward.
  LauncherNavInput both{};
  both.previous = both.next = true;
  g_controller_row = 3;
  mapping(both);
  EXPECT_EQ(g_controller_section, 1);
  EXPECT_EQ(g_controller_row, 0);
  mapping(key(&LauncherNavInput::previous));
  EXPECT_EQ(g_controller_section, 0);

  // Up on the first row does nothing; down on the last focuses "Map all".
  mapping(key(&LauncherNavInput::up));
  EXPECT_EQ(g_controller_row, 0);
  EXPECT_FALSE(g_bar_focus);
  EXPECT_EQ(g_focus_text.rfind("Up\n", 0), 0u) << g_focus_text;
  g_controller_row = 23;
  mapping(key(&LauncherNavInput::down));
  EXPECT_TRUE(g_bar_focus);
  EXPECT_EQ(g_bar_index, 0);
  EXPECT_EQ(g_controller_row, 23);
  mapping();
  EXPECT_EQ(g_focus_text, "Set every button in turn: press the input for each one as it is asked for.");
  mapping(key(&LauncherNavInput::left));
  EXPECT_EQ(g_bar_index, 2);
  mapping();
  EXPECT_EQ(g_focus_text, "Save the keyboard mapping.");
  // Up leaves the bars without moving the list.
  mapping(key(&LauncherNavInput::up));
  EXPECT_FALSE(g_bar_focus);
  EXPECT_EQ(g_controller_row, 23);

  // Back: the dashboard with the player's card selected.
  m.capture_player = 1;
  mapping(key(&LauncherNavInput::back));
  EXPECT_EQ(m.view, 0u);
  EXPECT_EQ(g_home_card, 2);
  EXPECT_EQ(g_nav_mode, 1);
}

TEST_F(HomeViews, MappingCapturePrompts) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_open_config(&m, 0);
  g_nav_mode = 1;
  const struct {
    bool wait, map_all, assist, camera;
    const char* text;
  } cases[] = {
      {false, false, false, false, "Press the new input for Cross\nEsc cancels; Backspace clears the binding."},
      {false, true, false, false, "Press the new input for Cross   (Map all)\nEsc cancels; Backspace clears the binding."},
      {true, true, false, false,
       "Release the button to continue.    (Map all)\nEsc cancels; Backspace clears the binding."},
      {false, false, true, false, "Press the new input for \nEsc cancels; Backspace clears the binding."},
      // Cross was the last button captured; a camera key is being bound now.
      {false, false, false, true, "Press the new input for \nEsc cancels; Backspace clears the binding."},
  };
  for (const auto& c : cases) {
    m.capture_active = !c.camera;
    m.camera_capture_active = c.camera;
    m.capture_button = 6;
    m.capture_wait_release = c.wait;
    m.capture_map_all = c.map_all;
    m.capture_assist = c.assist;
    mapping();
    EXPECT_EQ(g_focus_text, c.text);
  }
  m.capture_active = m.capture_map_all = m.capture_wait_release = m.capture_assist = 0;
  m.camera_capture_active = 0;
}

TEST_F(HomeViews, MapAllByKeysWritesKeybindsInSequenceOrder) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_open_config(&m, 0);
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  h.frames(2);  // the view change clears the bar focus
  g_nav_mode = 1;
  g_bar_focus = true;
  g_bar_index = 0;
  press(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(m.capture_active);
  ASSERT_TRUE(m.capture_map_all);
  for (int i = 0; i < 24; ++i) press(SDL_Scancode(SDL_SCANCODE_A + i));
  EXPECT_FALSE(m.capture_active);
  vui_psx_binds_unload();
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(vui_psx_binds_get(keybinds().c_str(), 0, kLauncherMapAllRows[i]), SDL_SCANCODE_A + i) << "step " << i;
}

TEST_F(HomeViews, MapAllByGamepadSaveProfileAndDefaults) {
  open_dash();
  test_support::VirtualPad pad(0x2468, 0x0501, "Sofa Pad");
  h.frames(2);
  LauncherModel& m = h.model();
  launcher_model_set_source(&m, 0, 2, int(pad.id()), "Sofa Pad", pad.guid().c_str());
  launcher_binds_refresh(&m);
  launcher_model_set_deadzone(&m, 0, 35);
  launcher_model_open_config(&m, 0);
  std::vector<std::string> defaults;
  for (int b = 0; b < 24; ++b) defaults.push_back(m.pad_labels[0][b]);
  h.frames(2);  // the view change clears the bar focus
  g_nav_mode = 1;
  g_bar_focus = true;
  g_bar_index = 0;
  press(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(m.capture_active && m.capture_map_all && m.capture_is_pad);

  // An input for each step of the sequence that the PlayStation rows
  // accept (the D-pad rows their own direction, the stick rows an axis),
  // with the sticks and the face buttons swapped against the defaults.
  struct Input {
    bool axis;
    int id;
    int16_t value;
  };
  const Input inputs[24] = {
      {false, SDL_GAMEPAD_BUTTON_DPAD_UP, 0},       {false, SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0},
      {false, SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0},     {false, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0},
      {true, SDL_GAMEPAD_AXIS_RIGHTY, -32767},      {true, SDL_GAMEPAD_AXIS_RIGHTY, 32767},
      {true, SDL_GAMEPAD_AXIS_RIGHTX, -32767},      {true, SDL_GAMEPAD_AXIS_RIGHTX, 32767},
      {false, SDL_GAMEPAD_BUTTON_EAST, 0},          {false, SDL_GAMEPAD_BUTTON_SOUTH, 0},
      {false, SDL_GAMEPAD_BUTTON_NORTH, 0},         {false, SDL_GAMEPAD_BUTTON_WEST, 0},
      {true, SDL_GAMEPAD_AXIS_LEFTY, -32767},       {true, SDL_GAMEPAD_AXIS_LEFTY, 32767},
      {true, SDL_GAMEPAD_AXIS_LEFTX, -32767},       {true, SDL_GAMEPAD_AXIS_LEFTX, 32767},
      {false, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0}, {true, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767},
      {false, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0}, {true, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767},
      {false, SDL_GAMEPAD_BUTTON_BACK, 0},          {false, SDL_GAMEPAD_BUTTON_START, 0},
      {false, SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0},   {false, SDL_GAMEPAD_BUTTON_LEFT_STICK, 0},
  };
  for (const Input& in : inputs) {
    if (in.axis) pad.axis(SDL_GamepadAxis(in.id), in.value);
    else pad.button(SDL_GamepadButton(in.id), true);
    h.frames(2);
    if (in.axis) pad.axis(SDL_GamepadAxis(in.id), 0);
    else pad.button(SDL_GamepadButton(in.id), false);
    h.frames(2);
  }
  EXPECT_FALSE(m.capture_active);
  std::vector<std::string> mapped;
  for (int b = 0; b < 24; ++b) mapped.push_back(m.pad_labels[0][b]);
  EXPECT_NE(mapped, defaults);

  g_nav_mode = 1;
  g_bar_focus = true;
  g_bar_index = 2;  // "Save profile"
  h.frames(2);
  press(SDL_SCANCODE_RETURN);
  EXPECT_STREQ(g_status_text, "Input profile saved.");

  // The profile as the file holds it.
  vui_pad_binds_forget_all();
  const char* ini = launcher_binds_psx_input_ini();
  char guid[40], name[64];
  ASSERT_EQ(vui_psx_pad_binds_known_count(ini), 1);
  ASSERT_TRUE(vui_psx_pad_binds_known_at(ini, 0, guid, sizeof guid, name, sizeof name));
  EXPECT_EQ(guid, pad.guid());
  EXPECT_STREQ(name, "Sofa Pad");
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini, guid), 35);
  for (int i = 0; i < 24; ++i) {
    char label[64];
    vui_psx_pad_binds_label(ini, guid, kLauncherMapAllRows[i], label, sizeof label);
    EXPECT_EQ(label, mapped[size_t(kLauncherMapAllRows[i])]) << "step " << i;
  }

  g_bar_index = 1;  // "Defaults"
  h.frames(2);
  press(SDL_SCANCODE_RETURN);
  std::vector<std::string> after;
  for (int b = 0; b < 24; ++b) after.push_back(m.pad_labels[0][b]);
  EXPECT_EQ(after, defaults);
  EXPECT_STREQ(g_status_text, "Buttons reset to the defaults.");
}

TEST_F(HomeViews, SummaryCardNavigation) {
  open_dash();
  const int cards = int(launcher_ui_home_cards(&h.model()).size());
  ASSERT_EQ(cards, 5);  // game, two players, two memory cards
  g_nav_mode = 1;
  g_home_card = 0;
  home(key(&LauncherNavInput::down));
  EXPECT_EQ(g_home_card, 1);
  home(key(&LauncherNavInput::right));
  home(key(&LauncherNavInput::right));
  EXPECT_EQ(g_home_card, 3);
  home(key(&LauncherNavInput::up));
  EXPECT_EQ(g_home_card, 0);
  home(key(&LauncherNavInput::down));
  EXPECT_EQ(g_home_card, 3);
  home(key(&LauncherNavInput::right));
  home(key(&LauncherNavInput::right));
  EXPECT_EQ(g_home_card, 4) << "right on the last card does nothing";
  home(key(&LauncherNavInput::up));

  // The list shrinks below the remembered card: down selects card 1.
  h.model().hide_bindings = 1;
  ASSERT_EQ(launcher_ui_home_cards(&h.model()).size(), 3u);
  home(key(&LauncherNavInput::down));
  EXPECT_EQ(g_home_card, 1);
  home(key(&LauncherNavInput::left));
  EXPECT_EQ(g_nav_mode, 0);
  EXPECT_EQ(g_home_card, 1);
}

TEST_F(HomeViews, ConfirmOpensThePopupWithoutActingOnItsFirstRow) {
  open_dash();
  LauncherModel& m = h.model();
  g_nav_mode = 1;
  g_home_card = 3;  // memory card 1: its first row toggles on confirm
  const int before = m.settings_block.memcard_enabled[0];
  home(key(&LauncherNavInput::confirm));
  EXPECT_EQ(g_nav_mode, 2);
  EXPECT_EQ(m.settings_block.memcard_enabled[0], before);
  EXPECT_EQ(g_focus_text, "A disabled slot is empty in the game, like pulling the card out.");
  home(key(&LauncherNavInput::confirm));
  EXPECT_NE(m.settings_block.memcard_enabled[0], before);
  home(key(&LauncherNavInput::back));
  EXPECT_EQ(g_nav_mode, 1);
}

std::vector<std::string> fact_labels(const LauncherHomeCardText& t) {
  std::vector<std::string> out;
  for (const LauncherHomeFact& f : t.facts) out.push_back(f.label);
  return out;
}

TEST_F(HomeViews, GameCardWithoutAndWithTheDemoDisc) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_set_rom(&m, "");
  LauncherHomeCardText t = launcher_ui_home_card_text(&m, {0, 0});
  EXPECT_EQ(t.status, "No disc selected");
  EXPECT_EQ(fact_labels(t), (std::vector<std::string>{"Serial", "Region", "File"}));

  launcher_model_set_rom(&m, DEMO_CUE);
  ASSERT_TRUE(m.disc_loaded);
  t = launcher_ui_home_card_text(&m, {0, 0});
  EXPECT_EQ(fact_labels(t), (std::vector<std::string>{"Serial", "Region", "ISO header", "SBI", "File"}));
  // The demo's disc names no serial or region: the card shows the dash.
  EXPECT_EQ(t.facts[0].value, "\xE2\x80\x94");
  EXPECT_EQ(t.facts[1].value, "\xE2\x80\x94");
  EXPECT_EQ(t.facts[4].value, fs::path(DEMO_CUE).filename().string());
  EXPECT_NE(t.status, "No disc selected");
}

TEST_F(HomeViews, PlayerAndMemoryCards) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_set_source(&m, 1, 0, 0, nullptr, nullptr);
  LauncherHomeCardText t = launcher_ui_home_card_text(&m, {1, 1});
  EXPECT_EQ(t.title, "Player 2");
  EXPECT_EQ(t.status, "Not assigned");
  EXPECT_FALSE(t.lamp_lit);

  // A keyboard player gets the digital picture.
  g_tex_pad_digital = launcher_test::make_texture(h.folder, "digital.tga", 40, 30);
  g_tex_pad_analog = launcher_test::make_texture(h.folder, "analog.tga", 40, 30);
  launcher_model_set_source(&m, 0, 1, 0, nullptr, nullptr);
  t = launcher_ui_home_card_text(&m, {1, 0});
  EXPECT_EQ(t.status, "Ready");
  EXPECT_TRUE(t.lamp_lit);
  EXPECT_EQ(t.picture, &g_tex_pad_digital);
  launcher_texture_free(&g_tex_pad_digital);
  launcher_texture_free(&g_tex_pad_analog);

  // Blocks 1, 3 and 6 in use (directory frames 1, 3, 6).
  const std::string card = h.folder + "/three.mcd";
  ASSERT_EQ(valethui_memcard_format_file(card.c_str()), 0);
  {
    std::fstream f(card, std::ios::in | std::ios::out | std::ios::binary);
    for (int frame : {1, 3, 6}) {
      f.seekp(frame * 128);
      f.put(char(0x51));
    }
  }
  launcher_model_set_memcard_path(&m, 0, card.c_str());
  m.settings_block.memcard_enabled[0] = 1;
  t = launcher_ui_home_card_text(&m, {2, 0});
  EXPECT_EQ(t.title, "Memory 1");
  EXPECT_EQ(t.name_line, "three.mcd");
  EXPECT_EQ(t.used_count, 3);
  EXPECT_EQ(t.used_mask, 0x25);
  EXPECT_FLOAT_EQ(t.content_alpha, 1.0f);

  // Drawn: lit cells in the accent colour, at 35 % once the slot is off,
  // while the title keeps its full alpha.
  const LauncherColor accent{253 / 255.0f, 1 / 255.0f, 0.0f, 1.0f};
  g_nav_mode = 0;
  home();
  EXPECT_TRUE(drawn_in_colour(accent).found);
  m.settings_block.memcard_enabled[0] = 0;
  t = launcher_ui_home_card_text(&m, {2, 0});
  EXPECT_EQ(t.name_line, "Disabled");
  EXPECT_FLOAT_EQ(t.content_alpha, 0.35f);
  home();
  EXPECT_FALSE(drawn_in_colour(accent).found);
  EXPECT_TRUE(drawn_in_colour(LauncherColor{accent.r, accent.g, accent.b, 89 / 255.0f}).found);
  EXPECT_TRUE(drawn_in_colour(LauncherColor{239 / 255.0f, 240 / 255.0f, 249 / 255.0f, 1.0f}).found);
}

// The summary with the demo disc, an open card pop-up and the mapping view
// during map-all, as PNG files in the working folder.
TEST_F(HomeViews, Screenshots) {
  open_dash();
  LauncherModel& m = h.model();
  launcher_model_set_rom(&m, DEMO_CUE);
  ASSERT_TRUE(m.disc_loaded);
  g_nav_mode = 1;
  g_home_card = 0;
  h.frames(2);
  h.frame(nullptr, 0.0f, "home_summary.png");
  g_home_card = 1;
  press(SDL_SCANCODE_RETURN);
  ASSERT_EQ(g_nav_mode, 2);
  h.frame(nullptr, 0.0f, "home_popup.png");
  press(SDL_SCANCODE_ESCAPE);
  launcher_model_open_config(&m, 0);
  h.frames(2);  // the view change clears the bar focus
  g_nav_mode = 1;
  g_bar_focus = true;
  g_bar_index = 0;
  press(SDL_SCANCODE_RETURN);
  press(SDL_SCANCODE_A);
  ASSERT_TRUE(m.capture_map_all);
  h.frame(nullptr, 0.0f, "mapping_map_all.png");
  launcher_model_cancel_capture(&m);
  for (const char* png : {"home_summary.png", "home_popup.png", "mapping_map_all.png"})
    EXPECT_GT(fs::file_size(png), 1000u) << png;
}

}  // namespace
