// BIOS verification against the program's own registry, which carries the
// test ROM: that ROM is accepted and activated; any other file is refused
// with the "BIOS Mismatch" report, and a file of no image's size is not read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "bios_registry_double.h"
#include "disc_fixtures.h"
#include "host/startup/boot/bios_accepted.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/bios/bios_verify.h"

using namespace disc_test;

namespace {

TEST(BiosVerify, TheTestRomIsAcceptedAndAnotherFileIsNot) {
  const fs::path rom = TESTROM_IMAGE;
  uint32_t crc = 0;
  int64_t size = 0;
  const PsxBiosBackend* backend = psx_bios_identify_file(rom.c_str(), &crc, &size);
  ASSERT_NE(backend, nullptr);
  EXPECT_STREQ(backend->image->image_id, "TESTROM");
  EXPECT_EQ(size, 524288);
  EXPECT_EQ(crc, backend->image->crc32);
  ASSERT_EQ(psx_bios_verify_and_activate(rom.c_str()), 1);
  EXPECT_EQ(psx_bios_active, backend);

  TempDir dir;
  std::vector<uint8_t> noise(524288);
  std::mt19937 rng(1001);
  for (uint8_t& b : noise) b = uint8_t(rng());
  const fs::path random = bios_double::write_rom(dir / "random.bin", noise);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "BIOS Mismatch: That BIOS (524288 bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                "This build accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.\n",
                crc32_compute(noise.data(), noise.size()), psx_bios_accepted_list().c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_bios_verify_and_activate(random.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(psx_bios_active, backend);
}

TEST(BiosVerify, WhatIsNoImageIsNotRead) {
  TempDir dir;
  // A disc image picked as the BIOS: 700 MB (sparse here). Its size matches
  // no image, so it is refused without being read.
  const fs::path disc = dir / "game.bin";
  write_text(disc, "");
  fs::resize_file(disc, 700u << 20);
  write_text(dir / "empty.bin", "");
  fs::create_directory(dir / "folder.bin");
  struct Case {
    fs::path path;
    int64_t size;  // -1: not known
  } cases[] = {
      {disc, int64_t(700u << 20)},
      {dir / "empty.bin", 0},
      {dir / "folder.bin", -1},
      {dir / "missing.bin", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    uint32_t crc = 0xDEADBEEF;
    int64_t size = -1;
    EXPECT_EQ(psx_bios_identify_file(c.path.c_str(), &crc, &size), nullptr);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(crc, 0xDEADBEEFu);
  }
}

}  // namespace
