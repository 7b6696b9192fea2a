// Disc identification: the TOC fingerprint, boot serial and region, the
// header probes, serial matching, checksums and netplay expectations.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "runtime/core/util/checksum.h"
#include "runtime/disc/image/disc_identity.h"
#include "runtime/disc/image/iso_reader.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"

using namespace disc_test;
using namespace CorvaneV4;

namespace {

// Identifies built and hand-made images and compares the TOC text, serial, region, checksums and
// messages with expected values. Most tests go through identify_disc; the text and region rules
// are also called directly with small tables. Expected hashes and checksums are worked out from
// the same bytes by separate calls, so the tests do not depend on fixed values from one build. The
// netplay rules are applied to copies of one identity.
std::string sha256_hex(const std::string& text) {
  uint8_t d[32];
  psx_sha256_compute(text.data(), text.size(), d);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// Leaves the checksum neither requested nor computed, which keeps the tests that do not look at it
// from reading whole images.
DiscIdentity identify(const fs::path& p, const std::string& serial = "", const NetplayDiscExpect* e = nullptr) {
  return identify_disc(p, serial, 0, false, false, e);
}

TEST(DiscIdentity, TocTextOfOneTrackDisc) {
  TempDir dir;
  // 1000 sectors of 2048 bytes put the lead-out at 1000. The sectors are all zero, so the TOC can
  // be read from an image without an ISO9660 header.
  write_bytes(dir / "plain.iso", std::vector<uint8_t>(1000 * 2048, 0));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(dir / "plain.iso"));
  const std::string text = "corvane-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n";
  EXPECT_EQ(toc_identity_text(r), text);
  DiscIdentity id = identify(dir / "plain.iso");
  EXPECT_TRUE(id.toc_opened);
  EXPECT_EQ(id.track_count, 1);
  EXPECT_EQ(id.leadout_lba, 1000u);
  // The fingerprint is the hash of the exact text, line ends included. Any change to its wording
  // or field order changes the fingerprint of each disc and breaks the match with stored ones.
  EXPECT_EQ(id.toc_sha256, sha256_hex(text));
}

TEST(DiscIdentity, TocTextListsEveryTrack) {
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(built("test_disc.chd")));
  // The pregap position is read from the image, since it depends on the length of the built data
  // track. Audio starts 150 sectors after it and the lead-out follows 300 sectors later. The
  // pregap field in the text is a position, not a length.
  uint32_t n = r.TrackPregapLBA(2);
  EXPECT_EQ(toc_identity_text(r), "corvane-toc-v1\ntracks=2\nleadout=" + std::to_string(n + 450) +
                                      "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" +
                                      std::to_string(n + 150) + ",pregap=" + std::to_string(n) + "\n");
}

