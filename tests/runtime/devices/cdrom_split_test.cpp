// The drive's advance gives the same result however the time between two
// of its changes is split: run in steps that end on its next change (as
// the device service runs it) and, besides, at most `split` cycles long,
// every scenario leaves the same savestate bytes and the same CD audio,
// and raises, pushes, reads and closes its lid on the same cycles. The device service relies on this to leave the drive
// behind while a register poll finds no event due.
#include <string>
#include <vector>

#include "cdrom_driver.h"

using namespace cdrom_test;

namespace {

constexpr uint64_t kPeriod = 451584;        // a sector at single speed
constexpr uint64_t kLidOpen = 67737600;     // a swap's open lid
constexpr uint64_t kWhole = ~0ull;          // steps end on changes only

struct Outcome {
  std::vector<uint8_t> state;
  std::vector<int16_t> audio;
  // What the guest or the SPU could see and when: "irq@cycle" for each raise
  // of interrupt 2, "push@cycle" for each CD audio push, "lid@cycle" when
  // the disc is back, "sector@cycle" for each sector's timing record.
  std::vector<std::string> events;
};

// Runs the drive `cycles` forward in steps that end on its next change and
// are at most `split` cycles long, noting what it did and when.
void run_split(uint64_t cycles, uint64_t split, std::vector<std::string>& events) {
  size_t pushed = pushed_frames().size();
  int has_disc = cdrom_has_disc();
  for (const uint64_t end = psx_cycle_count + cycles; psx_cycle_count < end;) {
    uint64_t n = cdrom_cycles_to_internal_event();
    if (n == 0) n = 1;
    if (n > split) n = split;
    if (n > end - psx_cycle_count) n = end - psx_cycle_count;
    psx_cycle_count += n;
    cdrom_advance(uint32_t(n));
    const std::string at = "@" + std::to_string(psx_cycle_count);
    if (i_stat & 4) events.push_back("irq" + at);
    i_stat = 0;  // the drive never reads it: every raise is seen
    if (pushed_frames().size() != pushed) events.push_back("push" + at);
    pushed = pushed_frames().size();
    if (cdrom_has_disc() != has_disc) events.push_back("lid" + at);
    has_disc = cdrom_has_disc();
  }
  for (uint64_t i = 0; i < cdrom_timing_total(); ++i) {
    CdromTimingRecord r;
    if (cdrom_timing_record(i, &r)) events.push_back("sector@" + std::to_string(r.actual));
  }
}

struct Scenario {
  const char* what;
  const char* image;
  void (*start)(Driver& d);
  uint64_t cycles;
};

const Scenario kScenarios[] = {
    {"a read whose data-ready interrupts wait for the guest", "data.cue",
     [](Driver& d) { d.start_read(10, 0x80); }, 5 * kPeriod},
    {"an accelerated read waiting for the guest", "data.cue",
     [](Driver& d) {
       cdrom_set_speed(4);
       d.start_read(10, 0x80);
     },
     5 * kPeriod},
    {"a read under a running DMA transfer", "data.cue",
     [](Driver& d) {
       fake_dma_active = 1;
       d.start_read(10, 0, false);
     },
     4 * kPeriod},
    {"CD-DA playing", "mixed.cue",
     [](Driver& d) {
       d.command(kPlay, {0x02});
       d.next();
     },
     6 * kPeriod + 1234},
    {"the lid open after a swap", "data.cue",
     [](Driver&) { ASSERT_EQ(cdrom_swap_disc(disc("mixed.cue").c_str()), 1); }, kLidOpen + 3 * kPeriod},
};

Outcome run(const Scenario& s, uint64_t split) {
  Driver d(s.image);
  fake_dma_active = -1;
  s.start(d);
  i_stat = 0;
  pushed_frames().clear();
  Outcome o;
  run_split(s.cycles, split, o.events);
  o.state.resize(cdrom_snapshot_bytes());
  cdrom_snapshot_write(o.state.data());
  o.audio = pushed_frames();
  fake_dma_active = -1;
  cdrom_set_speed(1);
  return o;
}

TEST(CdromSplit, AdvanceIsTheSameHoweverTheTimeIsSplit) {
  for (const Scenario& s : kScenarios) {
    const Outcome whole = run(s, kWhole);
    for (uint64_t split : {97ull, 4099ull, 40009ull}) {
      const Outcome parts = run(s, split);
      const std::string what = std::string(s.what) + ", steps of at most " + std::to_string(split);
      EXPECT_EQ(parts.state, whole.state) << what;
      EXPECT_EQ(parts.audio, whole.audio) << what;
      EXPECT_EQ(parts.events, whole.events) << what;
    }
  }
}

// The lid's closing is a change of its own: the device service ends a step
// on its cycle.
TEST(CdromSplit, TheLidClosesOnItsCycle) {
  Driver d("data.cue");
  const uint64_t t0 = d.now();
  ASSERT_EQ(cdrom_swap_disc(disc("mixed.cue").c_str()), 1);
  d.next();  // the notice
  EXPECT_EQ(cdrom_cycles_to_internal_event(), t0 + kLidOpen - d.now());
  d.run(t0 + kLidOpen - 1 - d.now());
  EXPECT_EQ(cdrom_has_disc(), 0);
  d.run(1);
  EXPECT_EQ(cdrom_has_disc(), 1);
}

}  // namespace
