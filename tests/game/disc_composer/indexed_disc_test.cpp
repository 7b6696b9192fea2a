// The indexed disc composer over fixture discs made at build time: every
// refusal with its exact message and an empty output, then what a
// successful composition holds (placements, table rewrites, codes, the
// embedded copy, the checks the mod runtime makes of a composed disc).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/authority/disc_composer/indexed_disc.h"
#include "game/authority/disc_composer/sector_builder.h"
#include "game/disc_composer/indexed_fixture.h"
#include "game/disc_composer/sector_check.h"
#include "mods/runtime/virtual_disc.h"

using namespace OrvandaleValeth;

namespace {

// Filler that is the same on each run: bytes(3, 1) is 1, 8, 15. Neighbours differ by 7 modulo 256,
// so the filler never contains the four 0xFF bytes that with_table_copies puts before a copy.
std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + seed);
  return out;
}

// All four fields are checked because the tests fill some of them first; a refusal that returns
// without clearing its output fails here.
bool empty_disc(const CorvaneV4::ModVirtualDisc& d) {
  return d.sector_count == 0 && d.appended_start == 0 && d.replaced_sectors.empty() && d.appended_sectors.empty();
}

// A payload holding (0xFF x 4, a table-shaped copy of `fx`'s table) at `at`
// for each offset given.
std::vector<uint8_t> with_table_copies(IndexedFixture& fx, std::vector<uint8_t> payload, std::vector<size_t> at) {
  // Seven bytes per entry and one entry more for the sentinel, so a copy ends with the sentinel.
  const size_t length = 7 * (fx.entries().size() + 1);
  // Each offset must be at least 4, to make room for the 0xFF run, and leave length bytes up to
  // the payload's end. Offsets closer than length + 4 would overwrite one another.
  for (size_t p : at) {
    std::memset(&payload[p - 4], 0xFF, 4);
    std::memcpy(&payload[p], fx.table.data(), length);
  }
  return payload;
}

// One refused composition. The plan is a function and not a value because its files take their
// stock digest from the fixture, which is opened only when the case runs.
struct Refusal {
  const char* name;
  const char* image;
  int count_delta;  // the stock count passed in, from the image's
  std::function<std::vector<IndexedFile>(IndexedFixture&)> plan;
  const char* message;
};

// A plan of one file. The index must have stock bytes that can be read, since fx.file() hashes
// them; size 0 gives an empty payload.
std::vector<IndexedFile> one(IndexedFixture& fx, uint32_t index, size_t size = 100) {
  return {fx.file(index, bytes(size, 1))};
}

}  // namespace

