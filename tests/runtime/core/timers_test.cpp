// The root counters: targets, wraps, one-shot and toggle interrupts, the
// prescaled clock sources, the distance to the next interrupt and what a
// snapshot of them can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_doubles.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"

namespace {

// Masks the three status bits out of a mode word, so the table can compare them without the
// configuration bits each row programs.
constexpr uint32_t kFlags = PSX_TIMER_NO_IRQ_REQUEST | PSX_TIMER_REACHED_TARGET | PSX_TIMER_REACHED_WRAP;
constexpr uint32_t kReset = PSX_TIMER_RESET_ON_TARGET, kOnTarget = PSX_TIMER_IRQ_ON_TARGET,
                   kOnWrap = PSX_TIMER_IRQ_ON_WRAP, kRepeat = PSX_TIMER_REPEAT, kToggle = PSX_TIMER_TOGGLE;
constexpr uint32_t kNoReq = PSX_TIMER_NO_IRQ_REQUEST, kHit = PSX_TIMER_REACHED_TARGET,
                   kWrapped = PSX_TIMER_REACHED_WRAP;

// Each counter owns 16 bytes: value at offset 0, mode at 4, target at 8. Counter 2's target is
// therefore 0x1F801100 + 32 + 8 = 0x1F801128.
uint32_t reg(uint32_t counter, uint32_t offset) { return 0x1F801100 + 16 * counter + offset; }

// The value must go in last: a mode write restarts the count at 0, so a start such as 0xFFF0
// written before the mode would be lost.
void program(uint32_t counter, uint32_t mode, uint32_t target, uint32_t value) {
  timers_write(reg(counter, 8), target);
  timers_write(reg(counter, 4), mode);
  timers_write(reg(counter, 0), value);
}

struct Snapshot {
  uint16_t values[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t toggles[3];
  uint32_t accumulators[3];
};

// Copies the state of all three counters at once, which lets tests check the accumulators and
// toggles and also the counters they did not program.
Snapshot snapshot() {
  Snapshot s;
  timers_get_snapshot(s.values, s.modes, s.targets, s.toggles, s.accumulators);
  return s;
}

// Firings of a counter since the last reset() (the counts live for the process).
uint64_t g_fired_base[3];

// Asks only for the firing count; the three outputs that are not wanted are passed as null.
uint64_t fired_total(uint32_t counter) {
  uint64_t n = 0;
  timers_get_debug(counter, nullptr, nullptr, nullptr, &n);
  return n;
}

uint64_t fired(uint32_t counter) { return fired_total(counter) - g_fired_base[counter]; }

// The baselines are taken after the device reset, so fired() starts at 0 for the next case. Table
// tests call this again for every row, since SetUp runs only once per test.
void reset() {
  device_doubles::reset();
  for (uint32_t i = 0; i < 3; ++i) g_fired_base[i] = fired_total(i);
}

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
};

// Worked rows: with target 100 and reset, 250 cycles hit the target at 100 and 200 and leave 50,
// so two firings. From 50, 0xFFFF ticks pass the wrap and stop at 49, one short of the target. The
// dot clock ticks once per 5 cycles, so 3 + 3 cycles give one tick and leave 1 in the accumulator.
TEST_F(TimersTest, CountingTable) {
  struct Case {
    const char* name;
    uint32_t counter, mode, target, value;
    std::vector<uint32_t> advances;  // cycles per timers_advance call
    uint32_t value_after, flags;
    uint64_t fired;
    uint32_t accumulator;
  } cases[] = {
      {"target reached", 0, kOnTarget | kRepeat, 100, 0, {100}, 100, kNoReq | kHit, 1, 0},
      {"reset on target keeps counting", 0, kReset | kOnTarget | kRepeat, 100, 0, {250}, 50, kNoReq | kHit, 2, 0},
      {"target 0 with reset: target, then wrap", 1, kReset | kOnTarget | kOnWrap | kRepeat, 0, 0, {0x10000}, 0,
       kNoReq | kHit | kWrapped, 2, 0},
      {"one-shot fires once, wrap suppressed", 1, kReset | kOnTarget | kOnWrap, 0, 0, {0x10000, 0x10000}, 0,
       kNoReq | kHit | kWrapped, 1, 0},
      {"target equal to the value: a full round first", 2, kOnTarget | kRepeat, 50, 50, {0xFFFF}, 49, kNoReq | kWrapped,
       0, 0},
      {"... and reached on the next tick", 2, kOnTarget | kRepeat, 50, 50, {0xFFFF, 1}, 50,
       kNoReq | kHit | kWrapped, 1, 0},
      {"wrap interrupt without target", 0, kOnWrap | kRepeat, 0xFFFF, 0xFFF0, {0x20}, 0x10, kNoReq | kHit | kWrapped,
       1, 0},
      {"dot clock: 3 cycles, then 3 more", 0, 0x100, 0, 0, {3, 3}, 1, kNoReq, 0, 1},
      {"horizontal blank: one tick per 2,146 cycles", 1, 0x100, 0, 0, {2146 * 3 + 5}, 3, kNoReq, 0, 5},
      {"counter 2 source 2: one tick per 8 cycles", 2, 0x200, 0, 0, {20}, 2, kNoReq, 0, 4},
      {"counter 2 source 1 is the system clock", 2, 0x100, 0, 0, {20}, 20, kNoReq, 0, 0},
      {"no interrupt, reset below target, closed form", 0, kReset, 7, 0, {1000003}, 1000003 % 7, kNoReq | kHit, 0,
       0},
  };
  for (const Case& c : cases) {
    reset();
    program(c.counter, c.mode, c.target, c.value);
    // Separate calls matter to rows with several advances: leftover cycles, reached flags and the
    // one-shot state have to carry from one call to the next.
    for (uint32_t n : c.advances) timers_advance(n);
    Snapshot s = snapshot();
    EXPECT_EQ(s.values[c.counter], c.value_after) << c.name;
    EXPECT_EQ(s.modes[c.counter] & kFlags, c.flags) << c.name;
    EXPECT_EQ(fired(c.counter), c.fired) << c.name;
    EXPECT_EQ(s.accumulators[c.counter], c.accumulator) << c.name;
    // Counter n raises I_STAT bit 4 + n, so counter 2 uses bit 6. The whole register is compared,
    // so a stray bit from another counter fails the row, and two firings still show as one bit.
    EXPECT_EQ(i_stat, c.fired ? 1u << (4 + c.counter) : 0u) << c.name;
  }
}

// The counters' advance is the same however the time is split: the device
// service gives them their cycles only when their interrupt comes, before a
// VBlank and when a service ends. Each mode below runs 300,000 cycles in one
// advance and in advances of a few fixed sizes, and ends with the same
// counts, modes, toggles, accumulators, firings and I_STAT.
TEST_F(TimersTest, AdvanceIsTheSameHoweverTheTimeIsSplit) {
  struct Case {
    const char* name;
    uint32_t counter, mode, target, value;
  } cases[] = {
      {"target interrupt, reset, repeat", 0, kReset | kOnTarget | kRepeat, 777, 0},
      {"wrap interrupt, repeat", 1, kOnWrap | kRepeat, 0x1234, 0xFF00},
      {"one-shot on both", 2, kReset | kOnTarget | kOnWrap, 0, 0},
      {"toggle on target", 0, kReset | kOnTarget | kRepeat | kToggle, 300, 0},
      {"dot clock, reset below target, no interrupt", 0, 0x100 | kReset, 9, 0},
      {"horizontal blank with a target", 1, 0x100 | kReset | kOnTarget | kRepeat, 50, 0},
      {"counter 2 at one eighth, wrap", 2, 0x200 | kOnWrap | kRepeat, 0, 0xFFF0},
  };
  struct End {
    Snapshot s;
    uint64_t fired;
    uint32_t i_stat;
  };
  // Every run starts from a full reset and reprograms the counter, so nothing but the split
  // differs between two runs of the same case.
  auto run = [](const Case& c, uint32_t split) {
    reset();
    program(c.counter, c.mode, c.target, c.value);
    for (uint32_t left = 300000; left;) {
      // The last advance takes what is left, so each split totals exactly 300,000 cycles: 65,537
      // goes in four times and leaves 37,852.
      const uint32_t n = left < split ? left : split;
      timers_advance(n);
      left -= n;
    }
    // The results are copied out here because the next run's reset() discards the live state.
    return End{snapshot(), fired(c.counter), i_stat};
  };
  for (const Case& c : cases) {
    const End whole = run(c, 300000);
    // A split of 1 steps cycle by cycle, 7 and 2,146 cut across or along the prescaler periods,
    // and 65,537 is one more than a full 16-bit round, so a system-clock counter can wrap inside
    // one advance.
    for (uint32_t split : {1u, 7u, 2146u, 65537u}) {
      const End parts = run(c, split);
      const std::string what = std::string(c.name) + ", advances of " + std::to_string(split);
      // All three counters are compared, so an advance that disturbs an unprogrammed counter
      // differently under another split is caught too.
      for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts.s.values[i], whole.s.values[i]) << what;
        EXPECT_EQ(parts.s.modes[i], whole.s.modes[i]) << what;
        EXPECT_EQ(parts.s.toggles[i], whole.s.toggles[i]) << what;
        EXPECT_EQ(parts.s.accumulators[i], whole.s.accumulators[i]) << what;
      }
      EXPECT_EQ(parts.fired, whole.fired) << what;
      EXPECT_EQ(parts.i_stat, whole.i_stat) << what;
    }
  }
}

