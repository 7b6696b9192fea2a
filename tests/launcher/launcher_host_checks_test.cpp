// The launcher model with this program's own BIOS and disc checks: the test
// ROM (an image the build contains) and a 512 KiB file of zeros (valid in
// size, contained in no build) as BIOS choices, and the demo's disc image.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher_files_fixture.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/launcher_checks.h"

using launcher_test::FilesTest;
namespace fs = std::filesystem;

namespace {

class LauncherHostChecks : public FilesTest {
 public:
  void init() {
    ValethLauncherCHost host{};
    host.platform_name = "PLAYSTATION";
    host.bios_select_offered = 1;
    host.bios_check = psx_launcher_bios_check;
    host.disc_check = psx_launcher_disc_check;
    launcher_model_init(&m, nullptr, &host, DEMO_CUE);
  }
  LauncherModel m;
};

TEST_F(LauncherHostChecks, BiosAndDiscOfThisProgram) {
  CorvaneV4::BootMediaFacts facts;
  facts.prefers_openbios = true;
  CorvaneV4::boot_media_set_facts(facts);
  init();
  EXPECT_EQ(m.verdict.verdict, VALETH_DISC_VERIFIED) << m.verdict.netplay_note;
  EXPECT_EQ(m.verdict.iso_header, 1);

  launcher_model_request_bios_path(&m, TESTROM_IMAGE);
  EXPECT_EQ(m.settings_block.bios_path, fs::canonical(TESTROM_IMAGE).string());
  EXPECT_EQ(m.bios_ok, 1);
  EXPECT_EQ(m.bios_warning, 1);  // not the retail image's CRC
  EXPECT_EQ(launcher_model_can_launch(&m), 1);

  const std::string zeros = write("zeros.bin", std::string(512 * 1024, '\0'));
  launcher_model_request_bios_path(&m, zeros.c_str());
  EXPECT_EQ(m.bios_confirm_pending, 1);
  EXPECT_STREQ(m.bios_status_text,
               "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
  launcher_model_bios_confirm_accept(&m);
  EXPECT_EQ(m.settings_block.bios_path, fs::canonical(TESTROM_IMAGE).string());
  EXPECT_EQ(m.bios_ok, 1);
  EXPECT_EQ(launcher_model_can_launch(&m), 1);
  CorvaneV4::boot_media_set_facts({});
}

}  // namespace
