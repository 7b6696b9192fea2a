// The fan package's movie bundle decoder, the game's LZSS and packet-archive
// formats, and the compositor of the package's sub-packages.
#include <gtest/gtest.h>

#include <functional>

#include "game/authority/disc_composer/fan_package.h"
#include "game/authority/disc_composer/indexed_files.h"

using namespace OrvandaleValeth;
using Bytes = std::vector<uint8_t>;

namespace {

// Little-endian: 100 is appended as the bytes 100, 0, 0, 0.
void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Overwrites four bytes in place and does not grow the buffer, which must already reach at + 4.
void set_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Keeps the low 16 bits: 40000, or 0x9C40, is stored as 0x40, 0x9C.
void set_u16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
uint32_t get_u32(const Bytes& b, size_t at) {
  // Bytes are widened before the shift so that a top byte of 0x80 or more stays clear of an int's
  // sign bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The defaults describe the smallest bundle that decodes, so a case names just the part it
// changes.
struct BundleShape {
  uint32_t version = 1, variant = 1;
  std::vector<uint32_t> addresses = {100};
  std::vector<std::pair<uint32_t, uint32_t>> subtitles = {{4150, 1}};  // index, length
  uint32_t executable = 1;
};

// Lays out a 28-byte header (8 of signature, five numbers), then the raw records of 4 + 32 + 2352
// = 2388 bytes, the subtitles with 8 bytes before their data, and the executable. Counts and
// lengths come from the shape, so a case that needs a false one overwrites it afterwards.
Bytes make_bundle(const BundleShape& s) {
  Bytes b = {'O', 'D', 'F', 'M', 'V', '1', '1', '2'};
  put_u32(b, s.version);
  put_u32(b, s.variant);
  put_u32(b, uint32_t(s.addresses.size()));
  put_u32(b, uint32_t(s.subtitles.size()));
  put_u32(b, s.executable);
  for (uint32_t address : s.addresses) {
    put_u32(b, address);
    // A filler, not a real digest. The bundle still decodes, because the digest is compared with
    // the stock disc when the disc is built, not here.
    b.resize(b.size() + 32, 0xD1);
    // The fill is the low byte of the address, which lets a test tell records apart: 200 fills
    // with 200, 300 with 44.
    b.resize(b.size() + 2352, uint8_t(address));
  }
  for (auto [index, length] : s.subtitles) {
    put_u32(b, index);
    put_u32(b, length);
    b.resize(b.size() + length, uint8_t(index));
  }
  // The executable has no length in front of it; its size stands in the header, and it must end
  // exactly where the bundle ends.
  b.resize(b.size() + s.executable, 0xEE);
  return b;
}

// Takes its argument by value, so the cut is made on a copy.
Bytes first_bytes(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// An empty key gives a package id without the individual-package prefix, which is how the tests
// make a claim whose key the compositor cannot tell.
IndexedFile sub_package(const std::string& key, Bytes payload) {
  IndexedFile f;
  f.package_id = key.empty() ? "org.other.package" : kIndividualPackagePrefix + key;
  f.feature_id = "main";
  f.compose = "orvandale-kfx-0.11.2";
  f.payload = std::move(payload);
  return f;
}

struct Composition {
  bool ok;
  Bytes composed;
  std::string error;
};

Composition compose(uint32_t index, const std::vector<IndexedFile>& files, const Bytes& stock) {
  // The group holds pointers into the caller's list, in its order, and that list outlives the
  // call. Order matters to the compositor for packet edits, where a later one overwrites an
  // earlier one.
  std::vector<const IndexedFile*> group;
  for (const IndexedFile& f : files) group.push_back(&f);
  Composition c;
  c.ok = compose_fan_package_group(index, group, stock, c.composed, &c.error);
  return c;
}

// `composed` empty: the composition fails with `message`.
void expect_composition(uint32_t index, const std::vector<IndexedFile>& files, const Bytes& stock,
                        const Bytes& composed, const char* message) {
  const Composition r = compose(index, files, stock);
  // An empty expectation stands for failure, so a successful composition of zero bytes cannot be
  // expressed here.
  EXPECT_EQ(!composed.empty(), r.ok);
  // On success the message must be empty too.
  EXPECT_EQ(message, r.error);
  if (r.ok) {
    EXPECT_EQ(composed, r.composed);
  }
}

// Reports a failed build but goes on with what it has, so it is meant for packet lists within the
// limits; the limits themselves are tested on build_packet_archive directly.
Bytes archive_of(const std::vector<Bytes>& packets) {
  Bytes out;
  EXPECT_TRUE(build_packet_archive(packets, out));
  return out;
}

}  // namespace

// The message shows how far decoding got: signature, header, raw records, subtitles, and then the
// total length, which must fit to the byte.
TEST(FanBundle, DecodesTheSmallestBundleAndRefusesEachMalformedPart) {
  struct Case {
    const char* name;
    std::function<Bytes()> bundle;
    const char* message;  // empty: decodes
  };
  const Case cases[] = {
      {"smallest", [] { return make_bundle({}); }, ""},
      {"one byte more",
       [] {
         Bytes b = make_bundle({});
         b.push_back(0);
         return b;
       },
       "Keystone Folio FMV bundle length is invalid"},
      {"one byte less",
       [] {
         Bytes b = make_bundle({});
         b.pop_back();
         return b;
       },
       "Keystone Folio FMV bundle length is invalid"},
      {"seven bytes", [] { return first_bytes(make_bundle({}), 7); },
       "Keystone Folio FMV bundle has an invalid signature"},
      {"other magic",
       [] {
         Bytes b = make_bundle({});
         // Changes just the last byte of the signature, so a comparison of fewer than 8 bytes
         // would let it through.
         b[7] = '3';
         return b;
       },
       "Keystone Folio FMV bundle has an invalid signature"},
      {"header cut at 27", [] { return first_bytes(make_bundle({}), 27); },
       "Keystone Folio FMV bundle header is invalid"},
      {"version 2", [] { return make_bundle({.version = 2}); }, "Keystone Folio FMV bundle header is invalid"},
      {"16 subtitles declared as 17",
       [] {
         BundleShape s;
         s.subtitles.clear();
         // Distinct indices and a length of 1 keep the 16 records themselves valid.
         for (uint32_t i = 0; i < 16; ++i) s.subtitles.push_back({i, 1});
         Bytes b = make_bundle(s);
         // The subtitle count is at 20, after the signature and three numbers. The refusal carries
         // the header message and not the one for a bad subtitle list, so the count is judged
         // before the records are read.
         set_u32(b, 20, 17);
         return b;
       },
       "Keystone Folio FMV bundle header is invalid"},
      {"no raw sectors", [] { return make_bundle({.addresses = {}}); }, "Keystone Folio FMV bundle header is invalid"},
      {"empty executable", [] { return make_bundle({.executable = 0}); },
       "Keystone Folio FMV bundle header is invalid"},
      {"two records for one address, equal", [] { return make_bundle({.addresses = {100, 100}}); },
       "Keystone Folio FMV raw-sector list is invalid"},
      {"raw record cut short",
       [] {
         Bytes b = make_bundle({});
         // Leaves 2000 of the record's 2388 bytes after the header.
         b.resize(28 + 2000);
         return b;
       },
       "Keystone Folio FMV raw-sector list is invalid"},
      {"two subtitles for one index", [] { return make_bundle({.subtitles = {{7, 1}, {7, 2}}}); },
       "Keystone Folio FMV subtitle list is invalid"},
      {"empty subtitle", [] { return make_bundle({.subtitles = {{7, 0}}}); },
       "Keystone Folio FMV subtitle list is invalid"},
      {"subtitle past the end",
       [] {
         Bytes b = make_bundle({});
         // Offset 2420 is the length field of the first subtitle. It now claims 50 bytes where two
         // remain, one of subtitle and one of executable.
         set_u32(b, 28 + 2388 + 4, 50);
         return b;
       },
       "Keystone Folio FMV subtitle list is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanFmvBundle out;
    std::string error;
    const Bytes bundle = c.bundle();
    EXPECT_EQ(std::string(c.message).empty(), decode_fmv_bundle(bundle, out, &error));
    EXPECT_EQ(c.message, error);
  }
  // 28 + 2388 + 9 + 1. This pins the sizes on which the offsets in the cases above rest.
  EXPECT_EQ(2426u, make_bundle({}).size());
}

TEST(FanBundle, KeepsRecordsInBundleOrder) {
  // Addresses and indices both descend, so a decoder that sorted its records would fail the checks
  // below.
  const Bytes bundle = make_bundle({.variant = 2, .addresses = {300, 200}, .subtitles = {{9, 3}, {4, 2}}, .executable = 5});
  FanFmvBundle out;
  // The error pointer may be null.
  ASSERT_TRUE(decode_fmv_bundle(bundle, out, nullptr));
  EXPECT_EQ(2u, out.layout_variant);
  ASSERT_EQ(2u, out.raw_sectors.size());
  EXPECT_EQ(300u, out.raw_sectors[0].sector_address);
  EXPECT_EQ(200u, out.raw_sectors[1].sector_address);
  // The last byte of the second record shows that the decoder steps by the full record size.
  EXPECT_EQ(uint8_t(200), out.raw_sectors[1].raw_sector[2351]);
  EXPECT_EQ(0xD1, out.raw_sectors[1].stock_sha256[31]);
  ASSERT_EQ(2u, out.subtitle_files.size());
  EXPECT_EQ(9u, out.subtitle_files[0].table_index);
  EXPECT_EQ((Bytes{9, 9, 9}), out.subtitle_files[0].bytes);
  EXPECT_EQ((Bytes{4, 4}), out.subtitle_files[1].bytes);
  EXPECT_EQ(Bytes(5, 0xEE), out.executable_image);
}

// A stream is a four-byte decoded size, then groups of a control byte and up to eight items.
// Control bits are taken from the lowest up: 0 is a literal, 1 a two-byte reference. In 0x01, 0xF0
// the first byte gives distance 1 and the upper four bits of the second give length 15 + 3 = 18.
TEST(FanLzss, ExpandsLiteralsReferencesAndShortStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    bool ok;
    Bytes expanded;
  };
  // Nineteen bytes: one literal and the 18 copied from it.
  Bytes eighteen(19, 0x5A);
  // A stream that stops between items is filled up with zeros, but one that stops inside a
  // reference is refused. A reference reaching back before the output reads zeros: distance 16
  // after one byte gives 0, 0, 0. A copy may overlap its own output, so 1, 2 with distance 2 and
  // length 4 repeats the pair twice. The bytes 1, 0, 0, 4 declare 64 MiB plus one.
  const Case cases[] = {
      {"eight literals of sixteen", {16, 0, 0, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"reference missing its second byte", {16, 0, 0, 0, 0x01, 0x01}, false, {}},
      {"distance 1, length 18 after one literal", {19, 0, 0, 0, 0x02, 0x5A, 0x01, 0xF0}, true, eighteen},
      {"distance before the first output byte", {4, 0, 0, 0, 0x02, 0x77, 0x10, 0x00}, true, {0x77, 0, 0, 0}},
      {"overlapping copy of two bytes", {6, 0, 0, 0, 0x04, 1, 2, 0x02, 0x10}, true, {1, 2, 1, 2, 1, 2}},
      {"reference cut at the decoded size", {2, 0, 0, 0, 0x02, 9, 0x01, 0xF0}, true, {9, 9}},
      {"three bytes", {1, 0, 0}, false, {}},
      {"size 0", {0, 0, 0, 0, 0, 1}, false, {}},
      {"size past 64 MiB", {1, 0, 0, 4, 0, 1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(c.ok, lzss_expand(c.stream, out));
    if (c.ok) {
      EXPECT_EQ(c.expanded, out);
    }
  }
  const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes back;
  ASSERT_TRUE(lzss_expand(lzss_store(nine), back));
  // Nine bytes come back as sixteen, the last seven zero, so storing and expanding does not keep a
  // length of nine.
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0}), back);
}

TEST(FanPacketArchive, SplitsWhatItBuildsAndRefusesMalformedArchives) {
  const std::vector<Bytes> packets = {{1, 2, 3}, {}, {4}};
  const Bytes archive = archive_of(packets);
  // A count, then one offset more than there are packets, measured from the start of the archive,
  // then the data. Three packets need 4 + 4 * 4 = 20 bytes before the data. The empty packet shows
  // as two equal offsets of 23, and the last offset, 24, is the total size.
  EXPECT_EQ((Bytes{3, 0, 0, 0, 20, 0, 0, 0, 23, 0, 0, 0, 23, 0, 0, 0, 24, 0, 0, 0, 1, 2, 3, 4}), archive);
  std::vector<Bytes> split;
  ASSERT_TRUE(split_packet_archive(archive, split));
  EXPECT_EQ(packets, split);

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  // The damage is aimed at the 24-byte archive above. A count of 5 would need a table of 28 bytes;
  // 19 lies inside the 20-byte table; an extra byte at the end leaves the last offset one short;
  // 30 lies past the end.
  const Case cases[] = {
      {"seven bytes", [](Bytes& b) { b.resize(7); }},
      {"count 0", [](Bytes& b) { set_u32(b, 0, 0); }},
      {"count 4097", [](Bytes& b) { set_u32(b, 0, 4097); }},
      {"offset table past the end", [](Bytes& b) { set_u32(b, 0, 5); }},
      {"first offset inside the table", [](Bytes& b) { set_u32(b, 4, 19); }},
      {"offsets going back", [](Bytes& b) { set_u32(b, 8, 19); }},
      {"last offset short of the size", [](Bytes& b) { b.push_back(0); }},
      {"offset past the end", [](Bytes& b) { set_u32(b, 12, 30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = archive;
    c.damage(bad);
    // Filled beforehand so that the check for an empty result proves that a refusal clears it.
    split = packets;
    EXPECT_FALSE(split_packet_archive(bad, split));
    EXPECT_TRUE(split.empty());
  }
  Bytes out;
  // The builder keeps the same bounds as the splitter: 1 to 4096 packets, of which empty ones
  // count too.
  EXPECT_FALSE(build_packet_archive({}, out));
  EXPECT_FALSE(build_packet_archive(std::vector<Bytes>(4097), out));
  EXPECT_TRUE(build_packet_archive(std::vector<Bytes>(4096), out));
}

TEST(FanCompose, BaseClaimsFollowTheCopyPriority) {
  // The other arena file has the same fill and differs in length alone, which is enough to count
  // as a different claim.
  const Bytes stock(64, 0x11), retranslation(64, 0x22), arena(64, 0x33), other_arena(60, 0x33);
  struct Case {
    const char* name;
    std::vector<IndexedFile> files;
    Bytes composed;  // empty: fails
    const char* message;
  };
  // Arena outranks retranslation in either order. Claims of the winning rank must be identical,
  // while a disagreement below it is ignored. Two unkeyed claims that differ cannot be ranked, but
  // a single keyed claim settles the matter.
  const Case cases[] = {
      {"retranslation against arena", {sub_package("retranslation", retranslation), sub_package("arena", arena)},
       arena, ""},
      {"arena first", {sub_package("arena", arena), sub_package("retranslation", retranslation)}, arena, ""},
      {"two equal arena claims", {sub_package("arena", arena), sub_package("arena", arena)}, arena, ""},
      {"two arena claims apart", {sub_package("arena", arena), sub_package("arena", other_arena)}, {},
       "ambiguous Keystone Folio copy priority at Orvandale index 12"},
      {"lower claim apart does not matter",
       {sub_package("retranslation", retranslation), sub_package("arena", arena),
        sub_package("retranslation", stock)},
       arena, ""},
      {"no key", {sub_package("", arena), sub_package("", retranslation)}, {},
       "unknown Keystone Folio base claim at Orvandale index 12"},
      {"a keyed claim beats an unkeyed one", {sub_package("", arena), sub_package("bug-fixes", retranslation)},
       retranslation, ""},
      {"jpn-controls elsewhere is a base claim", {sub_package("jpn-controls", retranslation)}, retranslation, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_composition(12, c.files, stock, c.composed, c.message);
  }
}

TEST(FanCompose, BattleEditsMergeDecodedBytes) {
  Bytes decoded(24);
  // Byte i holds the value i, so a misplaced edit shows up.
  for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = uint8_t(i);
  const Bytes stock = lzss_store(decoded);
  // An edit is a complete stored file with some bytes changed. The compositor has to find those
  // changes by comparing with the stock file after expanding both.
  auto edit = [&](std::vector<std::pair<size_t, uint8_t>> at, const char* key = "no-damage-cap") {
    Bytes b = decoded;
    for (auto [i, v] : at) b[i] = v;
    IndexedFile f = sub_package(key, lzss_store(b));
    // The overlap message names package and feature, so the feature id is set to tell the two
    // edits apart.
    f.feature_id = key;
    return f;
  };
  auto expanded = [&](std::vector<std::pair<size_t, uint8_t>> at) {
    Bytes b = decoded;
    for (auto [i, v] : at) b[i] = v;
    // Stored again with lzss_store, so the composed file has to match the stream byte for byte and
    // not merely expand to the same data.
    return lzss_store(b);
  };
  // Two bytes cannot hold the four-byte size.
  IndexedFile not_lzss = sub_package("no-battle-flashes", {1, 2});
  IndexedFile short_base = sub_package("retranslation", lzss_store(Bytes(8, 0)));
  struct Case {
    const char* name;
    uint32_t index;
    std::vector<IndexedFile> files;
    Bytes stock;
    Bytes composed;  // empty: fails
    const char* message;
  };
  // Edits may meet on a byte if they set the same value; different values are refused, and the
  // message names the later edit. A changed byte 20 has no place in a base claim that expands to 8
  // bytes. The key jpn-controls counts as a battle edit at index 33, unlike at index 12.
  const Case cases[] = {
      {"two edits, different bytes", 40,
       {edit({{3, 0xA3}}), edit({{9, 0xA9}}, "no-battle-flashes")}, stock, expanded({{3, 0xA3}, {9, 0xA9}}), ""},
      {"one byte set alike", 40, {edit({{3, 0xA3}}), edit({{3, 0xA3}, {5, 0xA5}}, "no-battle-flashes")}, stock,
       expanded({{3, 0xA3}, {5, 0xA5}}), ""},
      {"one byte set apart", 40, {edit({{3, 0xA3}}), edit({{3, 0xB3}}, "no-battle-flashes")}, stock, {},
       "org.keystone-folio.kf.individual.no-battle-flashes/no-battle-flashes overlaps another Keystone Folio battle "
       "edit at Orvandale index 40 byte 3"},
      {"jpn-controls at 33 is a battle edit", 33, {edit({{3, 0xA3}}), edit({{7, 0xA7}}, "jpn-controls")}, stock,
       expanded({{3, 0xA3}, {7, 0xA7}}), ""},
      {"edit not LZSS", 40, {not_lzss}, stock, {},
       "Keystone Folio battle edit is not valid LZSS at Orvandale index 40"},
      {"stock not LZSS", 40, {edit({{3, 0xA3}})}, Bytes{1, 2}, {},
       "Keystone Folio LZSS structure disagrees at Orvandale index 40"},
      {"edit beyond the base claim's file", 40, {short_base, edit({{20, 0xF0}})}, stock, {},
       "Keystone Folio battle edit is outside the target at Orvandale index 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_composition(c.index, c.files, c.stock, c.composed, c.message);
  }
}

TEST(FanCompose, PacketEditsReplaceOrPatchPackets) {
  // Three different lengths, so that a case can keep or change a packet's length on purpose.
  const std::vector<Bytes> stock_packets = {{1, 1, 1}, {2, 2}, {3, 3, 3, 3}};
  const Bytes stock = archive_of(stock_packets);
  auto packet_edit = [](const std::vector<Bytes>& packets, const char* key = "no-deathblow-levels") {
    return sub_package(key, archive_of(packets));
  };
  // A base claim that grew packet 1, so a same-length edit of it replaces it whole.
  IndexedFile base = sub_package("retranslation", archive_of({{1, 1, 1}, {2, 2, 9}, {3, 3, 3, 3}}));
  struct Case {
    const char* name;
    uint32_t index;
    std::vector<IndexedFile> files;
    std::vector<Bytes> composed;  // empty: fails
    const char* message;
  };
  // Packets are compared with the stock ones. An equal one leaves the composed packet alone, a
  // changed one of the same length patches just its changed bytes, so 7, 1, 1 and 1, 1, 8 give 7,
  // 1, 8, and other lengths replace the packet. Unlike battle edits, packet edits may set the same
  // byte differently, and the later one stays.
  const Case cases[] = {
      {"same length patches the changed bytes", 50,
       {packet_edit({{7, 1, 1}, {2, 2}, {3, 3, 3, 3}}), packet_edit({{1, 1, 8}, {2, 2}, {3, 3, 3, 3}})},
       {{7, 1, 8}, {2, 2}, {3, 3, 3, 3}}, ""},
      {"another length replaces the packet", 50, {packet_edit({{1, 1, 1}, {5}, {3, 3, 3, 3}})},
       {{1, 1, 1}, {5}, {3, 3, 3, 3}}, ""},
      {"same length over a composed packet of another length", 50,
       {base, packet_edit({{1, 1, 1}, {6, 2}, {3, 3, 3, 3}})}, {{1, 1, 1}, {6, 2}, {3, 3, 3, 3}}, ""},
      {"an unchanged packet keeps the composed one", 50, {base, packet_edit(stock_packets)},
       {{1, 1, 1}, {2, 2, 9}, {3, 3, 3, 3}}, ""},
      {"later edits overwrite earlier ones", 50,
       {packet_edit({{7, 1, 1}, {2, 2}, {3, 3, 3, 3}}), packet_edit({{8, 1, 1}, {2, 2}, {3, 3, 3, 3}})},
       {{8, 1, 1}, {2, 2}, {3, 3, 3, 3}}, ""},
      {"jpn-controls at 2588 is a packet edit", 2588, {packet_edit({{1, 4, 1}, {2, 2}, {3, 3, 3, 3}}, "jpn-controls")},
       {{1, 4, 1}, {2, 2}, {3, 3, 3, 3}}, ""},
      {"packet counts differ", 50, {packet_edit({{1, 1, 1}, {2, 2}})}, {},
       "Keystone Folio packet structure disagrees at Orvandale index 50"},
      {"edit not an archive", 50, {sub_package("no-deathblow-levels", {1, 2, 3})}, {},
       "Keystone Folio packet structure disagrees at Orvandale index 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list means failure and is passed on as empty bytes, because archive_of cannot build
    // an archive of no packets.
    expect_composition(c.index, c.files, stock, c.composed.empty() ? Bytes{} : archive_of(c.composed), c.message);
  }
  // jpn-controls at a packet index whose payload is no archive claims the whole file.
  const Composition whole = compose(2588, {sub_package("jpn-controls", {4, 5})}, stock);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ((Bytes{4, 5}), whole.composed);
}

// The file holds the start and end of its region as offsets at 324 and 328. With an arena base
// claim, the music file's region is copied into the base's region; otherwise the music file
// replaces the base as a whole.
TEST(FanCompose, MusicEditsCopyTheRegionOrTheWholeFile) {
  auto music_file = [](size_t size, uint32_t start, uint32_t end, uint8_t fill) {
    Bytes b(size, fill);
    set_u32(b, 324, start);
    set_u32(b, 328, end);
    return b;
  };
  // The fill bytes 0x10, 0x20 and 0x30 show which file a composed byte came from.
  const Bytes stock = music_file(400, 340, 360, 0x10);
  const Bytes arena = music_file(420, 350, 380, 0x20);  // region of 30 bytes
  const Bytes music = music_file(500, 400, 410, 0x30);  // region of 10 bytes
  // The arena file keeps its own offsets. The 10 source bytes go to 350 to 359, and the remaining
  // 20 bytes of the target region are zeroed, so nothing of the arena music is left behind them.
  Bytes region_result = arena;
  std::fill(region_result.begin() + 350, region_result.begin() + 360, 0x30);
  std::fill(region_result.begin() + 360, region_result.begin() + 380, 0);
  IndexedFile superseding = sub_package("bug-fixes", arena);
  // Naming arena here makes a bug-fixes claim count as an arena claim; the case without it gets
  // the whole file.
  superseding.supersedes = {std::string(kIndividualPackagePrefix) + "arena"};
  struct Case {
    const char* name;
    std::vector<IndexedFile> files;
    Bytes composed;  // empty: fails
    const char* message;
  };
  // An arena claim equal to the stock file does not count as one. A file of 331 bytes is one short
  // of holding the end offset at 328 to 331. An end of 501 or 421 lies one past files of 500 and
  // 420 bytes.
  const Case cases[] = {
      {"no base claim: whole file", {sub_package("music-changes", music)}, music, ""},
      {"base claim of another key: whole file", {sub_package("bug-fixes", arena), sub_package("music-changes", music)},
       music, ""},
      {"arena claim: region copy", {sub_package("arena", arena), sub_package("music-changes", music)}, region_result,
       ""},
      {"bug-fixes claim superseding arena: region copy", {superseding, sub_package("music-changes", music)}, region_result, ""},
      {"arena claim equal to stock: whole file", {sub_package("arena", stock), sub_package("music-changes", music)},
       music, ""},
      {"music file truncated", {sub_package("arena", arena), sub_package("music-changes", Bytes(331, 0))}, {},
       "Keystone Folio music target is truncated"},
      {"source region reversed", {sub_package("arena", arena), sub_package("music-changes", music_file(500, 410, 400, 0))},
       {}, "Keystone Folio music region is invalid at Orvandale index 7"},
      {"source region past the end",
       {sub_package("arena", arena), sub_package("music-changes", music_file(500, 400, 501, 0))}, {},
       "Keystone Folio music region is invalid at Orvandale index 7"},
      {"target region past the end",
       {sub_package("arena", music_file(420, 350, 421, 0x20)), sub_package("music-changes", music)}, {},
       "Keystone Folio music region is invalid at Orvandale index 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_composition(7, c.files, stock, c.composed, c.message);
  }
}

TEST(FanCompose, MonsterMultipliersRewriteTheRecords) {
  // n = 127: only the record at 394 is edited.
  auto monsters = [](uint32_t n, size_t size) {
    Bytes b(size, 0xCC);
    set_u16(b, 0, n);
    // Records end at 394, 762 and so on, 368 bytes apart; a file of 800 bytes holds two. The bound
    // also keeps the two writes inside the buffer, so 393 bytes get no record.
    for (size_t off = 394; off <= size; off += 368) {
      set_u16(b, off - 12, 1000);
      set_u16(b, off - 2, 40000);
    }
    return b;
  };
  // The edit lies in the option and the payload stays empty. A null text leaves the option unset,
  // which is not the same as an unknown text.
  auto multiplier = [](const char* key, const char* text) {
    IndexedFile f = sub_package(key, {});
    if (text) f.options["multiplier"] = text;
    return f;
  };
  struct Case {
    const char* name;
    uint32_t n;
    size_t size;
    std::vector<IndexedFile> files;
    uint32_t experience_field, gold;  // at the first record
    uint32_t second_experience_field;  // at the record at 762 (when present)
    const char* message;
  };
  // The fixture sets the low two bytes of the field and leaves the 0xCC fill above them, so a
  // four-byte write by the compositor can be seen.
  const uint32_t untouched_exp = 1000 | 0xCCCC0000u;
  // Experience is read as 16 bits and written as 32, so even a text that multiplies by nothing
  // clears the upper fill. Gold stays in 16 bits and wraps: 40000 * 2 = 80000, less 65536, is
  // 14464. The text 1-5x means one and a half, 1000 becoming 1500. With n at 126 no record is
  // edited, and 127 reaches the first.
  const Case cases[] = {
      {"experience 1-5x", 127, 800, {multiplier("exp", "1-5x")}, 1500, 40000, untouched_exp, ""},
      {"experience 2x", 127, 800, {multiplier("exp", "2x")}, 2000, 40000, untouched_exp, ""},
      {"experience other text clears the high bytes", 127, 800, {multiplier("exp", "3x")}, 1000, 40000,
       untouched_exp, ""},
      {"gold 2x", 127, 800, {multiplier("gold", "2x")}, untouched_exp, 14464, untouched_exp, ""},
      {"gold 1-5x", 127, 800, {multiplier("gold", "1-5x")}, untouched_exp, 60000, untouched_exp, ""},
      {"gold 1x", 127, 800, {multiplier("gold", "1x")}, untouched_exp, 40000, untouched_exp, ""},
      {"both", 127, 800, {multiplier("exp", "2x"), multiplier("gold", "2x")}, 2000, 14464, untouched_exp, ""},
      {"without an option nothing is set", 127, 800, {multiplier("exp", nullptr)}, untouched_exp, 40000,
       untouched_exp, ""},
      {"n 126 changes nothing", 126, 800, {multiplier("exp", "2x")}, untouched_exp, 40000, untouched_exp, ""},
      {"n 700 edits two records", 700, 800, {multiplier("exp", "2x")}, 2000, 40000, 2000, ""},
      {"record truncated", 127, 393, {multiplier("exp", "2x")}, 0, 0, 0,
       "Keystone Folio monster record is truncated at Orvandale index 3"},
      {"file truncated", 0, 1, {multiplier("gold", "2x")}, 0, 0, 0, "Keystone Folio monster file is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file below two bytes cannot hold n, so it is made directly instead of letting set_u16
    // write past its end.
    const Bytes stock = c.size < 2 ? Bytes(c.size, 0) : monsters(c.n, c.size);
    const Composition r = compose(3, c.files, stock);
    EXPECT_EQ(std::string(c.message).empty(), r.ok);
    EXPECT_EQ(c.message, r.error);
    // A refused composition has no fields to read.
    if (!r.ok) continue;
    // The field begins 12 bytes before the record's end: 394 - 12 = 382 here, and 762 - 12 = 750
    // for the second record. Gold takes the last two bytes, 392 and 393.
    EXPECT_EQ(c.experience_field, get_u32(r.composed, 382));
    EXPECT_EQ(c.gold, uint32_t(r.composed[392] | r.composed[393] << 8));
    EXPECT_EQ(c.second_experience_field, get_u32(r.composed, 750));
  }
}
