// The dashboard's panel arrangement read from the children's rectangles
// (columns by width and player count, the cards' scrolling column, a
// profile without saves), the disc selector's text, and the solar sensor
// panel on a host that offers the sensor.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "dash_fixture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/dashboard/dashboard_layout.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/dashboard/saves_page.h"
#include "launcher/views/panels/game_panels.h"

namespace {

using launcher_test::child_window;
using launcher_test::page_text;
using launcher_test::PagesTest;
using launcher_test::TestHost;

// The walk starts at the parent, so a window is never inside itself. A null w gives false, and so
// does an ancestor that was not found, because p is never null where it is compared.
bool inside(const ImGuiWindow* w, const char* ancestor_id) {
  const ImGuiWindow* a = child_window(ancestor_id);
  for (const ImGuiWindow* p = w ? w->ParentWindow : nullptr; p; p = p->ParentWindow)
    if (p == a) return true;
  return false;
}

// Screen y of the lower edge. It reads w directly, so the tests assert that the window exists
// first.
float bottom(const ImGuiWindow* w) { return w->Pos.y + w->Size.y; }

class Dashboard : public PagesTest {
 protected:
  // Three or four players also switch the multitap setting on; one or two leave it off.
  void open_dash(int width, int height, int players) {
    open(width, height, [&](TestHost& t) {
      t.host.players = players;
      t.settings.multitap = players > 2;
    });
  }
  // The layout after space of `before` pixels, for the given layout width;
  // avail is the height left to it.
  std::function<void()> layout(int width, float before = 0.0f) {
    // width and before are copied because the callback runs after layout() has returned. The
    // height is measured after the spacer and not worked out from `before`, since ImGui adds its
    // own item spacing below the dummy.
    return [this, width, before] {
      if (before > 0) ImGui::Dummy(ImVec2(1.0f, before));
      avail = ImGui::GetContentRegionAvail().y;
      launcher_ui_dashboard_layout(&h.model(), h.theme, width);
    };
  }
  // Rewritten on each run of the callback, so after h.frames() it holds the last frame's value.
  float avail = 0.0f;
};

TEST_F(Dashboard, TwoPlayersWideGameLeftCardsAndSavesRight) {
  open_dash(1100, 900, 2);
  h.frames(3, layout(1100));
  ImGuiWindow *left = child_window("dash_l"), *right = child_window("dash_r");
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->Size.x, 400.0f);
  // The right column starts one 16 pixel gap after the 400 pixel left one, 416 to the right of its
  // start.
  EXPECT_EQ(right->Pos.x, left->Pos.x + 400.0f + 16.0f);
  EXPECT_EQ(right->Pos.y, left->Pos.y);
  ImGuiWindow *game = child_window("game"), *cards = child_window("pc0"), *save = child_window("mcc0");
  ASSERT_TRUE(game && cards && save);
  EXPECT_TRUE(inside(game, "dash_l"));
  EXPECT_TRUE(inside(cards, "dash_r"));
  EXPECT_TRUE(inside(save, "dash_r"));
  EXPECT_GT(save->Pos.y, bottom(cards));
  // Two players' cards sit directly in the right column; the separate scrolling child appears in
  // the test with four players.
  EXPECT_EQ(child_window("dash_ctrl"), nullptr);
}

TEST_F(Dashboard, NarrowWidthsStackThePanels) {
  // The window stays 1100 wide while the layout is told 819 or 0, so the stacking has to follow
  // the width argument and not the window.
  for (int width : {819, 0}) {
    open_dash(1100, 1400, 2);
    h.frames(3, layout(width));
    EXPECT_EQ(child_window("dash_l"), nullptr) << width;
    EXPECT_EQ(child_window("dash_r"), nullptr) << width;
    ImGuiWindow *game = child_window("game"), *cards = child_window("pc0"), *save = child_window("mcc0");
    ASSERT_TRUE(game && cards && save) << width;
    EXPECT_GT(cards->Pos.y, bottom(game)) << width;
    EXPECT_GT(save->Pos.y, bottom(cards)) << width;
    EXPECT_EQ(game->Pos.x, cards->Pos.x) << width;
    h.close();
  }
}