// With target 10 and reset, the counter fires at cycles 10, 20 and 30. Only the first and third
// raise I_STAT, while the firing count includes all three.
TEST_F(TimersTest, ToggleRaisesEveryOtherFiring) {
  program(1, kToggle | kOnTarget | kRepeat | kReset, 10, 0);
  timers_advance(10);
  EXPECT_EQ(i_stat, 1u << 5);
  EXPECT_EQ(snapshot().modes[1] & kNoReq, 0u) << "request active after the first firing";
  // I_STAT is cleared by hand so that a bit seen after the next advance can only come from that
  // advance.
  i_stat = 0;
  timers_advance(10);
  EXPECT_EQ(i_stat, 0u) << "the second firing only ends the request";
  EXPECT_EQ(snapshot().modes[1] & kNoReq, kNoReq);
  timers_advance(10);
  EXPECT_EQ(i_stat, 1u << 5);
  EXPECT_EQ(fired(1), 3u);
}

TEST_F(TimersTest, ModeRegisterReadsAndWrites) {
  program(0, kOnTarget, 5, 0);  // one-shot
  timers_advance(5);
  EXPECT_EQ(timers_read(reg(0, 4)) & (kHit | kWrapped), kHit);
  EXPECT_EQ(timers_read(reg(0, 4)) & (kHit | kWrapped), 0u) << "the read cleared the reached bits";
  // A full 16-bit round brings the count from 5 back to 5, so the target is met again, and the
  // firing count must still stay at 1.
  timers_advance(0x10000);
  EXPECT_EQ(fired(0), 1u) << "one-shot stays disarmed";
  timers_write(reg(0, 4), kOnTarget);  // a mode write restarts and re-arms
  EXPECT_EQ(timers_read(reg(0, 0)), 0u);
  timers_advance(5);
  EXPECT_EQ(fired(0), 2u);
  EXPECT_EQ(timers_read(reg(0, 8)), 5u);
  // Offset 0xC holds no register, and 0x1F801130 lies just past counter 2's block; both read as 0.
  EXPECT_EQ(timers_read(reg(0, 0xC)), 0u);
  EXPECT_EQ(timers_read(0x1F801130), 0u);
  EXPECT_EQ(timers_read(reg(0, 4)) & 0x400, 0x400u) << "bit 10 reads 1 while no request is active";
}

