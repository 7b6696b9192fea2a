// The launcher's BIOS check and BIOS verification against a registry of a
// bundled OpenBIOS and the retail SCPH-1001 (bios_registry_double.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "bios_registry_double.h"
#include "disc_fixtures.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/bios/bios_verify.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/boot/launcher_checks.h"

using namespace disc_test;
using namespace bios_double;

namespace {

// Eight digits and the terminating null fill the nine bytes exactly. Upper case and zero padding
// count, because the result goes into messages that are compared whole: 0x1A gives "0000001A".
std::string hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Expected CRCs come from the same bytes the tests write to disk, so they follow the ROM patterns
// and need no constants here.
uint32_t crc_of(const std::vector<uint8_t>& bytes) { return crc32_compute(bytes.data(), bytes.size()); }

TEST(LauncherBiosCheck, MessageTable) {
  TempDir dir;
  write_rom(dir / "openbios.bin", open_rom());
  // The retail bytes under a name without a model: the message still says SCPH1001.BIN, so the
  // verdict rests on the contents and not on the file name.
  write_rom(dir / "weird-name.rom", retail_rom());
  write_rom(dir / "unknown.bin", unknown_rom());
  // Twice 524288 bytes, so the row ends at the size message and no CRC verdict appears.
  write_rom(dir / "double.bin", std::vector<uint8_t>(1048576, 0));
  fs::create_directory(dir / "folder.bin");
  const std::string retail_crc = hex8(crc_of(retail_rom()));

  // ok and crc_mismatch are independent: the OpenBIOS row expects both to be 1, usable but not the
  // retail image, while the unknown ROM has ok 0 and asks for a regeneration.
  struct Case {
    std::string path;
    bool prefers_openbios;
    int ok, crc_mismatch, needs_regen;
    std::string message;
  } cases[] = {
      {"", true, 1, 0, 0, "Using bundled OpenBIOS."},
      {"", false, 0, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
      {(dir / "double.bin").string(), true, 0, 0, 0,
       "BIOS must be exactly 524288 bytes (got 1048576). Use SCPH1001.BIN."},
      {(dir / "openbios.bin").string(), true, 1, 1, 0,
       "CRC32 " + hex8(crc_of(open_rom())) + " (this build expects SCPH-1001, CRC32 " + retail_crc + ")."},
      {(dir / "unknown.bin").string(), true, 0, 1, 1,
       "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
      {(dir / "weird-name.rom").string(), false, 1, 0, 0, "SCPH1001.BIN (CRC OK)."},
      // The model token finds the retail file under another prefix.
      {(dir / "SCPH-weird-name.rom").string(), true, 1, 0, 0, "SCPH1001.BIN (CRC OK)."},
      {(dir / "missing-x.bin").string(), true, 0, 0, 0, "BIOS file not found."},
      {(dir / "folder.bin").string(), true, 0, 0, 0, "BIOS file not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CorvaneV4::BootMediaFacts facts;
    facts.prefers_openbios = c.prefers_openbios;
    // The facts are shared state that outlives an iteration, so each row sets them before its
    // check.
    CorvaneV4::boot_media_set_facts(facts);
    ValethLauncherCBiosCheck out;
    // With this filler, a field the check leaves unwritten shows up as a wrong value instead of
    // passing as a chance zero.
    std::memset(&out, 0x5A, sizeof out);
    // The return value only says that a result was written; it is 1 even for rows whose ok is 0.
    ASSERT_EQ(psx_launcher_bios_check(c.path.c_str(), &out), 1);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.crc_mismatch, c.crc_mismatch);
    EXPECT_EQ(out.needs_regen, c.needs_regen);
    EXPECT_EQ(std::string(out.message), c.message);
  }
  // Back to the default facts, so that a later test does not inherit the last row's.
  CorvaneV4::boot_media_set_facts({});
  EXPECT_EQ(psx_launcher_bios_check(nullptr, nullptr), 0);
}

TEST(BiosVerify, IdentifiesOnlyTheImagesBytes) {
  TempDir dir;
  const fs::path open = write_rom(dir / "openbios.bin", open_rom());
  const fs::path retail = write_rom(dir / "SCPH1001.BIN", retail_rom());
  std::vector<uint8_t> truncated = retail_rom();
  // One byte short, 524287, the nearest size that must still be refused.
  truncated.pop_back();
  write_rom(dir / "short.bin", truncated);

  uint32_t crc = 0;
  int64_t size = 0;
  // Compared by address: the result is the registry's own entry, not a copy.
  EXPECT_EQ(psx_bios_identify_file(open.c_str(), &crc, &size), &open_backend);
  EXPECT_EQ(crc, crc_of(open_rom()));
  EXPECT_EQ(size, 524288);
  EXPECT_EQ(psx_bios_identify_file(retail.c_str(), nullptr, nullptr), &retail_backend);
  // A file of another size is never read: its CRC stays unknown.
  crc = 0xDEADBEEF;
  EXPECT_EQ(psx_bios_identify_file((dir / "short.bin").c_str(), &crc, &size), nullptr);
  EXPECT_EQ(size, 524287);
  EXPECT_EQ(crc, 0xDEADBEEFu);

  // Activating the retail image first gives the refusal below something to leave in place.
  ASSERT_EQ(psx_bios_verify_and_activate(retail.c_str()), 1);
  EXPECT_EQ(psx_bios_active, &retail_backend);
  EXPECT_EQ(psx_bios_image.crc32, crc_of(retail_rom()));

  const fs::path unknown = write_rom(dir / "unknown.bin", unknown_rom());
  // Capturing has to start before the call. The whole text is compared, so extra output would fail
  // too. The list names SCPH-1001 alone although the registry also holds OPENBIOS, which is marked
  // as bundled.
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_bios_verify_and_activate(unknown.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BIOS Mismatch: That BIOS (524288 bytes, CRC32 " + hex8(crc_of(unknown_rom())) +
                ") is not an image this build was compiled from.\n\nThis build accepts: SCPH-1001 (512 KB)\n\n"
                "The compiled-in code would execute against mismatched data and crash.\n");
  EXPECT_EQ(psx_bios_active, &retail_backend);  // the previous image stays
}

}  // namespace
