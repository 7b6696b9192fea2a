// The content sections of a manifest (patches, overlays, plugins, native
// modules, indexed files, derived discs) and their conditions, read from a
// package folder with real payload files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "mods/packages/manifest/manifest_keys.h"
#include "mods/packages/mod_files.h"
#include "package_folder.h"
#include "runtime/core/util/checksum.h"

namespace {

using namespace CorvaneV4;
using mod_test::edit;
using mod_test::manifest_fixture;
namespace fs = std::filesystem;

// Reads manifests with content sections from package folders that hold real payload files. The
// first test checks each kind of record the fixture yields. The others start from the same texts,
// change a fragment with edit or cut, and compare either a member of the resulting package or the
// exact error message. Because a broken manifest reports one message, the tables also fix the
// order in which the rules are tested. The last two tests vary the payload files on disk and the
// format_version that a section needs.
const std::string kDisc = "50e0c5f0d10a9c4cac9be44ab1ac774b0e73408e45ca9222248d6a7a61f58bdf";
// The digest of payload/overlay.bin. Some rows also use it as a well-formed digest that matches no
// target of the package.
const std::string kOverlay = "688467f3a2a4f9f7606f41033329fdd57200dee97a5a812da1d8f32fdc12d587";
// The digest of native/hooks.so, which both native modules of the fixture name.
const std::string kNative = "dc92863e635163a01e0f532f96ae487c73936e45c061ef9e8e62d33b43addb47";

// Turns a correct digest into one that is refused for its case alone. The lambda takes unsigned
// char because std::toupper is undefined for negative char values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The text between the first `from` and the first `to` after it removed.
std::string cut(const std::string& text, const std::string& from, const std::string& to) {
  // The text `to` itself stays, so a section can be cut up to the heading of the next one. If
  // either text is missing, the check below names `from` before substr throws for the position
  // npos.
  const size_t a = text.find(from), b = text.find(to, a);
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos) << from;
  return text.substr(0, a) + text.substr(b);
}

// A complete patch to append to a manifest. The guard is a little-endian LUI/ORI pair: 0180023c is
// LUI r2, 0x8001 and 45234234 is ORI r2, r2, 0x2345. It ends inside the [[patch]] table, so a key
// appended after it, such as order, belongs to this patch.
const char* kMipsPatch =
    "\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80030000\nexpected = \"0180023c45234234\"\n"
    "replace_from = { option = \"level\", encoding = \"mips_lui_ori_u32\" }\n";