// The distance is in CPU cycles, and 0xFFFFFFFF means no interrupt is due. Dot clock: 10 ticks of
// 5 cycles minus the 3 already accumulated is 47. Counter 2 at one eighth: 9 cycles make one tick
// with 1 left over, so 3 ticks remain, 24 - 1 = 23, which is 32 - 9.
TEST_F(TimersTest, CyclesToTheNextInterrupt) {
  struct Case {
    const char* name;
    uint32_t counter, mode, target, value, advanced, mask, distance;
  } cases[] = {
      {"system clock, target", 0, kOnTarget, 100, 40, 0, 1u << 4, 60},
      {"line not in the mask", 0, kOnTarget, 100, 40, 0, 1u << 5, 0xFFFFFFFF},
      {"no interrupt bit", 0, kRepeat, 100, 40, 0, ~0u, 0xFFFFFFFF},
      {"wrap only", 1, kOnWrap, 100, 0xFF00, 0, ~0u, 0x100},
      {"the nearer of target and wrap", 1, kOnTarget | kOnWrap, 0xFFF0, 0xFF00, 0, ~0u, 0xF0},
      {"dot clock counts the accumulator", 0, kOnTarget | 0x100, 10, 0, 3, ~0u, 47},
      {"horizontal blank", 1, kOnTarget | 0x100, 2, 0, 0, ~0u, 2 * 2146},
      {"counter 2 divided by 8", 2, kOnTarget | 0x200, 4, 0, 9, ~0u, 32 - 9},
  };
  for (const Case& c : cases) {
    reset();
    program(c.counter, c.mode, c.target, c.value);
    timers_advance(c.advanced);
    EXPECT_EQ(timers_cycles_to_irq(c.mask), c.distance) << c.name;
  }
}

