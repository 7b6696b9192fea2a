// The built-in file browser: its name filter and listing order as tables,
// the listing over a fixture folder, and the browser driven through its
// modal popup as a person would, ending with the demo's disc accepted.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_image.h"
#include "pages_fixture.h"
#include "screen_pixels.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "support/temp_path.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::PagesTest;

// Drives the file browser, whose state lives in the global g_builtin_picker. The table tests call
// the matcher, the comparison and the lister directly; those that set patterns reset the global
// afterwards, so nothing carries over to the next test. The Browser tests open the popup and draw
// it through page, frame by frame, sending clicks and keys between frames. An input takes effect
// only when a later frame is drawn, which is why frames are run before a result is checked.
TEST(BuiltinPicker, NameFilter) {
  // A leading * is the only wildcard, and the rest must match the end of the name, letter case
  // aside. A ? or a later * stands for itself, so g*.bin takes G*.BIN but not game.bin. An empty
  // pattern, *, *.* or an empty list sets no limit.
  const struct {
    std::vector<std::string> patterns;
    const char* path;
    bool accepted;
  } cases[] = {
      {{"*.BIN"}, "/d/game.bin", true},
      {{"*.bin"}, "/d/GAME.BIN", true},
      {{"*.bin"}, "/d/.bin", true},
      {{"*bin"}, "/d/cabin", true},
      {{"*.bin"}, "/d/cabin", false},
      {{"game?.bin"}, "/d/game1.bin", false},
      {{"game?.bin"}, "/d/game?.bin", true},
      {{"g*.bin"}, "/d/game.bin", false},
      {{"g*.bin"}, "/d/G*.BIN", true},
      {{"*.cue", "*"}, "/d/notes.txt", true},
      {{"*.*"}, "/d/noext", true},
      {{"*.cue", ""}, "/d/noext", true},
      {{}, "/d/anything", true},
      {{"*.cue", "*.bin"}, "/d/game.iso", false},
      {{"*.bin"}, "/d/x.bin/readme", false},  // only the last component
      {{"x.bin"}, "x.bin", true},
  };
  for (const auto& c : cases) {
    g_builtin_picker.patterns = c.patterns;
    EXPECT_EQ(launcher_ui_builtin_picker_matches(c.path), c.accepted) << c.path;
  }
  g_builtin_picker = BuiltinPickerState{};
}

TEST(BuiltinPicker, ListingOrder) {
  // Folders come before files whatever their names, then names compare with case folded. Names
  // that differ only in case give false both ways round, as a sort's comparison must for equals.
  // Byte 0xC3 is 195 unsigned and sorts after z, 122; as a signed char it would be -61 and sort
  // first.
  const struct {
    BuiltinPickerEntry a, b;
    bool less;
  } cases[] = {
      {{"/d/Zeta", true}, {"/d/alpha.bin", false}, true},
      {{"/d/alpha.bin", false}, {"/d/Zeta", true}, false},
      {{"/d/A.bin", false}, {"/d/b.cue", false}, true},
      {{"/d/b.cue", false}, {"/d/A.bin", false}, false},
      {{"/d/ab", false}, {"/d/abc", false}, true},       // shorter on a common prefix
      {{"/d/A.cue", false}, {"/d/a.cue", false}, false},  // equal once folded
      {{"/d/a.cue", false}, {"/d/A.cue", false}, false},
      {{"/d/\xc3\xa9", false}, {"/d/z", false}, false},  // bytes compare unsigned
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher_ui_builtin_picker_entry_less(c.a, c.b), c.less) << c.a.path << " " << c.b.path;
}

std::vector<std::string> listed(const std::string& folder, std::vector<std::string> patterns) {
  g_builtin_picker.patterns = std::move(patterns);
  std::vector<BuiltinPickerEntry> entries;
  std::vector<std::string> names;
  // Keeps a folder that cannot be opened apart from an empty one, which gives no names.
  if (!launcher_ui_builtin_picker_list(folder.c_str(), &entries)) names.push_back("(unable)");
  for (const auto& e : entries) {
    std::string name = e.is_dir ? "[Folder] " : "";
    name += e.path.filename().string();
    names.push_back(name);
  }
  g_builtin_picker = BuiltinPickerState{};
  return names;
}

