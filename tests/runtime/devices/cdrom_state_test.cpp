// CD-ROM savestate section 11 (layout, checks, deadlines rebased at another
// cycle count, round trips in the middle of a read), the post-load boost,
// the lid and the disc swap.
#include <cstring>

#include "cdrom_driver.h"

using namespace cdrom_test;

namespace {

constexpr uint64_t kIrqDelay = 5000;
// Large enough that a deadline stored as an absolute cycle, rather than as cycles to go, would
// already lie in the past after the load.
constexpr uint64_t kLoadShift = 50000000;  // loads happen at another cycle count

std::vector<uint8_t> save() {
  std::vector<uint8_t> s(cdrom_snapshot_bytes());
  cdrom_snapshot_write(s.data());
  return s;
}

uint32_t le32(const std::vector<uint8_t>& s, size_t at) {
  return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}

void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A fresh drive on the same disc at another cycle count, loaded with s.
void load_elsewhere(Driver& d, const std::vector<uint8_t>& s) {
  // The count must move before the read, which rebases the deadlines on the current cycle. The
  // Driver is not used here, but it must be built first, and s saved before that, because the
  // cdrom_ functions act on one drive shared by the Drivers.
  psx_cycle_count += kLoadShift;
  ASSERT_EQ(cdrom_snapshot_read(s.data(), uint32_t(s.size())), 1);
  (void)d;
}

// The next interrupt is INT1, visible kIrqDelay after `announced`, for the
// sector tagged `tag`.
void expect_data_ready(Driver& d, uint64_t announced, uint32_t tag) {
  Driver::Answer a = d.next();
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(a.at, announced + kIrqDelay);
  EXPECT_EQ(d.first_word(), tag);
}

// LBA 10 shows the forms an address takes. LBA 0 lies at 00:02:00, so LBA 10 is 00:02:10: Setloc's
// frame is held as binary 10, while the sector header has it in BCD, as the bytes 00 02 10
// followed by mode 02. The 16-bit value at 4792 is minute 0 and second 2, low byte first. The read
// position is already at 11 when 10 has been delivered.
TEST(CdromState, SectionLayout) {
  Driver d("data.cue");
  cdrom_set_speed(4);
  cdrom_set_instant_rate(77);
  d.command(kSetfilter, {0x03, 0x04});
  d.next();
  d.start_read(10, 0xA0);
  ASSERT_EQ(d.next().type, 1);
  // No cycles run between these commands and the save, so the full 5,000 are still to go. The
  // outstanding INT3 is what makes the next command wait in the queue.
  d.command(kGetStat);  // its INT3 left unacknowledged, 5,000 cycles to visibility
  d.command(kTest, {0x20});  // queued
  std::vector<uint8_t> s = save();
  ASSERT_EQ(s.size(), 4935u);
  struct Field {
    const char* name;
    size_t at;
    int width;
    uint32_t value;
  } fields[] = {
      {"status", 1, 1, 0x22},
      {"interrupt enable", 3, 1, 0x1F},
      {"interrupt flags", 4, 1, 3},
      {"cycles to visibility", 17, 4, 5000},
      {"response length", 61, 4, 1},
      {"current buffer: first word", 65, 4, 0x02100200},  // header 00:02:10, mode 2
      {"current buffer: length", 2413, 4, 2340},
      {"delivered LBA", 4757, 4, 10},
      {"last sector size", 4761, 4, 2340},
      {"last sector: header mode", 4787, 1, 2},
      {"last sector: submode", 4790, 1, 0x08},
      {"Setloc minute, second, frame", 4792, 2, 0x0200},
      {"Setloc frame", 4794, 1, 10},
      {"Setloc LBA", 4795, 4, 10},
      {"reading", 4803, 4, 1},
      {"read position frame", 4815, 4, 11},
      {"mode", 4819, 1, 0xA0},
      {"read command", 4820, 1, kReadN},
      {"filter file", 4825, 1, 3},
      {"filter channel", 4826, 1, 4},
      {"XA stream file (idle)", 4876, 1, 0xFF},
      {"speed mode", 4883, 4, 4},
      {"instant rate", 4891, 4, 77},
      {"queued command", 4908, 1, kTest},
      {"queued parameter", 4909, 1, 0x20},
      {"queued parameter count", 4925, 4, 1},
      {"queued busy", 4929, 4, 1},
  };
  for (const Field& f : fields) {
    uint32_t v = f.width == 4 ? le32(s, f.at) : (f.width == 2 ? uint32_t(s[f.at] | s[f.at + 1] << 8) : s[f.at]);
    EXPECT_EQ(v, f.value) << f.name << " at " << f.at;
  }
}

TEST(CdromState, RefusedSectionsChangeNothing) {
  Driver d("data.cue");
  d.command(kSetloc, {0x00, 0x02, 0x20});
  d.next();
  const std::vector<uint8_t> good = save();
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"parameter count 17", 37, 17},
      {"parameter count -1", 37, 0xFFFFFFFFu},
      {"response position past its length", 57, 2},
      {"response length 17", 61, 17},
      {"queued parameter count 17", 4925, 17},
      {"last sector size 2,341", 4761, 2341},
  };
  d.command(kSetloc, {0x00, 0x02, 0x30});  // the running state differs from the section
  d.next();
  const std::vector<uint8_t> running = save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    put32(bad, c.at, c.value);
    EXPECT_EQ(cdrom_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
    // Comparing whole sections shows that a refused load leaves nothing half applied, not even the
    // fields stored before the bad one.
    EXPECT_EQ(save(), running);
  }
  EXPECT_EQ(cdrom_snapshot_read(good.data(), 4934), 0);
  EXPECT_EQ(cdrom_snapshot_read(good.data(), 4936), 0);
  EXPECT_EQ(cdrom_snapshot_read(nullptr, 4935), 0);
  EXPECT_EQ(save(), running);
  EXPECT_EQ(cdrom_snapshot_read(good.data(), 4935), 1);
  EXPECT_EQ(cdrom_get_setloc_lba(), 20);
}