TEST_F(Dashboard, ManyPlayersScrollInTheirOwnColumn) {
  const struct {
    int height;
    float before;
    bool right_at_least_80, cards_at_least_100;
  } cases[] = {
      {700, 0, false, false},  // the cards get the column less 300 and the gap
      {400, 0, false, true},   // never below 100
      {400, 350, true, true},  // the right column keeps 80
  };
  for (const auto& c : cases) {
    open_dash(1100, c.height, 4);
    h.frames(3, layout(1100, c.before));
    ImGuiWindow *right = child_window("dash_r"), *cards = child_window("dash_ctrl");
    ASSERT_TRUE(right && cards) << c.height;
    // The flags pick the expected height: the cards get avail - 316 (300 plus the 16 gap), but at
    // least 100. With 500 left that is 184; with 380 it would be 64, so 100 applies. The one pixel
    // tolerance allows for rounding.
    EXPECT_NEAR(right->Size.y, c.right_at_least_80 ? 80.0f : avail, 1.0f) << c.height << " " << c.before;
    EXPECT_NEAR(cards->Size.y, c.cards_at_least_100 ? 100.0f : avail - 316.0f, 1.0f) << c.height << " " << c.before;
    // Checks the case itself: the 350 pixel spacer must really leave less than 80, and the other
    // rows must not, or the height check above would be testing the wrong branch.
    EXPECT_EQ(c.right_at_least_80, avail < 80.0f);
    // The fourth player's card, counted from 0, must be within the scrolling child too.
    EXPECT_TRUE(inside(child_window("pc3"), "dash_ctrl"));
    h.close();
  }
  // With room below the cards the save panel fills the column (the fill
  // flag was set while it drew) and the flag is clear afterwards.
  open_dash(1100, 1000, 4);
  h.frames(3, layout(1100));
  ImGuiWindow *right = child_window("dash_r"), *save = child_window("mcc0");
  ASSERT_TRUE(right && save);
  EXPECT_TRUE(inside(save, "dash_r"));
  EXPECT_NEAR(bottom(save), bottom(right), 1.0f);
  // The flag is a global, so a value left set would carry over into whatever is drawn next.
  EXPECT_FALSE(launcher_ui_memcard_fill);
}

TEST_F(Dashboard, GameFillsALeftColumnWithNothingBelow) {
  // The list ends with a null pointer. It has no "save" entry, so no panel follows the game in the
  // left column.
  static const char* const pages[] = {"game", "controller", nullptr};
  // Static because the model keeps a pointer to it, which must stay valid until the fixture has
  // closed the launcher after the test body.
  static LauncherPlatformProfile profile;
  open_dash(1100, 800, 2);
  // Copied only after opening, when the model has its profile, so that the page list is the one
  // thing that differs.
  profile = *h.model().platform_info;
  profile.game_pages = pages;
  h.model().platform_info = &profile;
  // Starts true, so the false expected below can only come from the read inside the frame.
  bool fixed_after = true;
  const auto page = layout(1100);
  h.frames(3, [&] {
    page();
    // Read straight after the layout, within the same frame, so a reset made later in the frame
    // could not pass for the layout's own.
    fixed_after = g_game_panel_fixed;
  });
  ImGuiWindow *left = child_window("dash_l"), *game = child_window("game");
  ASSERT_TRUE(left && game);
  EXPECT_NEAR(left->Size.y, avail, 1.0f);  // the page's whole height
  EXPECT_NEAR(bottom(game), bottom(left), 1.0f);
  EXPECT_EQ(child_window("mcc0"), nullptr);
  EXPECT_FALSE(fixed_after);  // cleared after the game panel

  // The flag as the game panel sees it, by arrangement.
  const struct {
    const char* const* pages;
    int width;
    bool fixed;
  } cases[] = {{pages, 1100, true}, {pages, 819, false}, {nullptr, 1100, false}};
  // Each later row changes one thing from the first: 819 stacks the same pages, and the null row
  // takes the named profile's own list at the same width. The model already points at profile, so
  // the new list applies without reopening.
  for (const auto& c : cases) {
    profile.game_pages = c.pages ? c.pages : launcher_profile_by_name("PLAYSTATION")->game_pages;
    h.frames(2, layout(c.width));
    const ImGuiWindow* g = child_window("game");
    ASSERT_NE(g, nullptr);
    // A fixed card is as tall as its column; a free one follows its content.
    EXPECT_EQ((g->ChildFlags & ImGuiChildFlags_AutoResizeY) == 0, c.fixed) << c.width;
  }
}

