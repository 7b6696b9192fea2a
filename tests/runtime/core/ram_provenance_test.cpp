// RAM provenance: receipts of CPU stores, invalidation by later stores,
// DMA sources, speculation and the snapshot encoding.
#include "runtime/core/memory/ram_provenance.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory/memory.h"

namespace {

// Bare store opcodes in bits 26 to 31, with register and offset fields left 0:
// ram_provenance_note_cpu_store gets the address and the value as arguments of their own.
constexpr uint32_t kSB = 0x28u << 26, kSH = 0x29u << 26, kSW = 0x2Bu << 26, kSWL = 0x2Au << 26;
// 2 MiB. The table has one word index per four bytes, so valid indices end at 0x7FFFF and kRam / 4
// is the first one past it.
constexpr uint32_t kRam = 0x200000;

// The tracked state belongs to the process and not to the fixture object, so SetUp and TearDown
// have to bring it back to a known state around each test.
class RamProvenance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ram_provenance_init(kRam), 1);
    ram_provenance_set_cpu_tracking(1);
    ram_provenance_set_preflight_tracking(1);
    ram_provenance_reset();
  }
  void TearDown() override {
    // Closes whatever levels of speculation are still open; a test that stopped at a failed ASSERT
    // between begin and end would otherwise pass its speculation on to the next one.
    while (ram_provenance_speculative_end()) {
    }
    ram_provenance_set_cpu_tracking(0);
    // Turning CPU tracking off is enough to take the observer bit away from the bus, even though
    // preflight tracking was never turned off.
    EXPECT_EQ(memory_get_store_observers() & MEMORY_OBSERVE_RAM_PROVENANCE, 0u);
  }
  // Encodes the live table. The buffer is sized right before the write because the write accepts
  // the exact size only. The checks are EXPECT since ASSERT cannot be used in a function that
  // returns a value.
  std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> bytes(ram_provenance_snapshot_bytes());
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(ram_provenance_snapshot_write(bytes.data(), uint32_t(bytes.size())), 1);
    return bytes;
  }
};

TEST_F(RamProvenance, ReceiptsNeedEveryByteFromTheCpu) {
  EXPECT_NE(memory_get_store_observers() & MEMORY_OBSERVE_RAM_PROVENANCE, 0u) << "the bus reports its stores";
  uint64_t rev = 0;
  // Address 0x80001001 is byte lane 1 of its word, so 0xAB appears in the word as 0xAB00. The
  // value matches, but three lanes have no CPU store behind them.
  ram_provenance_note_cpu_store(kSB, 0x80001001, 0xAB);
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80001000, 0xAB00, &rev), 0) << "one byte only";

  const uint64_t stored = ram_provenance_note_cpu_store(kSW, 0x80002000, 0x12345678);
  ASSERT_NE(stored, 0u);
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80002000, 0x12345678, &rev), 1);
  EXPECT_EQ(rev, stored);
  // With 2 MiB of RAM both addresses reduce to offset 0x2000: 0x80002000 & 0x1FFFFF and 0x00202000
  // & 0x1FFFFF.
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x00202000, 0x12345678, &rev), 1) << "mirror folds into the table";
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80002000, 0x12345679, &rev), 0) << "other value";
  // One byte in the middle of the word is enough to void the receipt of all four.
  ram_provenance_invalidate_range(0x80002002, 1);  // a DMA byte
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80002000, 0x12345678, &rev), 0);

  // Two halfwords make a whole word; an SWL records nothing.
  ram_provenance_note_cpu_store(kSH, 0x80003000, 0x5678);
  ram_provenance_note_cpu_store(kSH, 0x80003002, 0x1234);
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80003000, 0x12345678, &rev), 1);
  // A return of 0 means no revision was given out. The revision query still succeeds for such a
  // word and reports 0.
  EXPECT_EQ(ram_provenance_note_cpu_store(kSWL, 0x80004000, 1), 0u);
  EXPECT_EQ(ram_provenance_word_revision(0x80004000, &rev), 1);
  EXPECT_EQ(rev, 0u);
}

