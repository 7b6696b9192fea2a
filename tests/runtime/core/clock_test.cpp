// The device service: steps that end on the nearest event, the service
// interval, conservative stepping, the replay clock, I/O synchronisation and
// idle-loop skipping. Devices are the doubles of device_doubles.h.
#include <gtest/gtest.h>

#include <vector>

#include "device_doubles.h"
#include "rom_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/sio/sio.h"

namespace {

using device_doubles::devices;
using device_doubles::kNone;
using Steps = std::vector<uint32_t>;

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
    device_doubles::reset();
    psx_cpu_context_reset(&ctx);
  }
  PsxCpuContext ctx;
};

// The steps end on the nearest event; the serial port is given its cycles
// at its event and when the service ends, not at every step.
TEST_F(ClockTest, ServiceStepsEndOnTheNearestEvent) {
  struct Case {
    const char* name;
    uint64_t event;  // serial-port event, absolute cycle
    uint64_t owed;
    Steps steps, sio_steps;
    uint64_t next_service;
  } cases[] = {
      {"event at 5, 20 owed: the event's cycle alone", 5, 20, {4, 1, 15}, {5, 15}, 20 + 16384},
      {"no event: the longest interval", kNone, 20, {20}, {20}, 20 + 16384},
      {"event on the last owed cycle", 20, 20, {19, 1}, {20}, 20 + 16384},
      {"event one cycle away is not split", 1, 3, {1, 2}, {1, 2}, 3 + 16384},
      {"event beyond the owed cycles: next service there", 100, 20, {20}, {20}, 100},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    devices().sio_event = c.event;
    psx_cyc_commit(uint32_t(c.owed));
    EXPECT_EQ(devices().steps, c.steps) << c.name;
    EXPECT_EQ(devices().sio_steps, c.sio_steps) << c.name;
    EXPECT_EQ(psx_cycle_count, c.owed) << c.name;
    EXPECT_EQ(psx_next_service_cycle, c.next_service) << c.name;
  }
}

TEST_F(ClockTest, EveryEventSourceBoundsTheStep) {
  struct Case {
    const char* name;
    void (*arm)();
    uint32_t raised;  // I_STAT after the 20 cycles
  } cases[] = {
      {"CD-ROM", [] { devices().cdrom_event = 5; }, 0},
      {"DMA", [] { devices().dma_event = 5; }, 0},
      {"root counter", [] {
         timers_write(0x1F801108, 5);
         timers_write(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);
       }, 1u << 4},
      {"VBlank", [] { interrupts_set_cycles_since_vblank(vblank_cycles - 5); }, 1u << 0},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    c.arm();
    psx_cyc_commit(20);
    EXPECT_EQ(devices().steps, (Steps{4, 1, 15})) << c.name;
    EXPECT_EQ(i_stat, c.raised) << c.name;
  }
}

// A linked-list walk has work at every cycle, but no other device sees its
// steps: a service gives it its cycles in one step, and the next service
// comes at its next step.
TEST_F(ClockTest, AWalkIsGivenAServicesCyclesAtOnce) {
  devices().dma_walking = true;
  psx_cyc_commit(20);
  EXPECT_EQ(devices().steps, (Steps{20}));
  EXPECT_EQ(psx_next_service_cycle, 21u);
  devices().dma_event = 25;  // a paced word the drive sees ends a step
  psx_cyc_commit(10);
  EXPECT_EQ(devices().steps, (Steps{20, 4, 1, 5}));
}

TEST_F(ClockTest, ConservativeSteppingAdvancesOneCycleAtATime) {
  g_event_step_conservative = 1;
  psx_cyc_commit(5);
  EXPECT_EQ(devices().steps, (Steps{1, 1, 1, 1, 1}));
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(psx_next_service_cycle, 0u);  // the next tick services again
  g_event_step_conservative = 0;
  devices().steps.clear();
  psx_cyc_commit(5);
  EXPECT_EQ(devices().steps, (Steps{5}));
}

