// The game card and the system page: the art's height rule, box art or the
// drawn case, the browse button's label and picker title, the model's
// setup error, and the BIOS line with Browse and "Use OpenBIOS", driven
// through the built-in browser over the test ROM.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/core/launcher_image.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/panels/game_panels.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::drawn_with_texture;
using launcher_test::EnvGuard;
using launcher_test::page_text;
using launcher_test::PagesTest;

class Panels : public PagesTest {
 protected:
  // The art is a global texture and goes before the base class's tear-down, as deleting it needs
  // the GL context. This also covers a test that an ASSERT ended early.
  void TearDown() override {
    launcher_texture_free(&g_tex_boxart);
    PagesTest::TearDown();
  }
  // The card, with the built-in browser's popup over it while it is open.
  std::function<void()> card = [this] {
    launcher_ui_game_card(&h.model(), h.theme, false);
    // The popup is drawn as part of the page, so click_item can find its "Use selected file"
    // button in the same frames as the card.
    if (g_builtin_picker.open) launcher_ui_builtin_picker_modal(&h.model(), h.theme);
  };
  std::function<void()> system = [this] {
    launcher_ui_system_panel(&h.model(), h.theme);
    if (g_builtin_picker.open) launcher_ui_builtin_picker_modal(&h.model(), h.theme);
  };
  // The BIOS text's colour: vertices on the Browse button's line, left of
  // the button.
  bool bios_line_in(const LauncherColor& colour) {
    // Works on the last frame drawn. It also returns false when there is no Browse button, so a
    // false result means something only beside a true one for another colour.
    ImVec2 lo, hi;
    if (!h.item_rect("Browse", &lo, &hi)) return false;
    return drawn_in_colour(colour, ImVec2(0, lo.y), ImVec2(lo.x - 1, hi.y)).found;
  }
  // The browse button spans the card, so its width serves as the card's. 0 means that no item with
  // browse_label was drawn, which some tests use as a check of the label.
  float card_width() {
    ImVec2 lo, hi;
    return h.item_rect(browse_label, &lo, &hi) ? hi.x - lo.x : 0.0f;
  }
  // The label for a host with a single disc. A test whose host has a disc set or another platform
  // changes it before it looks for the button.
  std::string browse_label = "Browse For Disc / SBI";
  EnvGuard env{"VALETH_UI_BUILTIN_FILE_PICKER"};
};

TEST_F(Panels, ArtHeightFollowsTheWindow) {
  const struct {
    int window_height;
    float art;
  } cases[] = {{1000, 368.0f}, {500, 248.0f}};
  for (const auto& c : cases) {
    open(900, c.window_height);
    // Made after open(), because a texture needs the window's GL context, and made again for each
    // window.
    g_tex_boxart = launcher_test::make_texture(h.folder, "boxart.tga", 100, 150);
    h.frames(2, card);
    const auto art = drawn_with_texture(g_tex_boxart.id);
    ASSERT_TRUE(art.found) << c.window_height;
    // The rounded image's anti-aliased rim adds half a pixel on each side.
    EXPECT_NEAR(art.height(), c.art + 1.0f, 0.25f) << c.window_height;
    // The width follows from the height by the picture's 100:150 shape: 368 gives 245.3 and 248
    // gives 165.3, each plus 1 for the rim.
    EXPECT_NEAR(art.width(), c.art * 100.0f / 150.0f + 1.0f, 0.25f) << c.window_height;
    // Before h.close(), which takes the GL context away.
    launcher_texture_free(&g_tex_boxart);
    h.close();
  }
}

TEST_F(Panels, WideBoxArtScalesToTheCardAndNoneDrawsTheCase) {
  open(600, 1000);
  // Four times as wide as high: at the full height of 368 it would need 1472 units, far more than
  // the window's 600, so the card's width decides and the height is a quarter of it.
  g_tex_boxart = launcher_test::make_texture(h.folder, "boxart.tga", 800, 200);
  h.frames(2, card);
  const float w = card_width();
  // Stops here if the button is missing: a width of 0 would make the sizes below meaningless.
  ASSERT_GT(w, 100.0f);
  const auto art = drawn_with_texture(g_tex_boxart.id);
  EXPECT_NEAR(art.width(), w + 1.0f, 0.25f);
  EXPECT_NEAR(art.height(), w / 4.0f + 1.0f, 0.25f);

  launcher_texture_free(&g_tex_boxart);
  h.frames(2, card);
  const auto box = drawn_in_colour(h.theme->card_frame);
  ASSERT_TRUE(box.found);
  EXPECT_NEAR(box.height(), 368.0f, 1.0f);
  // The case is 0.72 times as wide as high, 264.96 at this height, unless the card is narrower.
  EXPECT_NEAR(box.width(), std::min(w, 0.72f * 368.0f), 1.0f);
  EXPECT_TRUE(drawn_in_colour(h.theme->accent_dim).found) << "the case's body";
}

TEST_F(Panels, BrowseButtonOfADiscSet) {
  // Static, so that the pointer put into the host record stays valid for as long as the model may
  // read it, and the lambda can use the array without a capture.
  static const ValethLauncherCDisc discs[] = {{1, nullptr, ""}, {2, nullptr, ""}, {3, nullptr, ""}};
  open(900, 1000, [](launcher_test::TestHost& t) {
    t.host.discs = discs;
    t.host.disc_count = 3;
  });
  h.frames(2, card);
  // The index counts from 0, so 1 selects the disc numbered 2, and both the label and the picker's
  // title say "Disc 2".
  launcher_model_select_disc(&h.model(), 1);
  browse_label = "Browse For Disc 2 / SBI";
  h.frames(2, card);
  // Set before the click so that the button opens the built-in browser, whose state the test can
  // read, and not a system dialog.
  test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  h.click_item(browse_label, card);
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_STREQ(g_builtin_picker.title, "Select Disc 2");
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_GAME_FILE);
  EXPECT_EQ(g_builtin_picker.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.car", "*.sbi"}));
  EXPECT_EQ(g_builtin_picker.filter_label, "PlayStation disc / SBI (.cue/.bin/.car/.sbi)");
}