TEST(DiscIdentity, BootSerialFromText) {
  struct Case {
    const char* text;
    const char* serial;
  } cases[] = {
      {"BOOT = cdrom:\\SLUS_123.45;1\r\n", "SLUS-12345"},
      {"BOOT=CDROM:/slus_123.45", "SLUS-12345"},
      {"BOOT = cdrom:\\\\/SCES_000.01;1", "SCES-00001"},
      {"BOOT = cdrom:\\DATA\\SLPS_012.34;1", "SLPS-01234"},
      {"BOOT = cdrom:\\MAIN.EXE;1 cdrom:SLUS_999.99", "SLUS-99999"},
      {"xcdrom:ABCD12345", "ABCD-12345"},
      {"cdrom:ABCD1234", ""},
      {"cdrom:AB1D12345", ""},
      {"cdrom:", ""},
      {"cdrom:\\XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\\SLUS_123.45", ""},  // cut at 33 bytes
      {"no boot line", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(boot_serial_from_text(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.serial)
        << c.text;
  EXPECT_EQ(boot_serial_from_text(nullptr, 100), "");
}

TEST(DiscIdentity, RegionFromSerial) {
  struct Case {
    const char* serial;
    const char* region;
  } cases[] = {
      {"SCUS-94163", "NTSC-U"}, {"slus-12345", "NTSC-U"}, {"LSP9", "NTSC-U"},
      {"SCES-00001", "PAL"},    {"SLES", "PAL"},          {"SCED", "PAL"},
      {"SLED-1", "PAL"},        {"SCPS", "NTSC-J"},       {"SLPS-0", "NTSC-J"},
      {"SLPM", "NTSC-J"},       {"SCPM", "NTSC-J"},       {"ESPM", "NTSC-J"},
      {"ABCD-12345", ""},       {"SLU", ""},              {"", ""},
  };
  // The first four characters decide in any letter case, so a bare prefix such as SLES is enough
  // and the number is not looked at.
  for (const Case& c : cases) EXPECT_EQ(region_from_serial(c.serial), c.region) << c.serial;
}

TEST(DiscIdentity, BuiltImagesIdentify) {
  for (const char* name : {"test_disc.bin", "test_disc.iso", "test_disc_mode1.bin", "test_disc.chd"}) {
    SCOPED_TRACE(name);
    // The serial is given in lower case and the checksum is computed but not requested, so
    // crc_computed is true while crc_check_requested stays false. The raw, 2048-byte, Mode 1 and
    // CHD images must all give the same identity.
    DiscIdentity id = identify_disc(built(name), "slus-12345", 0, false, true, nullptr);
    EXPECT_TRUE(id.readable);
    EXPECT_TRUE(id.iso_header);
    EXPECT_EQ(id.volume_id, "MY DISC");
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.expected_serial_given);
    EXPECT_TRUE(id.serial_match);
    EXPECT_TRUE(id.toc_opened);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_FALSE(id.crc_check_requested);
    EXPECT_EQ(id.message, "");
    EXPECT_TRUE(id.netplay_ok);
  }
}

TEST(DiscIdentity, ChecksumOfTheDataFileOrTheChdSectors) {
  std::vector<uint8_t> bin;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.bin").string(), bin));
  uint32_t crc = crc32_compute(bin.data(), bin.size());
  DiscIdentity id = identify_disc(built("test_disc.bin"), "", crc, true, true, nullptr);
  EXPECT_EQ(id.crc32, crc);
  EXPECT_TRUE(id.crc_match);
  id = identify_disc(built("test_disc.bin"), "", crc + 1, true, true, nullptr);
  EXPECT_FALSE(id.crc_match);
  // The expected value is right here, but without computing there is nothing to compare, so the
  // match has to stay false.
  id = identify_disc(built("test_disc.bin"), "", crc, true, false, nullptr);
  EXPECT_FALSE(id.crc_computed);
  EXPECT_FALSE(id.crc_match);

  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(built("test_disc.chd")));
  // crc32_update works on the bare register, so the start value of all ones and the final
  // inversion are left to the caller; ~reg below is the finished checksum.
  uint32_t reg = 0xFFFFFFFFu;
  uint8_t raw[2352];
  // For a CHD the checksum runs over the raw 2352-byte sectors of the whole disc, the audio track
  // included, and not over the compressed file.
  for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
    ASSERT_TRUE(r.ReadRawSector(lba, raw));
    reg = crc32_update(reg, raw, sizeof raw);
  }
  id = identify_disc(built("test_disc.chd"), "", ~reg, true, true, nullptr);
  EXPECT_EQ(id.crc32, ~reg);
  EXPECT_TRUE(id.crc_match);
}

TEST(DiscIdentity, SerialMatching) {
  struct Case {
    const char* expected;
    bool match;
  } cases[] = {{"slus-12345", true}, {"SLUS-12345", true}, {"SLUS_123.45", true},
               {"HELLO", false},     {"SCES-99999", false}};
  for (const Case& c : cases) {
    DiscIdentity id = identify(built("test_disc.bin"), c.expected);
    // Punctuation and letter case are ignored, so SLUS_123.45 matches a disc whose serial is
    // SLUS-12345.
    EXPECT_EQ(id.serial_match, c.match) << c.expected;
  }
  EXPECT_FALSE(identify(built("test_disc.bin")).expected_serial_given);
}

