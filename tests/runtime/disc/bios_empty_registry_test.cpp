// A build without compiled-in BIOS images: the launcher's BIOS check takes
// any 512 KiB file, and verification accepts nothing without reading.
#include <gtest/gtest.h>

#include <cstring>

#include "bios_registry_double.h"
#include "disc_fixtures.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/bios/bios_verify.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/launcher_checks.h"

// C linkage and visibility come from the header.
const PsxBiosBackend* const psx_bios_registry[] = {nullptr};
// The count is zero although the array has one null element, since standard C++ allows no array of
// length zero. Code that walks the registry has to stop at the count.
const uint32_t psx_bios_registry_count = 0;

using namespace disc_test;

namespace {

TEST(EmptyBiosRegistry, LauncherTakesAny512KiBFile) {
  TempDir dir;
  const std::vector<uint8_t> rom = bios_double::unknown_rom();
  const fs::path file = bios_double::write_rom(dir / "any.bin", rom);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", crc32_compute(rom.data(), rom.size()));
  // Without a file the check is already satisfied. With one it reports ok and a mismatch together,
  // and the expected CRC prints as zeros because no image supplies one.
  struct Case {
    std::string path;
    int ok, crc_mismatch;
    std::string message;
  } cases[] = {
      {"", 1, 0,
       "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001.BIN). Play uses build-release/ after "
       "rebuild."},
      {file.string(), 1, 1, std::string("CRC32 ") + crc + " (this build expects SCPH-1001, CRC32 00000000)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ValethLauncherCBiosCheck out;
    // The result struct starts uninitialised, so the comparisons below make sense only after this
    // assertion holds.
    ASSERT_EQ(psx_launcher_bios_check(c.path.c_str(), &out), 1);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.crc_mismatch, c.crc_mismatch);
    // The same ROM sets needs_regen, with ok 0, when images are registered; here it does not.
    EXPECT_EQ(out.needs_regen, 0);
    EXPECT_EQ(std::string(out.message), c.message);
  }

  // An arbitrary non-zero start value, which shows below that the CRC output was left alone.
  uint32_t crc_out = 7;
  int64_t size = 0;
  EXPECT_EQ(psx_bios_identify_file(file.c_str(), &crc_out, &size), nullptr);
  // The size is filled in even though nothing matches.
  EXPECT_EQ(size, 524288);
  EXPECT_EQ(crc_out, 7u);  // no image of that size: not read
  testing::internal::CaptureStderr();
  // A missing file is reported with size and CRC zero, and the empty registry leaves nothing after
  // "accepts: ".
  EXPECT_EQ(psx_bios_verify_and_activate((dir / "missing.bin").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BIOS Mismatch: That BIOS (0 bytes, CRC32 00000000) is not an image this build was compiled from.\n\n"
            "This build accepts: \n\nThe compiled-in code would execute against mismatched data and crash.\n");
}

}  // namespace
