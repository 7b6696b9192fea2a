// CD-ROM diagnostics: ring indexing of the histories and timing records,
// the last-event record, the last-sector copy and the timing statistics.
#include <memory>
#include <string>

#include "cdrom_driver.h"

using namespace cdrom_test;
using cdrom_discs::data_byte;

namespace {

// Searches for the name in quotes with its colon, so a field whose name merely ends in the same
// letters does not match. The first hit counts, and the number must follow the colon at once,
// since std::stoull throws on text that is not a number. A missing field fails the test and gives
// 0.
uint64_t json_field(const char* json, const char* name) {
  std::string s = json, key = std::string("\"") + name + "\":";
  size_t at = s.find(key);
  EXPECT_NE(at, std::string::npos) << name;
  return at == std::string::npos ? 0 : std::stoull(s.substr(at + key.size()));
}

// The ring has 8,192 slots and an entry's slot is its sequence number modulo that size. Command
// 8,192 therefore replaces entry 0, while slot 1 still holds entry 1. The getter returns the
// number of commands recorded, not the number still held.
TEST(CdromTrace, CommandHistoryRing) {
  Driver d("data.cue");
  for (int i = 0; i < 8193; ++i) {
    d.command(kTest, {uint8_t(i)});
    // Acknowledging each command lets the next one run directly. A command sent while a response
    // is still pending is queued and recorded a second time, which would upset the count of 8,193.
    d.ack();
  }
  auto ring = std::make_unique<CdromCommandEntry[]>(CDROM_COMMAND_HISTORY);
  EXPECT_EQ(cdrom_debug_get_command_history(ring.get()), 8193u);
  EXPECT_EQ(ring[0].sequence, 8192u);
  // 8,192 is 32 * 256, so the byte wraps to 0, the same as the first command's parameter; the
  // sequence number is what tells the two entries apart.
  EXPECT_EQ(ring[0].params[0], uint8_t(8192));
  EXPECT_EQ(ring[0].command_kind, kTest << 8 | 'C');
  EXPECT_EQ(ring[1].sequence, 1u);
  cdrom_debug_clear_command_history();
  EXPECT_EQ(cdrom_debug_get_command_history(ring.get()), 0u);
}

// GetStat runs at once and its response is left pending, so Setloc is recorded with 'Q' when it is
// queued and with 'C' when the acknowledgement lets it run: three entries for two commands.
TEST(CdromTrace, QueuedCommandsAreRecordedTwice) {
  Driver d("data.cue");
  d.command(kGetStat);
  d.command(kSetloc, {0x00, 0x02, 0x05});
  d.ack();
  auto ring = std::make_unique<CdromCommandEntry[]>(CDROM_COMMAND_HISTORY);
  ASSERT_EQ(cdrom_debug_get_command_history(ring.get()), 3u);
  EXPECT_EQ(ring[1].command_kind, kSetloc << 8 | 'Q');
  EXPECT_EQ(ring[2].command_kind, kSetloc << 8 | 'C');
  EXPECT_EQ(ring[2].param_count, 3);
  EXPECT_EQ(ring[2].params[2], 0x05);
  EXPECT_EQ(ring[2].state[7], 5) << "Setloc frame after the command";
}

TEST(CdromTrace, LastEventRecord) {
  Driver d("data.cue");
  d.command(kGetStat);
  // A null record asks for the count alone. It is taken after the command, so the register read on
  // the next line is the single event in between.
  uint64_t before = cdrom_debug_get_trace(nullptr);
  uint8_t v = uint8_t(cdrom_read(kReg1));
  CdromTraceRecord t;
  EXPECT_EQ(cdrom_debug_get_trace(&t), before + 1);
  EXPECT_EQ(t.kind, 'R');
  EXPECT_EQ(t.detail, 1);
  EXPECT_EQ(t.first, int32_t(kReg1));
  EXPECT_EQ(t.value, v);
  // The command's INT3 has not been acknowledged, so its flags are still set when the register is
  // read.
  EXPECT_EQ(t.iflags, 3);
  // The position is the one after the read, which has taken the first response byte.
  EXPECT_EQ(t.response_pos, 1);
  cdrom_debug_clear_trace();
  EXPECT_EQ(cdrom_debug_get_trace(&t), 0u);
}

TEST(CdromTrace, SectorHistoryAndLastSector) {
  Driver d("data.cue");
  d.start_read(33);
  ASSERT_EQ(d.next().type, 1);
  auto ring = std::make_unique<CdromSectorEntry[]>(CDROM_SECTOR_HISTORY);
  ASSERT_EQ(cdrom_debug_get_sector_history(ring.get()), 1u);
  EXPECT_EQ(ring[0].lba, 33);
  EXPECT_EQ(ring[0].size, 2048);
  EXPECT_EQ(ring[0].delivered, 1);
  // An entry keeps the first 128 bytes of the 2,048 delivered, so index 127 is the last one that
  // can be compared.
  EXPECT_EQ(ring[0].copied, 128);
  EXPECT_EQ(ring[0].data[0], 33);
  EXPECT_EQ(ring[0].data[127], data_byte(33, 127));

  uint8_t out[100];
  CdromLastSectorInfo info;
  // The copy is cut at the sector's end: from offset 2,000 just 2,048 - 2,000 = 48 of the 100
  // bytes remain, and out[47] is byte 2,047. The rest of the buffer is not checked.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, out, &info), 48);
  EXPECT_EQ(out[0], data_byte(33, 2000));
  EXPECT_EQ(out[47], data_byte(33, 2047));
  EXPECT_EQ(info.delivered_lba, 33);
  EXPECT_EQ(info.last_size, 2048);
  EXPECT_EQ(info.buffer_len, 2048);
  EXPECT_EQ(info.raw_mode, 0x100u) << "read raw, mode 0";
  // An offset equal to the size leaves nothing to copy, and the info pointer may be null. A null
  // destination also gives 0.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, out, nullptr), 0);
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 1, nullptr, nullptr), 0);

  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  EXPECT_EQ(s.delivered_lba, 33);
  EXPECT_EQ(s.reading, 1);
  // The read position has already moved on to the sector after the delivered one, 33 + 1.
  EXPECT_EQ(s.read_frame, 34);
  // The field packs several values; the mask keeps the low byte, which holds the read command.
  EXPECT_EQ(s.read_cmd_filter_mute & 0xFF, kReadN);
  EXPECT_EQ(s.disc_present, 1);
}