TEST_F(ClockTest, ReplayRunsOnItsOwnClock) {
  psx_cyc_commit(100);
  g_ls_replay_active = 1;
  psx_advance_cycles_slow(10);
  EXPECT_EQ(psx_cycle_count, 100u) << "without the override the cycles are dropped";
  EXPECT_EQ(psx_cycle_replay_begin(40), 1);
  EXPECT_EQ(psx_cycle_replay_begin(40), 0) << "one override at a time";
  psx_cyc_commit(7);
  EXPECT_EQ(psx_cycle_count, 47u);
  EXPECT_EQ(psx_cycle_replay_end(), 47u);
  EXPECT_EQ(psx_cycle_count, 100u);
  g_ls_replay_active = 0;
  EXPECT_EQ(psx_cycle_replay_begin(40), 0) << "no replay, no override";
  EXPECT_EQ(devices().steps, (Steps{100})) << "devices never see replay time";
}

TEST_F(ClockTest, IoSyncBringsTheDevicesToNow) {
  psx_next_service_cycle = 1000;
  for (int i = 0; i < 10; ++i) psx_cyc_tick(&ctx, 0);
  EXPECT_EQ(g_psx_cyc_batch, 10u);
  psx_devices_mmio_sync();
  EXPECT_EQ(psx_cycle_count, 10u);
  EXPECT_EQ(devices().steps, (Steps{10}));
  devices().sio_event = 30;
  psx_devices_mmio_sync();  // nothing owed: only the next service moves
  EXPECT_EQ(psx_next_service_cycle, 30u);
}

// Polls of registers that change only at device events (I_STAT, I_MASK,
// the serial port's status, a DMA channel's control, the CD-ROM's status
// and flags) and the CD-ROM index write leave the devices behind while the
// schedule says no event is due; a pending batch that reaches the event
// still services on the event's cycle.
TEST_F(ClockTest, EventRegisterPollsLeaveTheDevicesBehindUntilAnEvent) {
  psx_devices_mmio_sync();  // schedule worked out at cycle 0
  devices().cdrom_event = 30;
  psx_devices_reschedule();
  psx_cyc_commit(1);  // the service learns of the event
  EXPECT_EQ(devices().steps, (Steps{1}));
  for (int i = 0; i < 9; ++i) psx_cyc_tick(&ctx, 0);
  psx_read_word(0x1F801070);
  psx_write_byte(0x1F801800, 1);
  psx_read_byte(0x1F801803);
  psx_read_word(0x1F801074);
  psx_write_byte(0x1F801800, 0);
  psx_read_byte(0x1F801800);
  psx_read_word(0x1F801044);
  psx_read_word(0x1F8010A8);
  EXPECT_EQ(psx_cycle_count, 10u) << "the polls flush the batch";
  EXPECT_EQ(devices().steps, (Steps{1})) << "no device moved for the polls";
  EXPECT_EQ(psx_next_service_cycle, 30u) << "the index write scheduled nothing";
  for (int i = 0; i < 30; ++i) psx_cyc_tick(&ctx, 0);
  psx_read_word(0x1F801070);
  EXPECT_EQ(psx_cycle_count, 40u);
  EXPECT_EQ(devices().steps, (Steps{1, 28, 1})) << "from where the polls left them, the event's cycle alone";
}

// An access that may have moved a device event, or that cannot wait for
// one, syncs, and the next poll syncs too (after a write the next tick
// already did); so does an I_STAT poll while the serial port counts
// accesses. Either way the event is on time.
TEST_F(ClockTest, AccessesThatMayMoveAnEventMakeTheNextPollSync) {
  struct Case {
    const char* name;
    void (*access)();
    uint32_t counting;
    Steps steps;
  } cases[] = {
      {"a root counter read", [] { psx_read_word(0x1F801100); }, 0, {12, 1, 1, 3}},
      {"a read of the CD-ROM data FIFO", [] { psx_read_byte(0x1F801802); }, 0, {12, 1, 1, 3}},
      {"a register write (the next tick services)", [] { psx_write_word(0x1F8010F0, 0x07654321); }, 0,
       {12, 1, 1}},
      {"a poll alone, with the serial port counting accesses", [] {}, 1, {13, 1, 3}},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    psx_devices_mmio_sync();
    g_sio_counting_accesses = c.counting;
    for (int i = 0; i < 12; ++i) psx_cyc_tick(&ctx, 0);
    c.access();
    psx_cyc_flush();
    devices().dma_event = 14;  // as if the access had scheduled it
    for (int i = 0; i < 5; ++i) psx_cyc_tick(&ctx, 0);
    psx_read_word(0x1F801070);
    EXPECT_EQ(devices().steps, c.steps) << c.name;
  }
  g_sio_counting_accesses = 0;
}