TEST(IndexedDisc, RefusalsGiveTheirMessageAndAnEmptyDisc) {
  // Files made by fx.file() are wrong only in what a case changes or in the image it runs on. The
  // 39-sector image gets a default IndexedFile instead: the table takes sectors 24 to 39, so a
  // disc needs 40, and one too few is refused whatever the file says.
  const Refusal cases[] = {
      {"empty plan", "indexed_stock", 0, [](IndexedFixture&) { return std::vector<IndexedFile>{}; },
       "Orvandale indexed-file plan is empty"},
      {"count off by one", "indexed_stock", 1, [](IndexedFixture& fx) { return one(fx, 4); },
       "Orvandale base sector count changed during resolution"},
      {"39 sectors", "indexed_small", 0, [](IndexedFixture&) { return std::vector<IndexedFile>{IndexedFile{}}; },
       "Orvandale disc is too small for its primary table"},
      {"sentinel with a size", "indexed_sentinel_size", 0, [](IndexedFixture& fx) { return one(fx, 4); },
       "Orvandale table contains a malformed entry"},
      {"no sentinel in 4681 slots", "indexed_no_sentinel", 0, [](IndexedFixture& fx) { return one(fx, 4); },
       "Orvandale table sentinel was not found"},
      {"root -1, index 1", "indexed_root1", 0, [](IndexedFixture& fx) { return one(fx, 1); },
       "Orvandale indexed-file index is not an ordinary file"},
      {"two files carry the table", "indexed_two", 0, [](IndexedFixture& fx) { return one(fx, 5); },
       "expected exactly one embedded Orvandale table, found 2"},
      {"one file carries it twice", "indexed_twice", 0, [](IndexedFixture& fx) { return one(fx, 5); },
       "expected exactly one embedded Orvandale table, found 2"},
      {"overlapping copies", "indexed_overlap", 0, [](IndexedFixture& fx) { return one(fx, 5); },
       "expected exactly one embedded Orvandale table, found 2"},
      {"no copy", "indexed_none", 0, [](IndexedFixture& fx) { return one(fx, 5); },
       "expected exactly one embedded Orvandale table, found 0"},
      {"XA group entry", "indexed_stock", 0, [](IndexedFixture& fx) { return one(fx, 2); },
       "Orvandale indexed-file index is not an ordinary file"},
      {"beyond the sentinel", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         // fx.file() reads the stock file of its index, so the file is made for index 4 and
         // pointed past the last entry afterwards.
         IndexedFile f = fx.file(4, bytes(10, 1));
         f.index = 9;
         return std::vector<IndexedFile>{f};
       },
       "Orvandale indexed-file index is beyond the sentinel"},
      {"other format", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         std::vector<IndexedFile> plan = one(fx, 4);
         plan[0].format = "other";
         return plan;
       },
       "unexpected indexed-file format in Orvandale handler"},
      {"ISO9660-visible", "indexed_stock", 0, [](IndexedFixture& fx) { return one(fx, kStockVisible); },
       "Orvandale indexed-file index is also ISO9660-visible"},
      {"empty payload", "indexed_stock", 0, [](IndexedFixture& fx) { return one(fx, 4, 0); },
       "Orvandale replacement payload size is invalid"},
      {"stock digest differs", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         std::vector<IndexedFile> plan = one(fx, 4);
         // A digest of the right length that is not the stock file's. The package and feature in
         // the message are fx.file()'s defaults.
         plan[0].expected_sha256 = std::string(64, '0');
         return plan;
       },
       "pkg/feat: stock Orvandale indexed-file checksum failed"},
      {"449,850 sectors", "indexed_large", 0, [](IndexedFixture& fx) { return one(fx, 4, 50 * 2048); },
       "Orvandale virtual sector count is excessive"},
      {"carrier with two table-shaped copies", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         // Both copies are whole and each has its 0xFF run, so nothing tells which one to rewrite,
         // and the composer refuses instead of choosing.
         return std::vector<IndexedFile>{
             fx.file(kStockCarrier, with_table_copies(fx, bytes(4000, 3), {100, 2000}))};
       },
       "replacement containing the embedded Orvandale table does not contain one unambiguous table copy"},
      {"carrier without a copy", "indexed_stock", 0, [](IndexedFixture& fx) { return one(fx, kStockCarrier, 4000); },
       "replacement containing the embedded Orvandale table does not contain one unambiguous table copy"},
      {"movie claim of another feature", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         // The feature stays "feat". The payload has no valid signature either, as the next case
         // shows, so this message also proves that the identity is checked first.
         std::vector<IndexedFile> plan = one(fx, 4);
         plan[0].compose = "orvandale-kfx-fmv-0.11.2";
         return plan;
       },
       "Keystone Folio FMV claim identity is invalid"},
      {"movie claim", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         std::vector<IndexedFile> plan = one(fx, 4);
         plan[0].compose = "orvandale-kfx-fmv-0.11.2";
         // With the expected feature the identity check passes, and the refusal comes from the
         // payload, which is plain filler.
         plan[0].feature_id = "keystone-folio";
         return plan;
       },
       "Keystone Folio FMV bundle has an invalid signature"},
      {"fan package compositor", "indexed_stock", 0,
       [](IndexedFixture& fx) {
         // Two files on one index form a group, which goes to the compositor they both name. It
         // does not accept either of them as a base.
         std::vector<IndexedFile> plan = {fx.file(4, bytes(4700, 1)), fx.file(4, bytes(4700, 2))};
         for (IndexedFile& f : plan) f.compose = "orvandale-kfx-0.11.2";
         return plan;
       },
       "unknown Keystone Folio base claim at Orvandale index 4"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedFixture fx(c.image);
    CorvaneV4::ModVirtualDisc out;
    // The output starts dirty and the error starts non-empty, so a case passes only if the
    // composer clears the one and overwrites the other.
    out.sector_count = 7;
    out.appended_sectors.resize(1);
    std::string error = "stale";
    // One case has a nonzero delta: the count passed in is then one above the reader's, and the
    // mismatch must be refused.
    EXPECT_FALSE(build_indexed_disc(*fx.reader, c.plan(fx), fx.sectors + c.count_delta, out, &error));
    EXPECT_EQ(c.message, error);
    EXPECT_TRUE(empty_disc(out));
  }
}

// The plan has one file, so the refusal cannot come from an empty plan. The output starts with a
// sector count that has to be cleared.
TEST(IndexedDisc, PathThatResolvesToNothingCannotOpen) {
  CorvaneV4::ModVirtualDisc out;
  out.sector_count = 3;
  std::string error;
  EXPECT_FALSE(build_indexed_disc(std::filesystem::path(INDEXED_DISC_DIR) / "missing.cue", {IndexedFile{}}, 100, out,
                                  &error));
  EXPECT_EQ("cannot open the selected Orvandale disc", error);
  EXPECT_TRUE(empty_disc(out));
}

