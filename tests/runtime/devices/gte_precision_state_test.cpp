// Savestate section 19 of the GTE precision timeline with its PGXP block:
// the live section written and restored, a saved projection counter and
// winding state coming back, and one table of malformed sections, each
// refused with the running state unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/zero_bios.h"

namespace {

// Appends integers low byte first. u8 keeps only the low byte of its argument, so the wider
// writers pass shifted values without masking: u16(0x1234) appends 0x34, then 0x12.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
};

// The defaults form a record that is accepted as it stands: its three ids stay at or below the
// section's counter of 5.
struct Record {
  uint32_t index;
  uint64_t id = 1, low_id = 1, high_id = 1;
  uint8_t in_range = 1, halves = 3, low_kind = 1, high_kind = 2;
};
struct Cell {
  uint32_t index, conflict = 0;
};
// Flags 7 and 1 are accepted. 4 is refused because it marks no valid half, and so is 9, which adds
// bit 3 to a valid half.
struct PgxpRecord {
  uint32_t index;
  uint16_t flags = 7;
};

// A whole section: header, records, cells and a PGXP block.
struct Section {
  uint32_t words = PSX_RAM_BYTES_DEFAULT / 4;
  uint64_t counter = 5;
  int32_t mac0 = -3;
  uint8_t sign = 0xFF, valid = 1;
  uint16_t zero = 0;
  std::vector<Record> records;
  std::vector<Cell> cells;
  uint32_t pgxp_words = PSX_RAM_BYTES_DEFAULT / 4;
  std::vector<PgxpRecord> pgxp;
  int extra_byte = 0;

  // Writes a 40-byte header, 76 bytes for each record, 16 for each cell, then the PGXP block with
  // a 16-byte header and 20 bytes for each of its records. The block is built first because the
  // section header holds its length. The counts come from the vectors, so an edited section stays
  // consistent apart from what the edit breaks.
  std::vector<uint8_t> bytes() const {
    Bytes block;
    block.u32(0x31584750).u32(1).u32(pgxp_words).u32(uint32_t(pgxp.size()));
    for (const PgxpRecord& r : pgxp) block.u32(r.index).u32(0x10000).u32(0x20000).u16(100).u16(r.flags).u32(0x00020001);
    Bytes s;
    s.u32(0x31505447).u32(1).u32(words).u32(uint32_t(records.size())).u32(uint32_t(cells.size()));
    s.u32(uint32_t(block.b.size())).u64(counter).u32(uint32_t(mac0)).u8(sign).u8(valid).u16(zero);
    for (const Record& r : records) {
      s.u32(r.index);
      for (int i = 0; i < 7; ++i) s.u32(i);
      s.u64(r.id).u32(0x00020001).u16(256).u16(300).u8(r.in_range).u32(0x10000).u32(0x20000);
      s.u64(r.low_id).u64(r.high_id).u8(r.halves).u8(r.low_kind).u8(r.high_kind);
    }
    for (const Cell& c : cells) s.u32(c.index).u32(1).u32(2).u32(c.conflict);
    s.b.insert(s.b.end(), block.b.begin(), block.b.end());
    // These bytes lie beyond what the header's counts and block length add up to, so only the
    // total size is wrong.
    for (int i = 0; i < extra_byte; ++i) s.u8(0);
    return s.b;
  }
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> live() {
  std::vector<uint8_t> s(gte_precision_snapshot_bytes());
  EXPECT_EQ(gte_precision_snapshot_write(s.data(), uint32_t(s.size())), 1);
  return s;
}

}  // namespace

class GtePrecisionSection : public ::testing::Test {
 protected:
  void SetUp() override { memory_init(zero_bios_path().c_str()); }
};

TEST_F(GtePrecisionSection, LiveSectionIsHeaderAndAnEmptyPgxpBlock) {
  // 40 bytes of section header plus the 16-byte header of a PGXP block without records.
  EXPECT_EQ(gte_precision_snapshot_bytes(), 56u);
  std::vector<uint8_t> s(56);
  EXPECT_EQ(gte_precision_snapshot_write(s.data(), 55), 0);
  EXPECT_EQ(gte_precision_snapshot_write(nullptr, 56), 0);
  GtePrecisionRestore* r = nullptr;
  const std::vector<uint8_t> saved = live();
  ASSERT_EQ(gte_precision_snapshot_prepare(saved.data(), uint32_t(saved.size()), &r), 1);
  gte_precision_snapshot_commit(r);
  EXPECT_EQ(live(), saved);
}