TEST_F(ClockTest, AnEventScheduledByAnIoWriteIsSeenOnTime) {
  psx_write_word(0x1F801108, 10);                      // counter 0 target
  psx_write_word(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);  // counting from 0 now
  psx_cyc_commit(20);
  EXPECT_EQ(devices().steps, (Steps{9, 1, 10}));
  EXPECT_EQ(i_stat, 1u << 4);
}

TEST_F(ClockTest, NextEventHonoursTheInterruptMask) {
  devices().sio_event = 100;
  i_mask = 0;
  EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
  i_mask = 1u << 7;
  EXPECT_EQ(cycles_to_next_event(), 100u);
  i_mask = 1;
  EXPECT_EQ(cycles_to_next_event(), vblank_cycles);
}

TEST_F(ClockTest, RestoreResyncsTheClockAndTheScoreboard) {
  psx_cyc_commit(50);
  psx_cycle_count = 5000;  // as a savestate load sets it
  g_psx_cyc_batch = 9;
  ctx.ld_count[3] = 4;
  ctx.ld_pending = 3;
  psx_cycles_resync_after_restore(&ctx);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(ctx.ld_count[3], 0);
  EXPECT_EQ(ctx.ld_pending, PSX_LD_NONE);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 5000u);
  EXPECT_EQ(ctx.gte_ready_cycle, 5000u);
  devices().steps.clear();
  psx_cyc_commit(1);
  EXPECT_EQ(devices().steps, (Steps{1})) << "the restored cycles are not replayed to the devices";
}

// The cycle at which I_STAT shows `line`, ticking one cycle at a time from
// now (0 when it does not within `limit` cycles).
uint64_t cycle_of_irq(PsxCpuContext& ctx, uint32_t line, uint64_t limit) {
  for (uint64_t end = psx_get_cycle_count() + limit; psx_get_cycle_count() < end;) {
    psx_cyc_tick(&ctx, 0);
    psx_cyc_flush();
    if (i_stat & (1u << line)) return psx_get_cycle_count();
  }
  return 0;
}

// A write that brings a counter's interrupt earlier than the schedule the
// last service worked out: it fires on its own cycle, not at the old one.
TEST_F(ClockTest, AWriteThatBringsAnInterruptEarlierFiresItOnItsCycle) {
  psx_write_word(0x1F801108, 1000);
  psx_write_word(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);
  psx_cyc_commit(100);
  EXPECT_EQ(psx_next_service_cycle, 1000u) << "the service planned for the old target";
  psx_write_word(0x1F801108, 150);  // the count stands at 100
  EXPECT_EQ(cycle_of_irq(ctx, 4, 2000), 150u);
}

// A state restored in the middle of a countdown fires on the cycle the
// saved run did, whatever the clock planned before the load.
TEST_F(ClockTest, AStateLoadedMidCountdownFiresOnTheSavedRunsCycle) {
  psx_write_word(0x1F801108, 700);
  psx_write_word(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);
  psx_cyc_commit(200);
  struct Saved {
    uint16_t values[3], targets[3];
    uint32_t modes[3], toggles[3], accumulators[3], since_vblank;
    uint64_t cycles;
  } saved;
  timers_get_snapshot(saved.values, saved.modes, saved.targets, saved.toggles, saved.accumulators);
  saved.since_vblank = interrupts_get_cycles_since_vblank();
  saved.cycles = psx_cycle_count;
  const uint64_t fired = cycle_of_irq(ctx, 4, 2000);
  ASSERT_EQ(fired, 700u);

  device_doubles::reset();  // another run, far from the saved one
  psx_write_word(0x1F801108, 0xFFFF);
  psx_write_word(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);
  psx_cyc_commit(5000);
  psx_cycle_count = saved.cycles;  // the load, section by section
  timers_set_snapshot(saved.values, saved.modes, saved.targets, saved.toggles, saved.accumulators);
  interrupts_set_cycles_since_vblank(saved.since_vblank);
  i_stat = 0;
  psx_cycles_resync_after_restore(&ctx);
  EXPECT_EQ(cycle_of_irq(ctx, 4, 2000), fired);
}

