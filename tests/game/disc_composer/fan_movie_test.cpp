// The fan package's movie bundle laid onto composed fixture discs of the two
// table layouts: the subtitle entries, the copies of the last stock entry,
// the moved sentinel, the patched movie executable and the replacement
// movie sectors, and each refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/authority/disc_composer/fan_movie_extension.h"
#include "game/authority/disc_composer/indexed_files.h"
#include "game/disc_composer/fan_movie_fixture.h"
#include "game/disc_composer/sector_check.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/core/util/checksum.h"

using namespace OrvandaleValeth;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kMovieEntry = 4150;  // the Form 2 run, the last stock entry of fan_movie_v1
constexpr uint32_t kExecutableOffset = 2044;  // of the embedded table in the executable
constexpr uint32_t kOrdinary = 30;  // an ordinary file of 100 bytes

// One table row as it lies on the disc: seven bytes, three for the start sector and four for the
// size, both little-endian. Row i therefore sits 7 * i bytes into a table.
struct Row {
  uint32_t start;
  uint32_t size;
  bool operator==(const Row&) const = default;
};
Row row_at(const uint8_t* p) {
  // The last size byte is widened before the shift, which would otherwise push a set top bit into
  // the sign of an int. The sentinel bytes FF FF FF 00 00 00 00 read as {0xFFFFFF, 0}.
  return {uint32_t(p[0] | p[1] << 8 | p[2] << 16), uint32_t(p[3] | p[4] << 8 | p[5] << 16 | uint32_t(p[6]) << 24)};
}

// User data of consecutive sectors of the composed disc, overrides first.
Bytes composed_user_data(IndexedFixture& fx, const CorvaneV4::ModVirtualDisc& disc, uint32_t lba, size_t length) {
  Bytes out;
  // A length of 0 reads no sector. An address past the appended sectors makes at() throw instead
  // of yielding stray bytes.
  for (; out.size() < length; ++lba) {
    CorvaneV4::RawSector raw{};
    // An override has to win over the fixture's sector at the same address, or the checks would
    // read stock data and miss the edit.
    auto it = disc.replaced_sectors.find(lba);
    if (it != disc.replaced_sectors.end())
      raw = it->second;
    else if (lba >= disc.appended_start)
      raw = disc.appended_sectors.at(lba - disc.appended_start);
    else
      raw = fixture_raw_sector(fx, lba);
    // The 2048 bytes of user data follow 12 sync, 4 header and 8 subheader bytes; the codes from
    // 2072 on are left out.
    out.insert(out.end(), raw.begin() + 24, raw.begin() + 2072);
  }
  // Drops the tail of the last sector: 3000 bytes need two sectors, which deliver 4096.
  out.resize(length);
  return out;
}

}  // namespace

