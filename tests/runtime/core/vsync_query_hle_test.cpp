// The VSync-query HLE on the small guest machine, with the CD-ROM's load
// state and the distance to the next event wrapped; and the memory-card
// data-write watch through the bus.
#include "runtime/core/kernel/vsync_query_hle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "guest_fixture.h"
#include "runtime/core/trace/card_watch.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"

namespace {
// These two variables are the answers of the wrapped functions below, so a test sets the load
// state and event distance directly. 0xFFFFFFFF stands for an event too far off to matter.
int g_loading = 0;
uint32_t g_next_event = 0xFFFFFFFFu;
}  // namespace

extern "C" int __wrap_cdrom_load_in_progress(void) { return g_loading; }
extern "C" uint32_t __wrap_cycles_to_next_event(void) { return g_next_event; }

namespace {

using guest_fixture::rd;
using guest_fixture::wr;

// kCounter to kCache are guest RAM words that SetUp fills; kSite and kExtraSite are return
// addresses that stand for the calling code.
constexpr uint32_t kFunc = 0x80050000, kCounter = 0x80060000, kGpuPtr = 0x80060004, kTimerPtr = 0x80060008,
                   kCache = 0x8006000C, kSite = 0x80070010, kExtraSite = 0x80070020, kSp = 0x801FFF00;

// Searches for the name with its quotes and colon, so "handled" cannot match part of a longer key.
// A missing key gives -1, which no counter test expects.
long long stat(const char* key) {
  char buf[2048];
  psx_vsync_query_hle_stats_json(buf, sizeof buf);
  const std::string json = buf, k = std::string("\"") + key + "\":";
  const size_t at = json.find(k);
  return at == std::string::npos ? -1 : strtoll(json.c_str() + at + k.size(), nullptr, 10);
}

class VsyncQuery : public GuestCoreTest {
 protected:
  void SetUp() override {
    GuestCoreTest::SetUp();
    // Configuration gives the HLE only addresses; the words stored next are what it finds there.
    // The GPU and timer words must hold the expected I/O addresses, as the changed-pointer row
    // below shows.
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuPtr, kTimerPtr, kCache);
    wr(kCounter, 1234);
    wr(kGpuPtr, 0x1F801814);
    wr(kTimerPtr, 0x1F801110);
    wr(kCache, 7);
    g_loading = 0;
    g_next_event = 0xFFFFFFFFu;
    call_from(kSite);
  }
  // Precise mode and the HLE configuration are process-wide, so they are put back to zero for the
  // tests that follow.
  void TearDown() override {
    g_precise_mode = 0;
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
  }
  // The default a0 of -1 is the query form. The return address doubles as the call site, and v0
  // and pending_pc start at 0 so that an answer, or the lack of one, is visible.
  void call_from(uint32_t site, uint32_t a0 = 0xFFFFFFFFu) {
    ctx.gpr[4] = a0;
    ctx.gpr[29] = kSp;
    ctx.gpr[31] = site;
    ctx.gpr[16] = 0x1616;
    ctx.gpr[17] = 0x1717;
    ctx.gpr[2] = 0;
    ctx.pending_pc = 0;
  }
};

// The answer leaves the same traces as the guest function: the counter word in v0, the cache word
// in v1, ra and s0 saved below the stack pointer, and control back at the return address.
TEST_F(VsyncQuery, AnswersTheQueryAsTheGuestFunctionWould) {
  const long long handled = stat("handled");
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 1);
  EXPECT_EQ(stat("handled"), handled + 1);
  EXPECT_EQ(ctx.gpr[2], 1234u);
  EXPECT_EQ(ctx.pending_pc, kSite);
  EXPECT_EQ(ctx.gpr[29], kSp);
  EXPECT_EQ(ctx.gpr[31], kSite);
  EXPECT_EQ(ctx.gpr[16], 0x1616u);
  EXPECT_EQ(ctx.gpr[17], 0x1717u);
  EXPECT_EQ(ctx.gpr[3], 7u);
  EXPECT_EQ(rd(kSp - 8), kSite) << "ra saved on the stack";
  EXPECT_EQ(rd(kSp - 16), 0x1616u) << "s0 saved";
  EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc + 4), 0) << "another function";
}

TEST_F(VsyncQuery, FallbacksRunTheGuestCode) {
  struct Case {
    const char* name;
    uint32_t a0;
    bool precise, layout_broken;
    const char* counter;
  } cases[] = {
      {"a0 = 0", 0, false, false, "fallback_mode"},
      {"precise mode", 0xFFFFFFFFu, true, false, "fallback_diagnostic"},
      {"pointer word changed", 0xFFFFFFFFu, false, true, "fallback_layout"},
  };
  for (const Case& c : cases) {
    call_from(kSite, c.a0);
    g_precise_mode = c.precise ? 1 : 0;
    // The pointer word is rewritten for every row, so a broken layout does not leak into the next
    // one.
    wr(kGpuPtr, c.layout_broken ? 0x1F801810 : 0x1F801814);
    const long long before = stat(c.counter), handled = stat("handled");
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 0) << c.name;
    EXPECT_EQ(stat(c.counter), before + 1) << c.name;
    EXPECT_EQ(stat("handled"), handled) << c.name;
    EXPECT_EQ(ctx.pending_pc, 0u) << c.name;
  }
}