TEST_F(GtePrecisionSection, SavedCounterAndWindingComeBackAndRecordsAreDropped) {
  Section s;
  // Values on the accepted edge: ids of 5 equal the counter, and index RAM words + 35 passes while
  // + 36 is refused in the next test. The cells do the same with 0x3FFFFF against 0x400000.
  s.records = {{10}, {11, 5, 5, 5}, {PSX_RAM_BYTES_DEFAULT / 4 + 35}};
  s.cells = {{3}, {0x3FFFFF, 1}};
  s.pgxp = {{4}, {PSX_RAM_BYTES_DEFAULT / 4 + 300, 1}};
  const std::vector<uint8_t> bytes = s.bytes();
  const uint32_t generation = pgxp_test_generation();
  GtePrecisionRestore* r = nullptr;
  ASSERT_EQ(gte_precision_snapshot_prepare(bytes.data(), uint32_t(bytes.size()), &r), 1);
  ASSERT_NE(r, nullptr);
  gte_precision_snapshot_commit(r);
  EXPECT_EQ(pgxp_test_generation(), generation + 1);
  EXPECT_EQ(gte_nclip_precise_bltz(uint32_t(-3)), 1);  // the saved negative sign
  EXPECT_EQ(gte_nclip_precise_bltz(5), 0);
  Section expected;  // nothing is tracked, so nothing but the header comes back
  // Both sections share the defaults, so equality shows that counter 5, MAC0 -3 and the sign and
  // valid bytes were restored, while the record, cell and PGXP counts are 0.
  EXPECT_EQ(live(), expected.bytes());
}

// Each case edits an otherwise valid section, so a refusal points at the rule it breaks. With the
// counter at 5, {9, 6} puts only the id above it and {9, 1, 1, 6} only the high id.
TEST_F(GtePrecisionSection, RefusesMalformedSectionsAndChangesNothing) {
  const std::vector<uint8_t> before = live();
  const uint32_t generation = pgxp_test_generation();
  struct Case {
    const char* name;
    void (*edit)(Section&);
  } cases[] = {
      {"8 MiB of RAM words", [](Section& s) { s.words = PSX_RAM_BYTES_MAX / 4; }},
      {"indices not increasing", [](Section& s) { s.records = {{9}, {9}}; }},
      {"an index past the slots", [](Section& s) { s.records = {{PSX_RAM_BYTES_DEFAULT / 4 + 36}}; }},
      {"halves 0", [](Section& s) {
         s.records = {{9}};
         s.records[0].halves = 0;
       }},
      {"an id above the counter", [](Section& s) { s.records = {{9, 6}}; }},
      {"a high id above the counter", [](Section& s) { s.records = {{9, 1, 1, 6}}; }},
      {"kind 3", [](Section& s) {
         s.records = {{9}};
         s.records[0].high_kind = 3;
       }},
      {"in range 2", [](Section& s) {
         s.records = {{9}};
         s.records[0].in_range = 2;
       }},
      {"cells not increasing", [](Section& s) { s.cells = {{4}, {4}}; }},
      {"a cell past the grid", [](Section& s) { s.cells = {{0x400000}}; }},
      {"conflict 2", [](Section& s) { s.cells = {{1, 2}}; }},
      {"sign 2", [](Section& s) { s.sign = 2; }},
      {"valid 2", [](Section& s) { s.valid = 2; }},
      {"padding not zero", [](Section& s) { s.zero = 1; }},
      {"one byte too many", [](Section& s) { s.extra_byte = 1; }},
      {"PGXP block of another RAM size", [](Section& s) { s.pgxp_words = 7; }},
      {"PGXP record without a valid half", [](Section& s) { s.pgxp = {{1, 4}}; }},
      {"PGXP flags 8", [](Section& s) { s.pgxp = {{1, 9}}; }},
      {"PGXP indices not increasing", [](Section& s) { s.pgxp = {{2}, {1}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Section s;
    c.edit(s);
    const std::vector<uint8_t> bytes = s.bytes();
    // Starts non-null, so the check below proves that a refusal clears the caller's pointer.
    GtePrecisionRestore* r = reinterpret_cast<GtePrecisionRestore*>(1);
    EXPECT_EQ(gte_precision_snapshot_prepare(bytes.data(), uint32_t(bytes.size()), &r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(live(), before);
    EXPECT_EQ(pgxp_test_generation(), generation);
  }
  const std::vector<uint8_t> whole = Section().bytes();
  GtePrecisionRestore* r = nullptr;
  // 55 bytes end inside the PGXP header and 39 bytes inside the section header, one short of its
  // end.
  EXPECT_EQ(gte_precision_snapshot_prepare(whole.data(), uint32_t(whole.size() - 1), &r), 0);
  EXPECT_EQ(gte_precision_snapshot_prepare(whole.data(), 39, &r), 0);
  ASSERT_EQ(gte_precision_snapshot_prepare(whole.data(), uint32_t(whole.size()), &r), 1);
  gte_precision_snapshot_cancel(r);  // a cancelled restore changes nothing
  EXPECT_EQ(live(), before);
}
