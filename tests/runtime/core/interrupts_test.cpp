// The interrupt controller: VBlank with its hooks in order, the memory-card
// hold, the SPU sample event and the pending-interrupt bit of CAUSE.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_doubles.h"
#include "rom_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"

namespace {

using device_doubles::devices;
using Order = std::vector<std::string>;

// The hooks below are plain function pointers with no user data, so they reach the fixture's list
// through this global. host_hook and entry_hook push through it unchecked, so it must be set
// whenever they can run; pump alone accepts null and then only counts.
Order* g_order;
int g_pumps;

void host_hook() { g_order->push_back("host"); }
int entry_hook() {
  g_order->push_back("entry");
  return 7;
}
void pump() {
  ++g_pumps;
  if (g_order) g_order->push_back("pump");
}

// SetUp points both this file's hooks and the device doubles at the same list, so one sequence
// shows how host hooks and device calls interleave.
class InterruptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
    device_doubles::reset();
    g_order = &order;
    g_pumps = 0;
    devices().order = &order;
  }
  void TearDown() override {
    device_doubles::reset();
    g_order = nullptr;
  }
  Order order;
};

// One advance that spans several periods must finish all the work of one VBlank before it starts
// the next, so the expected list is the four-step sequence three times over, not each step three
// times in a row. The 100 cycles past the third period stay in the counter.
TEST_F(InterruptsTest, ThreeVblanksInOneAdvance) {
  psx_interrupts_set_vblank_host_hook(host_hook);
  psx_mod_set_vblank_entry_hook(entry_hook);
  psx_set_midframe_audio_pump(pump);
  interrupts_advance_cycles(3 * vblank_cycles + 100);
  Order one = {"host", "entry", "gpu(vblank pending)", "pump"};
  Order three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), one.begin(), one.end());
  EXPECT_EQ(order, three);
  EXPECT_EQ(g_vblank_raise_count, 3u);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), vblank_cycles - 100);
}

// Both cases run for the same time, 60 NTSC periods. The longer PAL period fits only 50 whole
// times into it, and the devices must be ticked once for each VBlank raised.
TEST_F(InterruptsTest, VblankPeriodFollowsTheRegion) {
  struct Case {
    uint32_t period;
    uint64_t cycles;
    uint64_t raised;
  } cases[] = {
      {PSX_VBLANK_CYCLES_NTSC, 60ull * PSX_VBLANK_CYCLES_NTSC, 60},
      {PSX_VBLANK_CYCLES_PAL, 60ull * PSX_VBLANK_CYCLES_NTSC, 50},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    vblank_cycles = c.period;
    // The last commit is cut to what is left, so the total is exactly c.cycles; rounding it up to
    // a full million could add a VBlank to the count.
    for (uint64_t done = 0; done < c.cycles; done += 1000000) psx_cyc_commit(uint32_t(std::min<uint64_t>(1000000, c.cycles - done)));
    EXPECT_EQ(g_vblank_raise_count, c.raised) << c.period;
    EXPECT_EQ(devices().vblank_ticks, int(c.raised)) << c.period;
  }
}

// While the card is active, each change of sio_seq restarts a quiet time of ten periods, here 10 x
// 1000 cycles. VBlanks that fall due meanwhile are owed, not lost.
TEST_F(InterruptsTest, MemoryCardExchangeHoldsVblankBack) {
  vblank_cycles = 1000;  // short frames keep the held, cycle-by-cycle service cheap
  devices().card_active = 1;
  // The serial port changes every 500 cycles for 5,000 cycles: no VBlank.
  for (int i = 0; i < 10; ++i) {
    ++devices().sio_seq;
    psx_cyc_commit(500);
  }
  EXPECT_EQ(g_vblank_raise_count, 0u);
  // Quiet from cycle 5,000 on: the VBlank comes 10 periods later.
  ++devices().sio_seq;
  // The last change is at cycle 5,000, so the hold lasts until 15,000. This commit stops at
  // 14,999, where nothing may be raised yet; the next single cycle releases all 15 periods owed.
  psx_cyc_commit(10000 - 1);
  EXPECT_EQ(g_vblank_raise_count, 0u);
  psx_cyc_commit(1);
  // Every VBlank owed since cycle 1,000 is raised then.
  EXPECT_EQ(g_vblank_raise_count, 15u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 1000u);
  // An exchange that is over holds nothing.
  devices().card_active = 0;
  // The port changes again, but with no card active that starts no hold, so the VBlank due at
  // cycle 16,000 comes on time.
  ++devices().sio_seq;
  psx_cyc_commit(1000);
  EXPECT_EQ(g_vblank_raise_count, 16u);
}