// A VBlank inside a long service sees every device at its cycle: a counter
// interrupt due before it has been raised, and the serial port has been
// given every cycle up to it.
TEST_F(ClockTest, VblankHooksSeeEveryDeviceAtItsCycle) {
  interrupts_set_cycles_since_vblank(vblank_cycles - 300);
  psx_write_word(0x1F801108, 200);
  psx_write_word(0x1F801104, PSX_TIMER_IRQ_ON_TARGET);
  psx_cyc_commit(400);
  ASSERT_EQ(devices().vblank_ticks, 1);
  EXPECT_TRUE(devices().istat_at_vblank & (1u << 4));
  EXPECT_EQ(devices().sio_cycles_at_vblank, 300u);
}

// Idle skip: a loop observed at the same PC every 10 cycles.
struct IdleCase {
  const char* name;
  bool countdown;       // r8 goes down by one per iteration
  uint32_t r8_at_skip;  // r8 at the sixth observation
  bool stores;          // the loop writes guest memory
  uint64_t skipped;
  uint32_t r8_after;
};

TEST_F(ClockTest, IdleLoopsSkipToTheNextEvent) {
  const IdleCase cases[] = {
      {"countdown of 100, event 55 away: 6 iterations", true, 100, false, 60, 94},
      {"countdown holding 1 is never skipped", true, 1, false, 0, 1},
      {"polling loop, event 55 away", false, 7, false, 60, 7},
      {"polling loop that stores is never skipped", false, 7, true, 0, 7},
  };
  constexpr uint32_t kPc = 0x80012340;
  for (const IdleCase& c : cases) {
    device_doubles::reset();
    psx_idle_forget_candidate();
    g_idle_skip_enabled = 1;
    i_mask = 1u << 7;  // the serial port's event can end the loop
    uint64_t skips = g_idle_skip_count;
    ctx.gpr[8] = c.countdown ? c.r8_at_skip + 5 : c.r8_at_skip;
    psx_idle_note_check(&ctx, kPc);
    for (int obs = 2; obs <= 6; ++obs) {
      psx_cyc_commit(10);
      if (c.countdown) --ctx.gpr[8];
      if (c.stores) psx_write_word(0x80100000, obs);
      if (obs == 6) devices().sio_event = psx_cycle_count + 55;
      psx_idle_note_check(&ctx, kPc);
    }
    EXPECT_EQ(psx_cycle_count, 50 + c.skipped) << c.name;
    EXPECT_EQ(ctx.gpr[8], c.r8_after) << c.name;
    EXPECT_EQ(g_idle_skip_count - skips, c.skipped ? 1u : 0u) << c.name;
  }
  g_idle_skip_enabled = 0;
}

TEST_F(ClockTest, IdleSkipIgnoresOtherLoopsAndIsOffByDefault) {
  g_idle_skip_enabled = 1;
  // Alternating PCs never form a candidate.
  for (int i = 0; i < 12; ++i) {
    psx_cyc_commit(10);
    psx_idle_note_check(&ctx, i & 1 ? 0x80012340 : 0x80012380);
  }
  EXPECT_EQ(psx_cycle_count, 120u);
  // An I/O access between observations starts over.
  psx_idle_forget_candidate();
  for (int i = 0; i < 8; ++i) {
    psx_cyc_commit(10);
    psx_read_word(0x1F801070);
    psx_idle_note_check(&ctx, 0x80012340);
  }
  EXPECT_EQ(psx_cycle_count, 200u);
  g_idle_skip_enabled = -1;  // read PSX_IDLE_SKIP again: unset means off
  EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

}  // namespace