TEST(BuiltinPicker, ListsFoldersFirstAndMatchingFiles) {
  std::string pattern = test_support::temp_path("corvane-picker-XXXXXX");
  const std::string dir = mkdtemp(pattern.data());
  // zeta.txt is a folder here: it has to be listed although no pattern accepts .txt, since
  // patterns apply to files alone.
  for (const char* d : {"Zeta", "zeta.txt"}) fs::create_directory(dir + "/" + d);
  for (const char* f : {"alpha.bin", "A.bin", "b.cue", "notes.txt", ".bin"}) std::ofstream(dir + "/" + f) << "x";
  fs::create_directory_symlink(dir + "/Zeta", dir + "/link_dir");
  // Its name fits *.bin, but the target does not exist, so it must not appear. Working links are
  // listed as what they point to.
  fs::create_symlink(dir + "/missing.bin", dir + "/dangling.bin");
  fs::create_symlink(dir + "/b.cue", dir + "/link.cue");

  const std::vector<std::string> expected = {"[Folder] link_dir", "[Folder] Zeta", "[Folder] zeta.txt",
                                             ".bin", "A.bin", "alpha.bin", "b.cue", "link.cue"};
  EXPECT_EQ(listed(dir, {"*.bin", "*.cue"}), expected);
  EXPECT_EQ(listed(dir + "/", {"*.bin", "*.cue"}), expected);  // one slash in the join
  EXPECT_EQ(listed(dir + "/Zeta", {}), std::vector<std::string>{});
  EXPECT_EQ(listed(dir + "/nothing", {}), std::vector<std::string>{"(unable)"});
  EXPECT_EQ(listed("", {}), std::vector<std::string>{"(unable)"});

  // A full path that the 1023-byte fields would cut is left out.
  std::string deep = dir;
  while (deep.size() < 1023 - 250) {
    deep += '/';
    // The part added is at most 201 bytes, within the usual 255-byte limit for a name. The + 1
    // keeps it from being empty when the slash alone reaches 773, and the loop ends with deep at
    // exactly 774 bytes.
    deep.append(std::min<size_t>(200, 1023 - 250 - deep.size()) + 1, 'd');
  }
  fs::create_directories(deep);
  // With deep at 774 the name is 250 bytes: 774 + 1 + 250 = 1025, while the path of short comes to
  // 780 and is kept.
  const std::string long_name(1024 - deep.size(), 'f');  // deep + "/" + name: 1025 bytes
  std::ofstream(deep + "/" + long_name) << "x";
  std::ofstream(deep + "/short") << "x";
  EXPECT_EQ(listed(deep, {}), std::vector<std::string>{"short"});

  fs::remove_all(dir);
}

// Listed by a user who may not read the folder (a run as root gives up
// being root for it).
TEST(BuiltinPicker, FolderWithoutReadPermissionListsEmpty) {
  std::string pattern = test_support::temp_path("corvane-picker-XXXXXX");
  const std::string dir = mkdtemp(pattern.data());
  fs::create_directory(dir + "/closed");
  std::ofstream(dir + "/closed/in.bin") << "x";
  const std::string shown = test_support::run_unprivileged(dir, [&] {
    fs::permissions(dir + "/closed", fs::perms::none);
    // Text that makes the final check fail if the permission change did not keep this user out, as
    // the listing would then prove nothing.
    std::string names = access((dir + "/closed").c_str(), R_OK) == 0 ? "readable anyway\n" : "";
    for (const std::string& name : listed(dir + "/closed", {})) names += name + "\n";
    // remove_all has to read the folder to delete the file in it, so access is given back first.
    fs::permissions(dir + "/closed", fs::perms::owner_all);
    return names;
  });
  // Not even (unable): a folder that exists but cannot be read counts as opened and empty, unlike
  // a missing one.
  EXPECT_EQ(shown, "");
  fs::remove_all(dir);
}

// open_browser() passes the length, 4, as a separate argument, so a change here needs one there.
const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};

class Browser : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open();
    test_unsetenv("VALETH_DISC_HINT");
    test_unsetenv("VALETH_APPIMAGE_PATH");
  }
  // The browser opened for the game file with the platform's patterns.
  void open_browser(int purpose = 0) {
    launcher_ui_builtin_picker_open(&h.model(), purpose, nullptr, kPsxPatterns, 4,
                                    "PlayStation disc / SBI (.cue/.bin/.car/.sbi)", false);
  }
  // Read by page on each frame, so a test sets it before drawing anything; null is a case of its
  // own in the test of endings.
  LauncherModel* model = nullptr;
  std::function<void()> page = [this] {
    // Once the popup has closed, drawing page does nothing, so tests can go on running frames.
    if (g_builtin_picker.open && !g_builtin_picker.embedded) launcher_ui_builtin_picker_modal(model, h.theme);
  };
  void set_folder(const std::string& folder) {
    // Goes round the text field; the two frames let the popup list the new folder before rows are
    // looked for.
    snprintf(g_builtin_picker.folder, sizeof g_builtin_picker.folder, "%s", folder.c_str());
    h.frames(2, page);
  }
};

