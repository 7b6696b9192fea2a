// The memory-card protocol against card files in a temporary folder: read,
// write and identify exchanges with their replies, ACK timing and FLAG
// byte, checksums, out-of-range sectors, absent cards, select-window ends,
// and the suspended-command paths of the per-card contexts.
#include <chrono>
#include <fstream>
#include <thread>

#include "config/temp_dir.h"
#include "runtime/devices/sio/memcard.h"
#include "sio_fixture.h"

using namespace sio_fixture;

namespace {

class CardTest : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    const MemcardSlotSpec spec[2] = {{nullptr, 1}, {nullptr, 0}};  // card 2 disabled
    memcard_init_slots(dir.path().c_str(), spec);
  }
  std::string card1() const { return read_file(dir / "card1.mcd"); }
  // The writer thread saves a written sector without being asked again;
  // the file as it is once it holds `want`, or after a few seconds.
  std::string card1_once(const std::string& want) const {
    std::string now = card1();
    for (int i = 0; i < 500 && now != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = card1();
    }
    return now;
  }
  TempDir dir;
};

// 81 52 00 00 MSB LSB, four more bytes to the data, 128 data bytes, the
// checksum and the end byte.
std::vector<uint8_t> read_command(uint16_t sector) {
  std::vector<uint8_t> b(140, 0x00);
  b[0] = 0x81;
  b[1] = 0x52;
  b[4] = uint8_t(sector >> 8);
  b[5] = uint8_t(sector);
  return b;
}

// 81 57 00 00 MSB LSB, 128 data bytes, the checksum and three end bytes.
std::vector<uint8_t> write_command(uint16_t sector, const uint8_t data[128], int checksum_delta) {
  uint8_t chk = uint8_t(sector >> 8) ^ uint8_t(sector);
  for (int i = 0; i < 128; ++i) chk ^= data[i];
  std::vector<uint8_t> b(138, 0x00);
  b[0] = 0x81;
  b[1] = 0x57;
  b[4] = uint8_t(sector >> 8);
  b[5] = uint8_t(sector);
  std::copy(data, data + 128, b.begin() + 6);
  b[134] = uint8_t(chk + checksum_delta);
  return b;
}

struct Reply {
  std::vector<uint8_t> bytes;
  std::vector<ByteResult> results;
};

Reply run_exchange(int port, const std::vector<uint8_t>& bytes) {
  Reply r;
  open_window(port);
  send_all(bytes, &r.results);
  close_window();
  for (const ByteResult& b : r.results) r.bytes.push_back(b.reply);
  return r;
}

TEST_F(CardTest, ReadOfAFormattedCardWithItsTiming) {
  Reply r = run_exchange(0, read_command(0));
  ASSERT_EQ(r.bytes.size(), 140u);
  const uint8_t head[10] = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 10), std::vector<uint8_t>(head, head + 10));
  std::vector<uint8_t> data(r.bytes.begin() + 10, r.bytes.begin() + 138);
  std::vector<uint8_t> expect(128, 0);
  expect[0] = 'M';
  expect[1] = 'C';
  expect[127] = 0x0E;
  EXPECT_EQ(data, expect);
  uint8_t x = 0;  // with the address bytes 00 00
  for (uint8_t d : data) x ^= d;
  EXPECT_EQ(r.bytes[138], x);
  EXPECT_EQ(r.bytes[139], 0x47);
  // Every byte but the last is acknowledged 170 cycles after its 1,088.
  for (size_t i = 0; i + 1 < r.results.size(); ++i) {
    ASSERT_TRUE(r.results[i].irq) << i;
    EXPECT_EQ(r.results[i].irq_after, 1258u) << i;
  }
  EXPECT_FALSE(r.results.back().irq);
  EXPECT_EQ(sio_get_mc_read_done(), 1u);

  const SioCardTxn* t = nullptr;
  int32_t live = -1;
  EXPECT_EQ(sio_get_card_txns(&t, nullptr, &live), 1u);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(t->command, 0x52);
  EXPECT_EQ(t->sector, 0);
  EXPECT_EQ(t->end_reason, SIO_CARD_END_COMPLETED);
  EXPECT_EQ(t->bytes, 140);
  EXPECT_EQ(t->rx[139], 0x47);
}