TEST_F(RamProvenance, SourcesLastWritersAndSpeculation) {
  const uint64_t event = ram_provenance_publish_event();
  ASSERT_NE(event, 0u);
  // The second source claims a sequence five above the newest published event. Noting it reports
  // no error; the refusal shows when the word is queried.
  const RamProvenanceWordSource mdec = {1, 2, event}, future = {1, 2, event + 5};
  ram_provenance_note_source_word(0x80010000, &mdec);
  ram_provenance_note_source_word(0x80010004, &future);
  RamProvenanceSource src = {};
  ASSERT_EQ(ram_provenance_source_word(0x80010000, &src), 1);
  // The second field of the noted source comes back in the high half and the first in the low
  // half.
  EXPECT_EQ(src.lane_flag, (2ull << 32) | 1);
  EXPECT_EQ(src.sequence, event);
  EXPECT_EQ(ram_provenance_source_word(0x80010004, &src), 0) << "a sequence from the future is refused";

  // The top byte of the value decides: 0x28 is a GPU polygon command, so its writer is kept, while
  // 0x01 leaves no record. The third argument comes back as writer, the fourth as detail.
  ram_provenance_note_command_word(0x80020000, 0x28000000, 0x80012340, 0x80012000);
  ram_provenance_note_command_word(0x80020004, 0x01000000, 0x80012344, 0x80012000);  // not a drawing command
  RamProvenanceWriter w = {};
  ASSERT_EQ(ram_provenance_last_writer(0x80020000, &w), 1);
  EXPECT_EQ(w.writer, 0x80012340u);
  EXPECT_EQ(w.detail, 0x80012000u);
  EXPECT_EQ(ram_provenance_last_writer(0x80020004, &w), 0);

  // From here until the matching end, queries answer 0, the snapshot size is 0, and a reset is
  // only remembered.
  ram_provenance_speculative_begin();
  EXPECT_EQ(ram_provenance_source_word(0x80010000, &src), 0) << "no answers while speculating";
  ram_provenance_reset();  // deferred
  EXPECT_EQ(ram_provenance_snapshot_bytes(), 0u);
  EXPECT_EQ(ram_provenance_speculative_end(), 0u);
  EXPECT_EQ(ram_provenance_source_word(0x80010000, &src), 0) << "the deferred reset ran at the end";
}

TEST_F(RamProvenance, SnapshotRoundTrip) {
  EXPECT_EQ(ram_provenance_snapshot_bytes(), RAM_PROVENANCE_HEADER_BYTES) << "empty table, revision set";
  ram_provenance_note_cpu_store(kSW, 0x80000100, 0xCAFEF00D);
  ram_provenance_note_cpu_store(kSB, 0x80000205, 0x77);
  ram_provenance_note_command_word(0x80100000, 0x2C000000, 0x80040000, 0x80041000);
  const std::vector<uint8_t> bytes = snapshot();
  // One record per touched word: offsets 0x100, 0x204 (holding the single byte at 0x205) and
  // 0x100000.
  ASSERT_EQ(bytes.size(), RAM_PROVENANCE_HEADER_BYTES + 3 * RAM_PROVENANCE_RECORD_BYTES);
  std::vector<uint8_t> small(bytes.size() - 1);
  EXPECT_EQ(ram_provenance_snapshot_write(small.data(), uint32_t(small.size())), 0) << "size must be exact";

  // With nullptr the clone allocates a new snapshot, which the caller must free or commit.
  RamProvenanceSnapshot* copy = ram_provenance_snapshot_clone(nullptr);
  ASSERT_NE(copy, nullptr);
  ram_provenance_reset();
  // Makes the live table differ from the clone, so an encoder that read the live table would fail
  // the comparison.
  ram_provenance_note_cpu_store(kSW, 0x80000300, 1);
  // Encoding takes a buffer of the full capacity and reports the length used, unlike the direct
  // write with its exact size.
  std::vector<uint8_t> encoded(ram_provenance_snapshot_capacity());
  uint32_t length = 0;
  ASSERT_EQ(ram_provenance_snapshot_encode(copy, encoded.data(), uint32_t(encoded.size()), &length), 1);
  encoded.resize(length);
  EXPECT_EQ(encoded, bytes) << "a clone encodes the table as it was";
  ram_provenance_snapshot_free(copy);

  RamProvenanceSnapshot* decoded = nullptr;
  ASSERT_EQ(ram_provenance_snapshot_decode(bytes.data(), uint32_t(bytes.size()), kRam, &decoded), 1);
  // Decoding leaves the live table alone; it is replaced here. The tests free the snapshots they
  // do not commit, and none that they have committed.
  ram_provenance_snapshot_commit(decoded);
  uint64_t rev = 0;
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80000100, 0xCAFEF00D, &rev), 1);
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80000300, 1, &rev), 0) << "the later store is gone";
  // Equal down to the header, so the store made after the snapshot left no trace in the revision
  // either.
  EXPECT_EQ(snapshot(), bytes);
}

