// The secondary view driver in the harness: the netplay mode and sign-in
// pages with and without a lobby service, the header's Back button by
// view, the lobby sync and the mods page's ROM patch box and page choice.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_netplay.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/views/drivers/view_drivers.h"
#include "pages_fixture.h"
#include "scripted_mod_provider.h"
#include "screen_pixels.h"
#include "support/temp_path.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::FakePicker;
using launcher_test::page_text;
using launcher_test::PagesTest;

constexpr const char* kGuestText =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
constexpr const char* kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kChecking = "Checking your saved sign-in\xE2\x80\xA6";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SecondaryView : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(1000, 700);
    h.page_window = false;
    launcher_ui_views_reset();
  }
  void show(int view) {
    h.model().view = uint32_t(view);
    h.frame(page);
  }
  std::string text() { return page_text(h, page); }
  // The centre of the choice card with the key (the cards have one label).
  ImVec2 card(const char* key) {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (strncmp(w->Name, "##launcher/body", 15) != 0) continue;
      ImVec2 lo, hi;
      if (h.item_rect_id(ImHashStr("##card", 0, ImHashStr(key, 0, w->ID)), &lo, &hi))
        return ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    }
    ADD_FAILURE() << "no card " << key;
    return ImVec2(-1, -1);
  }
  void click_card(const char* key) { h.click_in_page(card(key), page); }
  // The page's texts in a frame of fixed time step dt.
  std::string text_at(float dt) {
    std::string out;
    h.frame(
        [&] {
          ImGui::LogToBuffer();
          page();
          out = GImGui->LogBuffer.c_str();
          ImGui::LogFinish();
        },
        dt);
    return out;
  }
  // A click as click_in_page makes it, every frame dt long.
  void click_at(ImVec2 p, float dt) {
    h.mouse_move(p.x, p.y);
    h.frame(page, dt);
    h.frame(page, dt);
    h.click(p.x, p.y);
    for (int i = 0; i < 3; ++i) h.frame(page, dt);
  }
  const std::function<void()> page = [this] { launcher_ui_secondary_view(&h.model(), h.theme, 1000); };
};

TEST_F(SecondaryView, NetplayModeWithoutAServiceOffersBothCards) {
  show(8);
  const std::string t = text();
  EXPECT_TRUE(has(t, "Play with someone on your network")) << t;
  EXPECT_TRUE(has(t, kGuestText)) << t;
  for (const char* under : {"Signed in as", "Checking", "Not signed in", "Still checking"})
    EXPECT_FALSE(has(t, under)) << under;
  EXPECT_FALSE(has(t, "Set player name"));  // netplay is off

  click_card("online");
  EXPECT_EQ(h.model().view, 3u);
  EXPECT_EQ(h.model().net_mode, 2);
  EXPECT_STREQ(h.model().netplay_status, "Connecting to lobby server\xE2\x80\xA6");
  h.click_item("< Back", page);
  EXPECT_EQ(h.model().view, 8u);
  click_card("lan");
  EXPECT_EQ(h.model().view, 3u);
  EXPECT_EQ(h.model().net_mode, 1);
  EXPECT_STREQ(h.model().netplay_status, "");
}

TEST_F(SecondaryView, BackButtonsByView) {
  const struct {
    int view, back_to;
  } cases[] = {{9, 8}, {3, 8}, {4, 0}, {1, 0}, {8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    show(c.view);
    h.click_item("< Back", page);
    EXPECT_EQ(h.model().view, uint32_t(c.back_to));
  }
  show(7);
  h.frame(page);
  EXPECT_FALSE(has(text(), "< Back"));
  EXPECT_TRUE(has(text(), "LOBBY"));
}

TEST_F(SecondaryView, SignInPageWithoutAService) {
  show(9);
  EXPECT_TRUE(has(text(), "SIGN IN"));
  h.click_item("Sign in with Discord", page);
  EXPECT_EQ(h.model().view, 9u);
  h.click_item("Back", page);
  EXPECT_EQ(h.model().view, 8u);
}

TEST_F(SecondaryView, ModsPageByProvider) {
  // ROM patching without a provider: only the patch box.
  h.model().rom_patch_supported = 1;
  show(4);
  std::string t = text();
  EXPECT_TRUE(has(t, "Enable ROM patch"));
  EXPECT_TRUE(has(t, "No patch selected"));
  EXPECT_FALSE(has(t, "Installed packages"));
  const std::string patch = file("fix.ips", "PATCHEOF");
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + patch + "'");
    h.click_item("Browse...", page);
  }
  EXPECT_STREQ(h.model().settings_block.rom_patch_path, patch.c_str());
  EXPECT_TRUE(h.model().settings_block.rom_patch_enabled);
  h.click_item("Clear", page);
  EXPECT_STREQ(h.model().settings_block.rom_patch_path, "");

  // A provider without the feature operations: the installed packages page
  // and no choice between pages.
  h.model().rom_patch_supported = 0;
  launcher_test::ScriptedModProvider provider;
  provider.table.feature_option_at = nullptr;
  h.model().mod_provider = &provider.table;
  h.model().mod_view_installed = 0;
  t = text();
  EXPECT_TRUE(h.model().mod_view_installed);
  EXPECT_FALSE(has(t, "Features"));
  EXPECT_FALSE(has(t, "Enable ROM patch"));

  // With them, the two radio buttons.
  launcher_test::ScriptedModProvider full;
  h.model().mod_provider = &full.table;
  h.frame(page);
  ImVec2 lo;
  EXPECT_TRUE(h.item_rect("Features", &lo, nullptr));
  EXPECT_TRUE(h.item_rect("Installed packages", &lo, nullptr));
  h.model().mod_provider = nullptr;
}

