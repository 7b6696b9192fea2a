// Composition of the plan's indexed files per index: group order, the
// three-way merge and its refusals, and the fan package's shared services.
#include <gtest/gtest.h>

#include "game/authority/disc_composer/indexed_files.h"
#include "game/disc_composer/indexed_fixture.h"

using namespace OrvandaleValeth;

namespace {

// Works on its own copy of b, so the stock bytes stay intact for later comparison. Each offset
// must lie inside b, whose length does not change.
std::vector<uint8_t> changed(std::vector<uint8_t> b, std::vector<std::pair<size_t, uint8_t>> at) {
  for (auto [i, v] : at) b[i] = v;
  return b;
}

}  // namespace

TEST(IndexedFiles, GroupsKeepTheOrderOfTheirFirstFile) {
  IndexedFixture fx("indexed_many");
  const std::vector<uint8_t> stock100 = fx.stock_file(100);
  // Index 100 comes first, then 7, then 100 again, so neither sorting by index nor joining only
  // neighbours gives the expected order. The complement of a stock byte always differs from it, so
  // both edits count as changes.
  std::vector<IndexedFile> plan = {fx.file(100, changed(stock100, {{0, uint8_t(~stock100[0])}}), "a", "x"),
                                   fx.file(7, {1, 2, 3}, "b", "y"),
                                   fx.file(100, changed(stock100, {{9, uint8_t(~stock100[9])}}), "c", "z")};
  std::vector<IndexedFile> out;
  std::string error;
  ASSERT_TRUE(compose_indexed_files(*fx.reader, fx.entries(), plan, out, &error)) << error;
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(100u, out[0].index);
  // A merged group no longer belongs to one package and is labelled "composed". The lone file of
  // index 7 keeps its package and its three bytes, as nothing is merged there.
  EXPECT_EQ("composed", out[0].package_id);
  EXPECT_EQ(changed(stock100, {{0, uint8_t(~stock100[0])}, {9, uint8_t(~stock100[9])}}), out[0].payload);
  EXPECT_EQ(7u, out[1].index);
  EXPECT_EQ("b", out[1].package_id);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), out[1].payload);
}

TEST(IndexedFiles, ThreeWayMergeOfTwoFiles) {
  IndexedFixture fx("indexed_stock");
  const std::vector<uint8_t> stock = fx.stock_file(kStockTiny);
  ASSERT_EQ(10u, stock.size());
  // Whatever the stock byte is, v and w both differ from it, and from each other in the lowest
  // bit.
  const uint8_t v = uint8_t(stock[4] ^ 0x40), w = uint8_t(stock[4] ^ 0x41);
  struct Case {
    const char* name;
    std::vector<uint8_t> first, second;
    std::vector<uint8_t> merged;  // empty: the composition fails
    const char* message;
  };
  // A byte that one file changes is taken, equal changes of a byte agree, and two different
  // changes of it are a conflict, reported with the second file's package and feature and the
  // offset.
  const Case cases[] = {
      {"different bytes", changed(stock, {{1, 0xA1}}), changed(stock, {{8, 0xA8}}),
       changed(stock, {{1, 0xA1}, {8, 0xA8}}), ""},
      {"byte 4 set alike", changed(stock, {{4, v}}), changed(stock, {{4, v}, {0, 0x77}}),
       changed(stock, {{4, v}, {0, 0x77}}), ""},
      {"byte 4 set apart", changed(stock, {{4, v}}), changed(stock, {{4, w}}), {},
       "two/second overlaps another change while composing Orvandale index 5 at byte 4"},
      {"one byte longer", stock, changed(stock, {}), {},
       "Orvandale three-way composition requires equal-size payloads at index 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IndexedFile> plan = {fx.file(kStockTiny, c.first, "one", "first"),
                                     fx.file(kStockTiny, c.second, "two", "second")};
    // Set so that the empty list expected below shows that a merge drops it.
    plan[0].supersedes = {"old"};
    // Makes 11 bytes against the 10 of the stock file and of the first payload.
    if (std::string(c.name) == "one byte longer") plan[1].payload.push_back(0);
    std::vector<IndexedFile> out;
    std::string error;
    const bool ok = compose_indexed_files(*fx.reader, fx.entries(), plan, out, &error);
    EXPECT_EQ(!c.merged.empty(), ok);
    if (!ok) {
      EXPECT_EQ(c.message, error);
      continue;
    }
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(c.merged, out[0].payload);
    // The digest has to be recomputed over the merged bytes; in the first two cases neither
    // input's digest would fit.
    EXPECT_EQ(orvandale_sha256_hex(c.merged), out[0].sha256);
    EXPECT_EQ("composed", out[0].package_id);
    EXPECT_EQ("composed", out[0].feature_id);
    EXPECT_TRUE(out[0].supersedes.empty());
    // The merge changes the payload but not the stock file it replaces, so the expected stock
    // digest carries over.
    EXPECT_EQ(plan[0].expected_sha256, out[0].expected_sha256);
    EXPECT_EQ("three-way", out[0].compose);
  }
}

