// CD-ROM sector reading: the sector clock, what each sector size puts in the
// buffer (checked byte for byte against the image read independently), the
// data-ready interrupt held back while the guest has not acknowledged, sector
// classification with the XA filter, auto-pause at the end of a file.
#include <cstring>
#include <memory>

#include "cdrom_driver.h"
#include "runtime/disc/image/iso_access.h"

using namespace cdrom_test;
using namespace cdrom_discs;

namespace {

constexpr uint64_t kIrqDelay = 5000;

std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

// Every INT1 comes a sector period after the one before, and the first two
// periods after ReadN; the guest acknowledges each one at once.
TEST(CdromSectors, DataReadyEverySectorPeriod) {
  struct Case {
    uint8_t mode;
    uint64_t first, period;
  } cases[] = {{0x80, 451584, 225792}, {0x00, 903168, 451584}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Driver d("data.cue");
    uint64_t t0 = d.start_read(0, c.mode);
    for (int i = 0; i < 4; ++i) {
      Driver::Answer a = d.next();
      EXPECT_EQ(a.type, 1);
      EXPECT_EQ(hex(a.bytes), "22");
      EXPECT_EQ(a.at, t0 + c.first + i * c.period + kIrqDelay) << "sector " << i;
    }
  }
}

// The buffer of each sector size, as DMA channel 3 reads it.
TEST(CdromSectors, SectorSizesThroughTheDmaPort) {
  struct Case {
    const char* image;
    uint8_t mode;
    uint32_t words;
    bool raw;    // the image has raw sectors
    int tag_at;  // where the buffer holds the sector's tag (-1: nowhere)
  } cases[] = {
      {"data.cue", 0x00, 512, true, 0},        {"data.cue", 0x20, 585, true, 12},
      {"data_mode1.cue", 0x00, 512, true, -1}, {"data_mode1.cue", 0x20, 585, true, 4},
      {"data.iso", 0x00, 512, false, 0},       {"data.iso", 0x20, 515, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image << " mode " << int(c.mode));
    Driver d(c.image);
    IsoReader* image = iso_open(disc(c.image).c_str());
    ASSERT_NE(image, nullptr);
    d.start_read(3, c.mode);
    for (uint32_t lba = 3; lba < 6; ++lba) {
      ASSERT_EQ(d.next().type, 1);
      d.want_data(true);
      EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
      std::vector<uint8_t> got = bytes_of(d.dma_words(c.words));
      std::vector<uint8_t> want;
      uint8_t raw[2352];
      if (c.raw) {
        ASSERT_EQ(iso_read_raw_sector(image, lba, raw, sizeof raw), 1);
        // The drive skips sync, header and subheader whatever the header mode says.
        if (c.mode & 0x20) want.assign(raw + 12, raw + 2352);
        else want.assign(raw + 24, raw + 24 + 2048);
      } else {
        uint8_t user[2048];
        ASSERT_EQ(iso_read_sector(image, lba, user, sizeof user), 1);
        if (c.mode & 0x20) {
          const uint8_t header[12] = {0x00, 0x02, bcd(lba), 0x02};
          want.assign(header, header + 12);
        }
        want.insert(want.end(), user, user + 2048);
      }
      ASSERT_EQ(got, want) << "LBA " << lba;
      if (c.tag_at >= 0) {
        uint32_t tag;
        std::memcpy(&tag, got.data() + c.tag_at, 4);
        EXPECT_EQ(tag, lba) << "the sector's own tag agrees";
      }
      EXPECT_EQ(cdrom_dma_read(), 0u) << "nothing past the sector";
      EXPECT_EQ(cdrom_dma_ready(), 0);
      d.want_data(false);
    }
    iso_close(image);
  }
}

TEST(CdromSectors, ClearingWantDataRewindsTheSector) {
  Driver d("data.cue");
  d.start_read(7, 0x80);
  ASSERT_EQ(d.next().type, 1);
  EXPECT_EQ(d.dma_words(1)[0], 0u) << "no data until the guest wants it";
  d.want_data(true);
  std::vector<uint32_t> first = d.dma_words(8);
  EXPECT_EQ(first[0], 7u);
  d.want_data(false);
  d.want_data(true);
  EXPECT_EQ(d.dma_words(8), first);
  EXPECT_EQ(d.status_reg() & 0x40, 0x40) << "data FIFO not empty";
}

TEST(CdromSectors, DataRegisterReadsBytes) {
  Driver d("data.cue");
  d.start_read(9, 0x80);
  ASSERT_EQ(d.next().type, 1);
  d.want_data(true);
  std::vector<uint8_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(uint8_t(cdrom_read(kReg2)));
  EXPECT_EQ(hex(got), "09 00 00 00 " + hex({data_byte(9, 4), data_byte(9, 5)}));
  EXPECT_EQ(cdrom_dma_read() & 0xFFFF, uint32_t(data_byte(9, 6) | data_byte(9, 7) << 8)) << "DMA goes on from there";
}

// A sector that arrives while the guest has not acknowledged ReadN's INT3 is
// announced 500 cycles after the acknowledge, with the status it came with.
TEST(CdromSectors, DataReadyHeldBackUntilTheAcknowledge) {
  Driver d("data.cue");
  uint64_t t0 = d.start_read(20, -1, false);
  ASSERT_NE(d.wait_irq(kIrqDelay), kNoIrq);
  d.run(t0 + 903168 + 1000 - d.now());  // the sector came while IF was 3
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  EXPECT_EQ(s.pended_flag, 1);
  EXPECT_EQ(s.iflags, 3);
  uint64_t ack = d.now();
  d.ack();
  Driver::Answer a = d.next();
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(hex(a.bytes), "22");
  EXPECT_EQ(a.at, ack + 500 + kIrqDelay);
  EXPECT_EQ(d.first_word(), 20u);
}

TEST(CdromSectors, SecondHeldBackSectorReplacesTheFirst) {
  Driver d("data.cue");
  uint64_t t0 = d.start_read(30, 0x80, false);
  d.run(t0 + 451584 + 225792 + 1000 - d.now());  // two sectors while IF stays 3
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  EXPECT_EQ(s.pended, 2u);
  EXPECT_EQ(s.lost, 1u);
  d.ack();
  ASSERT_EQ(d.next().type, 1);
  EXPECT_EQ(d.first_word(), 31u) << "only the second is announced";
  CdromTimingRecord r;
  ASSERT_EQ(cdrom_timing_record(0, &r), 1);
  EXPECT_EQ(r.flags & (CDROM_TIMING_PENDED | CDROM_TIMING_LOST), CDROM_TIMING_PENDED | CDROM_TIMING_LOST);
}

// Which sectors of the XA disc's interleave (channel 1 at even LBAs,
// channel 2 at odd) are played, delivered as data or skipped.
TEST(CdromSectors, ClassificationByModeAndFilter) {
  struct Case {
    const char* name;
    uint8_t mode;
    const char* expect;  // per sector 30..37: P played, D delivered, - skipped
  } cases[] = {
      {"XA on, filter 1/1", 0xC8, "P-P-P-P-"},
      {"XA on, no filter", 0xC0, "PPPPPPPP"},
      {"XA off, filter on", 0x88, "--------"},
      {"XA off, no filter", 0x80, "DDDDDDDD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("xa.cue");
    d.command(kSetfilter, {kXaFile, 1});
    d.next();
    d.start_read(int32_t(kXaInterleave), c.mode);
    d.run(uint64_t(8 * 225792 + 451584));
    static CdromSectorEntry history[CDROM_SECTOR_HISTORY];
    uint64_t n = cdrom_debug_get_sector_history(history);
    ASSERT_GE(n, 8u);
    std::string got;
    for (int i = 0; i < 8; ++i) {
      const CdromSectorEntry& e = history[i];
      EXPECT_EQ(e.lba, int32_t(kXaInterleave) + i);
      got += e.xa_played ? 'P' : (e.delivered ? 'D' : '-');
    }
    EXPECT_EQ(got, c.expect);
  }
}

// An end-of-file audio sector with auto-pause: INT4 instead of INT1, and
// no sector after it; the status keeps "reading" until a command changes it.
TEST(CdromSectors, EndOfFileWithAutoPause) {
  Driver d("xa.cue");
  d.start_read(int32_t(kXaEof), 0x82);
  Driver::Answer a = d.next();
  EXPECT_EQ(a.type, 4);
  EXPECT_EQ(hex(a.bytes), "22");
  EXPECT_EQ(d.next(2000000).at, kNoIrq);
  EXPECT_EQ(cdrom_data_read_active(), 0);
  d.command(kGetStat);
  EXPECT_EQ(hex(d.next().bytes), "22");
}

TEST(CdromSectors, EndOfFileWithoutAutoPauseReadsOn) {
  Driver d("xa.cue");
  d.start_read(int32_t(kXaEof), 0x80);
  EXPECT_EQ(d.next().type, 4) << "the end-of-file sector";
  Driver::Answer a = d.next();
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(d.first_word(), kXaTail) << "the data sector after it";
}

// Sectors that come while the guest leaves the buffers unread overwrite
// them; a DMA under way keeps reading into the new sector without INT1.
TEST(CdromSectors, SectorsUnderARunningDmaNeedNoInterrupt) {
  Driver d("data.cue");
  d.start_read(40, 0x80);
  ASSERT_NE(d.wait_irq(451584 + kIrqDelay), kNoIrq);  // INT1 raised, not acknowledged
  fake_dma_active = 1;
  d.run(225792);
  CdromTimingRecord r;
  ASSERT_EQ(cdrom_timing_record(1, &r), 1);
  EXPECT_EQ(r.flags & CDROM_TIMING_DMA_REFILL, CDROM_TIMING_DMA_REFILL);
  EXPECT_EQ(d.first_word(), 41u) << "the current buffer is the new sector";
}

// A sector the image cannot deliver ends the read as an unreadable spot on
// a disc does: the sectors before it arrive, then INT5 with the error and
// seek-error bits, and reading stops; one line names the image and the
// sector. A damaged sector that comes while the guest has not acknowledged
// the sector before is tried again after the acknowledge, and said once.
TEST(CdromSectors, DamagedSectorEndsTheReadWithASeekError) {
  TempDir dir;
  // Hunk 1 holds LBAs 4 to 7.
  const std::string image = dir.write("damaged.chd", chd_with_damaged_hunk({numbered_data_track(16)}, 1));
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "INT1 held over the damaged sector" : "every INT1 acknowledged at once");
    testing::internal::CaptureStderr();
    Driver d(image.c_str());
    d.start_read(2, 0x80);
    for (uint32_t lba = 2; lba < 4; ++lba) {
      if (held && lba == 3) {
        ASSERT_NE(d.wait_irq(2 * 225792), kNoIrq);
        d.run(225792 + 1000);  // sector 4's period passes with IF still 1
        EXPECT_EQ(d.first_word(), 3u);
        d.ack();
        continue;
      }
      Driver::Answer a = d.next();
      ASSERT_EQ(a.type, 1);
      EXPECT_EQ(d.first_word(), lba);
    }
    Driver::Answer a = d.next();
    EXPECT_EQ(a.type, 5);
    EXPECT_EQ(hex(a.bytes), "07");
    EXPECT_EQ(d.next(2000000).at, kNoIrq) << "reading stopped";
    EXPECT_EQ(cdrom_data_read_active(), 0);
    d.command(kGetStat);
    EXPECT_EQ(hex(d.next().bytes), "02");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "corvane: disc read error at sector 4: " + image + ": hunk 1 is damaged (";
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

}  // namespace
