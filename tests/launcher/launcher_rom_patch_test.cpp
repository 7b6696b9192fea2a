// ROM patching of the launcher model on a cartridge host of the tests: the
// prepare with patching off and on, each of its refusals, the patch
// switches, and the MSU-1 patch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "digest_text.h"
#include "launcher/core/patching/launcher_checksums.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/patching/launcher_rom_patch.h"
#include "launcher_files_fixture.h"
#include "patch_fixtures.h"

using launcher_test::FilesTest;
namespace fs = std::filesystem;
using patch_fixture::ips;

namespace {

std::string text(const patch_fixture::Bytes& b) { return std::string(b.begin(), b.end()); }

class LauncherRomPatch : public FilesTest {
 public:
  void SetUp() override {
    FilesTest::SetUp();
    image = write("roms/Game.sfc", "ABCDEFGH");
    fs::create_directories(dir / "cache");
    reset();
  }
  // The cartridge host of the tests with a patch that verifies.
  void reset() {
    patch = write("patch.ips", text(ips({{2, patch_fixture::bytes("xy")}})));
    cache = (dir / "cache").string();
    host = ValethLauncherCHost{};
    host.platform_name = "SUPER NINTENDO";
    host.rom_patch_offered = 1;
    host.expected_crc = valethui_crc32_compute("ABCDEFGH", 8);
    host.expected_crc_present = 1;
    host.rom_patch_cache_dir = cache.c_str();
  }
  void init() {
    launcher_model_init(&m, nullptr, &host, image.c_str());
    launcher_model_set_rom_patch(&m, patch.c_str());
  }