TEST(IndexedFiles, GroupRefusalsComeBeforeAndAtTheStockRead) {
  IndexedFixture fx("indexed_stock");
  struct Case {
    const char* name;
    uint32_t index;
    void (*edit)(IndexedFile& second);
    const char* message;
  };
  const Case cases[] = {
      {"other compositor", 4, [](IndexedFile& f) { f.compose = "orvandale-kfx-0.11.2"; },
       "Orvandale indexed-file composition metadata disagrees"},
      {"other stock digest", 4, [](IndexedFile& f) { f.expected_sha256 = std::string(64, 'a'); },
       "Orvandale indexed-file composition metadata disagrees"},
      {"XA root", 0, [](IndexedFile&) {}, "cannot compose an invalid Orvandale indexed file"},
      {"beyond the table", 20, [](IndexedFile&) {}, "cannot compose an invalid Orvandale indexed file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files expect a digest the stock file does not have, so a stock
    // read before the metadata check would fail with the checksum text.
    std::vector<IndexedFile> plan = {fx.file(4, {1}), fx.file(4, {2})};
    for (IndexedFile& f : plan) {
      // fx.file() needs an index whose stock file it can read, so both files are made for index 4
      // and moved afterwards.
      f.index = c.index;
      f.expected_sha256 = std::string(64, 'b');
    }
    // The edit comes after the loop, which would otherwise overwrite the digest it sets. It
    // touches only the second file, so that the two disagree.
    c.edit(plan[1]);
    std::vector<IndexedFile> out;
    std::string error;
    EXPECT_FALSE(compose_indexed_files(*fx.reader, fx.entries(), plan, out, &error));
    EXPECT_EQ(c.message, error);
  }
  std::vector<IndexedFile> plan = {fx.file(4, {1}), fx.file(4, {2})};
  std::vector<IndexedFile> out;
  std::string error;
  // Both files agree on the wrong digest, so the metadata check passes and the check of the stock
  // bytes is what fails.
  plan[0].expected_sha256 = plan[1].expected_sha256 = std::string(64, 'b');
  EXPECT_FALSE(compose_indexed_files(*fx.reader, fx.entries(), plan, out, &error));
  EXPECT_EQ("stock Orvandale indexed-file checksum failed during composition", error);
  // Fresh files carry the true stock digest again, which leaves the unknown compositor as the only
  // reason to refuse.
  plan = {fx.file(4, {1}), fx.file(4, {2})};
  for (IndexedFile& f : plan) f.compose = "byte-soup";
  EXPECT_FALSE(compose_indexed_files(*fx.reader, fx.entries(), plan, out, &error));
  EXPECT_EQ("unsupported Orvandale indexed-file compositor: byte-soup", error);
}

TEST(IndexedFiles, LzssStoreIsLiteralGroupsOfEight) {
  std::vector<uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The first four bytes are the padded size, low byte first: 9 rounds up to 16. Each group is a
  // zero flag byte and eight literals, the last group filled up with zeros, which gives 4 + 2 * 9
  // = 22 bytes.
  EXPECT_EQ((std::vector<uint8_t>{16, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 0, 0, 0, 0, 0, 0, 0}), lzss_store(nine));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), lzss_store({}));
  // 16 bytes already make two whole groups, so no padding group follows.
  EXPECT_EQ(4u + 18u, lzss_store(std::vector<uint8_t>(16, 0xEE)).size());
}