TEST(CdromState, BufferLengthAndPositionAreSanitised) {
  Driver d("data.cue");
  std::vector<uint8_t> s = save();
  // Unlike the counts in the test above, a bad buffer length or position does not refuse the
  // section. The buffer has 2,340 bytes, from 65 to 2404, so 5,000 cannot fit; further down, 3,000
  // is past the 2,048 set as the length.
  put32(s, 2413, 5000);  // length
  ASSERT_EQ(cdrom_snapshot_read(s.data(), uint32_t(s.size())), 1);
  EXPECT_EQ(cdrom_dma_sector_word_count(), 512u) << "an impossible length loads as an empty buffer";
  put32(s, 2413, 2048);
  put32(s, 2405, 3000);  // position past the length
  ASSERT_EQ(cdrom_snapshot_read(s.data(), uint32_t(s.size())), 1);
  d.want_data(true);
  EXPECT_EQ(cdrom_dma_ready(), 1) << "read from the start";
}

// Pause at LBA 4,500, double speed: its INT2 is due 1,167,180 cycles after
// the command. Saved with 1,000,000 to go.
std::vector<uint8_t> pause_pending() {
  Driver d("data.cue");
  d.start_read(4500, 0x80);
  uint64_t t = d.now();
  d.command(kPause);
  d.next();
  // The INT3 taken by next() has already used up cycles since t, so the run is measured from t:
  // 1,167,180 - 167,180 leaves the 1,000,000.
  d.run(t + 167180 - d.now());
  return save();
}

TEST(CdromState, SecondResponseKeepsItsWaitAndTheBoostShortensIt) {
  struct Case {
    bool boost;
    uint64_t completion;
  } cases[] = {{false, 1000000}, {true, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boost);
    std::vector<uint8_t> s = pause_pending();
    Driver d("data.cue");
    load_elsewhere(d, s);
    uint64_t t = d.now();
    if (c.boost) {
      // The boost cuts the pending wait to 4,096 cycles but not the delay to visibility, so INT2
      // appears 9,096 cycles after the load instead of 1,005,000.
      cdrom_accelerate_after_savestate();
      EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
      EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    }
    Driver::Answer a = d.next();
    EXPECT_EQ(a.type, 2);
    EXPECT_EQ(hex(a.bytes), "02");
    EXPECT_EQ(a.at, t + c.completion + kIrqDelay);
  }
}