// The provider's load-failure texts are cut at their fields' ends even when
// they come without a terminator.
TEST_F(SecondaryView, LoadFailureRowsStayInsideTheirFields) {
  launcher_test::ScriptedModProvider provider;
  ValethLauncherCModLoadFailure bad;
  memset(bad.title, 'T', sizeof bad.title);
  memset(bad.message, 'M', sizeof bad.message);
  provider.load_failures = {bad};
  provider.failed_packages = 1;
  h.model().mod_provider = &provider.table;
  show(4);
  const std::string t = text();
  EXPECT_TRUE(has(t, std::string(sizeof bad.title - 1, 'T')));
  EXPECT_FALSE(has(t, "TM")) << "the title ran into the message";
  h.model().mod_provider = nullptr;
}

class SecondaryViewService : public SecondaryView {
 protected:
  void SetUp() override {
    SecondaryView::SetUp();
    net.install(h.model());
  }
  void TearDown() override {
    h.model().netplay_ops = nullptr;
    h.model().netplay_enabled = 0;
    SecondaryView::TearDown();
  }
  FakeNetplay net;
};

TEST_F(SecondaryViewService, LobbySyncFollowsTheService) {
  show(3);
  net.in_lobby = true;
  h.frame(page);
  EXPECT_EQ(h.model().view, 7u);
  h.model().lan_lobby = 1;
  h.model().lobby_settings_open = h.model().lobby_mods_open = 1;
  h.model().lobby_connect_requested = 1;
  net.in_lobby = false;
  net.calls.clear();
  h.frame(page);
  EXPECT_EQ(h.model().view, 3u);
  EXPECT_FALSE(h.model().lan_lobby || h.model().lobby_settings_open || h.model().lobby_mods_open);
  // Back in the browser, which asks for the lobby list anew.
  EXPECT_TRUE(h.model().lobby_connect_requested);
  EXPECT_EQ(net.count("refresh"), 1u);
}

TEST_F(SecondaryViewService, SavedSignInKeepsTheOnlineCardDisabledForFiveSeconds) {
  net.sign_in_offered = true;
  net.sign_in_state = 1;
  h.model().view = 8;
  h.frame(page, 0.5f);                            // the check starts: T
  for (int i = 0; i < 9; ++i) h.frame(page, 0.5f);  // T + 4.5
  EXPECT_TRUE(has(text_at(0.25f), kChecking));    // T + 4.75
  click_at(card("online"), 1.0f / 64);            // the click at T + 4.8
  EXPECT_EQ(h.model().view, 8u);
  h.frame(page, 9.0f / 64);
  EXPECT_TRUE(has(text_at(1.0f / 64), kChecking));  // T + 5 - 1/64
  h.frame(page, 1.0f / 32);
  const std::string after = text_at(1.0f / 64);  // T + 5 + 1/32
  EXPECT_TRUE(has(after, kSignInText)) << after;
  EXPECT_TRUE(has(after, "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  click_at(card("online"), 1.0f / 64);
  EXPECT_EQ(h.model().view, 9u);  // not signed in yet: the sign-in page
}

TEST_F(SecondaryViewService, SignInPageRetriesAfterTenSeconds) {
  net.sign_in_offered = true;
  net.sign_in_state = 1;
  h.model().view = 9;
  h.frame(page, 0.5f);  // the wait starts: W
  for (int i = 0; i < 19; ++i) h.frame(page, 0.5f);  // W + 9.5
  std::string t = text_at(0.5f);                     // W + 10: not more than 10 s
  EXPECT_TRUE(has(t, "Waiting for Discord\xE2\x80\xA6"));
  EXPECT_FALSE(has(t, "Retry Discord Sign In"));
  t = text_at(1.0f / 64);
  EXPECT_TRUE(has(t, "Still waiting."));
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect("Retry Discord Sign In", &lo, &hi));
  click_at(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), 1.0f / 64);
  EXPECT_EQ(net.count("begin_sign_in"), 1u);
  EXPECT_FALSE(has(text_at(1.0f / 64), "Retry Discord Sign In"));  // the wait restarted

  // Signed in meanwhile: online.
  net.sign_in_state = 2;
  h.frame(page, 0.5f);
  EXPECT_EQ(h.model().view, 3u);
  EXPECT_EQ(h.model().net_mode, 2);
}