TEST_F(Browser, UpHomeAndTheFolderField) {
  model = &h.model();
  open_browser();
  h.frames(2, page);
  const struct {
    const char* folder;
    const char* after_up;
  } ups[] = {{"/", "/"}, {"/home/user/", "/home/user"}, {"/a/b", "/a"}, {"games", "games"}, {"", ""}};
  for (const auto& c : ups) {
    set_folder(c.folder);
    set_picker_file("kept");
    h.click_item("Up", page);
    EXPECT_STREQ(g_builtin_picker.folder, c.after_up) << c.folder;
    // Up at / counts as a move even though the text stays the same; only games, with no parent in
    // it, and the empty text do not.
    const bool moved = strcmp(c.after_up, "") != 0 && strcmp(c.folder, "games") != 0;
    EXPECT_STREQ(g_builtin_picker.file, moved ? "" : "kept") << c.folder;
  }
  // The empty text listed nothing and says so; the message stays until an
  // effective move.
  EXPECT_STREQ(g_builtin_picker.message, "Unable to open this folder.");

  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  // Changed with the popup already open, so Home has to read the variable when it is clicked.
  test_setenv("HOME", h.folder.c_str());
  h.click_item("Home", page);
  EXPECT_EQ(g_builtin_picker.folder, h.folder);
  EXPECT_STREQ(g_builtin_picker.message, "");
  test_setenv("HOME", home.c_str());

  // Enter on a missing folder: the text stays as typed, with the message.
  set_folder("");
  h.click_item("##builtin_picker_directory", page);
  h.text((h.folder + "/missing").c_str());
  h.frames(2, page);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(3, page);
  EXPECT_EQ(g_builtin_picker.folder, h.folder + "/missing");
  EXPECT_STREQ(g_builtin_picker.message, "That folder does not exist or cannot be opened.");
  // Backspaces back to the real folder and Enter there clear it.
  h.click_item("##builtin_picker_directory", page);
  h.key_press(SDL_SCANCODE_END);
  h.frames(2, page);
  // Eight is the length of /missing. The click may have put the caret anywhere, hence the End key
  // before.
  for (int i = 0; i < 8; ++i) h.key_press(SDL_SCANCODE_BACKSPACE), h.frames(2, page);
  EXPECT_EQ(g_builtin_picker.folder, h.folder);
  EXPECT_STREQ(g_builtin_picker.message, "That folder does not exist or cannot be opened.");
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(3, page);
  EXPECT_STREQ(g_builtin_picker.message, "");
  EXPECT_TRUE(g_builtin_picker.open);
}