// The cartridge cards sit below both columns at full width, with or
// without the save panel.
TEST_F(Dashboard, TransferPakCardsBelowTheColumns) {
  static const char* const with_save[] = {"game", "controller", "save", "tpak", nullptr};
  static const char* const without_save[] = {"game", "controller", "tpak", nullptr};
  static LauncherPlatformProfile profile;
  for (const char* const* pages : {with_save, without_save}) {
    open(1100, 1000, [](TestHost& t) { t.host.tpak_ports = 2; });
    profile = *h.model().platform_info;
    profile.game_pages = pages;
    h.model().platform_info = &profile;
    h.frames(3, layout(1100));
    ImGuiWindow *left = child_window("dash_l"), *right = child_window("dash_r"), *cart = child_window("tpc0");
    // pages[2] is "save" or "tpak", which names the failing arrangement.
    ASSERT_TRUE(left && right && cart) << pages[2];
    EXPECT_EQ(cart->Pos.x, left->Pos.x) << pages[2];
    // Either column may be the taller one, so the card has to clear the lower of the two edges.
    EXPECT_GT(cart->Pos.y, std::max(bottom(left), bottom(right))) << pages[2];
    // Compares the lists' addresses, which is enough to tell which arrangement is running.
    EXPECT_EQ(child_window("mcc0") != nullptr, pages == with_save);
    EXPECT_TRUE(child_window("game")->ChildFlags & ImGuiChildFlags_AutoResizeY);  // not fixed
    h.close();
  }
}

TEST_F(Dashboard, WithoutGamePagesNothingIsDrawn) {
  static LauncherPlatformProfile profile;
  open_dash(1100, 800, 2);
  profile = *h.model().platform_info;
  profile.game_pages = nullptr;
  h.model().platform_info = &profile;
  h.frames(2, layout(1100));
  EXPECT_EQ(child_window("game"), nullptr);
  EXPECT_EQ(child_window("pc0"), nullptr);
}

TEST_F(Dashboard, DiscSelectorText) {
  open_dash(900, 600, 1);
  h.frame();
  EXPECT_STREQ(launcher_ui_disc_combo(&h.model()), "Disc");
  h.close();
  // Static, so the lambda can name it without a capture and the host's pointer stays valid. The
  // second disc has no label, which makes the selector fall back to "Disc 2".
  static const ValethLauncherCDisc discs[] = {{1, "Disc One", ""}, {2, nullptr, ""}};
  open(900, 600, [](TestHost& t) {
    t.host.discs = discs;
    t.host.disc_count = 2;
  });
  EXPECT_STREQ(launcher_ui_disc_combo(&h.model()), "Disc One");
  // The index counts from 0, so 1 is the second disc.
  launcher_model_select_disc(&h.model(), 1);
  EXPECT_STREQ(launcher_ui_disc_combo(&h.model()), "Disc 2");
}

class Solar : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(700, 500, [](TestHost& t) { t.host.solar_offered = 1; });
    h.frames(2, page);
  }
  // A point at the given fraction of the item's width and half its height: for an item from x 100
  // to 300, 0.5 gives 200. The panel must have been drawn before, since its window's name is read
  // here.
  ImVec2 in_item(const char* label, float fraction) {
    ImVec2 lo, hi;
    EXPECT_TRUE(h.item_rect_in(child_window("solar")->Name, label, &lo, &hi)) << label;
    return ImVec2(lo.x + (hi.x - lo.x) * fraction, (lo.y + hi.y) * 0.5f);
  }
  std::function<void()> page = [this] { launcher_ui_solar_panel(&h.model(), h.theme); };
  ValethLauncherCSettings& s() { return h.model().settings_block; }
};