TEST(IndexedFiles, ReadU32LeNeedsFourBytes) {
  const std::vector<uint8_t> b = {0x78, 0x56, 0x34, 0x12, 0xAA};
  struct Case {
    size_t cursor;
    bool ok;
    uint32_t value;
  };
  // Five bytes allow a read at 0 and at 1; at 2 only three are left. Cursor 9 is past the end,
  // where an unsigned size minus cursor would wrap to a huge number. A failed read leaves the
  // value at 7 and the cursor where it was.
  for (const Case& c : {Case{0, true, 0x12345678}, Case{1, true, 0xAA123456}, Case{2, false, 7}, Case{9, false, 7}}) {
    size_t cursor = c.cursor;
    uint32_t value = 7;
    EXPECT_EQ(c.ok, read_u32_le(cursor, b, value)) << c.cursor;
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.ok ? c.cursor + 4 : c.cursor, cursor);
  }
}

TEST(IndexedFiles, IndividualPackagesMatchByKey) {
  const std::string prefix = kIndividualPackagePrefix;
  // The two checks pin the prefix to 21 + 12 = 33 characters ending in a dot, so the package ids
  // below are the prefix followed directly by a key.
  ASSERT_EQ(33u, prefix.size());
  ASSERT_EQ(".individual.", prefix.substr(21));
  IndexedFile first, same, arena, arena_other, plain, plain_longer;
  first.package_id = prefix + "retranslation";
  first.payload = {1, 2, 3};
  same.package_id = prefix + "arena";
  same.payload = {1, 2, 3};
  arena.package_id = prefix + "arena";
  arena.payload = {1, 2, 4};
  arena_other.package_id = "someone.else";
  // Linked to the arena package only through what it supersedes, which is where the two helpers
  // below must give different answers.
  arena_other.supersedes = {prefix + "arena"};
  arena_other.payload = {9};
  plain.package_id = "plain";
  plain.payload = {1, 2, 3};
  plain_longer.package_id = "plain";
  plain_longer.payload = {1, 2, 3, 0};

  EXPECT_TRUE(is_individual_package(arena, "arena"));
  EXPECT_FALSE(is_individual_package(arena_other, "arena"));
  EXPECT_TRUE(is_or_supersedes_individual_package(arena_other, "arena"));
  EXPECT_FALSE(is_or_supersedes_individual_package(plain, "arena"));

  // Each predicate compares payloads with that of the first file, for the files its key number
  // selects. Here 8 selects the arena package and -1 the files that match no key; the answer is
  // true only for a selected file whose payload differs.
  const individual_key_payload_differs arena_differs(first, 8), unkeyed_differs(first, -1), own(first, 1);
  EXPECT_FALSE(own(first));            // the group's first file itself
  EXPECT_FALSE(arena_differs(same));   // same bytes
  EXPECT_TRUE(arena_differs(arena));   // one byte differs
  EXPECT_FALSE(arena_differs(arena_other));  // superseding is not being the package
  EXPECT_TRUE(unkeyed_differs(arena_other));  // matches no key, other length
  EXPECT_FALSE(unkeyed_differs(plain));
  // The first three bytes equal the reference, so the extra zero alone has to count as a
  // difference.
  EXPECT_TRUE(unkeyed_differs(plain_longer));
  EXPECT_FALSE(unkeyed_differs(arena));  // keyed files are not unkeyed
}