// The claim stands first in the plan, yet the ordinary file gets the first appended sectors and
// the subtitles follow it. The rows are read back from the composed disc and compared with a
// cursor that walks the expected positions.
TEST(FanMovie, FirstLayoutExtendsTheTableAndPatchesTheExecutable) {
  IndexedFixture fx("fan_movie_v1");
  ASSERT_EQ(4151u, fx.entries().size());
  const FanMovie m = stock_fan_movie(fx, 1);
  const Bytes ordinary(3000, 0x42);
  const std::vector<IndexedFile> plan = {fan_movie_claim(m), fx.file(kOrdinary, ordinary)};
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(build_indexed_disc(*fx.reader, plan, fx.sectors, disc, &error)) << error;
  ASSERT_TRUE(CorvaneV4::mod_virtual_disc_valid(disc, fx.sectors, &error)) << error;

  // 29141 is 7 * 4163, so row 4162 is the last. The table fills 14 sectors and part of a
  // fifteenth, which is why sectors 24 to 38 are overrides below and 39 is not.
  const Bytes table = composed_user_data(fx, disc, 24, 29141);
  auto row = [&](uint32_t i) { return row_at(&table[7 * i]); };
  // Taken from the stock table, since row 4150 of the new table belongs to the first subtitle.
  const IndexedTableEntry movie = fx.entry(kMovieEntry);
  EXPECT_EQ((Row{fx.sectors, 3000}), row(kOrdinary));
  uint32_t cursor = fx.sectors + 2;  // after the ordinary replacement
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(4150 + i);
    const Bytes& bytes = m.subtitles[i].second;
    EXPECT_EQ((Row{cursor, uint32_t(bytes.size())}), row(4150 + i));
    EXPECT_EQ(bytes, composed_user_data(fx, disc, cursor, bytes.size()));
    // The last sector is found from size - 1, so that a file of exactly 2048 bytes gives 0 and not
    // 1. Its submode byte must be 0x89: end of file, data and end of record.
    EXPECT_EQ(0x89, disc.appended_sectors.at(cursor + (bytes.size() - 1) / 2048 - fx.sectors)[18]);
    // Rounds up to whole sectors: 2048 bytes advance by one, 2049 by two.
    cursor += uint32_t((bytes.size() + 2047) / 2048);
  }
  // Nothing may follow the last subtitle on the disc.
  EXPECT_EQ(cursor, disc.sector_count);
  EXPECT_EQ((Row{0, 0}), row(4158));
  EXPECT_EQ((Row{0, 0}), row(4159));
  // Both copies point at the stock movie's first sector; row 4160 has a size of its own, row 4161
  // keeps the stock size.
  EXPECT_EQ((Row{movie.start_sector, 18688}), row(4160));
  EXPECT_EQ((Row{movie.start_sector, uint32_t(movie.size)}), row(4161));
  EXPECT_EQ((Row{0xFFFFFF, 0}), row(4162));
  for (uint32_t s = 24; s <= 38; ++s) EXPECT_TRUE(disc.replaced_sectors.count(s)) << s;
  EXPECT_FALSE(disc.replaced_sectors.count(39));

  // The executable: the bundle's image, the replaced rows taken from the table.
  const IndexedTableEntry exe = fx.entry(22);
  const Bytes written = composed_user_data(fx, disc, exe.start_sector, size_t(exe.size));
  Bytes expected = m.executable;
  // Rows of replaced and added entries must agree between the executable and the disc's table. Row
  // 30 sits at 2044 + 210 = 2254 in the image.
  std::memcpy(&expected[kExecutableOffset + 7 * kOrdinary], &table[7 * kOrdinary], 7);
  for (uint32_t i = 4150; i <= 4162; ++i) std::memcpy(&expected[kExecutableOffset + 7 * i], &table[7 * i], 7);
  // With this, the equality below cannot be met by a stock executable left in place.
  EXPECT_NE(expected, fx.stock_file(22));
  EXPECT_EQ(expected, written);

  // Overrides: Form 1 ones carry valid codes; the movie sectors arrive unchanged.
  for (const auto& [lba, raw] : disc.replaced_sectors) {
    // Bit 0x20 marks a Form 2 sector, which the Form 1 check does not fit.
    if (raw[18] & 0x20) continue;
    EXPECT_EQ("", mode2_form1_sector_problem(raw.data())) << lba;
  }
  for (const auto& [lba, raw] : m.raw) EXPECT_EQ(raw, disc.replaced_sectors.at(lba)) << lba;
  for (const CorvaneV4::RawSector& raw : disc.appended_sectors) EXPECT_EQ("", mode2_form1_sector_problem(raw.data()));
}

TEST(FanMovie, OtherLayoutKeepsOneCopyAndZeroesTheRest) {
  IndexedFixture fx("fan_movie_v2");
  ASSERT_EQ(4146u, fx.entries().size());
  const FanMovie m = stock_fan_movie(fx, 2);
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(build_indexed_disc(*fx.reader, {fan_movie_claim(m)}, fx.sectors, disc, &error)) << error;
  // 7 * 4158 bytes, which makes row 4157 the sentinel.
  const Bytes table = composed_user_data(fx, disc, 24, 29106);
  const IndexedTableEntry movie = fx.entry(4145);
  // The stock movie's own row, 4145, is among the zeroed ones; its start and size move to row
  // 4156.
  for (uint32_t i = 4145; i <= 4152; ++i) EXPECT_EQ((Row{0, 0}), row_at(&table[7 * i])) << i;
  // No ordinary file is replaced here, so the first subtitle begins at the first appended sector.
  EXPECT_EQ((Row{fx.sectors, 100}), row_at(&table[7 * 4153]));
  EXPECT_EQ((Row{movie.start_sector, uint32_t(movie.size)}), row_at(&table[7 * 4156]));
  EXPECT_EQ((Row{0xFFFFFF, 0}), row_at(&table[7 * 4157]));
}

