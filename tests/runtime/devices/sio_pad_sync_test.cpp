// The pad-synchronous transmit (PSX_SIO_PAD_SYNC_RX=1): a pad byte's reply
// is readable right after the write and its interrupt follows 1,258 cycles
// later. The switch is read once per process, so this program sets it
// before the first transmit and holds nothing else.
#include <cstdlib>

#include "sio_fixture.h"

using namespace sio_fixture;

namespace {

TEST_F(SioTest, PadRepliesAtOnceAndInterruptsLater) {
  setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
  open_window(0);
  const uint8_t poll[] = {0x01, 0x42, 0x00, 0x00, 0x00};
  const uint8_t reply[] = {0xFF, 0x41, 0x5A, 0xFF, 0xFF};
  for (int i = 0; i < 5; ++i) {
    i_stat = 0;
    sio_write(kData, poll[i]);
    EXPECT_EQ(sio_read(kData), reply[i]) << i;
    bool acked = i < 4;
    EXPECT_EQ(sio_cycles_to_irq(0xFF), acked ? 1258u : 0xFFFFFFFFu) << i;
    sio_advance(1257);
    EXPECT_FALSE(i_stat & 0x80) << i;
    sio_advance(1);
    EXPECT_EQ(bool(i_stat & 0x80), acked) << i;
    sio_write(kCtrl, kCtrlOpen | 0x10);
  }
  SioArmAudit audit[3];
  sio_get_card_arm_audit(audit);
  EXPECT_EQ(audit[1].total, 5u);  // the pad block
  EXPECT_EQ(audit[1].ack_scheduled, 4u);
  EXPECT_EQ(audit[1].not_acknowledged, 1u);
  EXPECT_EQ(audit[2].total, 0u);
  close_window();

  // A memory-card byte still takes the clocked path.
  sio_write(kCtrl, kCtrlOpen);
  sio_write(kData, 0x81);
  EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
}

}  // namespace
