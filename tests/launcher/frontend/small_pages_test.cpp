// The small pages: which hotkeys show by mask and sensor, their columns by
// width and a captured key reaching config.ini; the multitap switch and its
// tooltip; the identity name; the credits text; the assist page's speed
// slider and shortcut captures; the Transfer Pak cards and pop-up over a
// fixture cartridge.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "pages_fixture.h"
#include "support/virtual_pad.h"

namespace {

using launcher_test::FakePicker;
using launcher_test::page_text;
using launcher_test::PagesTest;

// A missing file gives an empty string, so the caller's search fails with the text it got and
// needs no check of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool window_active(const char* name) {
  // Null until a window of that name has been drawn once; afterwards ImGui keeps it, and Active
  // separates a window on screen from a remembered one.
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w && w->Active;
}

// Rests the pointer on p for up to 1.2 s of fixed frames; true once a
// tooltip shows.
bool tooltip_after_rest(launcher_test::FrontendHarness& h, ImVec2 p, const std::function<void()>& page) {
  h.mouse_move(p.x, p.y);
  for (int i = 0; i < 12; ++i) {
    h.frame(page, 0.1f);
    // ImGui gives its first tooltip window this name. The function returns in the first frame that
    // shows it and leaves the pointer there, so page_text called next can read the tooltip's
    // words.
    if (window_active("##Tooltip_00")) return true;
  }
  return false;
}

class SmallPages : public PagesTest {};

