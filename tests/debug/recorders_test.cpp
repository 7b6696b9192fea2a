// The crash-trace recorders and the settings debug_server_init takes from
// the environment: the read watch through the guest bus, the unknown
// dispatch and BIOS-call counts, the call-entry profile, quiet mode, the PC
// probe, the function filter, the last-writer lookup, the rings' appends,
// the cycle watch and dirty break, and the profiler's sampling.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "debug/crash_traces.h"
#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/pc_probe.h"
#include "debug/profiler.h"
#include "debug/rings.h"
#include "debug_fixture.h"
#include "runtime/core/memory/memory.h"

// The host's frame counter, which the recorders stamp and compare.
extern "C" {
// Defined here so that a test can play the host: assigning 99, 100 or 101 moves the recorders from
// frame to frame without running any guest code.
uint64_t s_frame_count = 0;
}

namespace {

// Runs body in a process of its own (re-executed, so nothing of this
// process's module state is inherited); body's result is the exit status.
#define IN_A_FRESH_PROCESS(...)                                              \
  do {                                                                       \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                          \
    EXPECT_EXIT(_exit([] __VA_ARGS__()), testing::ExitedWithCode(0), "");    \
  } while (0)

// debug_server_init with the environment given (each value null unsets it).
std::string init_with(std::initializer_list<std::pair<const char*, const char*>> env) {
  // setenv takes no null value, so a null entry goes to unsetenv instead. The final 1 overwrites a
  // value the process was started with.
  for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
  testing::internal::CaptureStdout();
  // The start reports on stdout which settings it took, so the output is captured around this one
  // call and returned for the tests to search.
  debug_server_init(0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Names given with a value are unset as well, so the next start doesn't inherit them. A variable
  // that isn't in the list keeps whatever the process environment holds.
  for (const auto& [name, value] : env) unsetenv(name);
  return out;
}

// Shared by the tests that need guest memory and a running server. The recorders' state belongs to
// the process and outlives the fixture object, so it is put back both before and after each test.
class DebugRecorders : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    // A failure here ends SetUp and googletest skips the test body, but TearDown still runs.
    ASSERT_GT(debug_fixture::start_server(), 0);
    g_ram_read_watch_active = 0;
    s_frame_count = 0;
  }
  void TearDown() override {
    g_ram_read_watch_active = 0;
    debug_record_frame_arm(-1);
  }
};

TEST_F(DebugRecorders, ReadWatchRecordsWordReadsOfItsRangeInTheArmedFrame) {
  init_with({{"PSX_READ_WATCH", "0x1000,0x2000"}, {"PSX_RECORD_FRAME", "100"}});
  ASSERT_EQ(g_ram_read_watch_active, 1);
  const DebugRecordFrame& r = debug_record_frame();
  EXPECT_EQ(r.armed_frame, 100);
  // Stored before the armed frame, so that the later read of this word has a known value to
  // record.
  psx_write_word(0x80001FFC, 0xCAFEF00D);
  s_frame_count = 99;
  psx_read_word(0x80001000);
  // Only this frame is recorded, and the range includes its start but not its end: 0x1000 and
  // 0x1FFC give the two events, while 0x0FFC, 0x2000, the byte read and the reads in frames 99 and
  // 101 give none. Events hold the physical address, so 0x80001FFC appears as 0x1FFC.
  s_frame_count = 100;
  psx_read_word(0x80000FFC);  // below the range
  psx_read_word(0x80001000);
  psx_read_word(0x80001FFC);
  psx_read_word(0x80002000);  // at its end
  psx_read_byte(0x80001004);  // not a word read
  s_frame_count = 101;
  psx_read_word(0x80001000);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.events[0].kind, DEBUG_REC_RAMR);
  EXPECT_EQ(r.events[0].addr, 0x1000u);
  EXPECT_EQ(r.events[1].addr, 0x1FFCu);
  EXPECT_EQ(r.events[1].val, 0xCAFEF00Du);
  EXPECT_EQ(r.overflow, 0u);

  s_frame_count = 100;
  // The start value is taken once, so the loop adds exactly the records still free after the first
  // two. The ring is then full with nothing lost yet.
  for (uint32_t i = r.count; i < DEBUG_READ_WATCH_RECORDS; ++i) psx_read_word(0x80001000);
  EXPECT_EQ(r.count, DEBUG_READ_WATCH_RECORDS);
  EXPECT_EQ(r.overflow, 0u);
  psx_read_word(0x80001000);  // the 400,001st
  EXPECT_EQ(r.count, DEBUG_READ_WATCH_RECORDS);
  EXPECT_EQ(r.overflow, 1u);
}

