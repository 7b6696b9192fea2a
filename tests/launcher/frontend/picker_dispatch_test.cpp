// The file-picker dispatch: the built-in switch, a stand-in desktop picker
// on PATH that answers, cancels or dies, the hand-over by purpose, and the
// built-in browser's start folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::EnvGuard;
using launcher_test::FakePicker;
using launcher_test::PagesTest;

const char* const kBiosPatterns[] = {"*.bin", "*.rom"};
const char* const kZipPatterns[] = {"*.zip"};

class Dispatch : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open();
  }
  // Saves these variables when the fixture is built and puts them back when it is destroyed, so
  // the tests can set or unset them freely, even if one stops early.
  EnvGuard env{"VALETH_UI_BUILTIN_FILE_PICKER", "VALETH_DISC_HINT", "VALETH_APPIMAGE_PATH", "HOME"};
};

TEST_F(Dispatch, BuiltInSwitchValues) {
  const std::string zip = file("tools.zip");
  FakePicker zenity(h.folder, "zenity", "echo '" + zip + "'");
  // Unset, empty, "0", "false" and "FALSE" leave the switch off. The match is on those exact
  // spellings, so "False", "no" and "00" turn it on just as "1" does.
  const struct {
    const char* value;  // null: unset
    bool built_in;
  } cases[] = {{nullptr, false}, {"", false},    {"0", false},  {"false", false}, {"FALSE", false},
               {"False", true},  {"no", true},   {"00", true},  {"1", true}};
  for (const auto& c : cases) {
    if (c.value) test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", c.value);
    else test_unsetenv("VALETH_UI_BUILTIN_FILE_PICKER");
    // A case that opened the browser would otherwise leave it open for the next one, and the path
    // and error would carry over in the same way.
    g_builtin_picker = BuiltinPickerState{};
    h.model().toolchain_zip_path[0] = '\0';
    snprintf(h.model().setup_error, sizeof h.model().setup_error, "old error");
    launcher_ui_file_picker_dispatch(&h.model(), BUILTIN_PICKER_TOOLCHAIN_ZIP, "Select toolchain zip", kZipPatterns,
                                     1, "Toolchain zip archives", false);
    const std::string what = c.value ? c.value : "(unset)";
    EXPECT_EQ(launcher_ui_builtin_picker_forced(), c.built_in) << what;
    EXPECT_EQ(g_builtin_picker.open, c.built_in) << what;
    EXPECT_EQ(h.model().toolchain_zip_path, c.built_in ? "" : zip) << what;
    EXPECT_STREQ(h.model().setup_error, c.built_in ? "old error" : "") << what;
  }
}