TEST(DiscIdentity, HeaderProbesAtTheStandardPlaces) {
  TempDir dir;
  std::vector<uint8_t> iso;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.iso").string(), iso));
  // A 2048-byte-sector image of 40000 bytes: the raw probe misses, the
  // 2048-byte probe finds the descriptor.
  write_bytes(dir / "small.iso", std::vector<uint8_t>(iso.begin(), iso.begin() + 40000));
  DiscIdentity id = identify(dir / "small.iso");
  EXPECT_TRUE(id.iso_header);
  EXPECT_EQ(id.volume_id, "MY DISC");

  std::vector<uint8_t> raw;
  ASSERT_TRUE(disc_tools::read_file(built("test_disc.bin").string(), raw));
  // 34815 is one byte less than 17 * 2048 = 34816, so sector 16 is incomplete in the 2048-byte
  // layout, and the raw place lies beyond the end. The file can be read, yet neither probe gets a
  // full sector.
  write_bytes(dir / "short.bin", std::vector<uint8_t>(raw.begin(), raw.begin() + 34815));
  id = identify(dir / "short.bin", "sces-00001");
  EXPECT_TRUE(id.readable);
  EXPECT_FALSE(id.iso_header);
  EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
  EXPECT_EQ(id.region, "PAL");  // from the expected serial
}

TEST(DiscIdentity, Failures) {
  TempDir dir;
  // The .chd extension leads to the CHD message even though the content is no CHD at all.
  write_bytes(dir / "bad.chd", std::vector<uint8_t>(4096, 0x41));
  // A well-formed CHD whose 20 sectors hold only tags. It reaches sector 16, so the missing header
  // is reported as such and the disc still counts as readable.
  write_bytes(dir / "plain.chd",
              disc_tools::build_chd({disc_tools::ChdTrack{"MODE2_RAW", tagged_raw_sectors(20, 0)}}, {}));
  write_text(dir / "game.cue", "FILE gone.bin BINARY\n");
  struct Case {
    const char* name;
    bool readable;
    const char* message;
  } cases[] = {
      {"missing.bin", false, "Could not open the disc image or its CUE-referenced BIN file."},
      {"game.cue", false,
       "The cue sheet \"game.cue\" references files that are not next to it: \"gone.bin\"."},
      {"bad.chd", false, "Could not open or decode the CHD disc image."},
      {"plain.chd", true, "No ISO9660 CD001 header was found in the CHD data track."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscIdentity id = identify(dir / c.name);
    EXPECT_EQ(id.readable, c.readable);
    EXPECT_FALSE(id.iso_header);
    EXPECT_EQ(id.message, c.message);
  }
  DiscIdentity missing = identify(dir / "missing.bin");
  EXPECT_FALSE(missing.toc_opened);
  // A disc that cannot be opened is not fit for netplay even when no expectation was passed.
  EXPECT_FALSE(missing.netplay_ok);
  EXPECT_EQ(missing.toc_sha256, "");
}

TEST(DiscIdentity, NetplayExpectations) {
  DiscIdentity base = identify(built("test_disc.bin"));
  ASSERT_TRUE(base.toc_opened);
  // The lead-out comes from the built image, so its message is put together at run time; the null
  // message in the table marks that row.
  std::string leadout = std::to_string(base.leadout_lba);
  struct Case {
    const char* what;
    NetplayDiscExpect expect;
    bool toc_opened;
    const char* message;
  } cases[] = {
      {"nothing required", {}, true, ""},
      {"full cue required", {true, 3, false, 0, ""}, true,
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"track count", {false, 3, false, 0, ""}, true,
       "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"lead-out", {false, 1, true, 7, ""}, true, nullptr},
      {"fingerprint", {false, 0, false, 0, "abc"}, true,
       "Disc TOC fingerprint does not match this build's required dump."},
      {"matching fingerprint", {false, 1, true, base.leadout_lba, base.toc_sha256}, true, ""},
      {"no TOC", {}, false, "Disc TOC could not be opened for netplay."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // apply_netplay_disc_expect writes its verdict into the identity, so each row starts from a
    // new copy and cannot inherit an earlier message.
    DiscIdentity id = base;
    id.toc_opened = c.toc_opened;
    // The full cue rule is tested before the track count: the second row breaks both and reports
    // only the first. A TOC that is not open fails even with nothing required.
    apply_netplay_disc_expect(id, c.expect);
    std::string message = c.message ? c.message : "Disc lead-out LBA " + leadout + " != required 7.";
    EXPECT_EQ(id.netplay_message, message);
    EXPECT_EQ(id.netplay_ok, message.empty());
  }
  NetplayDiscExpect tracks{false, 3, false, 0, ""};
  // The same rules take effect inside identify_disc when an expectation is passed: this image has
  // one track where three are required.
  EXPECT_FALSE(identify(built("test_disc.bin"), "", &tracks).netplay_ok);
}

}  // namespace