// Every composed disc: what the mod runtime checks of it, codes that verify,
// overrides only where the table was written, and the table as both copies.
void expect_composed(IndexedFixture& fx, const CorvaneV4::ModVirtualDisc& disc,
                     const std::vector<std::pair<uint32_t, uint32_t>>& rewritten /* index, size */,
                     uint32_t copy_sector, uint32_t copy_offset) {
  std::string error;
  EXPECT_TRUE(CorvaneV4::mod_virtual_disc_valid(disc, fx.sectors, &error)) << error;
  // The expected table is rebuilt from the stock one. The rewritten list must be in plan order,
  // because each file starts where the one before it ends. With {6, 2048} and {4, 2049}, index 6
  // starts at the stock count, index 4 one sector later, and the cursor ends three sectors past
  // the stock count.
  std::vector<uint8_t> table = fx.table;
  uint32_t cursor = fx.sectors;
  for (auto [index, size] : rewritten) {
    uint8_t* p = &table[7 * index];
    // The start takes three bytes and the size four, both with the low byte first.
    for (int i = 0; i < 3; ++i) p[i] = uint8_t(cursor >> (8 * i));
    for (int i = 0; i < 4; ++i) p[3 + i] = uint8_t(size >> (8 * i));
    cursor += (size + 2047) / 2048;
  }
  EXPECT_EQ(cursor, disc.sector_count);
  const size_t length = 7 * (fx.entries().size() + 1);
  // The overrides are the sectors the table fills, then those its stock copy touches, and nothing
  // else. A 70-byte copy at offset 2044 ends at byte 2113, so it touches two sectors.
  std::vector<uint32_t> expected_overrides;
  for (uint32_t s = 24; s < 24 + (length + 2047) / 2048; ++s) expected_overrides.push_back(s);
  for (uint32_t s = copy_sector; s <= copy_sector + (copy_offset + length - 1) / 2048; ++s)
    expected_overrides.push_back(s);
  std::vector<uint32_t> overrides;
  for (const auto& [lba, raw] : disc.replaced_sectors) {
    overrides.push_back(lba);
    EXPECT_EQ("", mode2_form1_sector_problem(raw.data())) << lba;
  }
  EXPECT_EQ(expected_overrides, overrides);
  // User data starts at byte 24 of a raw sector, after 12 sync, 4 header and 8 subheader bytes.
  const uint8_t* t24 = disc.replaced_sectors.at(24).data() + 24;
  EXPECT_EQ(0, std::memcmp(t24, table.data(), std::min<size_t>(length, 2048)));
  // The embedded copy, gathered from its sectors' user data.
  std::vector<uint8_t> copy;
  // Whole sectors are joined until the copy's last byte is in, since a copy may begin in one
  // sector and end in the next.
  for (uint32_t s = copy_sector; copy.size() < copy_offset + length; ++s) {
    const uint8_t* raw = disc.replaced_sectors.at(s).data();
    copy.insert(copy.end(), raw + 24, raw + 2072);
  }
  EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + long(length)),
            std::vector<uint8_t>(copy.begin() + copy_offset, copy.begin() + long(copy_offset + length)));
  for (const CorvaneV4::RawSector& raw : disc.appended_sectors) EXPECT_EQ("", mode2_form1_sector_problem(raw.data()));
}

TEST(IndexedDisc, ReplacementsLandBackToBackInTheExtension) {
  IndexedFixture fx("indexed_stock");
  // The sizes sit on either side of a sector boundary: 2048 bytes fill one sector exactly, 2049
  // need a second for a single byte. Index 6 stands before 4 in the plan to show that placement
  // follows the plan and not the index.
  const std::vector<uint8_t> a = bytes(2048, 5), b = bytes(2049, 9);
  std::vector<IndexedFile> plan = {fx.file(6, a), fx.file(4, b)};
  CorvaneV4::ModVirtualDisc disc;
  std::string error = "stale";
  ASSERT_TRUE(build_indexed_disc(*fx.reader, plan, fx.sectors, disc, &error)) << error;
  EXPECT_EQ("", error);
  EXPECT_EQ(fx.sectors, disc.appended_start);
  ASSERT_EQ(3u, disc.appended_sectors.size());
  const auto& ext = disc.appended_sectors;
  EXPECT_EQ(0, std::memcmp(ext[0].data() + 24, a.data(), 2048));
  EXPECT_EQ(0x89, ext[0][18]);  // the only sector of its file
  EXPECT_EQ(0, std::memcmp(ext[1].data() + 24, b.data(), 2048));
  EXPECT_EQ(0x08, ext[1][18]);
  EXPECT_EQ(b[2048], ext[2][24]);
  // The last byte of b leaves 2047 bytes of its second sector, which must be zero and not
  // leftovers of other data.
  EXPECT_EQ(std::vector<uint8_t>(2047, 0), std::vector<uint8_t>(ext[2].begin() + 25, ext[2].begin() + 2072));
  EXPECT_EQ(0x89, ext[2][18]);
  uint8_t header[2352];
  // Only the four header bytes are compared, and they depend on the address alone, so a sector
  // without data serves as the reference.
  build_mode2_form1_sector(header, fx.sectors + 2, nullptr, 0, true);
  EXPECT_EQ(0, std::memcmp(ext[2].data() + 12, header + 12, 4));  // addressed as sector stock + 2
  const IndexedTableEntry carrier = fx.entry(kStockCarrier);
  // The carrier is not in the plan, yet its stock copy of the table is still rewritten. At offset
  // 2044 the copy's first entry is split between two sectors, four bytes and three.
  expect_composed(fx, disc, {{6, 2048}, {4, 2049}}, carrier.start_sector, 2044);
}