TEST_F(Dispatch, DesktopAnswersCancelsOrDies) {
  test_unsetenv("VALETH_UI_BUILTIN_FILE_PICKER");
  const std::string rom = TESTROM_IMAGE;
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + rom + "'");
    launcher_ui_file_picker_dispatch(&h.model(), BUILTIN_PICKER_BIOS, "Select BIOS file", kBiosPatterns, 2,
                                     "BIOS image (.bin .rom)", false);
    EXPECT_FALSE(g_builtin_picker.open);
    EXPECT_STREQ(g_picked_path, rom.c_str());
    // The purpose is recorded even though the built-in browser stayed closed, because the answer
    // is handed over by purpose.
    EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_BIOS);
    // The model took it through its BIOS request and the host's check.
    ValethLauncherCBiosCheck direct{};
    // The model stores the canonical path, so the direct check is run on the same one. Comparing
    // the two verdicts keeps the test independent of whether this image passes as a BIOS.
    ASSERT_EQ(psx_launcher_bios_check(fs::canonical(rom).c_str(), &direct), 1);
    EXPECT_EQ(h.model().settings_block.bios_path, fs::canonical(rom).string());
    EXPECT_EQ(h.model().bios_ok, direct.ok ? 1 : 0);
  }
  // The path accepted in the block above; a cancelled dialog must keep it, not clear it.
  const std::string before = h.model().settings_block.bios_path;
  {
    FakePicker zenity(h.folder, "zenity", "exit 1");
    launcher_ui_file_picker_dispatch(&h.model(), BUILTIN_PICKER_BIOS, "Select BIOS file", kBiosPatterns, 2,
                                     "BIOS image (.bin .rom)", false);
    EXPECT_FALSE(g_builtin_picker.open) << "a cancelled dialog opens nothing";
    EXPECT_EQ(h.model().settings_block.bios_path, before);
  }
  {
    // The script kills its own shell, so it ends by a signal and not with an exit status. That is
    // what separates a picker that broke from the cancel above, which exits with 1.
    FakePicker zenity(h.folder, "zenity", "kill -KILL $$");
    launcher_ui_file_picker_dispatch(&h.model(), BUILTIN_PICKER_BIOS, "Select BIOS file", kBiosPatterns, 2,
                                     "BIOS image (.bin .rom)", false);
    EXPECT_TRUE(g_builtin_picker.open) << "a picker that could not run falls back in the same call";
    EXPECT_STREQ(g_builtin_picker.title, "Select BIOS file");
    EXPECT_EQ(g_builtin_picker.filter_label, "BIOS image (.bin .rom)");
    EXPECT_EQ(g_builtin_picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_TRUE(g_builtin_picker.focus_file_field);
  }
  {
    // A disc of a set picked on the desktop with no slot stores nothing.
    FakePicker zenity(h.folder, "zenity", "echo '" + std::string(DEMO_CUE) + "'");
    // With slot -1 there is no disc to assign the answer to, so both the slot and the model's
    // image must come through unchanged.
    g_picker_disc_slot = -1;
    const std::string image = h.model().disc_path;
    launcher_ui_file_picker_dispatch(&h.model(), BUILTIN_PICKER_DISC_OF_SET, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(g_picker_disc_slot, -1);
    EXPECT_EQ(h.model().disc_path, image);
  }
}

TEST_F(Dispatch, StartFolderOfTheBuiltInBrowser) {
  const std::string hint = file("hint/disc.cue"), app = h.folder + "/app", home = h.folder + "/home";
  fs::create_directories(app);
  fs::create_directories(home);
  const std::string here = fs::current_path().string();
  // The file name alone has 1030 characters, which makes the path too long to be used as a hint or
  // as HOME.
  const std::string too_long = h.folder + "/" + std::string(1030, 'x');
  const std::string missing_bios = h.folder + "/gone.bin";
  const std::string appimage = app + "/Corvane.AppImage";
  // Each row sets the three variables and names the folder and file the browser should start with.
  // The order of preference is the hint, the AppImage's folder, HOME, then the current folder.
  // Only a usable hint also fills in the file; the other sources leave it empty.
  const struct {
    const char* what;
    int purpose;
    const char *disc_hint, *appimage, *home;  // null: unset
    std::string folder, file;
  } cases[] = {
      {"the disc hint", 0, hint.c_str(), appimage.c_str(), home.c_str(), h.folder + "/hint", hint},
      {"a missing hint: the AppImage's folder", 0, "/nowhere/x.cue", appimage.c_str(),
       home.c_str(), app, ""},
      {"an over-long hint is skipped", 0, too_long.c_str(), appimage.c_str(), home.c_str(), app, ""},
      {"no AppImage folder: HOME", 0, nullptr, "/nowhere/x.AppImage", home.c_str(), home, ""},
      {"no HOME: the current folder", 0, nullptr, nullptr, nullptr, here, ""},
      {"an over-long HOME: the current folder", 0, nullptr, nullptr, too_long.c_str(), here, ""},
      {"a stored BIOS that is gone", 1, hint.c_str(), nullptr, home.c_str(), home, ""},
      {"the hint is for the game file only", 2, hint.c_str(), nullptr, home.c_str(), home, ""},
  };
  // The model's image and a stored BIOS that exists would both win over the variables, so the
  // image is cleared and the BIOS path points at a file that was never created.
  launcher_model_set_rom(&h.model(), "");
  snprintf(h.model().settings_block.bios_path, sizeof h.model().settings_block.bios_path, "%s",
           missing_bios.c_str());
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* v) { v ? test_setenv(name, v) : test_unsetenv(name); };
    set("VALETH_DISC_HINT", c.disc_hint);
    set("VALETH_APPIMAGE_PATH", c.appimage);
    set("HOME", c.home);
    // Opens the browser directly, without the dispatch, so neither the switch nor a desktop picker
    // plays a part.
    launcher_ui_builtin_picker_open(&h.model(), c.purpose, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(g_builtin_picker.folder, c.folder) << c.what;
    EXPECT_EQ(g_builtin_picker.file, c.file) << c.what;
  }
  // The model's own image comes before the hint; a stored BIOS that exists
  // is the BIOS opening's start.
  const std::string bios = file("bios/scph.bin");
  launcher_model_set_rom(&h.model(), DEMO_CUE);
  snprintf(h.model().settings_block.bios_path, sizeof h.model().settings_block.bios_path, "%s", bios.c_str());
  test_setenv("VALETH_DISC_HINT", hint.c_str());
  // The hint is set and exists, yet the model's image wins. An empty title counts as none, like
  // the null one below, and each purpose then supplies its own.
  launcher_ui_builtin_picker_open(&h.model(), 0, "", nullptr, 0, nullptr, true);
  EXPECT_STREQ(g_builtin_picker.file, DEMO_CUE);
  EXPECT_STREQ(g_builtin_picker.title, "Select game file");
  EXPECT_TRUE(g_builtin_picker.embedded);
  launcher_ui_builtin_picker_open(&h.model(), 1, nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(g_builtin_picker.file, bios);
  // The start folder is the one that holds the stored BIOS, and the file itself is already filled
  // in.
  EXPECT_EQ(g_builtin_picker.folder, h.folder + "/bios");
  EXPECT_STREQ(g_builtin_picker.title, "Select BIOS file");
}

}  // namespace