TEST_F(RamProvenance, ReusedCloneAndCommitForgetRecordsOfOtherPages) {
  ram_provenance_note_cpu_store(kSW, 0x80000100, 1);
  RamProvenanceSnapshot* copy = ram_provenance_snapshot_clone(nullptr);
  ASSERT_NE(copy, nullptr);
  ram_provenance_reset();
  ram_provenance_note_cpu_store(kSW, 0x80180000, 2);  // 1.5 MiB on: another page of records
  // Passing the old clone reuses it, and the result replaces the pointer. Copying only the pages
  // now in use would leave the record at 0x100 behind from the first clone.
  copy = ram_provenance_snapshot_clone(copy);
  ASSERT_NE(copy, nullptr);
  std::vector<uint8_t> encoded(ram_provenance_snapshot_capacity());
  uint32_t length = 0;
  ASSERT_EQ(ram_provenance_snapshot_encode(copy, encoded.data(), uint32_t(encoded.size()), &length), 1);
  encoded.resize(length);
  EXPECT_EQ(encoded, snapshot()) << "the first record is gone from the reused copy";

  ram_provenance_reset();
  // Puts a record into the live table on a page where the snapshot has none; the commit has to
  // clear that page, not merge into it.
  ram_provenance_note_cpu_store(kSW, 0x80000100, 3);
  ram_provenance_snapshot_commit(copy);
  uint64_t rev = 0;
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80000100, 3, &rev), 0) << "the committed table lacks it";
  EXPECT_EQ(ram_provenance_cpu_word_receipt(0x80180000, 2, &rev), 1);
}

TEST_F(RamProvenance, DecodeRefusesDamagedSnapshots) {
  ram_provenance_note_cpu_store(kSW, 0x80000100, 1);
  ram_provenance_note_cpu_store(kSW, 0x80000200, 2);
  const std::vector<uint8_t> good = snapshot();
  // Overwrites four bytes in little-endian order, the byte order of the encoding.
  auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  // Offsets of the two records. Each begins with its word index: 0x100 / 4 = 0x40 and 0x200 / 4 =
  // 0x80.
  const size_t r0 = RAM_PROVENANCE_HEADER_BYTES, r1 = r0 + RAM_PROVENANCE_RECORD_BYTES;
  // Each case damages one 32-bit field of a good snapshot. Indices must rise strictly, so the
  // second record may hold neither 0x40 (equal) nor 0x10 (lower).
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"magic", 0, 0x12345678},
      {"version", 4, 2},
      {"ram bytes", 8, 0x100000},
      {"record size", 20, 36},
      {"equal indices", r1, 0x100 / 4},
      {"descending indices", r1, 0x10},
      {"index past the table", r1, kRam / 4},
      {"cpu mask with a source bit", r1 + 36, 0x0F | (1u << 8)},
      {"revision above the header's", r1 + 16, 0xFFFFFF},
  };
  RamProvenanceSnapshot* s = nullptr;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    set32(bad, c.at, c.value);
    EXPECT_EQ(ram_provenance_snapshot_decode(bad.data(), uint32_t(bad.size()), kRam, &s), 0) << c.name;
    // A refused decode must hand out no snapshot; the same pointer goes through all the cases.
    EXPECT_EQ(s, nullptr) << c.name;
  }
  EXPECT_EQ(ram_provenance_snapshot_decode(good.data(), uint32_t(good.size() - 1), kRam, &s), 0) << "truncated";
  // The bytes are intact here, but the caller asks for 8 MiB while the header says 2 MiB.
  EXPECT_EQ(ram_provenance_snapshot_decode(good.data(), uint32_t(good.size()), kRam * 4, &s), 0) << "other RAM";
  ASSERT_EQ(ram_provenance_snapshot_decode(good.data(), uint32_t(good.size()), kRam, &s), 1);
  ram_provenance_snapshot_free(s);
}

}  // namespace
