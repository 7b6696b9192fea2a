// The SAVES page: slot layout by width, a formatted card with saves through
// the host's summary, a disabled card, names, the profile's slot count,
// Browse and New against a stand-in desktop picker, and the password and
// battery-save rows of another platform's host.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_media.h"
#include "launcher/pages/dashboard/saves_page.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "pages_fixture.h"
#include "screen_pixels.h"
#include "support/special_files.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::FakePicker;
using launcher_test::page_text;
using launcher_test::PagesTest;

TEST(SavesPage, UsedCountAndNames) {
  const struct {
    uint16_t mask;
    int used;
  } masks[] = {{0, 0}, {0x0001, 1}, {0x4000, 1}, {0x7FFF, 15}, {0x8000, 0}, {0xFFFF, 15}};
  for (const auto& c : masks) EXPECT_EQ(launcher_ui_memcard_used_count(c.mask), c.used) << std::hex << c.mask;

  const struct {
    const char* path;
    int slot;
    std::string name;
  } names[] = {
      {"", 0, "Memory Card 1"},
      {"/cards/", 0, "Memory Card 1"},
      {"/cards/", 1, "Memory Card 2"},
      {"/cards/slot1.mcd", 0, "slot1.mcd"},
      {"C:\\cards\\old.mcr", 1, "old.mcr"},
      {"/c/0123456789012345678901234567890123456789.mcd", 0, "012345678901234567890123456789012345678"},
  };
  for (const auto& c : names) {
    LauncherModel m{};
    snprintf(m.settings_block.memcard_paths[c.slot], sizeof m.settings_block.memcard_paths[c.slot], "%s", c.path);
    char out[40];
    launcher_ui_memcard_name(&m, c.slot, out);
    EXPECT_EQ(out, c.name) << c.path;
  }
}

// The card slot windows the page drew in the last frame, by slot.
std::vector<ImGuiWindow*> slot_windows() {
  std::vector<ImGuiWindow*> found;
  for (const char* name : {"/mcp0_", "/mcp1_", "/mcp2_"})
    for (ImGuiWindow* w : GImGui->Windows)
      if (strstr(w->Name, name) && w->WasActive) found.push_back(w);
  return found;
}

class Saves : public PagesTest {
 protected:
  std::function<void()> page = [this] { launcher_ui_saves_page(&h.model(), h.theme); };
  // A card formatted by the launcher with saves in directory frames 1, 3
  // and 4 (the first block of a save, and a linked block).
  std::string card_with_saves(const char* name) {
    const std::string path = h.folder + "/" + name;
    EXPECT_EQ(valethui_memcard_format_file(path.c_str()), 0);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [frame, state] : {std::pair{1, 0x51}, {3, 0x51}, {4, 0x52}}) {
      f.seekp(frame * 128);
      f.put(char(state));
    }
    return path;
  }
};

TEST_F(Saves, SlotsSideBySideOrStacked) {
  const struct {
    int width;
    bool side_by_side;
  } cases[] = {{700, true}, {500, false}};
  for (const auto& c : cases) {
    open(c.width, 600);
    h.frames(4, page);
    const auto slots = slot_windows();
    ASSERT_EQ(slots.size(), 2u) << c.width;
    EXPECT_EQ(slots[0]->Size.x, c.side_by_side ? 300.0f : 300.0f) << c.width;
    if (c.side_by_side) {
      EXPECT_EQ(slots[0]->Pos.y, slots[1]->Pos.y);
      EXPECT_GT(slots[1]->Pos.x, slots[0]->Pos.x + 300.0f);
    } else {
      EXPECT_EQ(slots[0]->Pos.x, slots[1]->Pos.x);
      EXPECT_GT(slots[1]->Pos.y, slots[0]->Pos.y + slots[0]->Size.y);
    }
    h.close();
  }
}

TEST_F(Saves, ProfileSlotCounts) {
  const struct {
    int slots, shown;
  } cases[] = {{1, 1}, {2, 2}, {3, 2}, {0, 2}};
  open(700, 600);
  static LauncherPlatformProfile profile;  // outlives the model's pointer
  profile = *h.model().platform_info;
  h.model().platform_info = &profile;
  for (const auto& c : cases) {
    profile.memcard_slots = c.slots;
    h.frames(4, page);
    EXPECT_EQ(slot_windows().size(), size_t(c.shown)) << c.slots;
  }
}