TEST(ManifestContent, FixtureReadsIntoItsRecords) {
  mod_test::PackageFolder pkg;
  const std::string text = manifest_fixture("content.toml");
  ModPackage p;
  std::string error;
  ASSERT_TRUE(pkg.read(text, p, error)) << error;

  ASSERT_EQ(p.patches.size(), 3u);
  const ModPatch& literal = p.patches[0];
  EXPECT_EQ(literal.feature, "main");
  EXPECT_EQ(literal.target, ModPatchTarget::MainExe);
  EXPECT_EQ(literal.address, 0x80010000u);
  EXPECT_EQ(literal.expected, (ModBytes{0x3C, 0x02, 0x80, 0x1F}));
  EXPECT_EQ(literal.replace, (ModBytes{0x3C, 0x02, 0x80, 0x20}));
  // A single when_option/when_value pair is entered in the map too, so the map holds the
  // conditions in whichever form they were written.
  EXPECT_EQ(literal.when, (ModWhenMap{{"mode", "fast"}}));
  EXPECT_EQ(literal.when_option, "mode");
  EXPECT_EQ(literal.when_value, "fast");
  // Without an order key a patch gets its position in the file. The three patches show 0, then an
  // explicit 7, then 2: the explicit value does not shift the count.
  EXPECT_EQ(literal.order, 0);
  const ModPatch& computed = p.patches[1];
  EXPECT_EQ(computed.target, ModPatchTarget::DiscUser);
  // The guard has 8 bytes, so it covers 2040 to 2047 and ends exactly with a sector of 2048 user
  // bytes.
  EXPECT_EQ(computed.address, 2040u);
  EXPECT_EQ(computed.option, "byte");
  EXPECT_EQ(computed.encoding, ModEncoding::U8);
  // The last byte of the 8-byte guard. With a u8 encoding, offset 8 would lie outside and is
  // refused further down.
  EXPECT_EQ(computed.offset, 7);
  // The option runs from 1 to 256, so the addend brings the written value into 0 to 255, the range
  // of u8.
  EXPECT_EQ(computed.addend, -1);
  EXPECT_TRUE(computed.omit_when_default);
  // replace, replace_from and fields exclude one another, so a patch computed from an option
  // leaves the other two empty.
  EXPECT_TRUE(computed.replace.empty() && computed.fields.empty());
  EXPECT_EQ(computed.order, 7);
  EXPECT_EQ(computed.when, (ModWhenMap{{"mode", "fast"}, {"on", "true"}}));
  EXPECT_EQ(computed.when_option, "mode");  // the first key in byte order
  ASSERT_EQ(computed.when_features.size(), 2u);
  EXPECT_EQ(computed.when_features[0].package, "content.pack");
  EXPECT_EQ(computed.when_features[0].feature, "extra");
  EXPECT_TRUE(computed.when_features[0].enabled);
  // The second predicate asks for a feature of another package to be off. The first leaves the
  // default, which is on.
  EXPECT_FALSE(computed.when_features[1].enabled);
  const ModPatch& sparse = p.patches[2];
  EXPECT_EQ(sparse.disc_sha256, kDisc);
  ASSERT_EQ(sparse.fields.size(), 2u);
  EXPECT_EQ(sparse.fields[0].option, "level");
  EXPECT_EQ(sparse.fields[0].encoding, ModEncoding::MipsLuiOriU32);
  // The typed field writes the immediate halves of the two instructions, bytes 0-1 and 4-5. The
  // literal at offset 2 fills bytes 2-3 between them, so the two do not overlap; a u16le field at
  // offset 4 would.
  EXPECT_EQ(sparse.fields[1].offset, 2);
  EXPECT_EQ(sparse.fields[1].replace, (ModBytes{0x02, 0x34}));
  EXPECT_TRUE(sparse.has_when_integer);
  EXPECT_EQ(sparse.when_integer_option, "level");
  EXPECT_EQ(sparse.when_integer_op, ModIntegerOp::Lt);
  EXPECT_EQ(sparse.when_integer_value, 7);
  // The position in the file again, unaffected by the 7 of the patch before.
  EXPECT_EQ(sparse.order, 2);

  ASSERT_EQ(p.overlays.size(), 1u);
  const ModOverlay& overlay = p.overlays[0];
  EXPECT_EQ(overlay.feature, "extra");
  EXPECT_EQ(overlay.target, ModPatchTarget::DiscRaw);
  // 4704 is 2 x 2352, the start of the third raw sector.
  EXPECT_EQ(overlay.offset, 4704);
  EXPECT_EQ(overlay.file, pkg.root() / "payload/overlay.bin");
  EXPECT_EQ(overlay.sha256, kOverlay);
  EXPECT_EQ(overlay.expected_sha256, kDisc);
  EXPECT_EQ(overlay.size, 16u);
  // This is the level option of feature extra. Feature main has an option with the same id and
  // other bounds; a condition is looked up in the feature that owns the entry.
  EXPECT_EQ(overlay.when, (ModWhenMap{{"level", "0"}}));
  EXPECT_TRUE(overlay.has_when_feature);
  EXPECT_EQ(overlay.when_feature_package, "content.pack");
  EXPECT_EQ(overlay.when_feature_feature, "main");
  EXPECT_FALSE(overlay.when_feature_enabled);
  EXPECT_EQ(overlay.order, 0);

  ASSERT_EQ(p.plugins.size(), 1u);
  EXPECT_EQ(p.plugins[0].id, "psx.fast-loading");
  // An order may be negative.
  EXPECT_EQ(p.plugins[0].order, -3);
  EXPECT_EQ(p.plugins[0].when, (ModWhenMap{{"mode", "slow"}}));

  ASSERT_EQ(p.native_modules.size(), 2u);
  const ModNativeModule& native = p.native_modules[0];
  EXPECT_EQ(native.platform, "linux-x86_64");
  EXPECT_EQ(native.file, pkg.root() / "native/hooks.so");
  EXPECT_EQ(native.sha256, kNative);
  EXPECT_EQ(native.when, (ModWhenMap{{"on", "false"}}));
  ASSERT_EQ(native.hooks.size(), 2u);
  EXPECT_EQ(native.hooks[0].address, 0x80010000u);
  // A hook without resume_address reads as 0, which marks it as not partial.
  EXPECT_EQ(native.hooks[0].resume_address, 0u);
  EXPECT_EQ(native.hooks[1].resume_address, 0x80010110u);
  // A partial hook must guard the entire range it replaces: 0x80010110 - 0x80010100 = 16 bytes, or
  // four instructions.
  EXPECT_EQ(native.hooks[1].expected.size(), 16u);
  EXPECT_EQ(p.native_modules[1].platform, "macos-aarch64");

  // The digest covers the manifest's bytes and each module's digest.
  const std::string digest_text = text + "\n" + kNative + "\n" + kNative;
  uint8_t digest[32];
  psx_sha256_compute(digest_text.data(), digest_text.size(), digest);
  std::string hex;
  // The high four bits come first. The comma operator keeps both appends in the single statement
  // of the loop; with a semicolon the second would fall outside it.
  for (uint8_t b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(p.native_digest, hex);
  ModPackage q;
  // The edit touches nothing but a comment of the manifest. The records stay the same while the
  // digest changes, because it is taken over the bytes and not over the parsed values.
  ASSERT_TRUE(pkg.read(edit(text, "# A feature-style", "# a feature-style"), q, error)) << error;
  EXPECT_NE(q.native_digest, p.native_digest);

  ASSERT_EQ(p.indexed_files.size(), 1u);
  const ModIndexedFile& indexed = p.indexed_files[0];
  EXPECT_EQ(indexed.format, "orvandale");
  EXPECT_EQ(indexed.index, 12u);
  EXPECT_EQ(indexed.disc_sha256, kDisc);
  EXPECT_EQ(indexed.size, 14u);
  EXPECT_EQ(indexed.supersedes, std::vector<std::string>{"older.pack"});
  EXPECT_EQ(indexed.compose, "battle-text");
  // A feature predicate can also ask for an option value of that feature.
  ASSERT_EQ(indexed.when_features.size(), 1u);
  EXPECT_EQ(indexed.when_features[0].option, "mode");
  EXPECT_EQ(indexed.when_features[0].value, "fast");

  // A separate manifest is needed, since feature-style packages may not contain derived_disc.
  ModPackage d;
  ASSERT_TRUE(pkg.read(manifest_fixture("derived_disc.toml"), d, error)) << error;
  ASSERT_EQ(d.derived_discs.size(), 1u);
  EXPECT_EQ(d.derived_discs[0].kind, "vcdiff");
  EXPECT_EQ(d.derived_discs[0].patch, pkg.root() / "payload/disc.vcdiff");
  EXPECT_EQ(d.derived_discs[0].output_size, 1000u);
  EXPECT_EQ(d.derived_discs[0].when_option, "region");
  EXPECT_EQ(d.derived_discs[0].when_value, "us");
  // Without native modules the digest stays empty.
  EXPECT_TRUE(d.native_digest.empty());
}

// White space and underscores are skipped anywhere, even between the two digits of a byte: "0\r2"
// gives 0x02. What remains must be an even number of hex digits, so "3C0" fails, and so does
// "0x3C", because x is not a digit. An empty result is accepted here; the patch reader refuses it
// with a message of its own.
TEST(ManifestContent, HexByteText) {
  const struct {
    const char* text;
    bool ok;
    ModBytes bytes;
  } cases[] = {
      {"3C 02_80 1F", true, {0x3C, 0x02, 0x80, 0x1F}},
      {"3c02801f", true, {0x3C, 0x02, 0x80, 0x1F}},
      {"\t3C\n0\r2\v8\f0_1F", true, {0x3C, 0x02, 0x80, 0x1F}},
      {"", true, {}},
      {" _ ", true, {}},
      {"3C0", false, {}},
      {"3G", false, {}},
      {"0x3C", false, {}},
  };
  for (const auto& c : cases) {
    ModBytes out;
    EXPECT_EQ(manifest::hex_bytes(c.text, out), c.ok) << c.text;
    // The output is compared after success alone; nothing is expected of it after a failure.
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

// Edits of the fixture that are accepted, with the member that shows it.
TEST(ManifestContent, AcceptedEdits) {
  mod_test::PackageFolder pkg;
  const std::string c = manifest_fixture("content.toml");
  const auto read = [&](const std::string& text) {
    ModPackage p;
    std::string error;
    EXPECT_TRUE(pkg.read(text, p, error)) << error;
    return p;
  };
  // Patches take "disc" as another name for disc_raw. Overlays do not, as a row of the next test
  // shows.
  EXPECT_EQ(read(edit(c, "target = \"disc_user\"", "target = \"disc\"")).patches[1].target, ModPatchTarget::DiscRaw);
  // The highest address for a four-byte guard: 0xFFFFFFFC + 4 = 0x100000000, just past the last
  // address. Five bytes there are refused.
  EXPECT_EQ(read(edit(c, "address = 0x80010000\nexpected = \"3C 02_80 1F\"", "address = 0xFFFFFFFC\nexpected = \"3C 02_80 1F\""))
                .patches[0].address,
            0xFFFFFFFCu);
  // Nine bytes from 2040 fit a raw sector.
  EXPECT_EQ(read(edit(edit(c, "target = \"disc_user\"", "target = \"disc_raw\""), "\"0011223344556677\"", "\"001122334455667788\""))
                .patches[1].expected.size(),
            9u);
  EXPECT_EQ(read(edit(c, "min = 1\nmax = 256", "min = 1\nmax = 256")).patches[1].addend, -1);  // 1..256 - 1 fits u8
  EXPECT_EQ(read(edit(c, "offset = 7, addend", "offset = 7, addend")).patches[1].offset, 7);  // the last byte
  EXPECT_EQ(read(c + kMipsPatch).patches[3].encoding, ModEncoding::MipsLuiOriU32);
  // The appended patch is the fourth, so its default order is 3.
  EXPECT_EQ(read(c + kMipsPatch).patches[3].order, 3);
  // An explicit order does not move the defaults of the others.
  EXPECT_EQ(read(c + kMipsPatch + "order = 1\n").patches[2].order, 2);
  // The value has to be written in its plain form: "7" is accepted, while "07", "+7" and " 7" are
  // refused although they mean the same number.
  EXPECT_EQ(read(edit(c, "when_value = \"0\"", "when_value = \"7\"")).overlays[0].when.at("level"), "7");
  // The largest signed 64-bit integer, which is also the largest a TOML integer is required to
  // hold.
  EXPECT_EQ(read(edit(c, "offset = 4704", "offset = 9223372036854775807")).overlays[0].offset, INT64_MAX);
  // The largest uint32. One more is refused in the table below.
  EXPECT_EQ(read(edit(c, "index = 12", "index = 4294967295")).indexed_files[0].index, 0xFFFFFFFFu);
  // An empty when_option with no when_value counts as no condition. An option with an empty value
  // is an error instead.
  EXPECT_TRUE(read(edit(c, "when_option = \"mode\"\nwhen_value = \"fast\"\ncomment", "when_option = \"\"\ncomment"))
                  .patches[0]
                  .when.empty());
  // Predicates on one feature with and without an option.
  EXPECT_EQ(read(edit(c, "{ package = \"other\", feature = \"x\", enabled = false }",
                      "{ package = \"content.pack\", feature = \"extra\", option = \"level\", value = \"1\" }"))
                .patches[1]
                .when_features.size(),
            2u);
  // An enabled value that is not a boolean is not an error; the predicate falls back to true.
  EXPECT_TRUE(read(edit(c, "feature = \"x\", enabled = false", "feature = \"x\", enabled = \"no\"")).patches[1].when_features[1].enabled);
  // Hooks in the other segments, and one address in two modules.
  EXPECT_EQ(read(edit(c, "address = 0x80010000\nexpected = \"00000000\"", "address = 0x00010000\nexpected = \"00000000\""))
                .native_modules[0]
                .hooks[0]
                .address,
            0x00010000u);
  EXPECT_EQ(read(edit(c, "address = 0x80010000\nexpected = \"00000000\"", "address = 0xA0010000\nexpected = \"00000000\""))
                .native_modules[0]
                .hooks[0]
                .address,
            0xA0010000u);
  // In TOML a [[native_module.hook]] heading belongs to the last [[native_module]] before it, so
  // this hook goes to the second module. The first already hooks the same address, which shows
  // that addresses have to be unique within one module.
  EXPECT_EQ(read(c + "[[native_module.hook]]\naddress = 0x80010000\nexpected = \"00000000\"\n").native_modules[1].hooks.size(), 1u);
  EXPECT_EQ(read(edit(c, "\"macos-aarch64\"", "\"windows-aarch64\"")).native_modules.size(), 2u);
}

// A whole manifest and the exact message it must give.
struct Broken {
  std::string text;
  std::string message;
};

TEST(ManifestContent, BrokenEntriesReportTheFirstBrokenRule) {
  mod_test::PackageFolder pkg;
  const std::string c = manifest_fixture("content.toml");
  const std::string l = manifest_fixture("derived_disc.toml");
  // Fragments like this one take in the neighbouring line, because the address alone also occurs
  // in a native hook.
  const std::string p1 = "address = 0x80010000\nexpected = \"3C 02_80 1F\"";
  // The typed field of the sparse patch. Replacing it by other dynamic fields reaches the rules on
  // option, encoding, range and addend.
  const std::string mips = "{ offset = 0, option = \"level\", encoding = \"mips_lui_ori_u32\" }";
  // The literal field of the sparse patch. Offset 7 with two bytes would end at 9, past the 8-byte
  // guard.
  const std::string lit = "{ offset = 2, replace = \"0234\" }";
  const std::string other_pred = "{ package = \"other\", feature = \"x\", enabled = false }";
  // The feature condition of the overlay, as a single table and not a list of predicates.
  const std::string wf = "when_feature = { package = \"content.pack\", feature = \"main\", enabled = false }";
  // A hook on a whole instruction. The rows move it to places that are refused: below 0x80010000,
  // at 0x80200000 where the 2 MiB of main RAM end, to an address that is not a multiple of 4, and
  // beyond 32 bits.
  const std::string hook1 = "address = 0x80010000\nexpected = \"00000000\"";
  // The partial hook. A guard of 12 bytes is refused, as the range to resume_address has 16.
  // Moving the hook to 0x00010000 makes it a duplicate of the first one: both addresses name the
  // same RAM through different segments.
  const std::string hook2 = "address = 0x80010100\nresume_address = 0x80010110\nexpected = \"00000000 00000000 00000000 00000000\"";
  // The fixture without native modules. An empty native_module array can be set in it without
  // clashing with the [[native_module]] tables, and the test of the module limit builds on it.
  const std::string no_natives = cut(c, "[[native_module]]", "[[indexed_file]]");
  // With a second target that has no disc hash, the rule for overlays is reported before the one
  // for indexed files. The overlay has to go for the second rule to be reached.
  const std::string no_overlays = cut(c, "[[overlay]]", "[[plugin]]");
  // The smallest raw offset whose sector number no longer fits 32 bits: 2352 x 2^32 divided by
  // 2352 is 2^32. It lies at the start of a sector, so the rule on crossing sectors does not
  // apply.
  const std::string lba = std::to_string(uint64_t{2352} << 32);
  // Some rows break two rules to show which is tested first: an overlay with an uppercase digest
  // and a missing file reports the digest. The range rows work on the option's ends: a maximum of
  // 300 with addend -1 gives 299, above 255, and a minimum of -5 with addend 4 gives -1, below 0.
  // A guard of 8 bytes at 0x801FFFFC would end 4 bytes past the RAM.
  const std::vector<Broken> cases = {
      // Patches.
      {edit(c, "feature = \"main\"\ntarget = \"main_exe\"\n" + p1, "feature = \"gone\"\ntarget = \"main_exe\"\n" + p1), "patch references unknown feature"},
      {edit(c, "target = \"main_exe\"\n" + p1, "target = \"MAIN_EXE\"\n" + p1), "patch target must be main_exe, disc_raw, or disc_user"},
      {edit(c, "target = \"disc_user\"", "target = \"DISC\""), "patch target must be main_exe, disc_raw, or disc_user"},
      {edit(c, "target = \"disc_user\"", "target = \"disc-user\""), "patch target must be main_exe, disc_raw, or disc_user"},
      {edit(c, p1, "address = -4\nexpected = \"3C 02_80 1F\""), "patch address is negative"},
      {edit(c, "offset = 2040", "offset = -1"), "patch offset is negative"},
      {edit(c, "offset = 2040\n", "offset = 2040\ndisc_sha256 = \"" + kDisc + "\"\n"), "patch disc_sha256 is valid only for main_exe"},
      {edit(c, "disc_sha256 = \"" + kDisc + "\"\nexpected", "disc_sha256 = \"" + upper(kDisc) + "\"\nexpected"), "patch disc_sha256 must be lowercase SHA-256"},
      {edit(c, "disc_sha256 = \"" + kDisc + "\"\nexpected", "disc_sha256 = \"" + kOverlay + "\"\nexpected"), "patch disc_sha256 does not match a package target"},
      {edit(c, "\"3C 02_80 1F\"", "\"3C0\""), "patch expected must be non-empty hex"},
      {edit(c, "\"3C 02_80 1F\"", "\"\""), "patch expected must be non-empty hex"},
      {edit(c, "\"3C 02_80 1F\"", "\"3G02801F\""), "patch expected must be non-empty hex"},
      {edit(c, "replace = \"3c028020\"", "replace = \"3c028020\"\nfields = []"), "patch requires exactly one of replace, replace_from, or fields"},
      {edit(c, "replace = \"3c028020\"", ""), "patch requires exactly one of replace, replace_from, or fields"},
      {edit(c, "replace = \"3c028020\"", "replace = \"3c0280\""), "patch expected/replace must be equal-length non-empty hex"},
      {edit(c, "omit_when_default = true }", "omit_when_default = true, size = 1 }"), "replace_from has unknown field: size"},
      {edit(c, "offset = 7, addend", "offset = -1, addend"), "replace_from offset must not be negative"},
      {edit(c, "encoding = \"u8\"", "encoding = \"U8\""), "replace_from encoding is unsupported"},
      {edit(c, "option = \"byte\"", "option = \"on\""), "replace_from must reference a same-feature integer option"},
      {edit(c, "offset = 7, addend", "offset = 8, addend"), "replace_from value exceeds expected byte range"},
      {edit(c, "min = 1\nmax = 256", "min = 1\nmax = 300"), "replace_from option range/addend does not fit encoding"},
      {edit(edit(c, "min = 1\nmax = 256", "min = -5\nmax = 10"), "addend = -1", "addend = 4"), "replace_from option range/addend does not fit encoding"},
      {c + edit(kMipsPatch, "45234234", "45234334"), "typed MIPS encoding guard is not a linked LUI/ORI register pair"},  // ORI r3,r2
      {c + edit(kMipsPatch, "0180023c", "0180223c"), "typed MIPS encoding guard is not a linked LUI/ORI register pair"},  // LUI rs 1
      {c + edit(kMipsPatch, "45234234", "4523423400000000"), "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {c + edit(kMipsPatch, "0x80030000", "0x80030002"), "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
      {edit(c, "fields = [" + mips + ", " + lit + "]", "fields = []"), "sparse patch fields must not be empty"},
      {edit(c, lit, "{ offset = 2, replace = \"0234\", size = 2 }"), "sparse patch field has unknown field: size"},
      {edit(c, lit, "{ offset = -2, replace = \"0234\" }"), "sparse patch field offset must not be negative"},
      {edit(c, lit, "{ offset = 2, replace = \"0234\", addend = 1 }"), "sparse patch field requires exactly one of literal replace or option encoding"},
      {edit(c, lit, "{ offset = 2 }"), "sparse patch field requires exactly one of literal replace or option encoding"},
      {edit(c, mips, "{ offset = 0, option = \"level\" }"), "sparse dynamic field requires option and encoding"},
      {edit(c, "\"mips_lui_ori_u32\" }, {", "\"mips\" }, {"), "sparse dynamic field encoding is unsupported"},
      {edit(c, mips, "{ offset = 0, option = \"mode\", encoding = \"u8\" }"), "sparse dynamic field must reference a same-feature integer option"},
      {edit(c, mips, "{ offset = 0, option = \"level\", encoding = \"u8\", addend = 200 }"), "sparse dynamic field option range/addend does not fit encoding"},
      {edit(c, mips, "{ offset = 0, option = \"level\", encoding = \"mips_lui_ori_u32\", addend = 1 }"), "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {edit(c, lit, "{ offset = 2, replace = \"\" }"), "sparse patch literal field must be non-empty hex"},
      {edit(c, lit, "{ offset = 7, replace = \"0234\" }"), "sparse patch field exceeds expected guard"},
      {edit(c, lit, "{ offset = 4, option = \"level\", encoding = \"u16le\" }"), "sparse patch fields overlap"},
      {edit(edit(c, p1, "address = 0xFFFFFFFC\nexpected = \"3C 02_80 1F 00\""), "replace = \"3c028020\"", "replace = \"3c02802000\""), "main_exe patch exceeds 32-bit guest address space"},
      {edit(c, p1, "address = 0x100000000\nexpected = \"3C 02_80 1F\""), "main_exe patch exceeds 32-bit guest address space"},
      {edit(c, "\"0011223344556677\"", "\"001122334455667788\""), "disc patch may not cross a sector boundary"},
      {edit(edit(c, "target = \"disc_user\"", "target = \"disc_raw\""), "offset = 2040", "offset = " + lba), "disc patch LBA exceeds runtime index range"},
      {edit(c, "value = 7 }", "value = 7, x = 1 }"), "when_integer has unknown field: x"},
      {edit(c, "op = \"lt\"", "op = \"<\""), "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {edit(c, "{ option = \"level\", op", "{ option = \"on\", op"), "when_integer must reference a same-feature integer option"},
      {edit(c, "value = 7 }", "value = 101 }"), "when_integer value is outside option bounds"},
      {edit(c, "op = \"lt\"", "op = \"eq\""), "when_integer equality value is not selectable"},
      // Option and feature conditions.
      {edit(c, "when_option = \"mode\"\nwhen_value = \"fast\"\ncomment", "when_option = \"mode\"\nwhen_value = \"\"\ncomment"), "patch condition requires both when_option and when_value"},
      {edit(c, "mode = \"fast\" }", "mode = \"slow\" }"), "patch has conflicting conditions for mode"},
      {edit(c, "when_option = \"mode\"\nwhen_value = \"fast\"\ncomment", "when_option = \"gone\"\nwhen_value = \"x\"\ncomment"), "patch references unknown option"},
      {edit(c, "on = \"true\"", "on = \"TRUE\""), "patch condition has invalid option value"},
      {edit(c, "when_option = \"level\"\nwhen_value = \"0\"", "when_option = \"mode\"\nwhen_value = \"fast\""), "overlay references unknown option"},  // main's option
      {edit(c, "when_value = \"0\"", "when_value = \"07\""), "overlay condition has invalid option value"},
      {edit(c, "when_value = \"0\"", "when_value = \"+7\""), "overlay condition has invalid option value"},
      {edit(c, "when_value = \"0\"", "when_value = \" 7\""), "overlay condition has invalid option value"},
      {edit(c, "when_value = \"0\"", "when_value = \"11\""), "overlay condition has invalid option value"},
      {edit(c, other_pred, "{ Package = \"other\", feature = \"x\", enabled = false }"), "patch when_features has unknown field: Package"},
      {edit(c, other_pred, "{ package = \"content.pack\", feature = \"extra\" }"), "patch when_features has invalid or duplicate identity"},
      {edit(c, other_pred, "{ package = \"content.pack\", feature = \"extra\", enabled = false, option = \"a\", value = \"1\" }"), "patch when_features has invalid or duplicate identity"},
      {edit(c, other_pred, "{ package = \"Other\", feature = \"x\" }"), "patch when_features has invalid or duplicate identity"},
      {edit(c, other_pred, "{ package = \"other\", feature = \"x\", enabled = false, option = \"o\", value = \"1\" }"), "patch when_features has an invalid option predicate"},
      {edit(c, other_pred, "{ package = \"other\", feature = \"x\", option = \"o\" }"), "patch when_features has an invalid option predicate"},
      {edit(c, "option = \"mode\", value = \"fast\" }]", "option = \"mode\", value = \"fast\", x = 1 }]"), "indexed file when_features has unknown field: x"},
      // Overlays.
      {edit(c, "feature = \"extra\"\ntarget = \"disc_raw\"", "feature = \"gone\"\ntarget = \"disc_raw\""), "overlay references unknown feature"},
      {edit(c, "target = \"disc_raw\"\noffset = 4704", "target = \"disc\"\noffset = 4704"), "overlay target must be disc_raw or disc_user"},
      {edit(c, "offset = 4704", "offset = -1"), "overlay offset is negative"},
      {edit(c, "\"payload/overlay.bin\"", "\"../overlay.bin\""), "overlay file path is unsafe"},
      {edit(edit(c, "\"payload/overlay.bin\"", "\"payload/none.bin\""), kOverlay, upper(kOverlay)), "overlay hashes must be lowercase SHA-256"},
      {edit(c, "expected_sha256 = \"" + kDisc + "\"\nwhen_option", "expected_sha256 = \"x\"\nwhen_option"), "overlay hashes must be lowercase SHA-256"},
      {edit(c, "\"payload/overlay.bin\"", "\"payload/none.bin\""), "cannot open " + (pkg.root() / "payload/none.bin").string()},
      {edit(c, "sha256 = \"" + kOverlay + "\"", "sha256 = \"" + kDisc + "\""), "overlay payload checksum failed"},
      {edit(c, wf, "when_feature = { package = \"content.pack\", feature = \"main\", enabled = false, x = 1 }"), "overlay when_feature has unknown field: x"},
      {edit(c, wf, "when_feature = { package = \"Content\", feature = \"main\", enabled = false }"), "overlay when_feature references an invalid id"},
      {c + "\n[[target]]\ngame_id = \"second\"\n", "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      // Plugins.
      {edit(c, "feature = \"main\"\nid = \"psx.fast-loading\"", "feature = \"gone\"\nid = \"psx.fast-loading\""), "plugin references unknown feature"},
      {edit(c, "\"psx.fast-loading\"", "\"PSX.fast-loading\""), "invalid plugin id"},
      // Native modules.
      {edit(c, "sha256 = \"" + kNative + "\"\nwhen", "sha256 = \"" + kNative + "\"\nsize = 1\nwhen"), "native module has unknown field: size"},
      {edit(c, "when = { on = \"false\" }", "when_option = \"on\"\nwhen_value = \"false\""), "native module has unknown field: when_option"},
      {edit(c, "id = \"hooks\"\nfeature = \"main\"\nplatform = \"linux-x86_64\"", "id = \"hooks\"\nfeature = \"gone\"\nplatform = \"linux-x86_64\""), "invalid or duplicate native module identity/platform"},
      {edit(c, "\"linux-x86_64\"", "\"linux-x86\""), "invalid or duplicate native module identity/platform"},
      {edit(c, "\"macos-aarch64\"", "\"linux-x86_64\""), "invalid or duplicate native module identity/platform"},
      {edit(c, "file = \"native/hooks.so\"\nsha256 = \"" + kNative + "\"\nwhen", "file = \"/native/hooks.so\"\nsha256 = \"" + kNative + "\"\nwhen"), "native module path is unsafe"},
      {edit(c, "sha256 = \"" + kNative + "\"\nwhen", "sha256 = \"" + upper(kNative) + "\"\nwhen"), "native module checksum failed: native/hooks.so"},
      {edit(c, "sha256 = \"" + kNative + "\"\nwhen", "sha256 = \"" + kDisc + "\"\nwhen"), "native module checksum failed: native/hooks.so"},
      {edit(c, hook1, hook1 + "\nsize = 4"), "native hook has unknown field: size"},
      {edit(c, hook1, "address = 0x8000FFFC\nexpected = \"00000000\""), "native hook must name an aligned game RAM address"},
      {edit(c, hook1, "address = 0x80200000\nexpected = \"00000000\""), "native hook must name an aligned game RAM address"},
      {edit(c, hook1, "address = 0x80010002\nexpected = \"00000000\""), "native hook must name an aligned game RAM address"},
      {edit(c, hook1, "address = 0x180010000\nexpected = \"00000000\""), "native hook must name an aligned game RAM address"},
      {edit(c, "resume_address = 0x80010110", "resume_address = 0x00010110"), "partial native hook requires a forward aligned resume_address in the same RAM segment"},
      {edit(c, "resume_address = 0x80010110", "resume_address = 0x80010100"), "partial native hook requires a forward aligned resume_address in the same RAM segment"},
      {edit(c, hook2, "address = 0x80010100\nresume_address = 0x80010110\nexpected = \"00000000 00000000 00000000\""), "native hook requires a unique address and whole expected instructions that fit in game RAM (the entire replaced range for a partial hook)"},
      {edit(c, hook1, "address = 0x80010000\nexpected = \"000000000000\""), "native hook requires a unique address and whole expected instructions that fit in game RAM (the entire replaced range for a partial hook)"},
      {edit(c, hook1, "address = 0x801FFFFC\nexpected = \"0000000000000000\""), "native hook requires a unique address and whole expected instructions that fit in game RAM (the entire replaced range for a partial hook)"},
      {edit(c, hook2, "address = 0x00010000\nexpected = \"00000000\""), "native hook requires a unique address and whole expected instructions that fit in game RAM (the entire replaced range for a partial hook)"},
      {edit(no_natives, "name = \"Content pack\"\n", "name = \"Content pack\"\nnative_module = []\n"), "native module table is empty"},
      // Indexed files.
      {edit(c, "index = 12", "index = 12\nsize = 1"), "indexed file has unknown field: size"},
      {edit(c, "feature = \"extra\"\nformat", "feature = \"gone\"\nformat"), "indexed file references unknown feature"},
      {edit(c, "\"orvandale\"\nindex", "\"Orvandale\"\nindex"), "invalid indexed file format"},
      {edit(c, "index = 12", "index = -1"), "indexed file index must be a nonnegative uint32"},
      {edit(c, "index = 12", "index = 4294967296"), "indexed file index must be a nonnegative uint32"},
      {edit(c, "index = 12\ndisc_sha256 = \"" + kDisc, "index = 12\ndisc_sha256 = \"" + upper(kDisc)), "indexed file disc_sha256 must be lowercase SHA-256"},
      {edit(c, "index = 12\ndisc_sha256 = \"" + kDisc, "index = 12\ndisc_sha256 = \"" + kOverlay), "indexed file disc_sha256 must match a package target"},
      {edit(c, "\"payload/entry.bin\"", "\"payload/../../entry.bin\""), "indexed file path is unsafe"},
      {edit(c, "expected_sha256 = \"" + kDisc + "\"\nsupersedes", "expected_sha256 = \"x\"\nsupersedes"), "indexed file hashes must be lowercase SHA-256"},
      {edit(c, "\"payload/entry.bin\"", "\"payload/none.bin\""), "cannot open " + (pkg.root() / "payload/none.bin").string()},
      {edit(c, "\"payload/entry.bin\"", "\"payload/overlay.bin\""), "indexed file payload checksum failed"},
      {edit(c, "[\"older.pack\"]", "[\"older.pack\", \"older.pack\"]"), "indexed file supersedes has an invalid or duplicate id"},
      {edit(c, "[\"older.pack\"]", "[\"Older\"]"), "indexed file supersedes has an invalid or duplicate id"},
      {edit(c, "\"battle-text\"", "\"Battle\""), "indexed file compose must be a stable id in format_version 7"},
      {no_overlays + "\n[[target]]\ngame_id = \"second\"\n", "indexed files require an exact disc_sha256 on every [[target]]"},
      // Derived discs.
      {edit(c, "name = \"Content pack\"\n", "name = \"Content pack\"\nderived_disc = []\n"), "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
      {edit(l, "patch = ", "kind = \"xdelta\"\npatch = "), "derived_disc kind must be vcdiff"},
      {edit(l, "\"payload/disc.vcdiff\"", "\"payload/\""), "derived_disc patch path is unsafe"},
      {edit(l, "output_sha256 = \"" + kDisc, "output_sha256 = \"" + upper(kDisc)), "derived_disc hashes must be lowercase SHA-256"},
      {edit(l, "output_size = 1000", "output_size = 0"), "derived_disc output_size must be positive"},
      {edit(l, "when_value = \"us\"", "when_value = \"jp\""), "derived_disc condition has invalid option value"},
      {edit(l, "\"payload/disc.vcdiff\"", "\"payload/none.vcdiff\""), "derived_disc patch asset is missing: payload/none.vcdiff"},
      {edit(l, "\"payload/disc.vcdiff\"", "\"payload\""), "derived_disc patch asset is missing: payload"},
  };
  // The whole message is compared, so a change of wording in the reader has to be made here too.
  for (const Broken& b : cases) EXPECT_EQ(pkg.message_of(b.text), b.message);

  // 65 native modules are refused before any is looked at; 64 are accepted.
  std::string many = no_natives, bad = no_natives;
  // The ids differ because the pair of id and platform must be unique. The file may be the same
  // for all 64.
  for (int i = 0; i < 64; ++i)
    many += "\n[[native_module]]\nid = \"m" + std::to_string(i) + "\"\nfeature = \"main\"\nplatform = \"linux-x86_64\"\n"
            "file = \"native/hooks.so\"\nsha256 = \"" + kNative + "\"\n";
  // Each of these modules has an unknown field. The expected message is the one about the limit,
  // which shows that the count is tested before the entries.
  for (int i = 0; i < 65; ++i) bad += "\n[[native_module]]\nbroken = 1\n";
  ModPackage p;
  std::string error;
  EXPECT_TRUE(pkg.read(many, p, error)) << error;
  EXPECT_EQ(p.native_modules.size(), 64u);
  EXPECT_EQ(pkg.message_of(bad), "native package exceeds 64 module variants");
  // A missing module file fails with the file system's text.
  EXPECT_NE(pkg.message_of(edit(c, "\"native/hooks.so\"\nsha256 = \"" + kNative + "\"\nwhen", "\"native/none.so\"\nsha256 = \"" + kNative + "\"\nwhen"))
                .find("none.so"),
            std::string::npos);
}

// Payloads that are empty, that lead out of the package through a symbolic
// link (to a FIFO nobody writes to as well: refused before it is opened), or
// that are FIFOs themselves; a link that stays inside is accepted.
TEST(ManifestContent, PayloadFiles) {
  const std::string c = manifest_fixture("content.toml");
  const std::string l = manifest_fixture("derived_disc.toml");
  // One row for each kind of payload. The messages differ in which test comes first. A derived
  // disc patch that links to an outside FIFO counts as missing, so the test for a regular file
  // precedes the one for the package root; for the other kinds the link out of the package is
  // reported.
  const struct {
    std::string manifest;
    const char* payload;
    const char* message;
    const char* linked_fifo;  // the message when the payload links to a FIFO outside
    std::string fifo;         // the message when it is a FIFO; "{root}" stands for the package
  } cases[] = {
      {c, "payload/overlay.bin", "overlay file escapes package root", "overlay file escapes package root",
       "cannot read {root}/payload/overlay.bin: not a regular file"},
      {c, "payload/entry.bin", "indexed file escapes package root", "indexed file escapes package root",
       "cannot read {root}/payload/entry.bin: not a regular file"},
      {c, "native/hooks.so", "native module escapes package root", "native module escapes package root",
       "native module escapes package root"},
      {l, "payload/disc.vcdiff", "derived_disc patch escapes package root",
       "derived_disc patch asset is missing: payload/disc.vcdiff",
       "derived_disc patch asset is missing: payload/disc.vcdiff"},
  };
  for (const auto& k : cases) {
    // A new folder for each row, since the payload in it is replaced several times.
    mod_test::PackageFolder pkg;
    const fs::path inside = pkg.root() / k.payload;
    // The scratch folder lies outside the package root, so links to it lead out of the package.
    const fs::path outside = pkg.scratch() / "outside.bin";
    const fs::path fifo = pkg.scratch() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The payload has to go first: neither a symbolic link nor a hard one can be made over an
    // existing name.
    fs::remove(inside);
    fs::create_symlink(fifo, inside);
    // Opening a FIFO for reading waits for a writer. A reader that opened it before testing would
    // hang here instead of returning a message.
    EXPECT_EQ(pkg.message_of(k.manifest), k.linked_fifo) << k.payload << " linked to a FIFO";
    fs::remove(inside);
    // The same FIFO now takes the place of the payload, so the path stays inside the package and
    // the kind of file is what counts.
    fs::rename(fifo, inside);
    std::string in_place = k.fifo;
    // The package folder is known at run time only, so the placeholder is filled in here. 6 is the
    // length of "{root}"; texts without it stay as they are.
    if (const size_t at = in_place.find("{root}"); at != std::string::npos)
      in_place.replace(at, 6, pkg.root().string());
    EXPECT_EQ(pkg.message_of(k.manifest), in_place) << k.payload << " a FIFO";
    fs::remove(inside);
    // An exact copy of the payload, so that its checksum is right and the place of the file is the
    // sole reason for the refusal.
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages/manifests/content" / k.payload, outside);
    fs::create_symlink(outside, inside);
    EXPECT_EQ(pkg.message_of(k.manifest), k.message) << k.payload;
    // A link to a copy inside the package is followed.
    fs::rename(outside, pkg.root() / "kept.bin");
    fs::remove(inside);
    fs::create_symlink(pkg.root() / "kept.bin", inside);
    ModPackage p;
    std::string error;
    // Accepted although the target is absolute: what matters is where the link ends, not that it
    // is a link.
    EXPECT_TRUE(pkg.read(k.manifest, p, error)) << error;
  }
  // Overlays and indexed files have a message for an empty payload. An empty native module is
  // reported through its checksum.
  for (const auto& [payload, message] :
       {std::pair{"payload/overlay.bin", "overlay payload is empty"}, std::pair{"payload/entry.bin", "indexed file payload is empty"},
        std::pair{"native/hooks.so", "native module checksum failed: native/hooks.so"}}) {
    mod_test::PackageFolder pkg;
    fs::resize_file(pkg.root() / payload, 0);
    EXPECT_EQ(pkg.message_of(c), message);
  }
}

// The package kinds and the gates of the content sections.
TEST(ManifestContent, PackageKindsAndGates) {
  mod_test::PackageFolder pkg;
  // A package without features. It declares the newest format_version used here, so the refusals
  // below come from the missing features and not from a version gate.
  const std::string legacy =
      "format_version = 9\nid = \"l\"\nversion = \"1.0.0\"\nname = \"L\"\n[[target]]\ngame_id = \"x\"\ndisc_sha256 = \"" +
      kDisc + "\"\n";
  const struct {
    const char* section;
    const char* message;
  } kinds[] = {
      {"overlay = []", "disc overlays require explicit [[feature]] ownership"},
      {"plugin = []", "plugins require explicit [[feature]] ownership"},
      {"native_module = []", "native modules require format_version 9 and explicit features"},
      {"indexed_file = []", "indexed files require explicit [[feature]] ownership"},
  };
  // The section goes in front of [[target]], because a key after that heading would belong to the
  // target table. An empty array is enough to be refused, so the presence of the section is what
  // counts.
  for (const auto& k : kinds) EXPECT_EQ(pkg.message_of(edit(legacy, "[[target]]", std::string(k.section) + "\n[[target]]")), k.message);

  // "@" stands for the format_version, filled in for each reading. The option n runs from 0 to 10,
  // so it fits a u8, and the rest must pass no gate itself, as the first row reads it in version
  // 1.
  const std::string base =
      "format_version = @\nid = \"g\"\nversion = \"1.0.0\"\nname = \"G\"\n[[target]]\ngame_id = \"x\"\ndisc_sha256 = \"" +
      kDisc +
      "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = 1\n";
  // Left without a replacement, since each row adds its own form and a patch must have exactly
  // one.
  const std::string patch = "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"0180023c45234234\"\n";
  const std::string overlay = "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"payload/overlay.bin\"\nsha256 = \"" + kOverlay + "\"\n";
  const std::string indexed =
      "[[indexed_file]]\nfeature = \"f\"\nformat = \"orvandale\"\nindex = 1\nfile = \"payload/entry.bin\"\n"
      "sha256 = \"78cc5f6f5808859ccd5deccc998278933236e756f64a7ffa9c94cabd70eba44d\"\nexpected_sha256 = \"" + kDisc + "\"\n";
  const std::string native = "[[native_module]]\nid = \"m\"\nfeature = \"f\"\nplatform = \"linux-x86_64\"\nfile = \"native/hooks.so\"\nsha256 = \"" + kNative + "\"\n";
  const struct {
    // The lowest format_version that accepts the section.
    uint32_t minimum;
    std::string section;
    const char* message;
  } gates[] = {
      {2, patch + "replace_from = { option = \"n\", encoding = \"u8\" }\n", "replace_from requires format_version 2"},
      {3, patch + "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n", "typed MIPS encodings and omit_when_default require format_version 3"},
      {3, patch + "replace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }\n", "typed MIPS encodings and omit_when_default require format_version 3"},
      {4, patch + "fields = [{ offset = 1, replace = \"00\" }]\n", "sparse patch fields require format_version 4"},
      {4, patch + "replace = \"0180023c45234234\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 1 }\n", "when_integer requires format_version 4"},
      {4, overlay + "when_feature = { package = \"g\", feature = \"f\", enabled = true }\n", "overlay when_feature requires format_version 4"},
      {5, "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n", "plugins require format_version 5"},
      {6, indexed, "indexed files require format_version 6"},
      {7, indexed + "supersedes = [\"a\"]\n", "indexed file supersedes requires format_version 7"},
      {7, indexed + "compose = \"c\"\n", "indexed file compose must be a stable id in format_version 7"},
      {7, indexed + "when_features = [{ package = \"g\", feature = \"f\" }]\n", "indexed file when_features requires format_version 7"},
      {8, patch + "replace = \"0180023c45234234\"\ndisc_sha256 = \"" + kDisc + "\"\n", "patch disc_sha256 requires format_version 8"},
      {8, patch + "replace = \"0180023c45234234\"\nwhen_features = [{ package = \"g\", feature = \"f\" }]\n", "patch when_features requires format_version 8"},
      {9, native, "native modules require format_version 9 and explicit features"},
  };
  for (const auto& g : gates) {
    const std::string text = base + g.section;
    ModPackage p;
    std::string error;
    // Reading at the minimum must succeed. This shows that the section is otherwise correct, so
    // the failure one version lower is due to the gate alone.
    EXPECT_TRUE(pkg.read(edit(text, "@", std::to_string(g.minimum)), p, error)) << error;
    // For example, an indexed file with supersedes is read in version 7 and refused in version 6.
    // Version 6 already allows indexed files, so the message is about supersedes and not about the
    // section.
    EXPECT_EQ(pkg.message_of(edit(text, "@", std::to_string(g.minimum - 1))), g.message);
  }
  // A compose in format 6 fails although the id is valid.
  EXPECT_EQ(pkg.message_of(edit(base + indexed + "compose = \"c\"\n", "@", "6")),
            "indexed file compose must be a stable id in format_version 7");
}

}  // namespace