TEST_F(DebugRecorders, ReadWatchNeedsTwoNumbersInOrder) {
  for (const char* value : {"0x1000,0x800", "0x1000,0x1000", "0x1000", ""}) {
    // Cleared for each value, so that each is judged on its own. An equal pair is refused like a
    // reversed one, since its range would be empty.
    g_ram_read_watch_active = 0;
    init_with({{"PSX_READ_WATCH", value}});
    EXPECT_EQ(g_ram_read_watch_active, 0) << value;
  }
}

TEST(DebugUnknownDispatch, RingWrapsAndAddressesAreCounted) {
  // The sequence belongs to the process and other tests may have advanced it, so the checks are
  // relative to this base.
  const uint64_t base = crash_trace_unknown_seq_get();
  // The <= makes one record more than the ring holds. With 65,536 entries and a base of 0, the
  // sequences run from 0 to 65,536, and the last one lands in slot 0 again. The mask limits them
  // to eight different addresses.
  for (uint32_t i = 0; i <= PSX_UNKNOWN_DISPATCH_RING_ENTRIES; ++i)
    psx_unknown_dispatch_record(0x80100000 + 4 * (i & 7), 0x00100000 + 4 * (i & 7), i, 0, 0);
  const uint64_t last = base + PSX_UNKNOWN_DISPATCH_RING_ENTRIES;
  EXPECT_EQ(crash_trace_unknown_seq_get(), last + 1);
  PsxUnknownDispatchRecord rec;
  ASSERT_TRUE(crash_trace_unknown_get(&rec, last));  // the 65,537th, in the first one's slot
  EXPECT_EQ(rec.seq, last);
  EXPECT_EQ(last % PSX_UNKNOWN_DISPATCH_RING_ENTRIES, base % PSX_UNKNOWN_DISPATCH_RING_ENTRIES);
  // The slot now belongs to a newer record, so asking for the old sequence must fail rather than
  // return its successor.
  EXPECT_FALSE(crash_trace_unknown_get(&rec, base));

  const uint32_t distinct = debug_unknown_distinct();
  psx_unknown_dispatch_record(0x80ABC000, 0x00ABC000, 0, 0, 0);
  psx_unknown_dispatch_record(0x80ABC000, 0x00ABC000, 0, 0, 0);
  EXPECT_EQ(debug_unknown_distinct(), distinct + 1);
  const DebugUnknownAddress* slots = debug_unknown_addresses();
  uint64_t count = 0;
  // Which slot the address takes is left open, so the whole table is scanned. The sum of 2 and the
  // single new distinct address together show that the second record found the first one's slot.
  for (uint32_t i = 0; i < DEBUG_UNKNOWN_ADDRESS_SLOTS; ++i)
    if (slots[i].phys == 0x00ABC000) count += slots[i].count;
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
}

TEST(DebugBiosCalls, PairsAreCounted) {
  const uint64_t total = debug_bioscall_total();
  const uint32_t distinct = debug_bioscall_distinct();
  // The same index in two tables makes two pairs, because a pair is keyed on both: three calls to
  // 0xA0 and one to 0xB0 raise the total by 4 and the distinct count by 2.
  for (int i = 0; i < 3; ++i) psx_bioscall_record(0xA0, 0x3F, 0xBFC01000, 1, 2, 3, 4, 0x80010000);
  psx_bioscall_record(0xB0, 0x3F, 0xBFC02000, 0, 0, 0, 0, 0);
  EXPECT_EQ(debug_bioscall_total(), total + 4);
  EXPECT_EQ(debug_bioscall_distinct(), distinct + 2);
  const DebugBiosCallRecord* last = debug_bioscall_slot(total + 3);
  EXPECT_EQ(last->seq, total + 3);
  EXPECT_EQ(last->table, 0xB0u);
  uint64_t a0_3f = 0, b0_3f = 0;
  for (uint32_t i = 0; i < DEBUG_BIOSCALL_PAIRS; ++i) {
    const DebugBiosCallPair& p = debug_bioscall_pairs()[i];
    if (p.index == 0x3F && p.table == 0xA0) a0_3f = p.count;
    if (p.index == 0x3F && p.table == 0xB0) b0_3f = p.count;
  }
  // Unlike the totals above, these are absolute counts. They hold only while nothing else in this
  // process records index 0x3F in either table.
  EXPECT_EQ(a0_3f, 3u);
  EXPECT_EQ(b0_3f, 1u);
}