// At instant speed with a DMA "running", so that 4,200 sectors take
// 2,100,000 cycles.
TEST(CdromTrace, TimingRecordsRing) {
  Driver d("data.cue");
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  // Marks DMA as running, which is what puts the refill flag on the records checked below.
  fake_dma_active = 1;
  d.command(kReadN);
  d.run_sectors(4200);
  uint64_t total = cdrom_timing_total();
  ASSERT_EQ(total, 4200u);
  CdromTimingRecord r;
  // Of 4,200 records the ring holds the last 4,096, indices 104 to 4,199. The cases take the
  // newest, the oldest kept (104), the one just lost (103), the one not yet written (4,200) and
  // the largest possible index.
  struct Case {
    uint64_t index;
    int ok;
  } cases[] = {{total - 1, 1}, {total - 4096, 1}, {total - 4097, 0}, {total, 0}, {~0ull, 0}};
  for (const Case& c : cases) EXPECT_EQ(cdrom_timing_record(c.index, &r), c.ok) << c.index;
  ASSERT_EQ(cdrom_timing_record(total - 1, &r), 1);
  EXPECT_EQ(r.index, total - 1);
  EXPECT_EQ(r.flags & CDROM_TIMING_DMA_REFILL, CDROM_TIMING_DMA_REFILL);
  EXPECT_EQ(cdrom_timing_record(total - 1, nullptr), 0);
  char json[1400];
  cdrom_timing_stats_json(json, sizeof json);
  EXPECT_EQ(json_field(json, "records"), 4200u);
  // 4,200 - 4,096 = 104 records have been overwritten. The sector and refill counts below come to
  // 4,096, because they cover the records still held, while "records" counts all of them.
  EXPECT_EQ(json_field(json, "dropped"), 104u);
  EXPECT_EQ(json_field(json, "data_sectors"), 4096u);
  EXPECT_EQ(json_field(json, "dma_refills"), 4096u);
}

// Console timing, every INT1 acknowledged at once: each sector exactly on
// time and exposed 5,000 cycles after it arrived.
TEST(CdromTrace, TimingStatistics) {
  Driver d("data.cue");
  // Starts a fresh statistics window after the set-up, so the counts below belong to this test's
  // commands.
  cdrom_timing_reset();
  // Mode bit 7 selects double speed, which halves the sector period from 451,584 to 225,792
  // cycles. Five sectors span four periods, hence data_span_cycles.
  d.command(kSetmode, {0x80});
  d.next();
  d.command(kReadN);
  d.next();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(d.next().type, 1);
  d.command(kPause);
  d.next();
  char json[1400];
  cdrom_timing_stats_json(json, sizeof json);
  struct Field {
    const char* name;
    uint64_t value;
  } fields[] = {
      {"stream_starts", 1},     {"records", 5},          {"data_sectors", 5},       {"schedule_exact", 5},
      {"schedule_late", 0},     {"irq_armed", 5},        {"arm_delay_max", 0},      {"intc_exposed", 5},
      {"exposure_delay_avg", 5000}, {"exposure_delay_max", 5000}, {"exposure_over_1x_sector", 0},
      {"pended", 0},            {"read_start_count", 1}, {"read_start_cycles", 451584},
      {"pause_count", 1},       {"data_span_cycles", 4 * 225792},
  };
  for (const Field& f : fields) EXPECT_EQ(json_field(json, f.name), f.value) << f.name;
  cdrom_timing_reset();
  cdrom_timing_stats_json(json, sizeof json);
  EXPECT_EQ(json_field(json, "records"), 0u);
  EXPECT_EQ(json_field(json, "pause_count"), 0u);
  EXPECT_EQ(json_field(json, "stream_starts"), 1u) << "not a windowed counter";
  // Three letters and the terminator fill the array. With a size of 0 not even a terminator may be
  // written, so the text must come back unchanged.
  char tiny[4] = "xyz";
  cdrom_timing_stats_json(tiny, 0);
  EXPECT_STREQ(tiny, "xyz");
}

}  // namespace