TEST_F(SmallPages, HotkeysShownByMaskAndSensor) {
  open();
  // 0x391 is 512 + 256 + 128 + 16 + 1, that is bits 9, 8, 7, 4 and 0, which are the indices in the
  // first row. The sensor adds 11 to 13 whether or not a mask applies; without a profile 0 to 10
  // show.
  const struct {
    bool profile, solar;
    std::set<int> shown;
  } cases[] = {
      {true, false, {0, 4, 7, 8, 9}},  // the PlayStation's mask 0x391
      {true, true, {0, 4, 7, 8, 9, 11, 12, 13}},
      {false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  // Kept so that the profile can be put back after the rounds that set it to null.
  const LauncherPlatformProfile* psx = h.model().platform_info;
  for (const auto& c : cases) {
    h.model().platform_info = c.profile ? psx : nullptr;
    h.model().has_solar = c.solar;
    // A table cell logs as "| name [ key ]".
    const std::string text = page_text(h, [&] { launcher_ui_hotkeys_page(&h.model(), h.theme); });
    // Goes two past the highest expected index, 13, so that 14 and 15 are checked to stay hidden
    // as well.
    for (int i = 0; i < 16; ++i) {
      // The bar before the name and the bracket after it make the match cover the whole cell, so a
      // name that is part of a longer one is not taken for it.
      const bool drawn = text.find("| " + std::string(launcher_hotkey_name(i)) + " [") != std::string::npos;
      EXPECT_EQ(drawn, c.shown.count(i) == 1) << launcher_hotkey_name(i) << " solar " << c.solar;
    }
  }
  h.model().platform_info = psx;
}

TEST_F(SmallPages, HotkeyColumnsFollowTheWidth) {
  open(1300, 700);
  h.model().platform_info = nullptr;  // eleven hotkeys
  const struct {
    float width;
    size_t columns;
  } cases[] = {{200, 1}, {279, 1}, {700, 2}, {1250, 3}};
  for (const auto& c : cases) {
    h.frames(2, [&] {
      // The child window sets the width the page has to lay itself out in; a height of 0 takes the
      // room that is left.
      ImGui::BeginChild("narrow", ImVec2(c.width, 0));
      launcher_ui_hotkeys_page(&h.model(), h.theme);
      ImGui::EndChild();
    });
    // The first row's buttons: Fullscreen, Reset and Pause carry their
    // default keys.
    std::set<float> xs;
    // Distinct left edges count the columns: with one column all three buttons share an edge, with
    // two the third wraps below and repeats one, and with three they all differ. The buttons stay
    // 130 wide throughout, so the layout changes and not their size.
    for (const char* key : {"F11", "Ctrl+R", "Shift+P"}) {
      ImVec2 lo, hi;
      ASSERT_TRUE(h.item_rect(key, &lo, &hi)) << key;
      EXPECT_FLOAT_EQ(hi.x - lo.x, 130.0f);
      xs.insert(lo.x);
    }
    // Three buttons can show at most three edges, hence the upper limit of 3.
    EXPECT_EQ(xs.size(), std::min<size_t>(c.columns, 3)) << c.width;
  }
}

TEST_F(SmallPages, HotkeyCaptureWritesTheKeyMap) {
  open();
  auto page = [&] { launcher_ui_hotkeys_page(&h.model(), h.theme); };
  h.frames(2, page);
  // A button's label is its current key, so the item is found by the default binding, and after
  // the capture it has to be looked up as "F9".
  h.click_item("F11", page);
  EXPECT_TRUE(h.model().hk_capture_active);
  EXPECT_EQ(h.model().hk_capture_index, 0);
  EXPECT_TRUE(h.item_rect("[ press... ]", nullptr, nullptr));
  h.key_press(SDL_SCANCODE_F9);
  h.frames(2, page);
  EXPECT_FALSE(h.model().hk_capture_active);
  // Read back from disk straight after the capture: the new key is written when it is caught, with
  // no separate save.
  const std::string ini = read_file(h.folder + "/config.ini");
  EXPECT_NE(ini.find("[KeyMap]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Fullscreen = F9"), std::string::npos) << ini;
  EXPECT_TRUE(h.item_rect("F9", nullptr, nullptr));
  EXPECT_FALSE(h.item_rect("[ press... ]", nullptr, nullptr));
}

TEST_F(SmallPages, MultitapSwitchAndTooltip) {
  open(900, 700, [](launcher_test::TestHost& t) { t.host.players = 4; });
  auto page = [&] { launcher_ui_input_page(&h.model(), h.theme); };
  h.frames(2, page);
  ASSERT_TRUE(launcher_model_multitap_available(&h.model()));
  // Compared with its earlier value and not with a fixed one, so the check holds whichever way the
  // switch starts.
  const int before = launcher_model_multitap_enabled(&h.model());
  h.click_item("Multitap", page);
  EXPECT_NE(launcher_model_multitap_enabled(&h.model()), before);
  // Moved away and back: the tooltip waits for the hover delay.
  h.mouse_move(5, 650);
  h.frame(page);
  const ImVec2 at = h.item_centre("Multitap");
  h.mouse_move(at.x, at.y);
  // One frame of 0.05 s is shorter than the hover delay, so no tooltip may show yet;
  // tooltip_after_rest then lets up to 1.2 s more go by.
  h.frame(page, 0.05f);
  EXPECT_FALSE(window_active("##Tooltip_00"));
  EXPECT_TRUE(tooltip_after_rest(h, at, page));
  EXPECT_NE(page_text(h, page).find("Enable SCPH-1070 multitap"), std::string::npos);
  // The program's host offers neither of the other switches.
  EXPECT_FALSE(h.item_rect("Virtual Stylus", nullptr, nullptr));
}

TEST_F(SmallPages, IdentityNameAndNote) {
  open();
  h.model().identity_note = "Names are checked by the lobby.";
  auto page = [&] { launcher_ui_identity_page(&h.model(), h.theme); };
  h.frames(2, page);
  h.click_item("##identity_name", page);
  h.text("Rook");
  h.frames(2, page);
  // Return commits the typed name; the frames around it let the field take first the text and then
  // the key.
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, page);
  EXPECT_STREQ(h.model().settings_block.player_name, "Rook");
  EXPECT_TRUE(tooltip_after_rest(h, h.item_centre("##identity_name"), page));
  EXPECT_NE(page_text(h, page).find("Names are checked by the lobby."), std::string::npos);
}

TEST_F(SmallPages, CreditsTextOrItsDefault) {
  open();
  // Null and an empty string must both lead to the default sentence, so a host may leave the text
  // out in either way.
  const struct {
    const char* credits;
    const char* shown;
  } cases[] = {
      {"Art by the team.", "Art by the team."},
      {nullptr, "Credits have not been supplied for this title."},
      {"", "Credits have not been supplied for this title."},
  };
  for (const auto& c : cases) {
    h.model().credits_text = c.credits;
    EXPECT_NE(page_text(h, [&] { launcher_ui_credits_page(&h.model(), h.theme); }).find(c.shown), std::string::npos)
        << c.shown;
  }
}

class Assist : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // SDL counts how often a subsystem is started, so this call needs its partner in TearDown.
    // There the base teardown runs first, while gamepad support is still up.
    SDL_InitSubSystem(SDL_INIT_GAMEPAD);
  }
  void TearDown() override {
    PagesTest::TearDown();
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  }
  // The page's switch writes through data into this integer, so it stands for a value the host
  // owns. Fixture members outlast the open launcher, which keeps the pointers handed over in
  // open_assist valid.
  int32_t enabled = 0;
  ValethLauncherCAssist data{&enabled, nullptr};
  const char* names[2] = {"Fast-forward", "Fast-forward toggle"};
  // The view's child, which the page ends.
  std::function<void()> page = [this] {
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders);
    launcher_ui_assist_tools_page(&h.model(), h.theme);
  };
  void open_assist() {
    open(900, 700, [this](launcher_test::TestHost& t) {
      t.host.assist_offered = 1;
      t.host.assist_data = &data;
      t.host.hotkey_names = names;
      t.host.ff_speed_min = 2;
      t.host.ff_speed_max = 6;
    });
  }
};

