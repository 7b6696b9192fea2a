// The Install command end to end: the toolbar's action answered by a fake
// multi-file picker, the job and its modal over the mod runtime's own
// provider, package archives the test writes (one carrying the native
// module built beside the tests), the trust prompt's two answers and an
// archive replaced between its inspection and "Trust and install".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness_clicks.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mod_install_modal.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/mods/mods_toolbar.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/launcher_provider.h"
#include "mods/runtime/mod_state.h"
#include "mods/packages/zip_writer.h"
#include "pages_fixture.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::FakePicker;
using launcher_test::open_popup;

// A file that can't be opened yields an empty string, not an error, so SetUp checks the module's
// bytes for being empty before hashing them.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names no native module, so a package built from this installs without the trust prompt. The id
// doubles as the display name, and the feature name is the text that feature_names() returns once
// the package is in the list.
std::string plain_manifest(const std::string& id, const std::string& feature) {
  return "format_version = 9\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
         "\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"" + feature +
         "\"\ngroup = \"Tests\"\n";
}

// The [[native_module]] table is what makes the install stop for trust. Its file entry has to
// match the name under which SetUp stores the module in the archive, and module_sha has to be the
// hash of those same bytes.
std::string native_manifest(const std::string& module_sha) {
  return "format_version = 9\nid = \"native-e2e\"\nversion = \"2.0.0\"\nname = \"Native E2E\"\n"
         "author = \"Ann\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"hooks\"\nname = \"Hooks\"\n"
         "[[native_module]]\nid = \"hooks\"\nfeature = \"hooks\"\nplatform = \"linux-x86_64\"\n"
         "file = \"native/module.so\"\nsha256 = \"" +
         module_sha + "\"\n";
}

// Truncates an existing file, which lets a test swap an archive under the same path. The stream is
// a temporary and closes at the end of its statement, so the bytes are on disk when this returns.
// The folder must already exist.
void write_archive(const fs::path& path, const std::vector<zip_test::ZipFile>& files) {
  const zip_test::Zip zip = zip_test::zip_build(files);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.bytes.data()),
                                              std::streamsize(zip.bytes.size()));
}

class ModsEndToEnd : public launcher_test::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    mods = fs::path(h.folder) / "mods";
    fs::create_directories(mods / "installed");
    std::string error;
    // The runtime has to be initialized on this test's own folder before its provider goes into
    // the model. The error text is streamed so that a failed SetUp explains itself.
    ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(mods, "orvandale", 0x80010000, "", &error)) << error;
    m().mod_provider = CorvaneV4::mod_runtime_launcher_provider();
    // The install job is one object shared by the whole process, so it is reset here and again in
    // TearDown; otherwise a prompt left open by one test would still be pending in the next.
    launcher_ui_mod_install_job() = LauncherModInstallJob{};

    // The file name "x" is a throwaway: only its parent, the "picked" folder, is created.
    fs::create_directories(archive("x").parent_path());
    write_archive(archive("alpha.durodi"), {{"manifest.toml", plain_manifest("alpha-e2e", "Shiny")}});
    write_archive(archive("beta.durodi"), {{"manifest.toml", plain_manifest("beta-e2e", "Quick")}});
    const std::string module = read_bytes(NATIVE_MODULE);
    ASSERT_FALSE(module.empty());
    // Hashes the same bytes that go into the archive below, so the manifest and the module agree.
    const std::string sha = CorvaneV4::mod_sha256_hex(
        {reinterpret_cast<const uint8_t*>(module.data()), module.size()});
    write_archive(archive("native.durodi"),
                  {{"manifest.toml", native_manifest(sha)}, {"native/module.so", module}});
  }
  void TearDown() override {
    launcher_ui_mod_install_job() = LauncherModInstallJob{};
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  fs::path archive(const char* name) const { return fs::path(h.folder) / "picked" / name; }
  // The Install command with the picker answering these files.
  void install(const std::vector<const char*>& names) {
    // The picker's answer is the paths joined by "|": alpha and beta give
    // ".../picked/alpha.durodi|.../picked/beta.durodi", and a single file has no separator.
    std::string answer;
    for (const char* n : names) answer += (answer.empty() ? "" : "|") + archive(n).string();
    // The fake stands in for the zenity command while this object lives, so the action has to run
    // before install() returns.
    FakePicker zenity(h.folder, "zenity", "echo '" + answer + "'");
    const std::vector<LauncherModListEntry> bar = launcher_ui_mods_toolbar(&m());
    // A failed ASSERT in this helper leaves install() but not the calling test, which then goes on
    // without a job.
    ASSERT_FALSE(bar.empty());
    ASSERT_EQ(bar[0].text, "Install .durodi\xe2\x80\xa6");
    bar[0].action();
  }
  // The built list mixes several kinds of entry; features alone are kept, by their shown text.
  std::vector<std::string> feature_names() {
    std::vector<std::string> out;
    for (const LauncherModListEntry& e : launcher_ui_mod_list_build(m().mod_provider, 0))
      if (e.kind == LauncherModListEntry::kind_feature) out.push_back(e.text);
    return out;
  }
  // One frame's work: the job advances first, then the modal is drawn over the state it reached.
  // Without the first call a picked archive would stay in preparation.
  std::function<void()> page = [this] {
    launcher_ui_mod_install_progress(&m());
    launcher_ui_mod_install_modal(&m(), h.theme);
  };
  // Root folder handed to the runtime. Packages land below it as installed/<id>/<version>, the
  // layout the tests look for.
  fs::path mods;
};