TEST_F(CardTest, WritesWithTheirChecksumsAndTheFlagByte) {
  uint8_t data[128];
  for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 7 + 1);
  const std::string before = card1();

  Reply bad = run_exchange(0, write_command(0x0041, data, 1));
  EXPECT_EQ(bad.bytes[1], 0x08);  // FLAG of a new card
  EXPECT_EQ(bad.bytes[5], 0x00);  // MSB echoed at the LSB
  EXPECT_EQ(bad.bytes[6], 0x41);  // LSB echoed at the first data byte
  EXPECT_EQ(bad.bytes.back(), 0x4E);
  EXPECT_EQ(card1(), before);
  uint8_t sector[128];
  ASSERT_EQ(memcard_read_sector(0, 0x41, sector), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 128), before.substr(0x41 * 128, 128));

  Reply good = run_exchange(0, write_command(0x0041, data, 0));
  EXPECT_EQ(good.bytes[1], 0x00);  // cleared by the first write exchange
  const uint8_t tail[3] = {0x5C, 0x5D, 0x47};
  EXPECT_EQ(std::vector<uint8_t>(good.bytes.end() - 3, good.bytes.end()), std::vector<uint8_t>(tail, tail + 3));
  EXPECT_FALSE(good.results.back().irq);
  std::string expect = before;
  memcpy(&expect[0x41 * 128], data, 128);
  EXPECT_EQ(card1_once(expect), expect);  // flushed at once, nothing else touched
}

TEST_F(CardTest, IdentifyOutOfRangeAndAbsentCards) {
  Reply id = run_exchange(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(id.bytes, (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
  EXPECT_FALSE(id.results.back().irq);

  Reply far = run_exchange(0, read_command(1024));
  EXPECT_EQ(std::vector<uint8_t>(far.bytes.begin() + 10, far.bytes.begin() + 138), std::vector<uint8_t>(128, 0xFF));
  EXPECT_EQ(far.bytes[138], 0x04 ^ 0x00);  // the address bytes only
  EXPECT_EQ(far.bytes[139], 0xFF);

  EXPECT_EQ(exchange(1, "81 52 00"), "FF- FF- FF-");  // no card in slot 2
  EXPECT_EQ(sio_get_mc_probe_count(), 3u);
  EXPECT_EQ(sio_get_mc_ack_count(), 2u);
  EXPECT_EQ(exchange(0, "81 22 00"), "FF+ FF- FF-");  // an unknown command
}

TEST_F(CardTest, SelectFallEndsTheCommandButKeepsFlags) {
  uint8_t data[128] = {};
  run_exchange(0, write_command(3, data, 0));
  open_window(0);
  send_all({0x81, 0x52, 0x00, 0x00, 0x00});
  EXPECT_EQ(sio_card_protocol_active(), 1);
  close_window();
  EXPECT_EQ(sio_card_protocol_active(), 0);
  const SioCardTxn* t = nullptr;
  sio_get_card_txns(&t, nullptr, nullptr);
  EXPECT_EQ(t->end_reason, SIO_CARD_END_ABANDONED);
  EXPECT_EQ(exchange(0, "81 52"), "FF+ 00+");  // FLAG kept by card 1's context
}

// A state in which the card's command is suspended (selection none, the
// live exchange at the data phase) exercises the context paths: a pad
// address saves the command, and the next byte for the card resumes it.
TEST_F(CardTest, SuspendedCommandResumesOrIsAbortedByANewProbe) {
  open_window(0);
  send_all({0x81, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // up to the data phase
  send_all(std::vector<uint8_t>(10, 0x00));                                // ten data bytes
  std::vector<uint8_t> mid = snapshot();
  mid[471] = 0;  // selection none
  ASSERT_EQ(sio_snapshot_read(mid.data(), uint32_t(mid.size())), 1);

  EXPECT_EQ(send_all({0x01}), "FF+");  // the pad answers; the read waits in its context
  EXPECT_EQ(sio_card_protocol_active(), 1);
  close_window();
  EXPECT_EQ(sio_card_protocol_active(), 0);

  // Resume: the card's context holds the read at its eleventh data byte.
  std::vector<uint8_t> resumed = mid;
  memcpy(&resumed[185], &resumed[38], 4);        // context 0 state = live state
  memcpy(&resumed[189], &resumed[46], 143 - 4);  // and its fields
  memset(&resumed[38], 0, 4);                    // live idle
  ASSERT_EQ(sio_snapshot_read(resumed.data(), uint32_t(resumed.size())), 1);
  EXPECT_EQ(send_all({0x00}), "00+");  // byte 10 of sector 0
  send_all(std::vector<uint8_t>(116, 0x00));
  EXPECT_EQ(send_all({0x00}), "0E+");  // byte 127: the frame's check byte

  // A new probe while the command is suspended counts an abort.
  ASSERT_EQ(sio_snapshot_read(resumed.data(), uint32_t(resumed.size())), 1);
  int32_t aborts = sio_get_mc_abort_count();
  EXPECT_EQ(send_all({0x81, 0x52}), "FF+ 08+");
  EXPECT_EQ(sio_get_mc_abort_count(), aborts + 1);
  EXPECT_EQ(sio_get_mc_abort_state(), 10u);
}

}  // namespace