TEST(DebugCallEntryProfile, IsItsFixedText) {
  char buf[256];
  EXPECT_EQ(ce_profile_json(buf, sizeof buf), 133);
  EXPECT_STREQ(buf,
               R"({"cur_frame":4294967295,"cur_entries":0,"cur_max_kb":0,"trip":{"frame":0,"kb":0,"base":"0x0",)"
               R"("dealloc":"0x0","sp":"0x0"},"frames":[]})");
  char tiny[16];
  // As with snprintf, the result is the length of the full text, not of what fitted. The 16 bytes
  // receive 15 characters and the terminator.
  EXPECT_EQ(ce_profile_json(tiny, sizeof tiny), 133);
  EXPECT_EQ(strlen(tiny), 15u);
}

TEST(DebugFmvQuiet, FollowsItsPermission) {
  IN_A_FRESH_PROCESS({
    setenv("PSX_DEBUG_FMV_QUIET", "0", 1);
    const int on = debug_server_set_fmv_quiet(1);
    unsetenv("PSX_DEBUG_FMV_QUIET");
    const int still = debug_server_set_fmv_quiet(1);  // the permission was read once
    return on == 0 && still == 0 && debug_server_fmv_quiet() == 0 ? 0 : 1;
  });
  IN_A_FRESH_PROCESS({
    unsetenv("PSX_DEBUG_FMV_QUIET");
    const int on = debug_server_set_fmv_quiet(1);
    const int off = debug_server_set_fmv_quiet(0);
    return on == 1 && off == 0 ? 0 : 1;
  });
}

TEST_F(DebugRecorders, PcProbeArmsFromTheEnvironment) {
  std::string out = init_with({{"PSX_ND_INTRO_PROBE", "3"}, {"PSX_PC_PROBE", "0x8006A52C, 0x80010000"}});
  EXPECT_NE(out.find("corvane: pc_probe armed (9 pcs)\n"), std::string::npos) << out;
  const DebugPcProbe& p = debug_pc_probe();
  EXPECT_EQ(p.armed, 1);
  EXPECT_EQ(p.sample_max, 48u);
  // Slots hold physical addresses, so 0x8006A52C is kept as 0x0006A52C.
  EXPECT_EQ(p.slots[0].pc, 0x0006A52Cu);
  EXPECT_EQ(p.slots[8].pc, 0x00010000u);

  out = init_with({{"PSX_ND_INTRO_PROBE", "0"}, {"PSX_PC_PROBE", ""}});
  EXPECT_EQ(out.find("pc_probe"), std::string::npos) << out;
  EXPECT_EQ(p.slot_count, 9u);  // untouched

  out = init_with({{"PSX_ND_INTRO_PROBE", "7"}});  // any other value: the default list
  EXPECT_NE(out.find("(9 pcs)"), std::string::npos) << out;
  // This list also has nine entries, so the message alone couldn't tell it from the earlier one;
  // its first address does.
  EXPECT_EQ(p.slots[0].pc, 0x00044580u);
  debug_pc_probe_clear(32);
  // Commas, blanks, tabs and newlines all separate. The values 1 to 4 fill four slots and 5 to 16
  // the other twelve, which leaves no room for 17. Repeats are found after reduction to the
  // physical address.
  debug_parse_pc_list("1,2\t3\n4 0 2 0x20000001 5 6 7 8 9 10 11 12 13 14 15 16 17");
  EXPECT_EQ(p.slot_count, 16u);  // 0 and the repeated 2 (0x20000001 is 1) skipped, the 17th ignored
  EXPECT_EQ(p.slots[15].pc, 16u);
}

