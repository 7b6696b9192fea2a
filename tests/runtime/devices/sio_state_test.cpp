// The serial port's savestate section: round trip in the middle of a card
// read, the older 541-byte form, refused lengths and positions.
#include "config/temp_dir.h"
#include "runtime/devices/sio/memcard.h"
#include "sio_fixture.h"

using namespace sio_fixture;

namespace {

// Stores v lowest byte first, so 129 becomes 81 00 00 00.
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (8 * i));
}

class SioStateTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    memcard_init(dir.path().c_str());
    uint8_t data[128];
    // Each byte tells its own index: byte 10 is 0xAA, and from index 96 the value wraps to 0x00.
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(0xA0 + i);
    memcard_write_sector(0, 5, data);
  }
  TempDir dir;
};

TEST_F(SioStateTest, CardReadContinuesAfterALoadAtTheStoredIndex) {
  sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
  open_window(0);
  // Address, read command, two ID bytes, sector 0x0005 high byte first, then four bytes that bring
  // the card up to its first data byte.
  send_all({0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(send_all(std::vector<uint8_t>(10, 0)), "A0+ A1+ A2+ A3+ A4+ A5+ A6+ A7+ A8+ A9+");
  std::vector<uint8_t> saved = snapshot();
  EXPECT_EQ(saved.size(), size_t(SIO_SNAPSHOT_BYTES));
  // Moves the live port on to index 15, so the AA after the load can only come from the stored
  // index 10.
  send_all(std::vector<uint8_t>(5, 0));
  close_window();

  ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  EXPECT_EQ(snapshot(), saved);
  EXPECT_EQ(send_all({0x00, 0x00}), "AA+ AB+");
  close_window();
  EXPECT_EQ(sio_get_pad_analog(0), 1);
}

TEST_F(SioStateTest, OlderFormWithoutMotorsLoadsTheStandardMapping) {
  std::vector<uint8_t> s = snapshot();
  // The buffer keeps its full size; the length passed alone selects the older form.
  ASSERT_EQ(sio_snapshot_read(s.data(), SIO_SNAPSHOT_BYTES_NO_MOTORS), 1);
  exchange(0, "01 42 00 40 FF");
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  EXPECT_EQ(small, 0x40);
  EXPECT_EQ(large, 0xFF);
}

TEST_F(SioStateTest, RefusedSectionsChangeNothing) {
  open_window(0);
  send_all({0x01, 0x42});
  const std::vector<uint8_t> before = snapshot();

  for (uint32_t length : {0u, 540u, 542u, 556u, 558u}) {
    std::vector<uint8_t> s = before;
    // One spare byte keeps data() non-null at length 0, so the length is what gets refused.
    s.resize(length + 1);
    EXPECT_EQ(sio_snapshot_read(s.data(), length), 0) << length;
  }
  EXPECT_EQ(sio_snapshot_read(nullptr, SIO_SNAPSHOT_BYTES), 0);

  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  } bad[] = {
      {"active card", 42, 2},
      {"live buffer index", 179, 129},
      {"card 0 buffer index", 322, 0xFFFFFFFF},
      {"card 1 buffer index", 465, 200},
  };
  for (const Case& c : bad) {
    // A fresh copy per case leaves exactly one bad field.
    std::vector<uint8_t> s = before;
    put32(s, c.offset, c.value);
    EXPECT_EQ(sio_snapshot_read(s.data(), uint32_t(s.size())), 0) << c.what;
  }
  std::vector<uint8_t> s = before;
  s[29] = 4;  // reply size
  s[30] = 5;  // reply index past it
  EXPECT_EQ(sio_snapshot_read(s.data(), uint32_t(s.size())), 0);
  EXPECT_EQ(snapshot(), before);
  // The third poll byte still gets its reply, so the refused loads left the exchange where it was.
  EXPECT_EQ(send_all({0x00}), "5A+");  // the poll goes on
}

TEST_F(SioStateTest, OversizedPadReplyLoadsIdle) {
  open_window(0);
  send_all({0x01, 0x42});
  std::vector<uint8_t> s = snapshot();
  // Unlike an index past the size, this loads, but the exchange is dropped: 0x00 goes unanswered
  // and 0x01 starts a new poll.
  s[29] = 9;
  ASSERT_EQ(sio_snapshot_read(s.data(), uint32_t(s.size())), 1);
  EXPECT_EQ(send_all({0x00, 0x01, 0x42}), "FF- FF+ 41+");
}

TEST_F(SioStateTest, SectionEnds) {
  int32_t ends[5];
  sio_snapshot_section_ends(ends);
  // Ends are running offsets: the reply bytes patched at 29 and 30 lie in the second section, the
  // card fields at 42 to 468 in the third.
  EXPECT_EQ(std::vector<int32_t>(ends, ends + 5), (std::vector<int32_t>{10, 38, 475, 533, 557}));
}

}  // namespace