TEST_F(Browser, PicksTheDemoDiscAsAPersonWould) {
  model = &h.model();
  const std::string sub = h.folder + "/sub";
  file("sub/first.bin");
  file("notes.txt");
  open_browser();
  set_folder(h.folder);
  // A folder row goes into it; a file row fills File; a double click
  // accepts nothing.
  h.click_item("[Folder] sub##" + sub, page);
  EXPECT_EQ(g_builtin_picker.folder, sub);
  h.frames(2, page);
  // ImGui draws only the part before ## but builds the id from the full label, so the path keeps
  // rows of the same name apart.
  const ImVec2 row = h.item_centre("first.bin##" + sub + "/first.bin");
  ASSERT_GT(row.x, 0);
  h.click_in_page(row, page);
  EXPECT_EQ(g_builtin_picker.file, sub + "/first.bin");
  h.click(row.x, row.y);
  h.click(row.x, row.y);
  h.frames(6, page);
  EXPECT_TRUE(g_builtin_picker.open);

  // A file no pattern accepts, typed into File: the purpose's hint.
  set_picker_file(h.folder + "/notes.txt");
  h.click_item("Use selected file", page);
  EXPECT_STREQ(g_builtin_picker.message, "Select an existing file matching this game's file types.");
  EXPECT_TRUE(g_builtin_picker.open);

  // Into the demo disc's folder by typing, then its sheet.
  const std::string cue = DEMO_CUE, cue_dir = fs::path(cue).parent_path().string();
  set_folder("");
  h.click_item("##builtin_picker_directory", page);
  h.text(cue_dir.c_str());
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(4, page);
  EXPECT_EQ(g_builtin_picker.folder, cue_dir);
  h.click_item(fs::path(cue).filename().string() + "##" + cue, page);
  EXPECT_EQ(g_builtin_picker.file, cue);
  h.click_item("Use selected file", page);
  EXPECT_FALSE(g_builtin_picker.open);
  EXPECT_STREQ(h.model().disc_path, cue.c_str());
  ValethLauncherCDiscCheck direct{};
  ASSERT_EQ(psx_launcher_disc_check(cue.c_str(), &direct, nullptr, 0), 1);
  EXPECT_EQ(h.model().verdict.verdict, direct.verdict);
  EXPECT_STREQ(h.model().verdict.serial, direct.serial);
  // Guards the comparison above: two verdicts left at 0 would be equal as well.
  EXPECT_NE(h.model().verdict.verdict, 0);
  h.frames(2, page);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

// The pixel at the right end of a row: the selection colour when drawn
// selected.
uint32_t row_pixel(launcher_test::FrontendHarness& h, const std::function<void()>& page, const std::string& label) {
  const std::string png = h.folder + "/row.png";
  h.frame(page, 0.0f, png);
  ImVec2 lo, hi;
  // A row that was not drawn gives 0, and a wrong label would then fail the check that the two
  // colours differ.
  if (!h.item_rect(label, &lo, &hi)) return 0;
  return launcher_test::screenshot_pixel(png, ImVec2(hi.x - 4, (lo.y + hi.y) * 0.5f));
}

TEST_F(Browser, DoubleSlashIsAcceptedButMarksNoRow) {
  model = &h.model();
  const std::string bin = file("a/b.bin");
  open_browser(BUILTIN_PICKER_TOOLCHAIN_ZIP);  // hands the text over untouched
  set_folder(h.folder + "/a");
  const std::string label = "b.bin##" + bin;
  const uint32_t unselected = row_pixel(h, page, label);
  set_picker_file(bin);
  const uint32_t selected = row_pixel(h, page, label);
  // The same file to the system, but the row is marked by comparing text, and /a//b.bin is not the
  // row's /a/b.bin.
  set_picker_file(h.folder + "/a//b.bin");
  EXPECT_NE(selected, unselected);
  EXPECT_EQ(row_pixel(h, page, label), unselected);
  h.click_item("Use selected file", page);
  EXPECT_FALSE(g_builtin_picker.open);
  EXPECT_EQ(std::string(h.model().toolchain_zip_path), h.folder + "/a//b.bin");  // spelled as typed
}

TEST_F(Browser, EndingsByPurposeSlotAndModel) {
  const std::string bin = file("disc.bin");
  // Three endings that close the popup without storing a path: a disc chosen with no slot to put
  // it in, Cancel, and no model to write to.
  const struct {
    const char* what;
    int purpose, slot;
    bool with_model;
    const char* button;
    int slot_after;
  } cases[] = {
      {"disc of a set without a slot", 3, -1, true, "Use selected file", -1},
      {"cancel keeps the slot", 3, 1, true, "Cancel", 1},
      {"null model", 0, -1, false, "Use selected file", -1},
  };
  const std::string before = h.model().disc_path;
  for (const auto& c : cases) {
    model = c.with_model ? &h.model() : nullptr;
    g_picker_disc_slot = c.slot;
    open_browser(c.purpose);
    set_folder(h.folder);
    set_picker_file(bin);
    h.frames(1, page);
    h.click_item(c.button, page);
    EXPECT_FALSE(g_builtin_picker.open) << c.what;
    EXPECT_EQ(g_picker_disc_slot, c.slot_after) << c.what;
    EXPECT_EQ(h.model().disc_path, before) << c.what;
    h.frames(2, page);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << c.what;
  }
}

TEST_F(Browser, ScreenshotOfTheModal) {
  model = &h.model();
  file("Games/x.cue");
  file("alpha.bin");
  file("b.cue");
  file("readme.txt");
  open_browser();
  set_folder(h.folder);
  set_picker_file(h.folder + "/alpha.bin");
  snprintf(g_builtin_picker.message, sizeof g_builtin_picker.message, "Select an existing file matching this game's file types.");
  h.frames(2, [this] {
    ImGui::TextUnformatted("The dashboard under the popup");
    page();
  });
  h.frame(page, 0.0f, "builtin_picker.png");
  // The picture is of the open modal listing the folder and the two files
  // the patterns accept, the text file left out, and its message.
  for (const std::string& row : {"[Folder] Games##" + h.folder + "/Games", "alpha.bin##" + h.folder + "/alpha.bin",
                                "b.cue##" + h.folder + "/b.cue"})
    EXPECT_TRUE(h.item_rect(row, nullptr, nullptr)) << row;
  EXPECT_FALSE(h.item_rect("readme.txt##" + h.folder + "/readme.txt", nullptr, nullptr));
  // The message is looked for by its warning colour anywhere on the display.
  EXPECT_TRUE(launcher_test::drawn_in_colour(h.theme->warning, ImVec2(0, 0), ImGui::GetIO().DisplaySize).found)
      << "the message";
}

}  // namespace
