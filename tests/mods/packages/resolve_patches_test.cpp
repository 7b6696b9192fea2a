// Patches into guarded writes, with exact bytes: which patches take part,
// their order, the encodings of option values and the writes that are
// dropped because they change nothing.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/resolve/resolve.h"

namespace {

using namespace mod_test;

// Reads two digits per byte, so "0201" gives 02 01 and an empty text no bytes. A single digit left
// at the end is ignored, and std::stoi throws on text that does not start with a hex digit.
ModBytes hex(const std::string& text) {
  ModBytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}


// The base of the other patch helpers: it always belongs to feature f, and its guard and
// replacement are given as hex text.
ModPatch literal(uint64_t address, const std::string& expected, const std::string& replace, int64_t order = 0) {
  ModPatch p;
  p.feature = "f";
  p.address = address;
  p.expected = hex(expected);
  p.replace = hex(replace);
  p.order = order;
  return p;
}

// Leaves `replace` empty because the new bytes come from the option's value plus `addend`, encoded
// and laid over the guard at `offset`. Guard bytes outside the encoded range stay as they are.
ModPatch replace_from(const std::string& expected, const std::string& option, ModEncoding encoding, int64_t offset = 0,
                      int64_t addend = 0, bool omit_when_default = false) {
  ModPatch p = literal(4096, expected, "");
  p.option = option;
  p.encoding = encoding;
  p.offset = offset;
  p.addend = addend;
  p.omit_when_default = omit_when_default;
  return p;
}

// A field whose bytes are worked out from an option; `offset` counts from the start of the guard.
ModPatchField computed(int64_t offset, const std::string& option, ModEncoding encoding, int64_t addend = 0) {
  ModPatchField f;
  f.offset = offset;
  f.option = option;
  f.encoding = encoding;
  f.addend = addend;
  return f;
}

// A field with fixed bytes, the counterpart of computed() within one sparse patch.
ModPatchField replaced(int64_t offset, const std::string& bytes) {
  ModPatchField f;
  f.offset = offset;
  f.replace = hex(bytes);
  return f;
}

// The guard covers the whole range, while just the bytes named by the fields are replaced.
ModPatch sparse(const std::string& expected, std::vector<ModPatchField> fields) {
  ModPatch p = literal(4096, expected, "");
  p.fields = std::move(fields);
  return p;
}

// Package p: feature f on by default, feature off; integer options n
// (default 5) and big (default 0) and a choice c of f, m of off.
ModPackageManager manager_with(std::vector<ModPatch> patches, std::map<std::string, std::string> values) {
  ModPackageManager m;
  ModPackage p = package("p", "1.0.0", {feature("f", "F", true), feature("off", "Off")});
  // The ranges are wide on purpose. n takes negative values and ones too wide for a byte, so these
  // pass the option's check and fail in the encoding. c accepts "05" as a choice, which puts text
  // that is no canonical integer in front of the encodings.
  p.options = {integer_option("f", "n", "N", -100, 100000, "5"), integer_option("f", "big", "Big", 0, 4294967295, "0"),
               integer_option("off", "m", "M", 0, 9, "0"), choice_option("f", "c", "C", {"x", "05"}, "x")};
  p.patches = std::move(patches);
  add(m, p);
  // Without values no selection is stored at all, so the defaults 5, 0 and "x" apply.
  if (!values.empty()) m.selections["p"].features["f"].values = std::move(values);
  return m;
}

// A case that expects errors leaves `writes` empty, and since the loop compares both lists, this
// is checked too.
struct PatchCase {
  const char* name;
  std::vector<ModPatch> patches;
  std::map<std::string, std::string> values;
  std::vector<std::string> writes;  // when the plan is ok
  std::vector<std::string> errors;
};

TEST(ResolvePatches, Cases) {
  // At the address `at`, so that the selected ones stay apart in the plan.
  const auto when_integer = [](ModIntegerOp op, int64_t value, uint64_t at, const char* option = "n") {
    ModPatch p = literal(at, "00", "01");
    p.has_when_integer = true;
    p.when_integer_option = option;
    p.when_integer_op = op;
    p.when_integer_value = value;
    return p;
  };
  // Does not apply because its feature is off by default and no case switches it on.
  ModPatch of_off = literal(1, "00", "01");
  of_off.feature = "off";
  // Names a feature that the package does not have; it is passed over without an error.
  ModPatch of_unknown = literal(1, "00", "01");
  of_unknown.feature = "nope";
  ModPatch other_disc = literal(1, "00", "01");
  // The cases are resolved with a disc digest of 64 times 'd', so this patch is skipped and the
  // next one applies.
  other_disc.disc_sha256 = std::string(64, 'b');
  ModPatch this_disc = literal(2, "00", "01");
  this_disc.disc_sha256 = std::string(64, 'd');
  ModPatch when_mode = literal(3, "00", "01");
  // Wants n to be 6, but the default is 5.
  when_mode.when = {{"n", "6"}};
  ModPatch when_absent = literal(4, "00", "01");
  // Asks for a feature of a package that is not installed to be off. A missing package counts as
  // off, so this patch applies.
  when_absent.when_features = {{"absent", "x", false, "", ""}};
  ModPatch when_present = literal(5, "00", "01");
  // Asks for p/off to be on, which it is not, so the patch is skipped.
  when_present.when_features = {{"p", "off", true, "", ""}};

  // 258 is 0x0102, so u16le lays 02 01 over aabbccdd at offset 2 and gives aabb0201. 305419896 is
  // 0x12345678: the lui word takes 0x1234 as 34 12 at offset 0, the ori word 0x5678 as 78 56 at
  // offset 4. A result equal to its guard is dropped; with omit_when_default the default value is
  // the test instead, so 7 over 07 is still written. For when_integer, n is 5: Eq 5, Lt 6 and Gt 4
  // hold, Ne 5, Le 4 and Ge 6 do not, and an operator outside the enumeration never holds.
  const std::vector<PatchCase> cases = {
      {"u16le 258 at offset 2", {replace_from("aabbccdd", "n", ModEncoding::U16Le, 2)}, {{"n", "258"}},
       {"4096:aabbccdd>aabb0201"}, {}},
      {"the default with omit_when_default", {replace_from("00", "n", ModEncoding::U8, 0, 0, true)}, {}, {}, {}},
      {"a value encoding to the guard with omit_when_default", {replace_from("07", "n", ModEncoding::U8, 0, 0, true)},
       {{"n", "7"}}, {"4096:07>07"}, {}},
      {"a value encoding to the guard", {replace_from("07", "n", ModEncoding::U8)}, {{"n", "7"}}, {}, {}},
      {"-1 + 1 encodes 0", {replace_from("ff", "n", ModEncoding::U8, 0, 1)}, {{"n", "-1"}}, {"4096:ff>00"}, {}},
      {"-5 fails", {replace_from("ff", "n", ModEncoding::U8)}, {{"n", "-5"}}, {},
       {"p/f: could not encode replace_from option n"}},
      {"too wide for u8", {replace_from("ff", "n", ModEncoding::U8, 0, 200)}, {{"n", "100"}}, {},
       {"p/f: could not encode replace_from option n"}},
      {"mips_lui_ori_u32 replace_from", {replace_from("0000013c00002134", "big", ModEncoding::MipsLuiOriU32)},
       {{"big", "305419896"}}, {"4096:0000013c00002134>3412013c78562134"}, {}},
      {"a sparse patch equal to its guard",
       {sparse("aa05", {replaced(0, "aa"), computed(1, "n", ModEncoding::U8)})}, {}, {}, {}},
      {"mips_lui_ori_u32 sparse field", {sparse("0000013c00002134", {computed(0, "big", ModEncoding::MipsLuiOriU32)})},
       {{"big", "305419896"}}, {"4096:0000013c00002134 0=3412 4=7856"}, {}},
      {"a piece equal to the guard is dropped",
       {sparse("3412013c00002134", {computed(0, "big", ModEncoding::MipsLuiOriU32)})}, {{"big", "305419896"}},
       {"4096:3412013c00002134 4=7856"}, {}},
      {"fields sorted by offset", {sparse("000000", {replaced(2, "02"), computed(0, "n", ModEncoding::U8)})}, {},
       {"4096:000000 0=05 2=02"}, {}},
      {"a sparse field that cannot encode", {sparse("00", {computed(0, "n", ModEncoding::U8)})}, {{"n", "-5"}}, {},
       {"p/f: could not encode sparse field option n"}},
      {"a sparse field beyond 64 bits", {sparse("00", {computed(0, "n", ModEncoding::U8, INT64_MAX)})}, {{"n", "5"}}, {},
       {"p/f: could not encode sparse field option n"}},
      // A stored integer value that is not canonical fails the checks
      // before any patch is read; only a value its option accepts reaches
      // the encodings.
      {"a stored integer that is not canonical", {replace_from("00", "n", ModEncoding::U8)}, {{"n", "05"}}, {},
       {"p/f: invalid value for n"}},
      {"a value that is not an integer", {replace_from("00", "c", ModEncoding::U8)}, {{"c", "05"}}, {},
       {"p/f: could not encode replace_from option c"}},
      {"equal orders keep manifest order, a negative order comes first",
       {literal(1, "00", "01"), literal(2, "00", "02"), literal(3, "00", "03", -1), literal(4, "00", "04", 1)}, {},
       {"3:00>03", "1:00>01", "2:00>02", "4:00>04"}, {}},
      {"patches that take no part", {of_off, of_unknown, other_disc, this_disc, when_mode, when_absent, when_present},
       {}, {"2:00>01", "4:00>01"}, {}},
      {"when_integer", {when_integer(ModIntegerOp::Eq, 5, 1), when_integer(ModIntegerOp::Ne, 5, 2),
                        when_integer(ModIntegerOp::Lt, 6, 3), when_integer(ModIntegerOp::Le, 4, 4),
                        when_integer(ModIntegerOp::Gt, 4, 5), when_integer(ModIntegerOp::Ge, 6, 6),
                        when_integer(static_cast<ModIntegerOp>(9), 5, 7)},
       {}, {"1:00>01", "3:00>01", "5:00>01"}, {}},
      {"when_integer over a value that is not an integer", {when_integer(ModIntegerOp::Eq, 5, 1, "c")}, {{"c", "05"}}, {},
       {}},
  };
  for (const PatchCase& c : cases) {
    const ModPackageManager m = manager_with(c.patches, c.values);
    // The executable digest can stay empty because package p is not bound to one; the disc digest
    // is the one this_disc asks for.
    const ModResolution plan = m.resolve("orvandale", "", std::string(64, 'd'));
    std::vector<std::string> writes;
    // write_text shows address, guard and replacement or pieces, so a wrong byte appears in the
    // comparison. The package and the feature are checked apart from it.
    for (const auto& w : plan.writes) {
      writes.push_back(write_text(w));
      EXPECT_EQ(w.package_id, "p");
      EXPECT_EQ(w.feature_id, "f");
    }
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_EQ(plan.errors, c.errors) << c.name;
  }
}

// Calls the encoder without a plan, to test the edges of each width: the largest value that fits
// and the first that does not.
TEST(ResolvePatches, IntegerEncodings) {
  const struct {
    ModEncoding encoding;
    int64_t value;
    // A value that does not fit is refused, not cut: 256 as u8 must not become 00. The lui/ori
    // encoding is refused here even for 1, since its bytes are split over two instruction words
    // and do not form one plain integer; the cases above cover it through patches.
    const char* bytes;  // null: refused
  } cases[] = {
      {ModEncoding::U8, 0, "00"},           {ModEncoding::U8, 255, "ff"},          {ModEncoding::U8, 256, nullptr},
      {ModEncoding::U16Le, 65535, "ffff"},  {ModEncoding::U16Le, 65536, nullptr},  {ModEncoding::U16Le, 258, "0201"},
      {ModEncoding::U32Le, 4294967295, "ffffffff"}, {ModEncoding::U32Le, 4294967296, nullptr},
      {ModEncoding::U32Le, 305419896, "78563412"},  {ModEncoding::U8, -1, nullptr},
      {ModEncoding::MipsLuiOriU32, 1, nullptr},
  };
  for (const auto& c : cases) {
    ModBytes out;
    EXPECT_EQ(mod_encode_integer(c.encoding, c.value, out), c.bytes != nullptr) << c.value;
    // After a refusal the contents of `out` are left unchecked.
    if (c.bytes) {
      EXPECT_EQ(mod_hex_bytes(out), c.bytes) << c.value;
    }
  }
}

}  // namespace