TEST(CdromState, BoostCountsDownPerVblank) {
  Driver d("data.cue");
  cdrom_accelerate_after_savestate();
  for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
  EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
  EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
}

TEST(CdromState, SectorDueTwoCyclesAfterTheSaveComesTwoCyclesAfterTheLoad) {
  Driver d("data.cue");
  uint64_t t0 = d.start_read(8);
  // The first sector at single speed takes two periods, 2 x 451,584 = 903,168 cycles; stopping two
  // short of that leaves almost no wait to restore, which must be neither lost nor rounded up.
  d.run(t0 + 903168 - 2 - d.now());
  std::vector<uint8_t> s = save();
  Driver e("data.cue");
  load_elsewhere(e, s);
  expect_data_ready(e, e.now() + 2, 8);
}

// Saved after two INT1s, half-way through the guest's reading of the
// second sector; the loaded drive goes on exactly as the original does.
TEST(CdromState, RoundTripInTheMiddleOfARead) {
  Driver d("data.cue");
  d.start_read(100, 0x80);
  d.next();
  d.next();
  d.want_data(true);
  d.dma_words(100);
  d.run(30000);
  std::vector<uint8_t> s = save();
  uint64_t saved_at = d.now();
  // Times are counted from the save or the load, since the two runs lie at different absolute
  // cycles. The rest_first word is the 101st of the half-read sector, which shows that the buffer
  // position was kept.
  struct Seen {
    uint64_t after;
    uint32_t rest_first, next_tag;
  };
  auto follow = [](Driver& drv, uint64_t from) {
    std::vector<Seen> out;
    uint32_t rest = drv.dma_words(1)[0];
    for (int i = 0; i < 3; ++i) {
      Driver::Answer a = drv.next();
      drv.want_data(false);
      drv.want_data(true);
      out.push_back({a.at - from, rest, drv.dma_words(1)[0]});
    }
    return out;
  };
  std::vector<Seen> original = follow(d, saved_at);
  Driver e("data.cue");
  load_elsewhere(e, s);
  EXPECT_EQ(save(), s) << "the section reads back as it was written";
  std::vector<Seen> loaded = follow(e, e.now());
  ASSERT_EQ(loaded.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_EQ(loaded[i].after, original[i].after) << i;
    EXPECT_EQ(loaded[i].rest_first, original[i].rest_first) << i;
    EXPECT_EQ(loaded[i].next_tag, original[i].next_tag) << i;
    EXPECT_EQ(loaded[i].next_tag, 102u + i);
  }
}

// Saved while a data-ready is held back and a running DMA has already moved
// the current buffer on: the section keeps the held-back sector, which the
// loaded drive announces after the acknowledge.
TEST(CdromState, HeldBackSectorSurvivesTheLoad) {
  Driver d("data.cue");
  uint64_t t0 = d.start_read(50);
  d.run(t0 + 903168 + 451584 + 1000 - d.now());  // 50 announced, 51 held back
  fake_dma_active = 1;
  d.run(451584);  // 52 refills the current buffer under the DMA
  fake_dma_active = 0;
  CdromDebugSnapshot snap;
  cdrom_debug_snapshot(&snap);
  ASSERT_EQ(snap.pended_flag, 1);
  std::vector<uint8_t> s = save();
  Driver e("data.cue");
  load_elsewhere(e, s);
  EXPECT_EQ(e.iflags(), 1) << "the guest still owes the INT1 of 50";
  e.ack();
  // The acknowledge releases the held-back data-ready 500 cycles later, and the tag is 51, not the
  // 52 that the current buffer held at the save.
  expect_data_ready(e, e.now() + 500, 51);
}

// Saved in the 500 cycles between the guest's acknowledge and the release
// of a held-back data-ready: the loaded drive still releases it.
TEST(CdromState, HeldBackSectorWhoseReleaseWasUnderWay) {
  Driver d("data.cue");
  uint64_t t0 = d.start_read(60, -1, false);
  // wait_irq leaves INT3 unacknowledged, which next() would not; that is why the sector arriving
  // meanwhile is held back.
  d.wait_irq(kIrqDelay);
  d.run(t0 + 903168 + 10 - d.now());  // 60 arrived while INT3 was unacknowledged
  d.ack();
  d.run(100);
  std::vector<uint8_t> s = save();
  Driver e("data.cue");
  load_elsewhere(e, s);
  // 100 of the 500 cycles had passed at the save, yet the loaded drive counts the full 500 again
  // from the load.
  expect_data_ready(e, e.now() + 500, 60);
}