TEST_F(DebugRecorders, FunctionFilterNeedsTwoNumbersInOrder) {
  const struct {
    const char* value;
    int active;
    uint32_t lo, hi;
  } cases[] = {
      {"0x80010000 - 0x80020000", 1, 0x80010000, 0x80020000},
      {"0x80010000,0x80020000", 1, 0x80010000, 0x80020000},
      {"16:\t32", 1, 16, 32},
      {"0x80010000", 0, 0, 0xFFFFFFFF},
      {"0x80020000 ; 0x80010000", 0, 0, 0xFFFFFFFF},
      {"0x80010000 / 0x80020000", 0, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    // Each start sets the filter anew: the refused cases follow accepted ones, yet they show the
    // full range 0 to 0xFFFFFFFF and not the 16 and 32 left by the case before.
    init_with({{"PSX_FN_FILTER", c.value}});
    const DebugFnTraceState& fn = debug_rings().fn;
    EXPECT_EQ(fn.filter_active, c.active) << c.value;
    EXPECT_EQ(fn.filter_lo, c.lo) << c.value;
    EXPECT_EQ(fn.filter_hi, c.hi) << c.value;
  }
}

TEST(DebugLastWriter, NothingIsKnownBeforeTheServerStarts) {
  // Needs its own process because a server started by an earlier test would already have created
  // the ring. The two lookups use an aligned and an unaligned address.
  IN_A_FRESH_PROCESS({
    uint32_t pc = 1, ra = 1;
    debug_all_writes_append(0x80001000, 1, 2, 3, 4);  // no ring yet
    return debug_server_find_last_ram_writer(0x80001000, &pc, &ra) == 0 &&
                   debug_server_find_last_ram_writer(0x1002, &pc, &ra) == 0
               ? 0
               : 1;
  });
}

TEST_F(DebugRecorders, LastWriterFromTheTablesOrTheRing) {
  init_with({});
  debug_all_writes_append(0x80001000, 0x11, 0x80012340, 0x80012000, 4);
  // This halfword lies inside the word at 0x1000 but doesn't replace that word's writer: the
  // lookup of 0x1000 below still gives 0x80012340.
  debug_all_writes_append(0x1002, 0x22, 0x80015550, 0x80015000, 2);
  debug_all_writes_append(0x1F800010, 0x33, 0x80017770, 0x80017000, 4);
  const struct {
    uint32_t address;
    int found;
    uint32_t pc, ra;
  } cases[] = {
      {0x80001000, 1, 0x80012340, 0x80012000},  // the RAM table
      {0x00001000, 1, 0x80012340, 0x80012000},
      {0x80005000, 0, 0, 0},                    // a word nobody wrote
      {0x1002, 1, 0x80015550, 0x80015000},      // unaligned: the ring
      {0x1006, 0, 0, 0},
      {0x1F800010, 1, 0x80017770, 0x80017000},  // the scratchpad table
  };
  for (const auto& c : cases) {
    uint32_t pc = 0, ra = 0;
    EXPECT_EQ(debug_server_find_last_ram_writer(c.address, &pc, &ra), c.found) << std::hex << c.address;
    EXPECT_EQ(pc, c.pc) << std::hex << c.address;
    EXPECT_EQ(ra, c.ra) << std::hex << c.address;
  }
  uint32_t pc;
  // The word has a known writer, but a lookup without both outputs reports nothing found.
  EXPECT_EQ(debug_server_find_last_ram_writer(0x80001000, &pc, nullptr), 0);
  init_with({});  // a new start forgets the writers
  uint32_t ra;
  EXPECT_EQ(debug_server_find_last_ram_writer(0x80001000, &pc, &ra), 0);
}

TEST_F(DebugRecorders, RingsStartEmptyAndKeepTheirShape) {
  init_with({});
  DebugRings& r = debug_rings();
  const struct {
    const char* name;
    bool present;
    uint64_t capacity, total;
  } rings[] = {
      {"watched", r.watched_writes.present(), r.watched_writes.capacity, r.watched_writes.total},
      {"all", r.all_writes.present(), r.all_writes.capacity, r.all_writes.total},
      {"call_focus", r.call_focus.present(), r.call_focus.capacity, r.call_focus.total},
      {"gp1", r.gp1.present(), r.gp1.capacity, r.gp1.total},
      {"sio_ctrl", r.sio_ctrl.present(), r.sio_ctrl.capacity, r.sio_ctrl.total},
      {"threads", r.thread_switches.present(), r.thread_switches.capacity, r.thread_switches.total},
  };
  const uint64_t capacities[] = {262144, 4194304, 1048576, 524288, 65536, 65536};
  for (size_t i = 0; i < std::size(rings); ++i) {
    EXPECT_TRUE(rings[i].present) << rings[i].name;
    EXPECT_EQ(rings[i].capacity, capacities[i]) << rings[i].name;
    EXPECT_EQ(rings[i].total, 0u) << rings[i].name;
  }
  EXPECT_EQ(r.write_range_count, 22u);
  EXPECT_TRUE(debug_write_page_watched(0x1B6810));
  EXPECT_TRUE(debug_write_page_watched(0x7FFF));
  EXPECT_FALSE(debug_write_page_watched(0x100000));
  EXPECT_EQ(r.read_range_count, 2u);
  EXPECT_EQ(r.read_ranges[0].lo, 0x1F801800u);

  // The boot-writes ring fills once and then only counts; a wrapping ring
  // puts sequence n in slot n modulo its capacity; a reset empties it.
  for (uint32_t i = 0; i < 262144 + 3; ++i) {
    WatchedWriteRecord* w = debug_ring_append(r.boot_writes);
    if (i < 262144) {
      ASSERT_NE(w, nullptr);
      w->addr = i;
    } else {
      // Once the ring is full, append returns null, so a caller must check the pointer before
      // filling in the record. The total goes on to 262,147.
      EXPECT_EQ(w, nullptr);
    }
    if (Gp1Record* g = debug_ring_append(r.gp1)) g->val = i;
  }
  EXPECT_EQ(r.boot_writes.total, 262144u + 3);
  EXPECT_EQ(r.boot_writes.slot(5)->addr, 5u);
  EXPECT_EQ(r.gp1.slot(262146)->seq, 262146u);
  debug_ring_reset(r.boot_writes);
  EXPECT_EQ(r.boot_writes.total, 0u);
  // The reset clears the records as well as the total, checked at a slot near the start and at the
  // last one.
  EXPECT_EQ(r.boot_writes.slot(5)->addr, 0u);
  EXPECT_EQ(r.boot_writes.slot(262143)->seq, 0u);

  r.write_ranges[0] = TraceAddressRange{0x1FFFF0, 0x300000};  // past RAM: the last page only
  r.write_ranges[1] = TraceAddressRange{0x5000, 0x5000};      // empty
  r.write_range_count = 2;
  // The page lookup works from a map derived from the ranges, so an edit of the ranges needs this
  // rebuild to take effect.
  debug_rebuild_range_pages();
  // The address is below the range's start at 0x1FFFF0 but in the same page. A page counts as
  // watched when any part of it is in a range, so a true answer doesn't mean the address itself
  // is.
  EXPECT_TRUE(debug_write_page_watched(0x1FF000));
  EXPECT_FALSE(debug_write_page_watched(0x5000));
}

TEST(DebugCycleWatch, AnchorHitsDisarmAtTheMaximum) {
  debug_cycle_watch_arm(0x80010000, 0, 2);
  EXPECT_EQ(g_debug_cyc_watch_armed, 1);
  debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
  debug_server_dirty_break_maybe_pause(0x80010000, nullptr);  // the same (address, cycle): ignored
  EXPECT_EQ(debug_cycle_watch().hits, 1u);
  debug_server_dirty_break_maybe_pause(0x80020000, nullptr);
  // 0xA0010000 and 0x80010000 both reduce to 0x00010000, so this is the second hit. It reaches the
  // maximum given when arming, which clears the armed flag.
  debug_server_dirty_break_maybe_pause(0xA0010000, nullptr);  // the anchor, physically
  EXPECT_EQ(debug_cycle_watch().hits, 2u);
  EXPECT_EQ(g_debug_cyc_watch_armed, 0);
  EXPECT_EQ(debug_cycle_watch().table[1].pc, 0x00010000u);
}

TEST(DebugCycleWatch, DirtyBreakFiresOnce) {
  PsxCpuContext ctx{};
  ctx.gpr[31] = 0x80011110;
  ctx.gpr[29] = 0x801FFF00;
  debug_dirty_break_arm(0x80020000, 0x80020100);
  // The upper bound is exclusive, so this address neither fires nor uses up the break.
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020100, &ctx), 0);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020010, &ctx), 1);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020010, &ctx), 0);
  const DebugDirtyBreak& b = debug_dirty_break();
  // The address that hit is kept, not the start of the armed range; ra and sp come from registers
  // 31 and 29 of the context.
  EXPECT_EQ(b.target, 0x80020010u);
  EXPECT_EQ(b.ra, 0x80011110u);
  EXPECT_EQ(b.sp, 0x801FFF00u);
  EXPECT_EQ(b.hits, 1u);
}