TEST_F(ModsEndToEnd, InstallsPickedArchivesAndAsksTrustForNativeCode) {
  install({"alpha.durodi", "beta.durodi"});
  // Set by the action itself, before a single frame has run.
  EXPECT_STREQ(m().mod_status_text, "Preparing to install 2 packages...");
  h.frames(6, page);
  EXPECT_STREQ(m().mod_status_text, "2 packages installed. Changes apply when you press PLAY.");
  EXPECT_TRUE(fs::exists(mods / "installed" / "alpha-e2e" / "1.0.0" / "manifest.toml"));
  EXPECT_TRUE(fs::exists(mods / "installed" / "beta-e2e" / "1.0.0" / "manifest.toml"));
  // The list is rebuilt from the provider, so this shows that the new packages reached it without
  // a second initialization.
  const std::vector<std::string> names = feature_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "Shiny"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Quick"), names.end());

  // Declined: nothing installed.
  install({"native.durodi"});
  h.frames(3, page);
  // The rest of this step relies on the prompt being up. The status text is printed because a job
  // that failed earlier leaves its reason there.
  ASSERT_TRUE(launcher_ui_mod_install_job().awaiting_trust) << m().mod_status_text;
  EXPECT_STREQ(launcher_ui_mod_install_job().inspection.name, "Native E2E");
  h.click_item("Do not trust", page);
  EXPECT_STREQ(m().mod_status_text, "0 installed; 1 declined; 0 failed. ");
  // The check is on the id folder, so even a partly created version folder would fail it.
  EXPECT_FALSE(fs::exists(mods / "installed" / "native-e2e"));

  // Replaced after the prompt showed it: refused though trusted.
  install({"native.durodi"});
  h.frames(3, page);
  ASSERT_TRUE(launcher_ui_mod_install_job().awaiting_trust);
  // The swap happens while the prompt is open. The new archive has no native module and would
  // install without asking, so a refusal can come only from noticing the change.
  write_archive(archive("native.durodi"), {{"manifest.toml", plain_manifest("swapped-e2e", "Swapped")}});
  h.click_item("Trust and install", page);
  EXPECT_STREQ(m().mod_status_text,
               "1 package installation failed. native.durodi: the archive changed after it was inspected; "
               "install it again to review it");
  // Looks for the id of the new contents: a job that reopened the path without comparing would
  // have installed exactly this.
  EXPECT_FALSE(fs::exists(mods / "installed" / "swapped-e2e"));
  h.frame(page);  // the modal closes in the frame after the job ended
  EXPECT_EQ(open_popup(), "");
}

TEST_F(ModsEndToEnd, TrustedNativeArchiveInstalls) {
  install({"native.durodi"});
  h.frames(3, page);
  ASSERT_TRUE(launcher_ui_mod_install_job().awaiting_trust) << m().mod_status_text;
  h.click_item("Trust and install", page);
  EXPECT_STREQ(m().mod_status_text, "Package installed. Changes apply when you press PLAY.");
  // The module itself is looked up, under the manifest's version 2.0.0, which shows that the
  // archive's nested entry was unpacked too.
  EXPECT_TRUE(fs::exists(mods / "installed" / "native-e2e" / "2.0.0" / "native" / "module.so"));
}

}  // namespace