TEST(CdromState, LidOpenWhenSavedReopensOnLoad) {
  Driver d("data.cue");
  ASSERT_EQ(cdrom_swap_disc(disc("data.cue").c_str()), 1);
  d.next();
  std::vector<uint8_t> s = save();
  Driver e("data.cue");
  load_elsewhere(e, s);
  EXPECT_EQ(cdrom_has_disc(), 0);
  e.command(kGetStat);
  EXPECT_EQ(hex(e.next().bytes), "11");
  // A whole lid period covers whatever part of the wait was restored; the exact cycle is not
  // checked here. The first GetStat after the closing still reports the lid bit 0x10, now with
  // 0x02 in place of 0x01.
  e.run(67737600);
  EXPECT_EQ(cdrom_has_disc(), 1);
  e.command(kGetStat);
  EXPECT_EQ(hex(e.next().bytes), "12");
}

TEST(CdromSwap, NoticeWaitsForTheAcknowledge) {
  Driver d("data.cue");
  d.command(kGetStat);
  ASSERT_NE(d.wait_irq(kIrqDelay), kNoIrq);  // INT3 raised, not acknowledged
  ASSERT_EQ(cdrom_swap_disc(disc("mixed.cue").c_str()), 1);
  // The notice stays back for as long as INT3 stands, here 100,000 cycles, and becomes visible
  // 5,000 cycles after the acknowledge.
  d.run(100000);
  EXPECT_EQ(d.iflags(), 3);
  uint64_t t = d.now();
  d.ack();
  Driver::Answer a = d.next();
  EXPECT_EQ(a.type, 5);
  EXPECT_EQ(hex(a.bytes), "11 08");
  EXPECT_EQ(a.at, t + kIrqDelay);
  d.run(67737600);
  d.command(kGetTN);
  EXPECT_EQ(hex(d.next().bytes), "12 01 04") << "the new disc";
}

TEST(CdromSwap, SwapStopsReadingAndPlaying) {
  Driver d("mixed.cue");
  d.command(kPlay, {0x02});
  d.next();
  ASSERT_EQ(cdrom_swap_disc(disc("data.cue").c_str()), 1);
  EXPECT_EQ(hex(d.next().bytes), "11 08");
  // Counted after the notice is taken, so audio pushed before then does not matter. The time of
  // four single-speed sectors would bring more pushes if playing went on.
  size_t n = pushed_frames().size();
  d.run(4 * 451584);
  EXPECT_EQ(pushed_frames().size(), n);
  EXPECT_EQ(cdrom_get_delivered_lba(), -1);
}

TEST(CdromSwap, ImageThatCannotBeOpenedKeepsTheDisc) {
  Driver d("data.cue");
  EXPECT_EQ(cdrom_swap_disc(nullptr), 0);
  EXPECT_EQ(cdrom_swap_disc(""), 0);
  EXPECT_EQ(cdrom_swap_disc(disc("missing.cue").c_str()), 0);
  EXPECT_EQ(cdrom_has_disc(), 1);
  EXPECT_EQ(d.wait_irq(100000), kNoIrq) << "no lid notice";
  // Track 0xAA asks for the lead-out, whose position belongs to the disc: the old disc still
  // answers, and status 02 has no lid bit.
  d.command(kGetTD, {0xAA});
  EXPECT_EQ(hex(d.next().bytes), "02 00 10");
}

TEST(CdromSwap, ForcedReinsertKeepsTheDisc) {
  Driver d("data.cue");
  // Gives the same notice and open-lid time as a swap, but takes no image, and the same disc comes
  // back.
  debug_force_cd_reinsert();
  EXPECT_EQ(hex(d.next().bytes), "11 08");
  EXPECT_EQ(cdrom_has_disc(), 0);
  d.run(67737600);
  EXPECT_EQ(cdrom_has_disc(), 1);
  d.command(kGetStat);
  EXPECT_EQ(hex(d.next().bytes), "12");
}

}  // namespace