  std::string image, patch, cache;
  ValethLauncherCHost host{};
  LauncherModel m;
};

TEST_F(LauncherRomPatch, PatchingOffUsesThePlainImage) {
  for (const bool offered : {false, true}) {
    host.rom_patch_offered = offered;
    init();
    m.settings_block.rom_patch_enabled = 0;
    std::snprintf(m.patched_rom_path, sizeof m.patched_rom_path, "%s", "/stale");
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 1);
    EXPECT_EQ(m.settings_block.rom_patch_source, image);
    EXPECT_STREQ(m.patched_rom_path, "");
    EXPECT_STREQ(m.settings_block.rom_patch_crc, "");
    EXPECT_EQ(launcher_model_effective_rom_path(&m), image);
  }
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST_F(LauncherRomPatch, PrepareWritesTheCacheThroughATemporaryFile) {
  init();
  ASSERT_EQ(m.settings_block.rom_patch_enabled, 1);
  ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
  const std::string cached = cache + "/Game-" + sha1_text(text(ips({{2, patch_fixture::bytes("xy")}}))) + ".sfc";
  EXPECT_STREQ(m.rom_patch_status, "Patch prepared and checksum-verified.");
  EXPECT_EQ(std::string(m.patched_rom_path), cached);
  EXPECT_EQ(read(cached), "ABxyEFGH");
  EXPECT_FALSE(fs::exists(cached + ".tmp"));
  EXPECT_EQ(std::string(m.settings_block.rom_patch_sha1), sha1_text("ABxyEFGH"));
  EXPECT_STREQ(m.patched_rom_sha1, m.settings_block.rom_patch_sha1);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", valethui_crc32_compute("ABxyEFGH", 8));
  EXPECT_STREQ(m.settings_block.rom_patch_crc, crc);
  EXPECT_EQ(m.settings_block.rom_patch_source, image);
  EXPECT_EQ(launcher_model_effective_rom_path(&m), cached);
  // A second prepare replaces the published file.
  ASSERT_EQ(launcher_model_prepare_rom_patch(&m), 1);
  EXPECT_EQ(read(cached), "ABxyEFGH");
}

TEST_F(LauncherRomPatch, Refusals) {
  const std::string bad = write("bad.ips", "PATCHbad");  // a record without its size
  const std::string long_dir = (dir / std::string(240, 'c') / std::string(240, 'd')).string();
  fs::create_directories(long_dir);
  fs::create_directories(cache + "/Game-" + sha1_text(read(patch)) + ".sfc/inside");
  struct Case {
    const char* name;
    void (*setup)(LauncherRomPatch&, const std::string&);
    std::string arg;
    const char* status;
  } cases[] = {
      {"source not verified", [](LauncherRomPatch& t, const std::string&) { t.host.expected_crc ^= 1; }, "",
       "The source ROM must verify before applying a patch."},
      {"no expectations", [](LauncherRomPatch& t, const std::string&) { t.host.expected_crc_present = 0; }, "",
       "The source ROM must verify before applying a patch."},
      {"no cache folder", [](LauncherRomPatch& t, const std::string&) { t.host.rom_patch_cache_dir = nullptr; }, "",
       "Patch file or cache directory is unavailable."},
      {"patch missing", [](LauncherRomPatch& t, const std::string&) { t.patch = (t.dir / "none.ips").string(); }, "",
       "Could not read the source ROM or patch file."},
      {"patch rejected", [](LauncherRomPatch& t, const std::string& a) { t.patch = a; }, bad,
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"another release", [](LauncherRomPatch& t, const std::string&) { t.host.rom_patch_sha1 = "0123"; }, "",
       "This executable was built for a different patch release."},
      {"path too long", [](LauncherRomPatch& t, const std::string& a) { t.cache = a; }, long_dir,
       "The patched-ROM cache path is too long."},
      {"cache not writable", [](LauncherRomPatch& t, const std::string& a) { t.cache = a; },
       (dir / "no-such-folder").string(), "Could not write the patched-ROM cache."},
      {"a folder in the way", [](LauncherRomPatch&, const std::string&) {}, "",
       "Could not publish the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.setup(*this, c.arg);
    host.rom_patch_cache_dir = host.rom_patch_cache_dir ? cache.c_str() : nullptr;
    init();
    const ValethLauncherCSettings before = m.settings_block;
    EXPECT_EQ(launcher_model_prepare_rom_patch(&m), 0);
    EXPECT_STREQ(m.rom_patch_status, c.status);
    EXPECT_EQ(std::memcmp(&before, &m.settings_block, sizeof before), 0);  // only the status changed
    EXPECT_STREQ(m.patched_rom_path, "");
  }
}

TEST_F(LauncherRomPatch, Switches) {
  init();
  launcher_model_toggle_rom_patch(&m);
  EXPECT_EQ(m.settings_block.rom_patch_enabled, 0);
  launcher_model_toggle_rom_patch(&m);
  EXPECT_EQ(m.settings_block.rom_patch_enabled, 1);
  launcher_model_clear_rom_patch(&m);
  EXPECT_EQ(m.settings_block.rom_patch_enabled, 0);
  EXPECT_STREQ(m.settings_block.rom_patch_path, "");
  launcher_model_toggle_rom_patch(&m);
  EXPECT_STREQ(m.rom_patch_status, "Select a patch file first.");
  launcher_model_set_rom_patch(&m, "");
  EXPECT_EQ(m.settings_block.rom_patch_enabled, 0);
  EXPECT_STREQ(m.rom_patch_status, "");
  // A host without patching keeps the block as it is.
  host.rom_patch_offered = 0;
  init();
  EXPECT_EQ(m.settings_block.rom_patch_enabled, 0);
  EXPECT_STREQ(m.settings_block.rom_patch_path, "");
}

TEST_F(LauncherRomPatch, Msu1Patch) {
  const std::string msu1 = write("msu1.ips", text(ips({{0, patch_fixture::bytes("M")}})));
  host.msu1_offered = 1;
  host.msu1_patch_path = msu1.c_str();
  launcher_model_init(&m, nullptr, &host, image.c_str());
  ASSERT_EQ(m.msu1_prompt_pending, 1);
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&m);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string written = (dir / "roms/Game.msu1.sfc").string();
  EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + written + "\n");
  EXPECT_EQ(read(written), "MBCDEFGH");
  EXPECT_EQ(std::string(m.disc_path), written);
  EXPECT_EQ(m.msu1_prompt_handled, 1);
  EXPECT_EQ(m.msu1_prompt_pending, 0);  // the new image does not ask again

  // Declined; and a CRC that does not match asks nothing.
  launcher_model_init(&m, nullptr, &host, image.c_str());
  launcher_model_skip_msu1_patch(&m);
  EXPECT_EQ(m.msu1_prompt_pending, 0);
  EXPECT_EQ(m.msu1_prompt_handled, 1);
  host.expected_crc ^= 1;
  launcher_model_init(&m, nullptr, &host, image.c_str());
  EXPECT_EQ(m.msu1_prompt_pending, 0);
}

}  // namespace