TEST(FanMovie, RefusalsGiveTheirMessageAndAnEmptyDisc) {
  struct Case {
    const char* name;
    const char* image;
    std::function<std::vector<IndexedFile>(IndexedFixture&, FanMovie&)> plan;  // from the image's own movie
    const char* message;
  };
  // The bend is captured by value because the returned lambda runs later, when the parameter is
  // gone.
  auto claim_only = [](std::function<void(IndexedFixture&, FanMovie&)> bend) {
    return [bend](IndexedFixture& fx, FanMovie& m) {
      bend(fx, m);
      return std::vector<IndexedFile>{fan_movie_claim(m)};
    };
  };
  // A replacement whose executable row the image changed, or left alone.
  auto soft_sub = [](bool row_changed) {
    return [row_changed](IndexedFixture& fx, FanMovie& m) {
      // Byte 3 of the row is the low byte of its size, at 2044 + 210 + 3 = 2257. XOR with 1
      // changes it whatever it holds.
      if (row_changed) m.executable[kExecutableOffset + 7 * kOrdinary + 3] ^= 1;
      return std::vector<IndexedFile>{fan_movie_claim(m), fx.file(kOrdinary, Bytes(50, 7))};
    };
  };
  // The subtitles carry indices 4150 to 4157, so giving the last one 4150 makes a duplicate, which
  // the bundle's list check reports, while 4170 is unique but foreign and gets as far as the
  // comparison with the layout. An address equal to fx.sectors is the first one past the stock
  // disc.
  const Case cases[] = {
      {"variant 1 on the other layout's disc", "fan_movie_v2",
       claim_only([](IndexedFixture& fx, FanMovie& m) {
         // The loop hands over a movie made with variant 1. It is rebuilt for this disc, and then
         // the variant and claim index are set to those of the first layout.
         m = stock_fan_movie(fx, 2);
         m.variant = 1;
         m.claim_index = 22;
       }),
       "Keystone Folio FMV disc layout disagrees"},
      {"claim of another index", "fan_movie_v1", claim_only([](IndexedFixture&, FanMovie& m) { m.claim_index = 23; }),
       "Keystone Folio FMV disc layout disagrees"},
      {"one subtitle short", "fan_movie_v1", claim_only([](IndexedFixture&, FanMovie& m) { m.subtitles.pop_back(); }),
       "Keystone Folio FMV disc layout disagrees"},
      {"two records for one subtitle index", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.subtitles[7].first = 4150; }),
       "Keystone Folio FMV subtitle list is invalid"},
      {"a subtitle for a foreign index", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.subtitles[7].first = 4170; }),
       "Keystone Folio FMV subtitle indices disagree"},
      {"stock executable digest differs", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.expected_sha256 = std::string(64, 'a'); }),
       "Keystone Folio FMV executable checksum failed"},
      {"image longer than the executable", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.executable.push_back(0); }),
       "cannot read the stock FMV executable"},
      {"replaced row changed by the image", "fan_movie_v1", soft_sub(true),
       "indexed replacement overlaps Keystone Folio soft-sub code"},
      {"raw sector over the executable", "fan_movie_v1",
       claim_only([](IndexedFixture& fx, FanMovie& m) {
         const uint32_t lba = fx.entry(22).start_sector;
         // The sector comes from the disc itself and its digest is recomputed, so the named digest
         // agrees with the stock sector at that address.
         m.raw[0].second = fixture_raw_sector(fx, lba);
         psx_sha256_compute(m.raw[0].second.data(), 2352, m.raw_digests[0].data());
         m.raw[0].first = lba;
       }),
       "Keystone Folio FMV sector structure overlaps or disagrees"},
      {"Form 1 replacement", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) {
         // The subheader is stored twice, so the Form 2 bit is cleared in both copies to keep them
         // equal.
         m.raw[0].second[18] &= ~0x20;
         m.raw[0].second[22] &= ~0x20;
       }),
       "Keystone Folio FMV sector structure overlaps or disagrees"},
      {"replacement of another address's header", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.raw[0].second[14] ^= 1; }),
       "Keystone Folio FMV sector structure overlaps or disagrees"},
      {"stock sector digest differs", "fan_movie_v1",
       claim_only([](IndexedFixture&, FanMovie& m) { m.raw_digests[1][0] ^= 1; }),
       "Keystone Folio FMV stock-sector checksum failed"},
      {"sector past the stock disc", "fan_movie_v1",
       claim_only([](IndexedFixture& fx, FanMovie& m) { m.raw[1].first = fx.sectors; }),
       "Keystone Folio FMV sector is outside the stock disc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture and movie per case keep one bend from reaching the next.
    IndexedFixture fx(c.image);
    FanMovie m = stock_fan_movie(fx, 1);
    CorvaneV4::ModVirtualDisc disc;
    std::string error;
    EXPECT_FALSE(build_indexed_disc(*fx.reader, c.plan(fx, m), fx.sectors, disc, &error));
    EXPECT_EQ(c.message, error);
    // A refusal must leave no half-built disc behind for a caller to use.
    EXPECT_EQ(0u, disc.sector_count);
    EXPECT_TRUE(disc.replaced_sectors.empty() && disc.appended_sectors.empty());
  }
}

TEST(FanMovie, UnchangedExecutableRowTakesTheReplacementsNewRow) {
  IndexedFixture fx("fan_movie_v1");
  const FanMovie m = stock_fan_movie(fx, 1);
  CorvaneV4::ModVirtualDisc disc;
  std::string error;
  ASSERT_TRUE(build_indexed_disc(*fx.reader, {fan_movie_claim(m), fx.file(kOrdinary, Bytes(50, 7))}, fx.sectors, disc,
                                 &error))
      << error;
  const IndexedTableEntry exe = fx.entry(22);
  const Bytes written = composed_user_data(fx, disc, exe.start_sector, size_t(exe.size));
  // The counterpart of the refused changed row: since the image left row 30 as it was, the
  // composer writes the new start and the size of 50 into it.
  EXPECT_EQ((Row{fx.sectors, 50}), row_at(&written[kExecutableOffset + 7 * kOrdinary]));
}
