// The parity and device-event traces on their own, over a fake guest: the
// watch configuration, which stores touch a watch, the trigger's freeze,
// the thread filter, the record getters and the memory bus's observer bit
// that arming holds.
#include <gtest/gtest.h>

#include <map>

#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "runtime/core/memory/memory.h"

namespace {

// Stands in for the running thread's block; the recorder reads words around it through read_word,
// at the offsets each test configures.
constexpr uint32_t kTcb = 0x80001000;

// Guest words for the recorder: the current-thread pointer at 0x108 points
// at a word that holds the current TCB.
std::map<uint32_t, uint32_t> s_words;
// An address missing from the map reads as 0, so a test lists just the words it needs. The context
// argument is unused, which is why the records below pass nullptr for it.
uint32_t read_word(void*, uint32_t address) {
  const auto it = s_words.find(address);
  return it == s_words.end() ? 0 : it->second;
}

// Masks out the parity bit, because the observer word can hold bits of other observers.
bool observing() { return memory_get_store_observers() & MEMORY_OBSERVE_PARITY; }

class ParityTrace : public ::testing::Test {
 protected:
  // Disarming comes before the reset because a reset of an armed trace sets the observer bit
  // again. The words form a chain: 0x108 leads to 0x80000200, which leads to kTcb, where offset
  // 136 holds 0x80012345 and offset 0 holds 4.
  void SetUp() override {
    s_words = {{0x108, 0x80000200}, {0x80000200, kTcb}, {kTcb + 136, 0x80012345}, {kTcb, 4}};
    parity_trace_arm(0);
    parity_trace_reset();
  }
  // The trace state outlives the fixture, so the configuration is zeroed as well and no filter,
  // trigger or watch reaches the next test.
  void TearDown() override {
    parity_trace_arm(0);
    parity_trace_reset();
    parity_trace_config(0, 0, 0, 0, nullptr, 0);
  }
  static ParityTraceRecord last() {
    // Starts zeroed, because the return value of the getter is dropped and an empty trace copies
    // nothing.
    ParityTraceRecord r{};
    parity_trace_get(&r, 1);
    return r;
  }
};

// The order of the cases matters: each must wipe what the one before stored. The null list comes
// after {1, 2}, so its four counted watches reading 0 shows that the old words were cleared and
// not kept.
TEST_F(ParityTrace, WatchCountIsClampedAndTheRestCleared) {
  const uint32_t list[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const struct {
    const uint32_t* list;
    int32_t count;
    uint32_t stored;
  } cases[] = {{list, 9, 6}, {list, -1, 0}, {list, 2, 2}, {nullptr, 4, 4}};
  for (const auto& c : cases) {
    parity_trace_config(0, 0, 136, 0, c.list, c.count);
    const ParityTraceConfig* cfg = parity_trace_config_get();
    EXPECT_EQ(cfg->watch_count, c.stored) << c.count;
    // Runs over the whole array and not just the stored count, so a stale entry past the count
    // fails too.
    for (uint32_t i = 0; i < PARITY_TRACE_MAX_WATCH; ++i)
      EXPECT_EQ(cfg->watch[i], c.list && i < c.stored ? list[i] : 0u) << c.count << " " << i;
  }
}

// The watch covers the four bytes 0x2000 to 0x2003. A store marks it when it starts below 0x2004
// and ends above 0x2000: at 0x1FFE a width of 2 ends exactly at 0x2000 and misses, a width of 4
// ends at 0x2002 and hits.
TEST_F(ParityTrace, AStoreMarksTheWatchesItOverlaps) {
  const uint32_t watch[] = {0x80002000};
  const struct {
    uint32_t address, width;
    bool marks;
  } cases[] = {
      {0x1FFE, 2, false},      // the two bytes below the word
      {0x1FFE, 4, true},       // reaching into it
      {0x2003, 1, true},
      {0x2004, 4, false},
      {0x1FFC, 4, false},
      {0x2000, 0, true},       // a width of 0 counts as 1
      {0x80002002, 2, true},   // addresses compare on their low 29 bits
      {0xA0002000, 4, true},
  };
  for (const auto& c : cases) {
    // No writer may carry over between cases: the store at 0x2004 expects 0 right after the one at
    // 0x2003 has marked the same watch.
    parity_trace_config(0, 0, 136, 0, watch, 1);
    parity_trace_arm(1);
    parity_trace_note_write(c.address, c.width, 0x80015550);
    // A noted store becomes visible through the next record, which carries the writer's pc in the
    // slot of the watch.
    parity_trace_record(PARITY_KIND_DISPATCH, 0x80010000, 0, 0, 0x80010000, read_word, nullptr);
    EXPECT_EQ(last().writer_pc[0], c.marks ? 0x80015550u : 0u) << std::hex << c.address << "/" << c.width;
  }
}

TEST_F(ParityTrace, ARecordCarriesTheThreadAndTheWatchedWords) {
  // The map is keyed by the full address, so the recorder has to read a watch at the address as
  // configured; one masked to 29 bits would find nothing here and give 0.
  s_words[0x80002000] = 0xCAFEF00D;
  const uint32_t watch[] = {0x80002000, 0x80002004};
  // The first argument limits recording to one thread, and 136 and 0 are the offsets behind
  // tcb_word_a and tcb_word_b.
  parity_trace_config(int32_t(kTcb), 0, 136, 0, watch, 2);
  parity_trace_arm(1);
  parity_trace_note_write(0x2000, 4, 0x80015550);
  parity_trace_record(PARITY_KIND_YIELD, 0x80010000, 0x80011110, 0x801FFF00, 0x80020000, read_word, nullptr);
  const ParityTraceRecord r = last();
  EXPECT_EQ(r.seq, 0u);
  EXPECT_EQ(r.kind, uint32_t(PARITY_KIND_YIELD));
  EXPECT_STREQ(parity_kind_str(r.kind), "yield");
  EXPECT_EQ(r.current_tcb, kTcb);
  EXPECT_EQ(r.tcb_word_a, 0x80012345u);
  EXPECT_EQ(r.tcb_word_b, 4u);
  EXPECT_EQ(r.watched[0], 0xCAFEF00Du);
  EXPECT_EQ(r.writer_pc[0], 0x80015550u);
  EXPECT_EQ(r.writer_pc[1], 0u);

  // Changing this word is enough, since the recorder follows the pointer at 0x108 anew for each
  // record.
  s_words[0x80000200] = 0x80001100;  // another thread runs: filtered out
  parity_trace_record(PARITY_KIND_DISPATCH, 0x80010000, 0, 0, 0x80010000, read_word, nullptr);
  EXPECT_EQ(parity_trace_total(), 1u);
  parity_trace_record(PARITY_KIND_DISPATCH, 0x80010000, 0, 0, 0x80010000, nullptr, nullptr);  // no reader
  EXPECT_EQ(parity_trace_total(), 1u);
}

// The record that hits the trigger is still stored, with its kind changed from dispatch to
// trigger; the freeze holds from then on.
TEST_F(ParityTrace, TheTriggerFreezesUntilReset) {
  const uint32_t watch[] = {0x80002000};
  parity_trace_config(0, int32_t(0x800CD3F8), 136, 0, watch, 1);
  parity_trace_arm(1);
  EXPECT_TRUE(observing());
  parity_trace_record(PARITY_KIND_DISPATCH, 0x800CD3F8, 0, 0, 0x800CD3F8, read_word, nullptr);
  EXPECT_STREQ(parity_kind_str(last().kind), "trigger");
  EXPECT_EQ(parity_trace_is_frozen(), 1);
  // The trace is still armed here, but a frozen one gives up its observer bit on the memory bus.
  EXPECT_FALSE(observing());
  // A record, a store and a read after the freeze all leave no trace, so the trigger stays the
  // last record.
  parity_trace_record(PARITY_KIND_DISPATCH, 0x80010000, 0, 0, 0x80010000, read_word, nullptr);
  parity_trace_note_write(0x2000, 4, 0x80015550);
  parity_trace_note_read(0x2000, 7, 0x80015550);
  EXPECT_EQ(parity_trace_total(), 1u);
  EXPECT_EQ(parity_trace_reads_total(), 0u);
  EXPECT_EQ(last().writer_pc[0], 0u);
  parity_trace_reset();
  EXPECT_EQ(parity_trace_is_frozen(), 0);
  EXPECT_EQ(parity_trace_total(), 0u);
  EXPECT_TRUE(observing());  // a reset of an armed trace observes again
  parity_trace_arm(0);
  EXPECT_FALSE(observing());
}

TEST_F(ParityTrace, GettersCopyTheLastRecordOnly) {
  ParityTraceRecord r{};
  EXPECT_EQ(parity_trace_get(&r, 1), 0);  // nothing yet
  parity_trace_arm(1);
  parity_trace_record(PARITY_KIND_DISPATCH, 0x80010000, 0, 0, 0x80010000, read_word, nullptr);
  parity_trace_record(PARITY_KIND_DISPATCH, 0x80010004, 0, 0, 0x80010004, read_word, nullptr);
  // Static because an array this large could overflow the stack, and because static storage starts
  // zeroed, which the check that many[1] was left alone relies on.
  static ParityTraceRecord many[131072];
  EXPECT_EQ(parity_trace_get(many, 131072), 1);
  EXPECT_EQ(many[0].target, 0x80010004u);
  EXPECT_EQ(many[1].target, 0u);
  EXPECT_EQ(parity_trace_get(&r, 0), 0);
  EXPECT_EQ(parity_trace_get(nullptr, 1), 0);

  // The watch that gets hit is second in the list, so the checks below also prove that slot 1 is
  // filled and slot 0 is left at 0.
  const uint32_t watch[] = {0x80003000, 0x80002000};
  parity_trace_config(0, 0, 136, 0, watch, 2);  // keeps the arming and the events
  EXPECT_EQ(parity_trace_is_armed(), 1);
  EXPECT_EQ(parity_trace_total(), 2u);
  EXPECT_EQ(parity_trace_get(&r, 1), 1);
  EXPECT_EQ(r.target, 0x80010004u);

  parity_trace_note_write(0x2000, 4, 0x80017770);
  // A read record reuses the fields of an event: tcb_word_a holds the address as given, unmasked,
  // and target the value read. The writer comes from the store noted just before.
  parity_trace_note_read(0x80002002, 0x55, 0x80018880);
  ASSERT_EQ(parity_trace_reads_get(&r, 1), 1);
  EXPECT_EQ(r.pc, 0x80018880u);
  EXPECT_EQ(r.tcb_word_a, 0x80002002u);
  EXPECT_EQ(r.target, 0x55u);
  EXPECT_EQ(r.watched[1], 0x55u);
  EXPECT_EQ(r.writer_pc[1], 0x80017770u);
  EXPECT_EQ(r.watched[0], 0u);
}

TEST(DeviceTrace, NotesItsSourcesWhileArmed) {
  device_trace_arm(0);
  device_trace_reset();
  // While disarmed, a note returns 0 and is not counted.
  EXPECT_EQ(device_trace_note(2, 7), 0u);
  EXPECT_EQ(device_trace_total(), 0u);
  // Any nonzero argument arms, and the answer is normalised to 1.
  EXPECT_EQ(device_trace_arm(5), 1);
  device_trace_note(0, 0);
  device_trace_note(6, 9);
  EXPECT_EQ(device_trace_total(), 2u);
  DeviceTraceRecord r{};
  // Room for four is claimed with a buffer of one, which holds only because the getter copies at
  // most the last record.
  ASSERT_EQ(device_trace_get(&r, 4), 1);
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.source, 6u);
  EXPECT_EQ(r.detail, 9u);
  EXPECT_EQ(device_trace_get(&r, 0), 0);
  const struct {
    uint32_t source;
    const char* name;
  } names[] = {{0, "vblank"}, {2, "cdrom"}, {6, "timer2"}, {10, "pio"}, {11, "?"}};
  for (const auto& n : names) EXPECT_STREQ(device_source_str(n.source), n.name);
  device_trace_reset();
  // The reset empties the trace while it is still armed, so the disarm has to follow separately.
  EXPECT_EQ(device_trace_get(&r, 1), 0);
  device_trace_arm(0);
}

}  // namespace