TEST_F(Assist, EnableSwitchAndSpeedSlider) {
  open_assist();
  h.frames(2, page);
  h.click_item("Enable Assist Tools / Cheats", page);
  EXPECT_EQ(enabled, 1);
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect("##assist_fast_forward_speed", &lo, &hi));
  EXPECT_FLOAT_EQ(hi.x - lo.x, 360.0f);
  // Three pixels inside the right edge and at half height selects the top of the range, 6; the
  // mirrored click near the left edge selects 2, which the text below then shows as "2x".
  h.click_in_page(ImVec2(hi.x - 3, (lo.y + hi.y) * 0.5f), page);
  EXPECT_EQ(h.model().settings_block.ff_speed, 6);
  h.click_in_page(ImVec2(lo.x + 3, (lo.y + hi.y) * 0.5f), page);
  EXPECT_EQ(h.model().settings_block.ff_speed, 2);
  const std::string text = page_text(h, page);
  EXPECT_NE(text.find("2x"), std::string::npos);
  EXPECT_NE(text.find("ASSIST CONTROLS"), std::string::npos);
  EXPECT_NE(text.find("This optional host mode"), std::string::npos);

  // No range, no slider; without assist tools the list is the host's.
  h.model().ff_speed_max = 2;
  h.model().assist_available = 0;
  const std::string plain = page_text(h, page);
  EXPECT_EQ(plain.find("FAST-FORWARD SPEED"), std::string::npos);
  EXPECT_NE(plain.find("HOST SHORTCUTS"), std::string::npos);
  EXPECT_NE(plain.find("Reset Host Shortcuts"), std::string::npos);
}

TEST_F(Assist, ShortcutTexts) {
  open_assist();
  // Zero and a negative key both read as unbound. The key field can also hold a mouse button, as
  // 514 shows.
  const struct {
    int32_t key, pad;
    const char* key_text;
  } cases[] = {{0, 0, "(unbound)"}, {-4, 0, "(unbound)"}, {SDL_SCANCODE_G, 1, "G"}, {514, 0, "Mouse2"}};
  for (const auto& c : cases) {
    h.model().settings_block.assist_keys[1] = c.key;
    h.model().settings_block.assist_pads[1] = c.pad;
    h.frames(2, page);
    char pad_text[48];
    // The expected text comes from the same function the page's binding is compared with, so the
    // wording for an unbound pad is pinned separately at the end.
    launcher_ui_pad_binding_text(c.pad, pad_text);
    EXPECT_TRUE(h.item_rect(c.key_text, nullptr, nullptr)) << c.key_text;
    EXPECT_TRUE(h.item_rect(pad_text, nullptr, nullptr)) << pad_text;
  }
  char zero[48];
  launcher_ui_pad_binding_text(0, zero);
  EXPECT_STREQ(zero, "(unbound)");
}

