// Subchannel Q: built from the track table, or replaced per sector by the SBI
// file beside the image; malformed SBI files reject the image.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "runtime/disc/image/iso_reader.h"

using namespace disc_test;
using PS1::ISOReader;

namespace {

std::vector<uint8_t> sbi(std::initializer_list<std::vector<uint8_t>> rows) {
  std::vector<uint8_t> out = {'S', 'B', 'I', 0};
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A row: BCD minutes, seconds, frames, type, then 10 Q bytes.
std::vector<uint8_t> row(uint8_t m, uint8_t s, uint8_t f, uint8_t type = 1, uint8_t fill = 0xA0) {
  std::vector<uint8_t> r = {m, s, f, type};
  for (int i = 0; i < 10; ++i) r.push_back(uint8_t(fill + i));
  return r;
}

// CRC-16 (polynomial 0x1021, initial 0) of data followed by its own check
// value in big-endian order is 0; used to check the stored values.
uint16_t crc16_residue(const uint8_t* data, size_t len, uint8_t hi, uint8_t lo) {
  std::vector<uint8_t> all(data, data + len);
  all.push_back(hi);
  all.push_back(lo);
  uint16_t crc = 0;
  for (uint8_t b : all) {
    crc ^= uint16_t(b) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

struct SubQTest : ::testing::Test {
  TempDir dir;
  fs::path image = dir / "game.bin";
  void SetUp() override { write_bytes(image, tagged_raw_sectors(20, 0)); }
};

TEST_F(SubQTest, CompanionFileValidation) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool opens;
  } cases[] = {
      {"magic only", sbi({}), false},
      {"bad magic", {'S', 'B', 'X', 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"short magic", {'S', 'B'}, false},
      {"00:02:00 is LBA 0", sbi({row(0x00, 0x02, 0x00)}), true},
      {"00:01:74 is before LBA 0", sbi({row(0x00, 0x01, 0x74)}), false},
      {"type 2", sbi({row(0x00, 0x02, 0x00), row(0x00, 0x02, 0x01, 2)}), false},
      {"same time twice", sbi({row(0x00, 0x02, 0x05), row(0x00, 0x02, 0x05)}), false},
      {"low nibble above 9", sbi({row(0x00, 0x0A, 0x00)}), false},
      {"value above 0x9F", sbi({row(0xA0, 0x02, 0x00)}), false},
      {"truncated row", [] { auto f = sbi({row(0x00, 0x02, 0x00)}); f.pop_back(); return f; }(), false},
      {"two rows", sbi({row(0x00, 0x02, 0x03), row(0x01, 0x00, 0x00)}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "game.sbi", c.file);
    ISOReader r;
    EXPECT_EQ(r.Open(image), c.opens);
    EXPECT_EQ(r.SubQReplacementCount() > 0, c.opens);
  }
  fs::remove(dir / "game.sbi");
  ISOReader r;
  EXPECT_TRUE(r.Open(image));
  EXPECT_EQ(r.SubQReplacementCount(), 0u);
}

TEST_F(SubQTest, ReplacedRowsComeBackWithTheirCheckValue) {
  write_bytes(dir / "game.sbi", sbi({row(0x00, 0x02, 0x03, 1, 0x10)}));
  ISOReader r;
  ASSERT_TRUE(r.Open(image));
  uint8_t q[12];
  bool from_toc = true;
  ASSERT_TRUE(r.ReadSubChannelQ(3, q, &from_toc));
  EXPECT_FALSE(from_toc);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], 0x10 + i);
  EXPECT_EQ(crc16_residue(q, 10, q[11], q[10]), 0);  // CRC-16/XMODEM, low byte first
  ASSERT_TRUE(r.ReadSubChannelQ(4, q, &from_toc));
  EXPECT_TRUE(from_toc);
}

TEST_F(SubQTest, CompanionOfACueSheetSitsBesideTheSheet) {
  write_text(dir / "disc.cue", "FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  write_bytes(dir / "disc.sbi", sbi({}));
  ISOReader r;
  EXPECT_FALSE(r.Open(dir / "disc.cue"));
  EXPECT_TRUE(r.Open(image));  // game.sbi does not exist
}

TEST(SubQ, BuiltFromTheTrackTable) {
  TempDir dir;
  write_bytes(dir / "data.bin", tagged_raw_sectors(1000, 0));
  write_bytes(dir / "audio.bin", std::vector<uint8_t>(2352 * 200, 0));
  write_text(dir / "game.cue",
             "FILE data.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n"
             "FILE audio.bin BINARY\nTRACK 2 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n");
  write_bytes(dir / "one.bin", tagged_raw_sectors(5000, 0));
  ISOReader one, two;
  ASSERT_TRUE(one.Open(dir / "one.bin"));
  ASSERT_TRUE(two.Open(dir / "game.cue"));
  ASSERT_EQ(two.TrackStartLBA(2), 1150u);

  struct Case {
    ISOReader* reader;
    uint32_t lba;
    std::vector<uint8_t> q;  // bytes 0-8, or all 12
  } cases[] = {
      {&one, 0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
      {&one, 4500, {0x41, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00}},
      {&two, 1225, {0x01, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x18, 0x25}},
      // The pregap of track 2 still reports track 1, counting up.
      {&two, 1100, {0x41, 0x01, 0x01, 0x00, 0x14, 0x50, 0x00, 0x16, 0x50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    uint8_t q[12];
    bool from_toc = false;
    ASSERT_TRUE(c.reader->ReadSubChannelQ(c.lba, q, &from_toc));
    EXPECT_TRUE(from_toc);
    EXPECT_EQ(std::vector<uint8_t>(q, q + c.q.size()), c.q);
    EXPECT_EQ(q[9], 0);
    // CRC-16/GSM: the inverted check value, low byte first.
    EXPECT_EQ(crc16_residue(q, 10, uint8_t(~q[11]), uint8_t(~q[10])), 0);
  }
}

TEST(SubQ, RejectsMissingOutputsAndClosedReaders) {
  ISOReader r;
  uint8_t q[12];
  bool flag;
  EXPECT_FALSE(r.ReadSubChannelQ(0, q, &flag));
  ASSERT_TRUE(r.Open(built("test_disc.bin")));
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &flag));
  EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));
}

}  // namespace