TEST_F(Solar, SourceButtonsFollowTheSource) {
  ASSERT_EQ(s().solar_source, 0);
  // The tick is part of the label, so the button is found under this name only while its source is
  // the chosen one.
  EXPECT_GT(h.item_centre("Live \xE2\x9C\x93").x, 0);
  h.click_item("Fixed", page);
  EXPECT_EQ(s().solar_source, 1);
  EXPECT_GT(h.item_centre("Fixed \xE2\x9C\x93").x, 0);
  h.click_item("Live", page);
  EXPECT_EQ(s().solar_source, 0);
}

TEST_F(Solar, LevelSliderStoresItsStep) {
  launcher_model_set_solar_source(&h.model(), 1);
  h.frames(2, page);
  // 0.999 and 0.001 keep the click just inside the slider's ends, which must give the highest
  // step, 8, and the lowest, 0.
  h.click_in_page(in_item("##solarlevel", 0.999f), page);
  EXPECT_EQ(s().solar_manual_step, 8);
  h.click_in_page(in_item("##solarlevel", 0.001f), page);
  EXPECT_EQ(s().solar_manual_step, 0);
}

TEST_F(Solar, PostalCodeAndCountryEdits) {
  const struct {
    const char *edit, *field, *save, *cancel;
    const char* how;  // "enter", "save" or "cancel"
    const char* stored;
  } cases[] = {
      {"Edit", "##solarzip", "Save", "Cancel", "enter", "94107"},
      {"Edit", "##solarzip", "Save", "Cancel", "save", "94107"},
      {"Edit", "##solarzip", "Save", "Cancel", "cancel", ""},
      {"Edit##cc", "##solarcc", "Save##cc", "Cancel##cc", "save", "de"},
  };
  for (const auto& c : cases) {
    const bool zip = std::string(c.field) == "##solarzip";
    // Points into the settings block itself, so the check after the edit reads the current value.
    char* stored = zip ? s().solar_zip : s().solar_country;
    // Without this the "94107" saved by one row would still be there for the cancel row, which
    // expects an empty string.
    stored[0] = '\0';
    h.frames(2, page);
    const std::string shown = page_text(h, page);
    EXPECT_NE(shown.find(zip ? "(not set \xE2\x80\x94 sensor stays dark)" : "us"), std::string::npos);
    h.click_item(c.edit, page);
    // The click gives the field the focus, which it needs before the text is typed.
    h.click_in_page(in_item(c.field, 0.5f), page);
    h.text(zip ? "94107" : "de");
    h.frames(2, page);
    if (std::string(c.how) == "enter") {
      h.key_press(SDL_SCANCODE_RETURN);
      h.frames(2, page);
    } else {
      h.click_item(std::string(c.how) == "save" ? c.save : c.cancel, page);
    }
    EXPECT_STREQ(stored, c.stored) << c.field << " " << c.how;
    // The Edit button is back. After a cancel this is the only sign that editing ended, as the
    // stored text is empty either way.
    EXPECT_GT(h.item_centre(c.edit).x, 0) << "editing ended: " << c.how;
  }
}

TEST_F(Solar, FullSunShows900UntilMoved) {
  // Zero means no value has been chosen: the panel shows 900 for it, and a click at the slider's
  // right end stores 1200.
  s().solar_full_sun = 0;
  EXPECT_NE(page_text(h, page).find("900 W/m\xC2\xB2"), std::string::npos);
  h.click_in_page(in_item("##solarfullsun", 0.999f), page);
  EXPECT_EQ(s().solar_full_sun, 1200);
  EXPECT_NE(page_text(h, page).find("1200 W/m\xC2\xB2"), std::string::npos);
}

}  // namespace