TEST_F(Assist, ShortcutCapturesStoreKeyAndChord) {
  // Created before the launcher opens, and after SetUp has started gamepad support, so the pad is
  // there from the first frame.
  test_support::VirtualPad pad(0x1234, 0x5681, "Assist Pad");
  open_assist();
  // Only the binding under test reads "(unbound)".
  int32_t* keys = h.model().settings_block.assist_keys;
  // Both pointers lead into the model's settings, so the checks further down read what a capture
  // stored without fetching it again.
  int32_t* pads = h.model().settings_block.assist_pads;
  keys[0] = 0;
  pads[0] = 5;
  keys[1] = SDL_SCANCODE_Z;
  pads[1] = 6;
  h.frames(2, page);
  h.click_item("(unbound)", page);
  EXPECT_TRUE(h.model().capture_active && h.model().capture_assist && !h.model().capture_is_pad);
  EXPECT_TRUE(h.item_rect("[ press a key... ]", nullptr, nullptr));
  EXPECT_NE(page_text(h, page).find("Listening... (Esc cancels, Backspace unbinds)"), std::string::npos);
  h.key_press(SDL_SCANCODE_H);
  h.frames(2, page);
  EXPECT_EQ(keys[0], SDL_SCANCODE_H);
  EXPECT_FALSE(h.model().capture_active);

  // A held button, then a second one during the pad capture: the chord.
  pads[0] = 0;
  // Pressed two frames before the capture begins, so the capture meets a button that is already
  // down and has to count it in the chord.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  h.frames(2, page);
  h.click_item("(unbound)", page);
  EXPECT_TRUE(h.model().capture_active && h.model().capture_is_pad);
  EXPECT_TRUE(h.item_rect("[ press a button... ]", nullptr, nullptr));
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  h.frames(2, page);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  h.frames(2, page);
  // A chord is 1000 plus one bit per button. SOUTH is 0 and EAST is 1 in SDL, so this is 1000 + 1
  // + 2 = 1003. The value is checked after both buttons are released.
  EXPECT_EQ(pads[0], 1000 + (1 << SDL_GAMEPAD_BUTTON_SOUTH) + (1 << SDL_GAMEPAD_BUTTON_EAST));
  EXPECT_FALSE(h.model().capture_active);
}

// A fixture cartridge check: a file whose first line is "title|trainer|id|
// variant" reads as that record; any other file is refused.
int fixture_cartridge(const char* rom, const char*, ValethLauncherCTpakInfo* out) {
  std::ifstream in(rom);
  std::string line;
  if (!std::getline(in, line)) return 0;
  std::vector<std::string> f;
  std::stringstream s(line);
  // Empty fields in the middle are kept: "|MISTY||2" gives "", "MISTY", "" and "2". An empty last
  // field is not, so "a|b|c|" counts three and is refused, as is a line without bars.
  for (std::string part; std::getline(s, part, '|');) f.push_back(part);
  if (f.size() != 4) return 0;
  *out = ValethLauncherCTpakInfo{};
  // snprintf cuts a text that is too long for its field and still ends it with a zero byte.
  snprintf(out->title, sizeof out->title, "%s", f[0].c_str());
  snprintf(out->trainer_name, sizeof out->trainer_name, "%s", f[1].c_str());
  snprintf(out->trainer_id, sizeof out->trainer_id, "%s", f[2].c_str());
  out->variant = atoi(f[3].c_str());
  return 1;
}