// A site can skip time only while a load is in progress. List 0 holds main sites and list 1 extra
// ones: kExtraSite plus 47 of the loop's addresses fill the 48 places, and the last is dropped.
TEST_F(VsyncQuery, EventHorizonDuringALoad) {
  psx_vsync_query_hle_add_event_horizon_site(kSite);
  psx_vsync_query_hle_add_event_horizon_site(kSite);
  psx_vsync_query_hle_add_extra_event_horizon_site(kExtraSite);
  EXPECT_EQ(psx_vsync_query_hle_event_horizon_site_count(0), 1) << "a repeat is ignored";
  for (uint32_t i = 1; i <= 48; ++i) psx_vsync_query_hle_add_extra_event_horizon_site(0x80080000 + 8 * i);
  EXPECT_EQ(psx_vsync_query_hle_event_horizon_site_count(1), 48) << "the 49th is ignored";

  // The plain body, for its own cycles.
  uint64_t start = psx_get_cycle_count();
  // No load is active here, so this call measures the cost of the body without a skip.
  ASSERT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 1);
  const uint64_t body = psx_get_cycle_count() - start;
  ASSERT_LT(body, 1000u);

  struct Case {
    const char* name;
    int loading;
    uint32_t site, next_event;
    uint64_t skipped;
  } cases[] = {
      {"main site, event 500,000 away", 1, kSite, 500000, 500000},
      {"event 2,000,000 away", 1, kSite, 2000000, 0},
      {"extra site", 1, kExtraSite, 300000, 300000},
      {"no load", 0, kSite, 500000, 0},
      {"another site", 1, 0x80099990, 500000, 0},
  };
  uint64_t hits = 0, cycles = 0;
  for (const Case& c : cases) {
    call_from(c.site);
    g_loading = c.loading;
    g_next_event = c.next_event;
    // The totals accumulate across calls, so each row compares the difference around its own call.
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    start = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 1) << c.name;
    const uint64_t spent = psx_get_cycle_count() - start;
    // The range allows for small changes in the body's own cost. For the first row, the time spent
    // must be at least 500,000 plus half the body and below 501,000.
    EXPECT_GE(spent, c.skipped + body / 2) << c.name;
    EXPECT_LT(spent, c.skipped + 1000) << c.name;
    uint64_t hits2 = 0, cycles2 = 0;
    psx_vsync_query_hle_horizon_totals(&hits2, &cycles2);
    EXPECT_EQ(hits2 - hits, c.skipped ? 1u : 0u) << c.name;
    EXPECT_EQ(cycles2 - cycles, c.skipped) << c.name;
  }
  EXPECT_EQ(stat("extra_horizon_hits"), 1);
}

// Arming waits for the byte 0x5A: the store of 0x5B passes unrecorded, the next 0x5A is recorded
// and disarms the watch, and the halfword after it adds nothing.
TEST_F(VsyncQuery, CardDataWriteWatchRecordsOneStorePerArming) {
  card_data_writes_reset();
  psx_write_word(0x80030000, 0x5A);  // not armed
  card_data_writes_arm(0x5A, 11, 3, 1);
  psx_write_byte(0x80030001, 0x5B);  // another byte
  g_debug_last_store_pc = 0x80012344;
  psx_write_byte(0x80030002, 0x5A);
  psx_write_half(0x80030004, 0x005A);  // disarmed by the record
  const CardDataWrite* ring = nullptr;
  uint64_t seq = 0;
  uint32_t next = 0;
  ASSERT_EQ(card_data_writes_get(&ring, &seq, &next), 1u);
  EXPECT_EQ(seq, 1u);
  EXPECT_EQ(next, 1u);
  // The mask keeps the offset within 2 MB of RAM, so 0x80030002 compares as 0x30002 whichever
  // address form was recorded.
  EXPECT_EQ(ring[0].address & 0x1FFFFF, 0x30002u);
  EXPECT_EQ(ring[0].last_store_pc, 0x80012344u);
  EXPECT_EQ(ring[0].card_state, 11);
  EXPECT_EQ(ring[0].card_index, 3);
  EXPECT_EQ(ring[0].slot, 1);
  EXPECT_EQ(ring[0].width, 1);
  EXPECT_EQ(memory_get_store_observers() & MEMORY_OBSERVE_CARD_WATCH, 0u);
}

}  // namespace
