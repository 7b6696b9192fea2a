// CD-ROM registers, interrupts and the command set: every command's
// responses, interrupt types and second-response delays, met at exact
// cycles against the build's test discs.
#include <algorithm>

#include "cdrom_driver.h"

using namespace cdrom_test;

namespace {

// Cycles from a response entering the interrupt flags to the interrupt being raised. The flags and
// the response bytes can be read at once, without waiting for it.
constexpr uint64_t kIrqDelay = 5000;

// ---- Registers, FIFOs and interrupts.

TEST(CdromRegisters, CommandWrittenWhileIfIsSetWaitsForTheAcknowledge) {
  Driver d("data.cue");
  // GetStat's INT3 is left unacknowledged on purpose: it is what keeps the next command waiting.
  d.command(kGetStat);
  ASSERT_EQ(d.iflags(), 3);
  d.command(kTest, {0x20});
  EXPECT_EQ(d.status_reg() & 0x80, 0x80) << "busy while a command waits";
  EXPECT_EQ(d.status_reg() & 0x08, 0x08) << "queueing empties the parameter FIFO";
  d.reg_write(0, kReg2, 0x04);  // a later parameter must not reach the queued command
  EXPECT_EQ(hex(d.response()), "02") << "the queued command has not run";
  d.ack();
  EXPECT_EQ(d.status_reg() & 0x80, 0);
  EXPECT_EQ(d.iflags(), 3);
  // Test 04 would answer "02", so these bytes show that the queued command kept its own parameter
  // 0x20.
  EXPECT_EQ(hex(d.response()), "94 09 19 C0");
}

TEST(CdromRegisters, OnlyTheLastQueuedCommandRuns) {
  Driver d("data.cue");
  // GetStat runs at once and holds the interrupt flags; Getparam then waits in the single queue
  // slot until Test takes its place.
  d.command(kGetStat);
  d.command(kGetparam);
  d.command(kTest, {0x20});
  d.ack();
  EXPECT_EQ(hex(d.next().bytes), "94 09 19 C0");
  // When no interrupt comes within the given cycles, next() returns with at set to kNoIrq.
  EXPECT_EQ(d.next(1000000).at, kNoIrq) << "Getparam never runs";
}

TEST(CdromRegisters, ParameterFifoFlags) {
  Driver d("data.cue");
  // Bit 3 means empty and bit 4 means room left: 0x18 is empty, 0x10 partly filled, 0x00 full.
  EXPECT_EQ(d.status_reg() & 0x18, 0x18) << "empty and not full";
  d.reg_write(0, kReg2, 1);
  d.reg_write(0, kReg2, 2);
  EXPECT_EQ(d.status_reg() & 0x18, 0x10);
  d.ack(0x40);
  EXPECT_EQ(d.status_reg() & 0x18, 0x18) << "acknowledge bit 6 empties the FIFO";
  for (int i = 0; i < 17; ++i) d.reg_write(0, kReg2, uint8_t(i));
  EXPECT_EQ(d.status_reg() & 0x18, 0x00) << "full; the 17th byte was dropped";
}

TEST(CdromRegisters, MaskedInterruptIsRaisedOnceEnabled) {
  Driver d("data.cue");
  d.reg_write(1, kReg2, 0x00);  // IE := 0
  d.command(kGetStat);
  // Far longer than kIrqDelay, so the delay has run out by the time the interrupt is enabled
  // below.
  EXPECT_EQ(d.wait_irq(100000), kNoIrq);
  EXPECT_EQ(d.iflags(), 3) << "the response is in IF all the same";
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing to wait for while masked";
  d.reg_write(1, kReg2, 0x1F);
  uint64_t t = d.now();
  EXPECT_EQ(d.wait_irq(10), t + 1) << "visible long ago: raised at the next step";
}

TEST(CdromRegisters, InterruptRegisterReads) {
  Driver d("data.cue");
  d.command(kGetStat);
  // Indexes 1 and 3 read the interrupt flags, here 3 with the upper three bits set; indexes 0 and
  // 2 read the enable mask.
  EXPECT_EQ(d.reg_read(1, kReg3), 0xE3);
  EXPECT_EQ(d.reg_read(3, kReg3), 0xE3);
  EXPECT_EQ(d.reg_read(0, kReg3), 0x1F);
  EXPECT_EQ(d.reg_read(2, kReg3), 0x1F);
  EXPECT_EQ(cdrom_cycles_to_irq(0), 0xFFFFFFFFu) << "a mask without bit 2 sees nothing";
  EXPECT_EQ(cdrom_cycles_to_irq(0x04), kIrqDelay);
}

TEST(CdromRegisters, ResponseReadsPastTheEndGiveZero) {
  Driver d("data.cue");
  d.command(kGetStat);
  std::vector<uint8_t> got;
  // The response is the single byte 02, so the other 16 reads go past its end.
  for (int i = 0; i < 17; ++i) got.push_back(uint8_t(cdrom_read(kReg1)));
  EXPECT_EQ(hex(got), "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// ---- Commands.

struct CommandCase {
  const char* name;
  const char* image;
  int setmode;  // -1: none
  uint8_t cmd;
  std::vector<uint8_t> params;
  uint8_t first_type;
  const char* first;
  uint8_t second_type;  // 0: no second answer
  const char* second;
  // Counted from the command, without the kIrqDelay that comes on top.
  uint64_t delay;  // command to second response
};

// From a fresh drive: the first answer kIrqDelay after the command; the second
// kIrqDelay after its deadline, or after the guest acknowledged the first.
TEST(CdromCommands, AnswersAndDelays) {
  // Each row runs on its own fresh drive, so no row depends on the one before it. A null image
  // means a drive without a disc.
  const CommandCase cases[] = {
      {"GetStat", "data.cue", -1, kGetStat, {}, 3, "02", 0, "", 0},
      {"GetStat without a disc", nullptr, -1, kGetStat, {}, 3, "10", 0, "", 0},
      {"Setloc", "data.cue", -1, kSetloc, {0x00, 0x02, 0x00}, 3, "02", 0, "", 0},
      {"Setloc without parameters", "data.cue", -1, kSetloc, {}, 3, "02", 0, "", 0},
      {"Init", "data.cue", -1, kInit, {}, 3, "02", 2, "02", 131072},
      {"Init without a disc", nullptr, -1, kInit, {}, 3, "10", 2, "10", 131072},
      {"MotorOn while on", "data.cue", -1, kMotorOn, {}, 5, "03 20", 0, "", 0},
      {"Stop", "data.cue", -1, kStop, {}, 3, "02", 2, "00", 30000},
      {"Pause while idle", "data.cue", -1, kPause, {}, 3, "02", 2, "02", 5000},
      {"Mute", "data.cue", -1, kMute, {}, 3, "02", 0, "", 0},
      {"Demute", "data.cue", -1, kDemute, {}, 3, "02", 0, "", 0},
      {"Setmode", "data.cue", -1, kSetmode, {0xA0}, 3, "02", 0, "", 0},
      {"Getparam", "data.cue", 0xA0, kGetparam, {}, 3, "02 A0 00 00 00", 0, "", 0},
      {"Setfilter then Getparam", "data.cue", -1, kSetfilter, {0x01, 0x02}, 3, "02", 0, "", 0},
      {"GetTN data disc", "data.cue", -1, kGetTN, {}, 3, "02 01 01", 0, "", 0},
      {"GetTN mixed disc", "mixed.cue", -1, kGetTN, {}, 3, "02 01 04", 0, "", 0},
      {"GetTN without a disc", nullptr, -1, kGetTN, {}, 3, "10 01 01", 0, "", 0},
      // 600 sectors + 150 is 00:10:00.
      {"GetTD AA", "data.cue", -1, kGetTD, {0xAA}, 3, "02 00 10", 0, "", 0},
      {"GetTD 00", "data.cue", -1, kGetTD, {0x00}, 3, "02 00 10", 0, "", 0},
      {"GetTD without a track", "data.cue", -1, kGetTD, {}, 3, "02 00 10", 0, "", 0},
      {"GetTD 01", "data.cue", -1, kGetTD, {0x01}, 3, "02 00 02", 0, "", 0},
      {"GetTD without a disc", nullptr, -1, kGetTD, {}, 5, "11 80", 0, "", 0},
      {"SeekL near", "data.cue", -1, kSeekL, {}, 3, "42", 2, "22", 2048},
      {"SeekP near", "data.cue", -1, kSeekP, {}, 3, "42", 2, "22", 2048},
      {"SeekL without a disc", nullptr, -1, kSeekL, {}, 5, "15", 0, "", 0},
      {"Test 20", "data.cue", -1, kTest, {0x20}, 3, "94 09 19 C0", 0, "", 0},
      {"Test 04", "data.cue", -1, kTest, {0x04}, 3, "02", 0, "", 0},
      {"GetID", "data.cue", -1, kGetID, {}, 3, "02", 2, "02 00 20 00 53 43 45 41", 33868},
      {"GetID without a disc", nullptr, -1, kGetID, {}, 3, "10", 5, "18 80", 33868},
      {"ReadTOC", "data.cue", -1, kReadTOC, {}, 3, "02", 2, "02", 30000000},
      {"ReadN without a disc", nullptr, -1, kReadN, {}, 5, "11", 0, "", 0},
      {"ReadS without a disc", nullptr, -1, kReadS, {}, 5, "11", 0, "", 0},
      {"Play without a disc", nullptr, -1, kPlay, {}, 5, "11", 0, "", 0},
      {"Play a data track", "mixed.cue", -1, kPlay, {0x04}, 5, "03 10", 0, "", 0},
      {"Play past the last track", "data.cue", -1, kPlay, {0x02}, 5, "03 10", 0, "", 0},
      {"Play where no audio is", "data.cue", -1, kPlay, {}, 3, "82", 0, "", 0},
      {"unknown command 1C", "data.cue", -1, 0x1C, {}, 5, "03", 0, "", 0},
      {"unknown command 00", "data.cue", -1, 0x00, {}, 5, "03", 0, "", 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d(c.image);
    if (c.setmode >= 0) {
      // Sent and answered before t0 is taken, so it does not shift the times checked below.
      d.command(kSetmode, {uint8_t(c.setmode)});
      d.next();
    }
    uint64_t t0 = d.now();
    d.command(c.cmd, c.params);
    Driver::Answer a = d.next();
    EXPECT_EQ(a.type, c.first_type);
    EXPECT_EQ(hex(a.bytes), c.first);
    EXPECT_EQ(a.at, t0 + kIrqDelay);
    // For a row without a second answer this waits 15,000 cycles and expects type 0, which proves
    // that nothing follows.
    Driver::Answer b = d.next(c.delay + 3 * kIrqDelay);
    EXPECT_EQ(b.type, c.second_type);
    if (c.second_type) {
      EXPECT_EQ(hex(b.bytes), c.second);
      // GetID: 33,868 is later than the first answer at 5,000, so the second comes at t0 + 38,868.
      // SeekL near: 2,048 has passed before the first answer is taken, so the second comes
      // kIrqDelay after that, at t0 + 10,000.
      EXPECT_EQ(b.at, std::max(t0 + c.delay, a.at) + kIrqDelay);
    }
  }
}

TEST(CdromCommands, SetfilterAndSetmodeShowInGetparam) {
  Driver d("data.cue");
  d.command(kSetfilter, {0x01, 0x02});
  d.next();
  d.command(kSetfilter, {0x07});  // one parameter: ignored
  d.next();
  d.command(kSetmode, {0x28});
  d.next();
  d.command(kInit);
  // Init answers twice, INT3 and then INT2. Both are taken so that Getparam runs at once and the
  // next answer is its own.
  d.next();
  d.next();
  d.command(kGetparam);
  EXPECT_EQ(hex(d.next().bytes), "02 28 00 01 02") << "Init keeps the mode";
}

TEST(CdromCommands, AnyCommandCancelsAWaitingSecondResponse) {
  Driver d("data.cue");
  d.command(kReadN);
  // Takes ReadN's INT3 before a sector arrives, so Pause finds the drive reading and gets its long
  // delay. That leaves time for GetStat to come before the INT2.
  d.next();
  d.command(kPause);
  d.next();
  d.command(kGetStat);
  EXPECT_EQ(d.next().type, 3);
  // Longer than the pause delay near the start of the disc, about 2.25 million cycles at single
  // speed.
  EXPECT_EQ(d.next(5000000).at, kNoIrq) << "Pause's INT2 never comes";
}

TEST(CdromCommands, MotorOnAfterStop) {
  Driver d("data.cue");
  d.command(kStop);
  // Both of Stop's answers are taken, so the motor is off when MotorOn is sent; with the motor on
  // it is refused with INT5.
  d.next();
  d.next();
  uint64_t t0 = d.now();
  d.command(kMotorOn);
  // The first answer still shows the motor off; bit 1 appears in the second, once the start-up
  // delay is over.
  EXPECT_EQ(hex(d.next().bytes), "00");
  Driver::Answer b = d.next();
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(hex(b.bytes), "02");
  EXPECT_EQ(b.at, t0 + 30000 + kIrqDelay);
}

// Pause while reading: the delay grows with the LBA of the next sector and
// doubles at single speed.
TEST(CdromCommands, PauseDelayFollowsThePosition) {
  // At double speed the delay is lba * 42,596 / 4,500 + 1,124,584, so LBA 4,500 gives 42,596 +
  // 1,124,584 = 1,167,180, and single speed gives twice that. At LBA 359,850 the product is
  // 15,328,170,600, beyond 32 bits, and the delay 4,530,844.
  struct Case {
    uint8_t mode;
    int32_t lba;
    uint64_t delay;
  } cases[] = {
      {0x80, 4500, 1167180},
      {0x00, 4500, 2334360},
      // Near the end of an 80-minute disc (80:00:00): the product needs 64 bits.
      {0x80, 359850, 359850ull * 42596 / 4500 + 1124584},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    Driver d("data.cue");
    // The test takes no sector before Pause, so the next sector is still c.lba.
    d.start_read(c.lba, c.mode);
    uint64_t t0 = d.now();
    d.command(kPause);
    EXPECT_EQ(hex(d.next().bytes), "02") << "Pause answers with bits 5 and 7 clear";
    Driver::Answer b = d.next();
    EXPECT_EQ(b.type, 2);
    EXPECT_EQ(hex(b.bytes), "02");
    EXPECT_EQ(b.at, t0 + c.delay + kIrqDelay);
  }
}

// Reads sectors first..last, then pauses: the drive has delivered `last`.
void read_then_pause(Driver& d, int32_t first, int32_t last) {
  // The range includes both ends, and each sector must arrive as an INT1. A failed ASSERT here
  // leaves this helper only; the calling test goes on.
  d.start_read(first);
  for (int32_t lba = first; lba <= last; ++lba) ASSERT_EQ(d.next().type, 1);
  d.command(kPause);
  // Pause's INT3 and INT2 are both taken, so the drive is idle and no answer is left over for the
  // caller's next command.
  d.next();
  d.next();
}

// A seek farther than 16 sectors from the last sector delivered takes the
// long delay; the speed mode divides both.
TEST(CdromCommands, SeekDelayFollowsDistanceAndSpeed) {
  // The last sector delivered is LBA 0, so the target is also the distance: 16 is still near and
  // 17 is far. Speed 4 divides both delays, 1,806,336 / 4 = 451,584 and 2,048 / 4 = 512.
  struct Case {
    int32_t target;
    int32_t speed;
    uint64_t delay;
  } cases[] = {{100, 1, 1806336}, {10, 1, 2048}, {100, 4, 451584}, {10, 4, 512}, {16, 1, 2048}, {17, 1, 1806336}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " at speed " << c.speed);
    Driver d("data.cue");
    // Gives the drive a last delivered sector, from which the distance is measured.
    read_then_pause(d, 0, 0);
    cdrom_set_speed(c.speed);
    d.setloc_lba(c.target);
    d.next();
    uint64_t t0 = d.now();
    d.command(kSeekL);
    Driver::Answer a = d.next();
    Driver::Answer b = d.next();
    EXPECT_EQ(b.type, 2);
    // The near seeks are over before the first answer is taken, so their second answer comes
    // kIrqDelay after it; the far ones are timed from the command.
    EXPECT_EQ(b.at, std::max(t0 + c.delay, a.at) + kIrqDelay);
  }
}

TEST(CdromCommands, GetIdWithTheLidOpen) {
  Driver d("data.cue");
  debug_force_cd_reinsert();
  // The opened lid raises an INT5 unasked. It has to be taken first, or GetID would wait behind it
  // and t0 would be wrong.
  Driver::Answer lid = d.next();
  EXPECT_EQ(lid.type, 5);
  EXPECT_EQ(hex(lid.bytes), "11 08");
  uint64_t t0 = d.now();
  d.command(kGetID);
  EXPECT_EQ(hex(d.next().bytes), "11");
  Driver::Answer b = d.next();
  EXPECT_EQ(b.type, 5);
  // The status 11 with bit 3 added; without a disc, 10 becomes 18 in the same way.
  EXPECT_EQ(hex(b.bytes), "19 80");
  EXPECT_EQ(b.at, t0 + 33868 + kIrqDelay);
}

TEST(CdromCommands, GetIdReportsTheRegion) {
  Driver d("data.cue");
  // The last four bytes of the answer are this string in ASCII, so it ends in 45 where the default
  // disc's ends in 41.
  cdrom_set_disc_scex("SCEE");
  d.command(kGetID);
  d.next();
  EXPECT_EQ(hex(d.next().bytes), "02 00 20 00 53 43 45 45");
}

TEST(CdromCommands, GetlocLBeforeAndAfterTheFirstSector) {
  Driver d("data.cue");
  // 00:02:00 is LBA 0, because absolute positions start 150 frames ahead of the LBA.
  d.command(kSetloc, {0x00, 0x02, 0x00});
  d.next();
  d.command(kReadN);
  d.next();
  d.command(kGetlocL);
  EXPECT_EQ(hex(d.next().bytes), "00 02 00 02 00 00 00 00") << "the read position; mode 2 while none was read";
  // Waits for the first sector's INT1. From here on GetlocL has a real header and subheader to
  // report.
  ASSERT_EQ(d.next().type, 1);
  d.command(kGetlocL);
  EXPECT_EQ(hex(d.next().bytes), "00 02 00 02 00 00 08 00") << "LBA 0 and its subheader";
}

// GetlocP on a sector whose Q the SBI file replaces reports the last regular
// Q the drive saw; without the SBI file it reports the sector itself.
TEST(CdromCommands, GetlocPAndSubchannelReplacements) {
  // Both drives read the same sectors. The plain image reports LBA 5, absolute 00:02:05; with the
  // SBI file the answer stays at LBA 4.
  struct Case {
    const char* image;
    const char* answer;
  } cases[] = {
      {"data.cue", "01 01 00 00 05 00 02 05"},
      {"data_sbi.cue", "01 01 00 00 04 00 02 04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    Driver d(c.image);
    // Starts at LBA 4, ahead of the replaced sector, so that the drive has seen one regular Q to
    // fall back on.
    read_then_pause(d, 4, int32_t(cdrom_discs::kSbiLba));
    d.command(kGetlocP);
    EXPECT_EQ(hex(d.next().bytes), c.answer);
  }
}

TEST(CdromCommands, GetlocPWhileIdleReportsTheSetlocPosition) {
  Driver d("data.cue");
  d.setloc_lba(10);
  d.next();
  d.command(kGetlocP);
  // Track 1, index 1, then 00:00:10 within the track and 00:02:10 absolute, all in BCD.
  EXPECT_EQ(hex(d.next().bytes), "01 01 00 00 10 00 02 10");
}

TEST(CdromCommands, GetStatReportsAnOpenedShellOnce) {
  Driver d("data.cue");
  // The same image goes back in, so the status bits below come from the swap itself and not from a
  // different disc.
  ASSERT_EQ(cdrom_swap_disc(disc("data.cue").c_str()), 1);
  EXPECT_EQ(hex(d.next().bytes), "11 08");
  d.command(kGetStat);
  EXPECT_EQ(hex(d.next().bytes), "11") << "lid open";
  d.command(kReadN);
  Driver::Answer r = d.next();
  EXPECT_EQ(r.type, 5) << "no disc while the lid is open";
  EXPECT_EQ(hex(r.bytes), "11");
  // Long enough for the lid to close again.
  d.run(67737600);
  d.command(kGetStat);
  // Bit 4 outlasts the closing of the lid and is cleared by this GetStat, so the next one reads
  // 02. The GetStat sent while the lid was open did not clear it.
  EXPECT_EQ(hex(d.next().bytes), "12");
  d.command(kGetStat);
  EXPECT_EQ(hex(d.next().bytes), "02");
}

}  // namespace