// A sample lasts 768 cycles and boundaries are its multiples: 1536 is 2 x 768, so the next one is
// a full 768 away, and at 1537 it is 767 away. The distance is never 0 at a boundary, and
// 0xFFFFFFFF means that no event is coming.
TEST_F(InterruptsTest, SpuSampleEventBoundaries) {
  struct Case {
    const char* name;
    uint64_t cycle;
    uint16_t ctrl;
    bool pump;
    uint32_t distance;
  } cases[] = {
      {"at a boundary: a whole sample", 1536, 0x40, true, 768},
      {"one cycle past it", 1537, 0x40, true, 767},
      {"SPU interrupt disabled", 1537, 0x00, true, 0xFFFFFFFF},
      {"no audio pump", 1537, 0x40, false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    device_doubles::reset();
    devices().spu_ctrl = c.ctrl;
    psx_set_midframe_audio_pump(c.pump ? pump : nullptr);
    psx_cycle_count = c.cycle;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), c.distance) << c.name;
  }
}

TEST_F(InterruptsTest, AudioPumpRunsAtEverySampleBoundary) {
  g_order = nullptr;
  devices().order = nullptr;
  devices().spu_ctrl = 0x40;
  psx_set_midframe_audio_pump(pump);
  psx_cyc_commit(3 * PSX_SPU_SAMPLE_CYCLES + 100);
  EXPECT_EQ(g_pumps, 3);
  // The commit is split so that devices stand one cycle before each boundary and then step onto it
  // alone: three times 767 + 1, then the 100 left over. With the event off below, the same kind of
  // commit reaches the devices as one step.
  EXPECT_EQ(devices().steps, (std::vector<uint32_t>{767, 1, 767, 1, 767, 1, 100}));
  devices().spu_ctrl = 0;  // interrupt off: no sample events, no pumps
  devices().steps.clear();
  psx_cyc_commit(2 * PSX_SPU_SAMPLE_CYCLES);
  EXPECT_EQ(g_pumps, 3);
  EXPECT_EQ(devices().steps, (std::vector<uint32_t>{2 * PSX_SPU_SAMPLE_CYCLES}));
}

// Bit 10 of CAUSE must follow I_STAT and I_MASK together, whichever of them changes: raising the
// line while masked leaves it clear, enabling the mask sets it, and acknowledging clears it.
TEST_F(InterruptsTest, CauseMirrorsEnabledPendingInterrupts) {
  PsxCpuContext ctx;
  psx_cpu_context_reset(&ctx);
  uint32_t& cause = ctx.cop0[PSX_COP0_CAUSE];
  psx_irq_set_cause_ptr(&cause);
  psx_irq_raise(2, 0);
  EXPECT_EQ(i_stat, 1u << 2);
  EXPECT_EQ(cause & (1u << 10), 0u) << "masked";
  psx_write_word(0x1F801074, 1u << 2);  // I_MASK through the bus
  EXPECT_EQ(cause & (1u << 10), 1u << 10);
  psx_write_word(0x1F801070, ~(1u << 2));  // acknowledge
  EXPECT_EQ(cause & (1u << 10), 0u);
  psx_irq_raise(33, 0);  // lines are taken modulo 32
  EXPECT_EQ(i_stat, 1u << 1);
  // The controller keeps a pointer into ctx, which is a local here, so it has to be dropped before
  // the test returns.
  psx_irq_set_cause_ptr(nullptr);
}

TEST_F(InterruptsTest, InitKeepsTheHooksAndClearsTheController) {
  psx_interrupts_set_vblank_host_hook(host_hook);
  i_stat = 0x7FF;
  i_mask = 0x7FF;
  // Leaves the counter one cycle short of a VBlank, so the full period expected after
  // interrupts_init shows that the count was cleared too.
  interrupts_set_cycles_since_vblank(vblank_cycles - 1);
  interrupts_init();
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), vblank_cycles);
  interrupts_advance_cycles(vblank_cycles);
  EXPECT_EQ(order.front(), "host");
}

int g_service_calls;
void service_hook() { ++g_service_calls; }

// The limit counts from the last run, not from fixed marks: after the run at 1000, a call 33,867
// cycles later is refused and one 33,868 later runs. A time earlier than the last run also runs,
// so a clock that was set back cannot block the service for long.
TEST_F(InterruptsTest, HostServiceSlotRunsAtMostOncePer33868Cycles) {
  g_service_calls = 0;
  EXPECT_EQ(psx_interrupts_host_service_slot(0), 0) << "no hook";
  psx_interrupts_set_host_service_hook(service_hook);
  struct Step {
    uint64_t now;
    int ran;
  } steps[] = {{1000, 1}, {1000 + 33867, 0}, {1000 + 33868, 1}, {500, 1} /* the clock went back */};
  for (const Step& s : steps) EXPECT_EQ(psx_interrupts_host_service_slot(s.now), s.ran) << s.now;
  EXPECT_EQ(g_service_calls, 3);
  psx_interrupts_set_host_service_hook(nullptr);
}

}  // namespace