TEST(DebugProfiler, SamplesGoToTheirSecondsBucket) {
  // A profiler of the test's own, so the totals can be checked as exact numbers.
  auto p = std::make_unique<DebugProfiler>();
  debug_profiler_sample(*p, 5000, DEBUG_PHASE_STATIC, 0, 0x80012340, false);
  // Times are in milliseconds: 5000 and 5999 both divide down to second 5 and share its bucket.
  // The last argument counts toward exc on top of the phase.
  debug_profiler_sample(*p, 5999, DEBUG_PHASE_INTERP, 0, 0, true);
  DebugProfileBucket& b = p->buckets[5];
  EXPECT_EQ(b.second.load(), 5u);
  EXPECT_EQ(b.samples.load(), 2u);
  EXPECT_EQ(b.static_code.load(), 1u);
  EXPECT_EQ(b.interp.load(), 1u);
  EXPECT_EQ(b.exc.load(), 1u);
  // 69000 ms is second 69. Finding second 5 in the bucket, the sample clears it before counting
  // itself, so static_code returns to 0. The running totals aren't cleared and reach 3 samples.
  debug_profiler_sample(*p, 69000, DEBUG_PHASE_GPU, 0, 0, false);  // second 69 reuses bucket 5
  EXPECT_EQ(b.second.load(), 69u);
  EXPECT_EQ(b.samples.load(), 1u);
  EXPECT_EQ(b.static_code.load(), 0u);
  EXPECT_EQ(b.gpu.load(), 1u);
  EXPECT_EQ(p->samples_total.load(), 3u);
  EXPECT_EQ(p->static_total.load(), 1u);

  // Seventeen addresses with one home slot: sixteen are kept, one dropped.
  const auto home = [](uint32_t a) { return ((a >> 2) * 0x9E3779B1u) & 0xFFF; };
  std::vector<uint32_t> same;
  // home must match the table's own hash. Its multiplier is odd, so the low 12 bits repeat every
  // 4096 words, or 0x4000 bytes: the search finds 0x80004000, 0x80008000 and so on up to
  // 0x80044000.
  for (uint32_t a = 0x80000004; same.size() < 17; a += 4)
    if (home(a) == home(0x80000000)) same.push_back(a);
  for (uint32_t a : same) debug_profiler_sample(*p, 7000, DEBUG_PHASE_NATIVE, a, 0, false);
  // This address already has a slot, so the sample raises its count to 2 and adds no drop, even
  // though the places around its home are full.
  debug_profiler_sample(*p, 7000, DEBUG_PHASE_NATIVE, same[3], 0, false);
  EXPECT_EQ(p->native.drops.load(), 1u);
  int kept = 0;
  for (const DebugHotSlot& s : p->native.slots) {
    // A zero address marks a free slot.
    if (s.addr.load()) ++kept;
    if (s.addr.load() == same[3]) {
      EXPECT_EQ(s.count.load(), 2u);
    }
  }
  EXPECT_EQ(kept, 16);
}

}  // namespace