TEST_F(Panels, AnSbiWithoutADiscShowsTheModelsError) {
  open(900, 1000);
  // Removes the disc, so the SBI file chosen below has none to belong to.
  launcher_model_set_rom(&h.model(), "");
  h.frames(2, card);
  EXPECT_NE(card_width(), 0.0f) << "the program's host labels the button " << browse_label;
  // No warning colour before the file is chosen, so finding it at the end shows that the error
  // line drew it.
  EXPECT_FALSE(drawn_in_colour(h.theme->warning).found);
  test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  h.click_item(browse_label, card);
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_STREQ(g_builtin_picker.title, "Select Disc / SBI");
  set_picker_file(file("game.sbi", "SBI\1"));
  // The popup has to be drawn with the file chosen before the click, as click_item goes by the
  // items of the last frame.
  h.frames(2, card);
  h.click_item("Use selected file", card);
  // The picker closes even though the model refuses the file; the error appears on the card
  // instead.
  EXPECT_FALSE(g_builtin_picker.open);
  EXPECT_STRNE(h.model().setup_error, "");
  h.frames(2, card);
  EXPECT_NE(page_text(h, card).find(h.model().setup_error), std::string::npos);
  EXPECT_TRUE(drawn_in_colour(h.theme->warning).found);
}

TEST_F(Panels, CartridgeCardOffersTheMsu1PatchOnce) {
  open(900, 1000, [](launcher_test::TestHost& t) {
    t.host.platform_name = "SUPER NINTENDO";
    // Without a media noun the card speaks of a ROM, hence the other label below.
    t.host.media_noun = nullptr;
  });
  browse_label = "Browse For ROM";
  h.frames(3, card);
  ImVec2 lo, hi;
  EXPECT_FALSE(h.item_rect("Skip (Play Unpatched)", &lo, &hi));
  EXPECT_NE(page_text(h, card).find("ROM not recognized"), std::string::npos);
  // Set by hand in place of a ROM that has a patch; the card has only this flag to go by.
  h.model().msu1_prompt_pending = 1;
  h.frames(3, card);
  h.click_item("Skip (Play Unpatched)", card);
  // Skip clears the pending flag and marks the prompt as handled, and the next frames no longer
  // show the offer.
  EXPECT_EQ(h.model().msu1_prompt_pending, 0);
  EXPECT_EQ(h.model().msu1_prompt_handled, 1);
  h.frames(2, card);
  EXPECT_EQ(page_text(h, card).find("MSU-1 patch available"), std::string::npos);
}

TEST_F(Panels, SystemPageFromOpenBiosToTheTestRomAndBack) {
  open(900, 700);
  h.frames(2, system);
  std::string shown = page_text(h, system);
  EXPECT_NE(shown.find("OpenBIOS"), std::string::npos) << shown;
  EXPECT_FALSE(bios_line_in(h.theme->info)) << "no BIOS path: the dim colour";
  EXPECT_TRUE(bios_line_in(h.theme->text_dim));
  // Disabled, yet its tooltip shows on hover.
  h.click_item("Use OpenBIOS", system);
  EXPECT_STREQ(h.model().settings_block.bios_path, "");
  h.mouse_move(h.item_centre("Use OpenBIOS").x, h.item_centre("Use OpenBIOS").y);
  h.frames(3, system);
  EXPECT_NE(page_text(h, system).find("OpenBIOS is already selected."), std::string::npos);

  // The test ROM under a long folder name, through the built-in browser.
  const std::string long_dir = h.folder + "/" + std::string(150, 'b');
  fs::create_directories(long_dir);
  const std::string rom = long_dir + "/testrom.bin";
  fs::copy_file(TESTROM_IMAGE, rom);
  test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  h.click_item("Browse", system);
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_BIOS);
  set_picker_file(rom);
  h.frames(2, system);
  h.click_item("Use selected file", system);
  EXPECT_FALSE(g_builtin_picker.open);
  // Compared in canonical form, since the temporary folder may be reached through a symbolic link
  // and the stored path is the resolved one.
  EXPECT_EQ(h.model().settings_block.bios_path, fs::canonical(rom).string());
  h.frames(2, system);
  shown = page_text(h, system);
  // The shortened path contains an ellipsis, and the cut falls before its end: the last letters of
  // the folder and the whole file name remain.
  EXPECT_NE(shown.find("\xe2\x80\xa6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("bbb/testrom.bin"), std::string::npos) << "the file name stays visible";
  EXPECT_TRUE(bios_line_in(h.theme->info));

  // The same button is enabled now that a BIOS path is set, so its tooltip offers the switch and
  // the click below empties the path.
  h.mouse_move(h.item_centre("Use OpenBIOS").x, h.item_centre("Use OpenBIOS").y);
  h.frames(3, system);
  EXPECT_NE(page_text(h, system).find("Switch to bundled OpenBIOS (no rebuild)."), std::string::npos);
  h.click_item("Use OpenBIOS", system);
  EXPECT_STREQ(h.model().settings_block.bios_path, "");
  EXPECT_NE(page_text(h, system).find("OpenBIOS"), std::string::npos);
}

}  // namespace
