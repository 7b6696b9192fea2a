// The serial port's registers, byte timing, queue, control edges, ACK
// visibility, access countdown and next-event query.
#include "sio_fixture.h"

using namespace sio_fixture;

namespace {

TEST_F(SioTest, PadPollInterruptsAfterEveryAcknowledgedByte) {
  std::vector<ByteResult> r;
  EXPECT_EQ(exchange(0, "01 42 00 00 00", &r), "FF+ 41+ 5A+ FF+ FF-");
  for (size_t i = 0; i + 1 < r.size(); ++i) EXPECT_EQ(r[i].irq_after, 1088u + 170u) << i;
  EXPECT_EQ(sio_get_seq(), 5u);
}

TEST_F(SioTest, RegistersAfterInit) {
  struct Case {
    uint32_t address;
    uint32_t value;
  } cases[] = {
      {kStat, 0x0005}, {kCtrl, 0}, {0x1F801048, 0}, {0x1F80104E, 0}, {kData, 0xFF}, {0x1F801042, 0}, {0x1F80104C, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sio_read(c.address), c.value) << std::hex << c.address;
  sio_write(0x1F801048, 0x000D);
  sio_write(0x1F80104E, 0x0088);
  sio_write(0x1F801042, 0x1234);  // no register: ignored
  EXPECT_EQ(sio_read(0x1F801048), 0x000Du);
  EXPECT_EQ(sio_read(0x1F80104E), 0x0088u);
  EXPECT_EQ(sio_read(0x1F801042), 0u);
}

TEST_F(SioTest, AckIsVisibleToExactlyTwoStatusReads) {
  open_window(0);
  sio_write(kData, 0x01);
  run(1088 + 170, nullptr);
  EXPECT_TRUE(i_stat & 0x80);
  EXPECT_EQ(sio_read(kStat) & 0x280, 0x280u);
  EXPECT_EQ(sio_read(kStat) & 0x80, 0x80u);
  EXPECT_EQ(sio_read(kStat) & 0x80, 0u);
  EXPECT_EQ(sio_read(kStat) & 0x200, 0x200u);  // the request stays until acknowledged
  sio_write(kCtrl, kCtrlOpen | 0x10);
  EXPECT_EQ(sio_read(kStat) & 0x280, 0u);
}

TEST_F(SioTest, ByteQueueHoldsOneAndDropsTheThird) {
  open_window(0);
  sio_write(kData, 0x01);
  sio_write(kData, 0x42);
  sio_write(kData, 0x00);  // lost: one in progress, one queued
  int64_t pace[16];
  sio_get_pace_state(pace);
  EXPECT_EQ(pace[9], 1);   // bytes queued
  EXPECT_EQ(pace[10], 1);  // busy drops
  EXPECT_EQ(sio_read(kStat) & 0x05, 0u);
  run(1088, nullptr);
  EXPECT_EQ(sio_get_seq(), 1u);
  EXPECT_EQ(sio_peek_stat() & 0x06, 0x06u);  // a reply in, the queued byte on its way
  run(1088 + 170 + 100, nullptr);
  EXPECT_EQ(sio_get_seq(), 2u);
  EXPECT_EQ(sio_peek_rx_data(), 0x41u);
  EXPECT_EQ(g_sio_timing_active, 0u);
}

TEST_F(SioTest, GatedTransmitAndUnansweredBytes) {
  sio_write(kCtrl, 0x0002);  // select without transmit enable
  sio_write(kData, 0x01);
  EXPECT_EQ(sio_get_tx_gated(), 1u);
  EXPECT_EQ(g_sio_timing_active, 0u);
  close_window();
  // A byte no device takes reads 0xFF and raises nothing.
  EXPECT_EQ(exchange(0, "55 01"), "FF- FF+");  // then the pad answers its address
  EXPECT_EQ(sio_get_tx_writes(), 3u);
}

TEST_F(SioTest, TransmitEnableFallingCancelsTheByte) {
  open_window(0);
  sio_write(kData, 0x01);
  sio_write(kData, 0x42);
  run(500, nullptr);
  sio_write(kCtrl, 0x1002);
  EXPECT_EQ(g_sio_timing_active, 0u);
  EXPECT_EQ(sio_peek_stat() & 0x05, 0x05u);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
  EXPECT_EQ(sio_get_seq(), 0u);
}

TEST_F(SioTest, ControlResetRestoresPowerOnRegisters) {
  open_window(0);
  send_all({0x01, 0x42});
  sio_write(0x1F801048, 0x0D);
  sio_write(kCtrl, 0x0040);
  EXPECT_EQ(sio_read(kStat), 0x0005u);
  EXPECT_EQ(sio_read(kCtrl), 0u);
  EXPECT_EQ(sio_read(0x1F801048), 0u);
  // The pad exchange was abandoned: a fresh window starts from the address.
  EXPECT_EQ(exchange(0, "01 42"), "FF+ 41+");
}

TEST_F(SioTest, NextEventQuery) {
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
  open_window(0);
  sio_write(kData, 0x01);
  struct Case {
    uint32_t mask, expect;
  } cases[] = {{0xFF, 1088}, {0x80, 1088}, {0x7F, 0xFFFFFFFF}, {0, 0xFFFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(sio_cycles_to_irq(c.mask), c.expect) << c.mask;
  sio_advance(1000);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 88u);
  sio_advance(88);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);  // the ACK
  sio_advance(0);                            // nothing for 0 cycles
  EXPECT_EQ(sio_get_advance_called(), 2u);
  sio_advance(170);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// The port's advance is the same however the time is split: the device
// service gives it its cycles only at its next event, before a VBlank and
// when a service ends. A byte in progress with one queued behind it, their
// replies and ACKs, run for 3,000 cycles in one advance and in advances of
// a few sizes, end with the same port and the same I_STAT.
TEST_F(SioTest, AdvanceIsTheSameHoweverTheTimeIsSplit) {
  auto run = [](uint32_t split) {
    psx_cycle_count = 0;
    i_stat = 0;
    sio_init();
    sio_connect_pad(0);
    open_window(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    for (uint32_t left = 3000; left;) {
      const uint32_t n = left < split ? left : split;
      sio_advance(n);
      left -= n;
    }
    return std::make_pair(snapshot(), i_stat);
  };
  const auto whole = run(3000);
  for (uint32_t split : {1u, 13u, 170u, 1088u, 1259u}) {
    const auto parts = run(split);
    EXPECT_EQ(parts.first, whole.first) << "advances of " << split;
    EXPECT_EQ(parts.second, whole.second) << "advances of " << split;
  }
}

TEST_F(SioTest, AckFiresBeforeALaterByteInTheSameBudget) {
  open_window(0);
  sio_write(kData, 0x01);
  sio_write(kData, 0x42);
  sio_advance(1088 + 170 + 1);  // byte 1, its ACK, one cycle of byte 2
  EXPECT_TRUE(i_stat & 0x80);
  EXPECT_EQ(sio_get_seq(), 1u);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u - 171u);
}

TEST_F(SioTest, AccessCountdownArmedByAStateRaisesOnItsLastStep) {
  std::vector<uint8_t> s = snapshot();
  s[521] = 1;  // armed
  s[525] = 3;  // countdown
  ASSERT_EQ(sio_snapshot_read(s.data(), uint32_t(s.size())), 1);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 3u);
  EXPECT_EQ(g_sio_counting_accesses, 1u) << "the countdown counts accesses";
  sio_read(0x1F801048);
  sio_tick(0);
  EXPECT_FALSE(i_stat & 0x80);
  sio_write(0x1F801048, 0);  // the third step
  EXPECT_TRUE(i_stat & 0x80);
  EXPECT_EQ(sio_peek_stat() & 0x0285, 0x0285u);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
  EXPECT_EQ(g_sio_counting_accesses, 0u);
  const SioIrqRecord* irq = nullptr;
  EXPECT_EQ(sio_get_irq_ring(&irq, nullptr), 1u);
}

}  // namespace