// After 13 cycles counter 0 has ticked twice with 3 cycles left over, and counter 2 once, from 7
// to 8. timers_init comes between capture and restore, so the state is put back onto reinitialised
// counters.
TEST_F(TimersTest, SnapshotRoundTrip) {
  program(0, kOnTarget | 0x100, 10, 3);
  program(2, kReset | 0x200, 99, 7);
  timers_advance(13);
  Snapshot before = snapshot();
  timers_init();
  timers_set_snapshot(before.values, before.modes, before.targets, before.toggles, before.accumulators);
  Snapshot after = snapshot();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(after.values[i], before.values[i]);
    EXPECT_EQ(after.modes[i], before.modes[i]);
    EXPECT_EQ(after.targets[i], before.targets[i]);
    EXPECT_EQ(after.accumulators[i], before.accumulators[i]);
  }
  EXPECT_EQ(before.accumulators[0], 3u);
  EXPECT_EQ(before.values[2], 8u);
}

// The largest value each field can hold passes, one more is refused; every
// counter has its own clock sources.
TEST_F(TimersTest, SnapshotsHoldOnlyWhatTheCountersCan) {
  // The largest valid accumulator is one less than the clock's divisor: 4 for the dot clock, 2,145
  // for horizontal blank, 7 for one eighth and 0 for the system clock. A full divisor would
  // already have become a tick.
  struct Case {
    const char* name;
    uint32_t counter, mode, toggle, accumulator;
    bool valid;
  } cases[] = {
      {"every mode bit the register keeps", 1, 0x1FFF, 1, 2145, true},
      {"a reserved mode bit", 1, 0x2000, 0, 0, false},
      {"the top mode bit", 0, 0x80000000u, 0, 0, false},
      {"a toggle phase of 2", 0, kToggle, 2, 0, false},
      {"dot clock, 4 cycles left over", 0, 0x100, 0, 4, true},
      {"dot clock, 5 cycles left over", 0, 0x100, 0, 5, false},
      {"horizontal blank, 2,146 cycles left over", 1, 0x100, 0, 2146, false},
      {"an eighth of the clock, 7 cycles left over", 2, 0x200, 0, 7, true},
      {"an eighth of the clock, 8 cycles left over", 2, 0x200, 0, 8, false},
      {"counter 2's bit 8 is no clock source", 2, 0x100, 0, 1, false},
      {"the system clock, 1 cycle left over", 1, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    // The other two counters hold a plain valid mode of 0x400 with zero toggles and accumulators,
    // so the verdict depends on the one under test.
    uint32_t modes[3] = {0x400, 0x400, 0x400}, toggles[3] = {}, accumulators[3] = {};
    modes[c.counter] = c.mode;
    toggles[c.counter] = c.toggle;
    accumulators[c.counter] = c.accumulator;
    EXPECT_EQ(timers_snapshot_valid(modes, toggles, accumulators), c.valid ? 1 : 0) << c.name;
  }
}

}  // namespace