TEST_F(Saves, CardWithSavesAndADisabledCard) {
  open(700, 600);
  const std::string card = card_with_saves("saves.mcd");
  launcher_model_set_memcard_path(&h.model(), 0, card.c_str());
  ValethLauncherCMemcardSummary summary{};
  ASSERT_EQ(psx_memcard_summary(card.c_str(), &summary), 1);
  ASSERT_GT(summary.used_count, 0);
  h.model().settings_block.memcard_enabled[0] = 1;
  h.model().settings_block.memcard_enabled[1] = 0;
  h.frames(4, page);
  const std::string shown = page_text(h, page);
  EXPECT_NE(shown.find(std::to_string(summary.used_count) + " / 15"), std::string::npos) << shown;
  EXPECT_NE(shown.find("saves.mcd"), std::string::npos);
  EXPECT_NE(shown.find("Memory Card 2"), std::string::npos);

  const auto slots = slot_windows();
  ASSERT_EQ(slots.size(), 2u);
  const ImVec2 lo0 = slots[0]->Pos, hi0(lo0.x + slots[0]->Size.x, lo0.y + slots[0]->Size.y);
  const ImVec2 lo1 = slots[1]->Pos, hi1(lo1.x + slots[1]->Size.x, lo1.y + slots[1]->Size.y);
  // Lit cells and the name of the enabled card in the accent colour; the
  // disabled card has neither, and its cells are drawn at 40 %.
  EXPECT_TRUE(drawn_in_colour(h.theme->accent, lo0, hi0).found);
  EXPECT_FALSE(drawn_in_colour(h.theme->accent, lo1, hi1).found);
  LauncherColor faded = h.theme->frame;
  faded.a *= 0.4f;
  EXPECT_TRUE(drawn_in_colour(faded, lo1, hi1).found);
  EXPECT_FALSE(drawn_in_colour(faded, lo0, hi0).found);
  EXPECT_TRUE(drawn_in_colour(h.theme->text_dim, lo1, hi1).found) << "the name in the label colour";

  // Its buttons still work: Browse there takes the picker's answer.
  const std::string other = card_with_saves("other.mcd");
  FakePicker zenity(h.folder, "zenity", "echo '" + other + "'");
  ImVec2 blo, bhi;
  ASSERT_TRUE(h.item_rect("New", &blo, &bhi));  // the last slot's
  h.click_in_page(ImVec2(lo1.x + 0.25f * slots[1]->Size.x, (blo.y + bhi.y) * 0.5f), page);  // its Browse
  EXPECT_STREQ(h.model().settings_block.memcard_paths[1], other.c_str());
  EXPECT_EQ(h.model().settings_block.memcard_enabled[1], 0);
}

TEST_F(Saves, BrowseAndNewThroughTheDesktopPicker) {
  open(700, 600);
  const std::string chosen = card_with_saves("chosen.mcd"), fresh = h.folder + "/new/fresh.mcd";
  fs::create_directories(h.folder + "/new");
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + chosen + "'");
    launcher_ui_pick_memcard(&h.model(), 0);
    EXPECT_STREQ(h.model().settings_block.memcard_paths[0], chosen.c_str());
  }
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + fresh + "'");
    h.frames(4, page);
    h.click_item("New", page);  // the second slot's, drawn last
    std::ifstream in(fresh, std::ios::binary);
    const std::string img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(img.size(), 131072u);
    EXPECT_EQ(img.compare(0, 2, "MC"), 0);
    EXPECT_STREQ(h.model().settings_block.memcard_paths[1], fresh.c_str());
  }
  {
    // A file of another type: the pickers' warning, and nothing stored.
    FakePicker zenity(h.folder, "zenity", "echo '" + h.folder + "/notes.txt'");
    launcher_ui_pick_memcard(&h.model(), 0);
    EXPECT_STREQ(h.model().settings_block.memcard_paths[0], chosen.c_str());
    EXPECT_NE(launcher_test::picker_warnings().find("not allowed"), std::string::npos);
  }
  {
    FakePicker zenity(h.folder, "zenity", "exit 1");
    launcher_ui_pick_memcard(&h.model(), 0);
    launcher_ui_new_memcard(&h.model(), 1);
    EXPECT_STREQ(h.model().settings_block.memcard_paths[0], chosen.c_str());
    EXPECT_STREQ(h.model().settings_block.memcard_paths[1], fresh.c_str());
  }
}