class Tpak : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    // These are globals that outlast a test, so they are reset here. -1 means that no port is
    // waiting for the pop-up; ports count from 0.
    launcher_ui_tpak_request = -1;
    launcher_ui_tpak_port = 0;
  }
  std::function<void()> page = [this] {
    // The cards come first and the pop-up second, so a request raised by a card can be taken up by
    // the page that follows in the same frame.
    launcher_ui_tpak_panel(&h.model(), h.theme);
    launcher_ui_tpak_page(&h.model(), h.theme);
  };
  void open_tpak() {
    open(900, 700, [](launcher_test::TestHost& t) {
      t.host.tpak_ports = 2;
      t.host.tpak_check = fixture_cartridge;
    });
  }
  bool popup_open() { return window_active("Transfer Pak"); }
};

TEST_F(Tpak, CardsPopupInsertAndRemove) {
  open_tpak();
  const std::string red = file("carts/red.gb", "POCKET RED|ASH|01234|1\n");
  // This record has a trainer and a variant but no title and no ID. The space in the file name
  // also tests that the path survives the picker's script, which quotes it.
  const std::string blank = file("carts/blank title.gbc", "|MISTY||2\n");
  launcher_model_set_tpak_rom(&h.model(), 0, red.c_str());
  h.frames(2, page);
  std::string text = page_text(h, page);
  EXPECT_NE(text.find("POCKET RED"), std::string::npos);
  EXPECT_NE(text.find("Empty"), std::string::npos);  // port 2
  ImVec2 lo0, hi0, lo1, hi1;
  // The two labels tell the cards apart: port 1 holds a cartridge and offers "Configure", the
  // empty port 2 offers "Insert...".
  ASSERT_TRUE(h.item_rect("Configure", &lo0, &hi0));
  ASSERT_TRUE(h.item_rect("Insert...", &lo1, &hi1));
  EXPECT_FLOAT_EQ(lo0.y, lo1.y);  // one line
  EXPECT_LT(hi0.x, lo1.x);

  h.click_item("Configure", page);
  EXPECT_TRUE(popup_open());
  EXPECT_EQ(launcher_ui_tpak_port, 0);
  // Back at -1 because the page has used the request up; the port it was for stays in
  // launcher_ui_tpak_port.
  EXPECT_EQ(launcher_ui_tpak_request, -1);
  text = page_text(h, page);
  EXPECT_NE(text.find("PORT 1"), std::string::npos);
  EXPECT_NE(text.find("Trainer ASH  \xc2\xb7  ID 01234"), std::string::npos);
  EXPECT_NE(text.find("Default (runtime chooses)"), std::string::npos);
  ImGuiWindow* popup = ImGui::FindWindowByName("Transfer Pak");
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->Size.x, 440.0f);

  {
    const std::string save = file("saves/red.sav", "");
    // The fake prints the path as zenity prints a chosen file. It lives for this block only, so
    // the later block can put another answer in its place.
    FakePicker zenity(h.folder, "zenity", "echo '" + save + "'");
    h.click_item("Browse save...", page);
    EXPECT_STREQ(h.model().settings_block.tpak_save[0], save.c_str());
    EXPECT_NE(page_text(h, page).find("red.sav"), std::string::npos);
  }
  h.click_item("Use default", page);
  EXPECT_STREQ(h.model().settings_block.tpak_save[0], "");
  h.click_item("Remove cartridge", page);
  EXPECT_STREQ(h.model().settings_block.tpak_rom[0], "");
  EXPECT_NE(page_text(h, page).find("No cartridge inserted"), std::string::npos);
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + blank + "'");
    h.click_item("Insert cartridge...", page);
    EXPECT_STREQ(h.model().settings_block.tpak_rom[0], blank.c_str());
  }
  // A valid record without a title shows the file name; a trainer alone.
  text = page_text(h, page);
  EXPECT_NE(text.find("blank title.gbc"), std::string::npos);
  EXPECT_NE(text.find("Trainer MISTY"), std::string::npos);
  // An empty ID has to drop its label too, not leave "ID " standing with nothing behind it.
  EXPECT_EQ(text.find("ID "), std::string::npos);
  // Closed first, so that the check after the picture's click proves a fresh opening.
  h.click_item("Done", page);
  EXPECT_FALSE(popup_open());

  // The picture opens the pop-up too.
  h.click_item("cart_hit", page);
  EXPECT_TRUE(popup_open());
}