TEST(IndexedDisc, CarrierReplacementTakesTheRewrittenTableAtItsCopy) {
  IndexedFixture fx("indexed_stock");
  // Puts the copy in the second of the payload's three sectors.
  const size_t p = 3000;
  const std::vector<uint8_t> payload = with_table_copies(fx, bytes(5000, 3), {p});
  std::vector<IndexedFile> plan = {fx.file(4, bytes(10, 1)), fx.file(kStockCarrier, payload)};
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(build_indexed_disc(*fx.reader, plan, fx.sectors, disc, &error)) << error;
  // The carrier's sectors follow the one of index 4; its table copy holds
  // both rewritten entries.
  std::vector<uint8_t> emitted;
  // Sector 0 holds the 10 bytes of index 4. The carrier's 5000 bytes take three sectors, 6144
  // bytes, and the resize below drops the padding.
  for (size_t s = 1; s < disc.appended_sectors.size(); ++s)
    emitted.insert(emitted.end(), disc.appended_sectors[s].begin() + 24, disc.appended_sectors[s].begin() + 2072);
  emitted.resize(payload.size());
  const size_t length = 7 * (fx.entries().size() + 1);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + long(p)),
            std::vector<uint8_t>(emitted.begin(), emitted.begin() + long(p)));
  const std::vector<uint8_t> stock_table = fx.table;
  const uint8_t* copy = emitted.data() + p;
  auto start = [&](uint32_t i) { return uint32_t(copy[7 * i] | copy[7 * i + 1] << 8 | copy[7 * i + 2] << 16); };
  EXPECT_EQ(fx.sectors, start(4));
  EXPECT_EQ(fx.sectors + 1, start(kStockCarrier));
  // The plan rewrites only entries 3 and 4, so everything from entry 5 through the sentinel must
  // match the stock table.
  EXPECT_EQ(0, std::memcmp(copy + 7 * 5, stock_table.data() + 7 * 5, length - 7 * 5));
  // The copy in the stock carrier's own sectors is rewritten too, although the table now points
  // index 3 at the replacement.
  expect_composed(fx, disc, {{4, 10}, {kStockCarrier, 5000}}, fx.entry(kStockCarrier).start_sector, 2044);
}

TEST(IndexedDisc, XaRootOfOneLeavesIndexTwoOrdinary) {
  // Index 2 is refused on the stock image as part of the XA group, but is an ordinary file under
  // this image's root. The payload has one table copy, so it is also acceptable if index 2 is the
  // file that embeds the table.
  IndexedFixture fx("indexed_root1");
  const std::vector<uint8_t> payload = with_table_copies(fx, bytes(4000, 3), {500});
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  EXPECT_TRUE(build_indexed_disc(*fx.reader, {fx.file(2, payload)}, fx.sectors, disc, &error)) << error;
}

TEST(IndexedDisc, TheLastAddressableSectorIs449848) {
  IndexedFixture fx("indexed_large");
  ASSERT_EQ(449800u, fx.sectors);
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  // 449800 stock sectors and 49 appended ones make 449849, which is accepted; the refusal case
  // with 50 is one more.
  ASSERT_TRUE(build_indexed_disc(*fx.reader, one(fx, 4, 49 * 2048), fx.sectors, disc, &error)) << error;
  EXPECT_EQ(449849u, disc.sector_count);
  // The last address is 449848. With the 150 sectors before address 0 it is 449998, that is 99
  // minutes, 59 seconds and 73 frames, stored as BCD.
  EXPECT_EQ(0x99, disc.appended_sectors.back()[12]);
  EXPECT_EQ(0x59, disc.appended_sectors.back()[13]);
  EXPECT_EQ(0x73, disc.appended_sectors.back()[14]);
}