TEST_F(Saves, PasswordAndBatterySaveOfAnotherPlatform) {
  std::string pw_path, srm_path;
  open(700, 600, [&](launcher_test::TestHost& t) {
    t.host.platform_name = "SUPER NINTENDO";
    pw_path = t.bios_path + ".pw";  // a file in the harness's folder
    srm_path = t.bios_path + ".srm";
    static std::string pw, srm;
    pw = pw_path;
    srm = srm_path;
    t.host.password_files.path = pw.c_str();
    t.host.password_files.path2 = "Level code";
    t.host.battery_save_path = srm.c_str();
  });
  ASSERT_TRUE(h.model().battery_save_path);
  h.frames(4, page);
  std::string shown = page_text(h, page);
  EXPECT_NE(shown.find("Level code"), std::string::npos);
  EXPECT_NE(shown.find("(Not set)"), std::string::npos);
  EXPECT_NE(shown.find("no save yet"), std::string::npos);
  h.click_item("Clear", page);
  EXPECT_FALSE(fs::exists(srm_path + ".bak")) << "Clear is disabled without a save";

  // Edit, type, Save: the password is written and read back.
  h.click_item("Edit", page);
  ASSERT_TRUE(launcher_ui_password_editing);
  h.click_item("##pwedit", page);
  h.text("CODE12");
  h.frames(3, page);
  h.click_item("Save", page);
  EXPECT_FALSE(launcher_ui_password_editing);
  EXPECT_STREQ(h.model().password_text, "CODE12");
  // Edit, type, Cancel: the stored one stays and the typing is dropped.
  h.click_item("Edit", page);
  h.click_item("##pwedit", page);
  h.text("XX");
  h.frames(3, page);
  h.click_item("Cancel", page);
  EXPECT_STREQ(h.model().password_text, "CODE12");
  h.click_item("Edit", page);
  EXPECT_STREQ(launcher_ui_password_edit, "CODE12");
  h.click_item("Cancel", page);

  // A zero-byte save counts as present: its name, and Clear works.
  std::ofstream(srm_path, std::ios::binary).close();
  h.frames(4, page);
  shown = page_text(h, page);
  EXPECT_NE(shown.find(fs::path(srm_path).filename().string()), std::string::npos) << shown;
  h.click_item("Clear", page);
  EXPECT_TRUE(fs::exists(srm_path + ".bak"));

  // Something other than a file in place of the password file or the save
  // (a FIFO nobody writes to, a folder, a link to /dev/zero) holds nothing,
  // at once: a read that waited on the FIFO would hang the test, so an
  // alarm ends it instead.
  alarm(60);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    SCOPED_TRACE(k.what);
    for (const std::string& path : {pw_path, srm_path}) {
      fs::remove_all(path);
      ASSERT_TRUE(k.make(path));
    }
    launcher_model_password_reload(&h.model());
    h.frames(4, page);
    shown = page_text(h, page);
    EXPECT_NE(shown.find("(Not set)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("no save yet"), std::string::npos) << shown;
    for (const std::string& path : {pw_path, srm_path}) fs::remove_all(path);
  }
  alarm(0);
}

// The picture shows the enabled card's lit cells in the accent colour, and
// none in the disabled card's slot.
TEST_F(Saves, ScreenshotOfThePage) {
  open(700, 400);
  launcher_model_set_memcard_path(&h.model(), 0, card_with_saves("saves.mcd").c_str());
  h.model().settings_block.memcard_enabled[0] = 1;
  h.model().settings_block.memcard_enabled[1] = 0;
  h.frames(4, page);
  h.frame(page, 0.0f, "saves_page.png");
  const auto slots = slot_windows();
  ASSERT_EQ(slots.size(), 2u);
  const LauncherColor& a = h.theme->accent;
  const uint32_t accent = uint32_t(a.r * 255 + 0.5f) << 16 | uint32_t(a.g * 255 + 0.5f) << 8 | uint32_t(a.b * 255 + 0.5f);
  const auto accent_pixels = [&](const ImGuiWindow* w) {
    const ImVec2 hi(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
    return launcher_test::screenshot_pixels_near("saves_page.png", w->Pos, hi, accent, 6);
  };
  EXPECT_GT(accent_pixels(slots[0]), 50);
  EXPECT_EQ(accent_pixels(slots[1]), 0);
}

}  // namespace