TEST_F(SecondaryViewService, SignInStateUnderTheCards) {
  net.sign_in_offered = true;
  net.sign_in_state = 2;
  net.signed_in_name = "Ann";
  show(8);
  std::string t = text();
  // The header names the player too: the name must follow the label.
  const size_t label = t.find("Signed in as");
  ASSERT_NE(label, std::string::npos) << t;
  EXPECT_NE(t.find("Ann", label), std::string::npos) << t;
  EXPECT_TRUE(launcher_test::drawn_in_colour(h.theme->success).found);
  click_card("online");
  EXPECT_EQ(h.model().view, 3u);  // signed in: straight online

  net.sign_in_state = 3;
  net.sign_in_error = "token expired";
  show(8);
  EXPECT_TRUE(has(text(), "Not signed in \xE2\x80\x94 token expired"));
  net.sign_in_error.clear();
  t = text();
  EXPECT_TRUE(has(t, "Not signed in"));
  EXPECT_FALSE(has(t, "\xE2\x80\x94 "));
}

}  // namespace

namespace {

// Pictures of the netplay mode and sign-in pages (written into the
// working folder, to be looked at): the cards' fill shows at their centres.
TEST_F(SecondaryView, NetplayPagesScreenshots) {
  for (int view : {8, 9}) {
    show(view);
    h.frame(page);
    const std::string shot = "secondary_view_" + std::to_string(view) + ".png";
    h.frame(page, 0, shot);
    if (view != 8) continue;
    const uint32_t fill = launcher_test::screenshot_pixel(shot, ImVec2(card("lan").x, card("lan").y + 60));
    const LauncherColor& c = h.theme->card_fill;
    const auto near = [](uint32_t v, float want) { return std::abs(int(v) - int(want * 255.0f + 0.5f)) <= 2; };
    EXPECT_TRUE(near(fill >> 16, c.r) && near((fill >> 8) & 0xFF, c.g) && near(fill & 0xFF, c.b)) << std::hex << fill;
  }
}

}  // namespace

namespace {

// The program's own host (no lobby service) in a scripted run: the netplay
// mode page's cards, the online card leading to the netplay view (with its
// Back button), and the lobby view without one.
// 0xRRGGBB of a picture's pixel (0 when unreadable).
uint32_t png_pixel(const std::string& png, int x, int y) {
  int w = 0, hgt = 0;
  unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &hgt);
  uint32_t rgb = 0;
  if (px && x < w && y < hgt) {
    const unsigned char* c = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
    rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  if (px) launcher_image_free(px);
  return rgb;
}

TEST(SecondarySession, NetplayViewsOfTheProgramsHost) {
  std::string pattern = test_support::temp_path("corvane-secondary-XXXXXX");
  const std::string dir = mkdtemp(pattern.data());
  const std::string mode = dir + "/mode.png", netplay = dir + "/netplay.png", lobby = dir + "/lobby.png";
  const auto r = launcher_test::run_launcher_session("size:900x600;wait:3;view:netplay_mode;wait:3;shot:" + mode +
                                                     ";click:660,260;wait:4;shot:" + netplay +
                                                     ";view:lobby;wait:3;shot:" + lobby + ";quit");
  ASSERT_EQ(r.exit_status, 0) << r.log;
  // The program's theme draws scanlines: pixels are compared on one row.
  const uint32_t lan = png_pixel(mode, 230, 320), online = png_pixel(mode, 660, 320);
  EXPECT_EQ(lan, online);  // both cards at full strength (a disabled one is dimmed)
  EXPECT_NE(lan, png_pixel(mode, 230, 400));  // and not the backdrop
  // The online card led to the netplay view: no cards, the same Back button.
  EXPECT_NE(png_pixel(netplay, 660, 320), online);
  EXPECT_EQ(png_pixel(netplay, 860, 47), png_pixel(mode, 860, 47));
  EXPECT_NE(png_pixel(lobby, 860, 47), png_pixel(mode, 860, 47));
  if (!HasFailure()) std::filesystem::remove_all(dir);
  else ADD_FAILURE() << "pictures kept in " << dir << "\n" << r.log;
}

}  // namespace
