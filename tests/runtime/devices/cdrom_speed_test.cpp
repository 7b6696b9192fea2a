// CD-ROM read speed: the sector interval of each speed mode, the hold that
// keeps an accelerated drive from overrunning the guest, the data read
// policy and its cache, warm routes, read bursts and the loading flag.
#include <string>

#include "cdrom_driver.h"

using namespace cdrom_test;

namespace {

// Timing record n's cycle.
uint64_t sector_at(uint64_t n) {
  CdromTimingRecord r;
  EXPECT_EQ(cdrom_timing_record(n, &r), 1);
  return r.actual;
}

// Starts a read with a DMA transfer "running", so that an unacknowledged
// interrupt does not hold the sectors back; returns the cycle of ReadN.
uint64_t start_streaming(Driver& d, int32_t lba, uint8_t mode) {
  // The flag must be set before the read starts: start_read is told to leave INT3 unacknowledged,
  // and an accelerated drive or an active warm route would otherwise wait for that acknowledge.
  fake_dma_active = 1;
  return d.start_read(lba, mode, false);
}

struct Interval {
  uint64_t first, next;
};

// Uses timing records 0 to 2 by absolute number, so it needs a fresh Driver and one call per
// Driver: on a second call record 0 would lie before t0 and the unsigned difference would wrap.
Interval measure(Driver& d, int32_t lba, uint8_t mode) {
  uint64_t t0 = start_streaming(d, lba, mode);
  d.run_sectors(3);
  return {sector_at(0) - t0, sector_at(2) - sector_at(1)};
}

// The nominal period is 451,584 cycles, or 225,792 with mode bit 0x80, and the first sector takes
// two of them. A speed factor divides both figures, 225,792 / 4 = 56,448, with 500 as the floor:
// 225,792 / 2,000 would be 112. Speed 0 selects the instant mode, where 32 x 17,640 = 564,480
// cycles make a frame and the first sector waits one interval, not two.
TEST(CdromSpeed, SectorIntervalOfEachMode) {
  struct Case {
    const char* name;
    int32_t speed;
    int32_t instant;
    uint8_t mode;
    uint64_t first, next;
  } cases[] = {
      {"console, double speed", 1, 32, 0x80, 451584, 225792},
      {"console, single speed", 1, 32, 0x00, 903168, 451584},
      {"4x at double speed", 4, 32, 0x80, 112896, 56448},
      {"2,000x: at least 500", 2000, 32, 0x80, 500, 500},
      {"instant at 32 a frame", 0, 32, 0x80, 17640, 17640},
      {"instant at 4,096: at least 500", 0, 4096, 0x80, 500, 500},
      {"XA mode keeps console timing", 4, 32, 0xC0, 451584, 225792},
      {"the filter keeps console timing", 4, 32, 0x88, 451584, 225792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("data.cue");
    cdrom_set_speed(c.speed);
    cdrom_set_instant_rate(c.instant);
    Interval i = measure(d, 10, c.mode);
    EXPECT_EQ(i.first, c.first);
    EXPECT_EQ(i.next, c.next);
  }
}

// Stop's second response takes 30,000 cycles divided by the speed: 7,500 at 4, and 500 at 100,
// where the quotient of 300 falls below the floor. Speed 0 uses the instant interval at 32 a
// frame, 17,640.
TEST(CdromSpeed, SecondResponsesFollowTheSpeedMode) {
  struct Case {
    int32_t speed;
    uint64_t stop_delay;
  } cases[] = {{1, 30000}, {4, 7500}, {100, 500}, {0, 17640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Driver d("data.cue");
    cdrom_set_speed(c.speed);
    uint64_t t0 = d.now();
    d.command(kStop);
    Driver::Answer a = d.next();
    Driver::Answer b = d.next();
    // The second response cannot follow until the first has been taken, so the later of the two
    // times counts, and 5,000 more cycles pass before the interrupt is visible.
    EXPECT_EQ(b.at, std::max(t0 + c.stop_delay, a.at) + 5000);
  }
}

TEST(CdromSpeed, InstantRateIsClamped) {
  struct Case {
    int32_t set, got;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {4096, 4096}, {5000, 4096}};
  for (const Case& c : cases) {
    EXPECT_EQ(cdrom_set_instant_rate(c.set), 1);
    EXPECT_EQ(cdrom_get_instant_rate(), c.got) << c.set;
  }
  // Other tests, such as the 17,640-cycle case above, expect a rate of 32 without setting it.
  cdrom_set_instant_rate(32);
}

TEST(CdromSpeed, GameSpeedAppliesOnceTheGameStarts) {
  Driver d("data.cue");
  cdrom_set_game_speed(4);
  Interval bios = measure(d, 10, 0x80);
  EXPECT_EQ(bios.next, 225792u) << "the BIOS reads at console timing";
  Driver g("data.cue");
  cdrom_set_game_speed(4);
  cdrom_notify_game_started();
  EXPECT_EQ(measure(g, 10, 0x80).next, 56448u);
}

// An accelerated drive whose guest leaves INT1 unacknowledged waits one
// nominal period before it reads on (the wait's end is a change of the
// drive's, so the device service ends a step there); console timing does
// not wait at all.
TEST(CdromSpeed, HoldWaitsForTheGuest) {
  Driver d("data.cue");
  cdrom_set_speed(4);
  // Not start_streaming: its running transfer would lift the hold that this test is about. At
  // speed 4 the first sector comes after 112,896 cycles, inside the 200,000 allowed below.
  d.start_read(10, 0x80);
  ASSERT_NE(d.wait_irq(200000), kNoIrq);  // the first INT1, left unacknowledged
  d.run_sectors(2);
  uint64_t gap = sector_at(1) - sector_at(0);
  EXPECT_EQ(gap, 225792u + 56448u);
  CdromDebugSnapshot s;
  cdrom_debug_snapshot(&s);
  EXPECT_GT(s.holds, 0u);
  EXPECT_GE(s.held_cycles, 225792u);

  Driver c("data.cue");
  c.start_read(10, 0x80);
  c.run_sectors(2);
  EXPECT_EQ(sector_at(1) - sector_at(0), 225792u) << "the guest's INT1 was never acknowledged";
}

// A policy that answers one range for every LBA in it.
int g_policy_calls = 0;
// Gives the first LBA, the end LBA (not included) and the sectors per frame; rate 0 leaves console
// timing. LBA 1999 gives {1000, 2000, 64}, but LBA 2000 gives {2000, 2001, 0}, a range of one
// sector, so the next LBA needs a new call.
CdromReadRange test_policy(int32_t lba) {
  ++g_policy_calls;
  if (lba >= 1000 && lba < 2000) return {1000, 2000, 64};
  return {lba, lba + 1, 0};
}
CdromReadRange slow_policy(int32_t lba) { return {lba, lba + 100, 1}; }

TEST(CdromSpeed, DataReadPolicyAndItsCache) {
  Driver d("data.cue");
  cdrom_set_data_read_policy(test_policy);
  EXPECT_EQ(cdrom_data_read_policy_available(), 1);
  g_policy_calls = 0;
  Interval i = measure(d, 1500, 0x80);
  // 564,480 / 64 = 8,820, and under a policy rate the first sector also waits a single interval.
  EXPECT_EQ(i.first, 8820u);
  EXPECT_EQ(i.next, 8820u);
  EXPECT_EQ(g_policy_calls, 1) << "the cached range answers every later query";

  Driver e("data.cue");
  cdrom_set_data_read_policy(test_policy);
  g_policy_calls = 0;
  // The interval before a sector follows the LBA being waited for, so the change shows between
  // 1999 and 2000. The third policy call is for 2001, whose interval is set once 2000 has arrived,
  // though no fourth sector is run.
  start_streaming(e, 1998, 0x80);
  e.run_sectors(3);
  EXPECT_EQ(sector_at(1) - sector_at(0), 8820u);
  EXPECT_EQ(sector_at(2) - sector_at(1), 225792u) << "LBA 2000 is outside the range: console timing";
  EXPECT_EQ(g_policy_calls, 3) << "1998 (whose range holds 1999), then 2000 and 2001 each once";
}

TEST(CdromSpeed, PolicyRateIsCappedByTheNominalPeriodNotTheSpeedMode) {
  Driver d("data.cue");
  cdrom_set_speed(4);
  cdrom_set_data_read_policy(slow_policy);
  // Neither 564,480 (the policy's one sector a frame) nor 56,448 (speed 4): the policy replaces
  // the speed mode, and its interval is cut to the nominal period.
  EXPECT_EQ(measure(d, 10, 0x80).next, 225792u);
}

TEST(CdromSpeed, PolicySwitchedOffOrOutOfPlay) {
  struct Case {
    const char* name;
    int enabled;
    uint8_t mode;
    uint64_t next;
  } cases[] = {
      {"on", 1, 0x80, 8820},
      {"switched off", 0, 0x80, 225792},
      {"XA mode", 1, 0xC0, 225792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d("data.cue");
    cdrom_set_data_read_policy(test_policy);
    EXPECT_EQ(cdrom_set_data_read_policy_enabled(c.enabled), c.enabled);
    EXPECT_EQ(measure(d, 1200, c.mode).next, c.next);
  }
}

// Fields of the warm-route statistics.
int stat(const char* name) {
  char json[512];
  cdrom_warm_route_stats_json(json, sizeof json);
  std::string s = json, key = std::string("\"") + name + "\":";
  size_t at = s.find(key);
  // A missing field gives a value that no test expects, so the caller's comparison fails instead
  // of the parse throwing.
  return at == std::string::npos ? -9999 : std::stoi(s.substr(at + key.size()));
}

// The matches field counts activations, not entries: advancing to 300 leaves it at 1. A next_entry
// of 2 equals the route's length, so the entries are used up, but the route stays active until a
// different LBA arrives.
TEST(CdromWarmRoutes, SetlocSequence) {
  Driver d("data.cue");
  const int32_t entries[] = {200, 300};
  cdrom_register_warm_route(100, entries, 2, 128);
  struct Step {
    int32_t lba;
    int armed, active, next_entry, matches, mismatches;
  } steps[] = {
      {200, 0, 0, 0, 0, 0},  // not armed: nothing
      {100, 1, 0, 0, 0, 0},  // arms
      {200, 0, 1, 1, 1, 0},  // activates
      {300, 0, 1, 2, 1, 0},  // advances
      {300, 0, 1, 2, 1, 0},  // the same LBA again changes nothing
      {400, 0, 0, 0, 1, 1},  // mismatch: back to idle
      {100, 1, 0, 0, 1, 1},  // re-armed
      {250, 0, 0, 0, 1, 2},  // the armed route's first entry is not 250
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.lba);
    d.setloc_lba(s.lba);
    d.next();
    EXPECT_EQ(stat("armed"), s.armed);
    EXPECT_EQ(stat("active"), s.active);
    EXPECT_EQ(stat("next_entry"), s.next_entry);
    EXPECT_EQ(stat("matches"), s.matches);
    EXPECT_EQ(stat("mismatches"), s.mismatches);
  }
  EXPECT_EQ(stat("configured"), 1);
  EXPECT_EQ(stat("routes"), 1);
  EXPECT_EQ(stat("arm_lba"), 100);
  EXPECT_EQ(stat("rate"), 128);
}

TEST(CdromWarmRoutes, ActiveRouteSetsTheSectorRate) {
  Driver d("data.cue");
  const int32_t entries[] = {20};
  cdrom_register_warm_route(10, entries, 1, 128);
  d.setloc_lba(10);
  d.next();
  // The read's own Setloc to 20 activates the route armed above; 564,480 / 128 = 4,410.
  EXPECT_EQ(measure(d, 20, 0x80).next, 4410u);
  EXPECT_EQ(stat("active"), 1);
  EXPECT_GE(stat("sectors"), 3);

  Driver x("data.cue");
  cdrom_register_warm_route(10, entries, 1, 128);
  x.setloc_lba(10);
  x.next();
  EXPECT_EQ(measure(x, 20, 0xC0).next, 225792u) << "XA mode keeps console timing";
}

TEST(CdromWarmRoutes, ActiveRouteWaitsForTheGuest) {
  Driver d("data.cue");
  const int32_t entries[] = {20};
  cdrom_register_warm_route(10, entries, 1, 128);
  d.setloc_lba(10);
  d.next();
  d.setloc_lba(20);
  d.next();
  d.command(kReadN);  // INT3 left unacknowledged
  // Many times the route's 4,410-cycle interval, with no DMA transfer running; unlike the hold of
  // a speed mode, this wait has no end of its own.
  d.run(100000);
  EXPECT_EQ(cdrom_timing_total(), 0u) << "no sector while the guest owes an acknowledge";
  EXPECT_GT(stat("consumer_waits"), 0);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "nothing to wait for but the guest";
  d.ack();
  d.run_sectors(1);
  EXPECT_EQ(cdrom_timing_total(), 1u);
}

TEST(CdromWarmRoutes, RegistrationLimits) {
  Driver d("data.cue");
  int32_t entries[65];
  for (int i = 0; i < 65; ++i) entries[i] = 1000 + i;
  // Each of these four calls breaks one limit: 65 entries where 64 is the most, no entries, a null
  // list, a negative arming LBA. They leave no trace, so arm_lba stays at -1, its value when no
  // route is held.
  cdrom_register_warm_route(5, entries, 65, 10);
  cdrom_register_warm_route(5, entries, 0, 10);
  cdrom_register_warm_route(5, nullptr, 1, 10);
  cdrom_register_warm_route(-1, entries, 1, 10);
  EXPECT_EQ(stat("routes"), 0);
  EXPECT_EQ(stat("configured"), 0);
  EXPECT_EQ(stat("arm_lba"), -1);
  for (int i = 0; i < 17; ++i) cdrom_register_warm_route(i, entries, 64, 9000);
  EXPECT_EQ(stat("routes"), 16);
  EXPECT_EQ(stat("rate"), 4096) << "clamped";
  cdrom_warm_route_set_enabled(0);
  EXPECT_EQ(stat("enabled"), 0);
  char tiny[4] = "xyz";
  cdrom_warm_route_stats_json(tiny, 0);
  EXPECT_STREQ(tiny, "xyz");
}

TEST(CdromBursts, LoadingFlagAndBursts) {
  Driver d("data.cue");
  EXPECT_EQ(cdrom_load_in_progress(), 0) << "no burst yet";
  d.setloc_lba(10);
  d.next();
  // The test sets the frame counter by hand, so frame 100 is both the burst's start and its last
  // activity.
  s_frame_count = 100;
  d.command(kReadN);
  EXPECT_EQ(cdrom_load_in_progress(), 1) << "reading";
  d.next();
  for (int i = 0; i < 3; ++i) d.next();
  d.command(kPause);
  d.next();
  d.next();
  // The flag lasts 30 frames past the last activity at frame 100: 130 still counts as loading, 131
  // does not.
  s_frame_count = 130;
  EXPECT_EQ(cdrom_load_in_progress(), 1);
  s_frame_count = 131;
  EXPECT_EQ(cdrom_load_in_progress(), 0);
  d.command(kReadN);
  d.next();
  d.next();
  CdromReadBurst b[4];
  ASSERT_EQ(cdrom_get_bursts(b, 4), 2);
  EXPECT_EQ(cdrom_get_burst_total(), 2u);
  EXPECT_EQ(b[0].start_frame, 131u) << "newest first";
  EXPECT_EQ(b[0].sectors, 1u);
  EXPECT_EQ(b[1].start_frame, 100u);
  EXPECT_EQ(b[1].sectors, 3u);
  EXPECT_EQ(b[1].speed, 1u);
  EXPECT_EQ(b[1].rate, 32u) << "the instant rate when nothing else applies";
  EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
}

}  // namespace