TEST_F(Tpak, PictureFollowsTheVariant) {
  open_tpak();
  // Three separate textures of one size, so a picture on screen is recognised by its texture id
  // and not by its shape.
  for (int i = 0; i < 3; ++i)
    g_tex_carts[i] = launcher_test::make_texture(h.folder, ("cart" + std::to_string(i) + ".tga").c_str(), 30, 33);
  const struct {
    const char* name;
    const char* bytes;  // null: no cartridge
    int picture;
  } cases[] = {
      {"red.gb", "RED|ASH|1|1\n", 1},
      {"blue.gb", "BLUE|GARY|2|2\n", 2},
      {"odd.gb", "ODD|||9\n", 0},    // a variant outside 1..4
      {"junk.gb", "not a cart", 0},  // the host's check refuses it
      {nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    if (c.bytes) launcher_model_set_tpak_rom(&h.model(), 0, file(c.name, c.bytes).c_str());
    else launcher_model_clear_tpak(&h.model(), 0);
    // With a single port there is a single card. A second, empty one would draw picture 0 and
    // break the check below that the other pictures are absent.
    h.model().transfer_pak_ports = 1;
    h.frames(4, page);
    const launcher_test::DrawnBounds card = launcher_test::drawn_with_texture(g_tex_carts[c.picture].id);
    ASSERT_TRUE(card.found) << (c.name ? c.name : "empty");
    // The 30 x 33 picture is drawn at twice its size, 60 x 66.
    EXPECT_FLOAT_EQ(card.width(), 60.0f);
    EXPECT_FLOAT_EQ(card.height(), 66.0f);
    for (int other = 0; other < 3; ++other)
      if (other != c.picture) EXPECT_FALSE(launcher_test::drawn_with_texture(g_tex_carts[other].id).found);
  }
  // The pop-up's picture is the larger one.
  launcher_ui_tpak_request = 0;
  // Drawn without the card panel, so the bounds found belong to the pop-up's picture and not to a
  // card with the same texture.
  h.frames(2, [this] { launcher_ui_tpak_page(&h.model(), h.theme); });
  const launcher_test::DrawnBounds big = launcher_test::drawn_with_texture(g_tex_carts[0].id);
  // The smaller scale wins: 132 / 30 = 4.4 and 138 / 33 = 4.1818, so the height fills its 138 and
  // the width becomes 30 x 4.1818 = 125.4545.
  EXPECT_FLOAT_EQ(big.width(), 125.45454f);  // 30 x 33 fitted into 132 x 138
  EXPECT_FLOAT_EQ(big.height(), 138.0f);
  // Freed while the launcher is still open, because TearDown comes only after the test's body.
  for (LauncherTexture& t : g_tex_carts) launcher_texture_free(&t);
}

TEST_F(Tpak, RequestForAMissingPortClosesThePopup) {
  open_tpak();
  h.frames(2, page);
  // Requests count from 0, so 1 means the second of the two ports and is valid until the count
  // drops to 1 below.
  launcher_ui_tpak_request = 1;
  h.frames(2, page);
  EXPECT_TRUE(popup_open());
  h.model().transfer_pak_ports = 1;  // port 2 is gone
  h.frames(2, page);
  EXPECT_FALSE(popup_open());
  // With one port left, 3 is out of range: the pop-up stays closed, yet the request is still taken
  // back to -1 and cannot open it later.
  launcher_ui_tpak_request = 3;
  h.frames(2, page);
  EXPECT_FALSE(popup_open());
  EXPECT_EQ(launcher_ui_tpak_request, -1);
}

}  // namespace
