// The checks across packages over plans made by hand: what each keeps, its
// messages and every field of its diagnostics; and the shape check of the
// writes a built-in resolver emits, through a whole resolution.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_registries.h"

namespace {

using namespace mod_test;
using Write = ModResolution::Write;

// Builds plans by hand from small helpers, hands each to mod_resolve_cross_checks, and compares
// what is left in the plan, its errors and its diagnostics with expected text. The helpers give
// entries fixed feature names, so the package id is what tells two entries apart in a message. The
// order of entries in a plan matters, since a later entry is reported against an earlier one. The
// last test takes the longer path: a registered resolver emits writes from a shared vector, and a
// package manager scans a folder and resolves it once for each malformed shape.
ModBytes bytes(const std::string& hex) {
  ModBytes out;
  // Two digits make one byte, so "0102" becomes {1, 2}; a last digit without a partner is dropped
  // by the bound i + 1, and an empty text gives no bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Replaces the whole guarded run, so the two hex texts need the same length and fields stays
// empty.
Write full(const std::string& package, uint64_t address, const std::string& guard, const std::string& replacement,
           ModPatchTarget target = ModPatchTarget::MainExe, const std::string& feature = "f") {
  return {target, address, bytes(guard), bytes(replacement), {}, package, feature};
}
// Leaves replacement empty, so bytes the fields do not cover are only guarded, not written. The
// default target is disc_user, unlike full, which aims at the executable.
Write sparse(const std::string& package, uint64_t address, const std::string& guard,
             std::vector<Write::Field> fields, ModPatchTarget target = ModPatchTarget::DiscUser) {
  return {target, address, bytes(guard), {}, std::move(fields), package, "f"};
}
// Defaults to disc_raw, the space in which the cases below let overlays meet writes.
ModResolution::Overlay overlay(const std::string& package, uint64_t offset, const std::string& payload,
                               ModPatchTarget target = ModPatchTarget::DiscRaw) {
  return {target, offset, bytes(payload), "", "", package, "f"};
}
// With resume 0 the hook stands for a whole function; any other value makes it a partial
// replacement of the range from address up to, but not including, resume.
ModNativeHook hook(uint32_t address, const std::string& expected, uint32_t resume = 0) {
  return {address, bytes(expected), resume};
}
// The feature is "nf", which lets a diagnostic show whether a native module or a patch was
// involved: a/nf against w/f.
ModResolution::NativeModule module(const std::string& package, std::vector<ModNativeHook> hooks) {
  ModResolution::NativeModule m;
  m.module.feature = "nf";
  m.module.id = "m";
  m.module.platform = "linux-x86_64";
  m.module.hooks = std::move(hooks);
  m.package_id = package;
  return m;
}

// Keeps the plan's order within each kind. Offsets and plugin owners are spelled out, but modules
// and derived discs are only counted, and that last line is there even for an empty plan.
std::string kept_text(const ModResolution& plan) {
  std::string out;
  for (const Write& w : plan.writes) out += "write " + w.package_id + " " + write_text(w) + "\n";
  for (const auto& o : plan.overlays) out += "overlay " + o.package_id + " @" + std::to_string(o.offset) + "\n";
  for (const auto& p : plan.plugins) out += "plugin " + p.plugin_id + " " + p.package_id + "/" + p.feature_id + "\n";
  out += "native " + std::to_string(plan.native_modules.size()) + " derived " +
         std::to_string(plan.derived_discs.size()) + "\n";
  return out;
}

// Each case starts from an empty plan that make fills in; the other members say what must be left
// afterwards.
struct ConflictCase {
  const char* name;
  std::function<void(ModResolution&)> make;
  std::string kept;
  std::vector<std::string> errors;       // messages without a diagnostic
  std::vector<std::string> diagnostics;  // their messages are errors too, after the plain ones
};

TEST(ResolveConflicts, Cases) {
  const std::string no_native = "native 0 derived 0\n";
  // Module a holds 0x80001000 up to 0x80001010 with sixteen guard bytes, and b gets the given
  // range. A start of 0x1010 only touches it, 0x100C lies within its last four bytes, and 0x0FF0
  // to 0x1004 reaches in from below.
  const auto partial_pair = [](uint32_t second_start, uint32_t second_end) {
    return [=](ModResolution& p) {
      p.native_modules = {module("a", {hook(0x80001000, "00000000000000000000000000000000", 0x80001010)}),
                          module("b", {hook(0x80000000 | second_start, "00", 0x80000000 | second_end)})};
    };
  };
  // Ranges in the messages are half-open and cover only the bytes that disagree. In the second
  // case 01020304 and 01020404 differ at index 2, giving 0x80010002-0x80010003. Guards are
  // compared even where no field writes: in the fourth case the guards share 0x102 and 0x103, and
  // the byte ff of b meets 00 of a at 0x103. The entry that comes later in the plan is the one
  // dropped; an exact repeat goes without a message.
  const std::vector<ConflictCase> cases = {
      {"the same bytes and guard from two packages",
       [](ModResolution& p) { p.writes = {full("a", 0x80010000, "00000000", "01020304"),
                                          full("b", 0x80010000, "00000000", "01020304")}; },
       "write a 2147549184:00000000>01020304\n" + no_native, {}, {}},
      {"equal guards, different replacements",
       [](ModResolution& p) { p.writes = {full("a", 0x80010000, "00000000", "01020304"),
                                          full("b", 0x80010000, "00000000", "01020404")}; },
       "write a 2147549184:00000000>01020304\n" + no_native, {},
       {"b/f collides at main_exe:0x80010002-0x80010003 with a/f | main_exe:0x80010002-0x80010003 | b/f | a/f"}},
      {"overlapping runs that write the same bytes",
       [](ModResolution& p) { p.writes = {full("a", 0x100, "0000", "0102"), full("b", 0x101, "0000", "0203")}; },
       "write a 256:0000>0102\nwrite b 257:0000>0203\n" + no_native, {}, {}},
      {"a sparse guard differing in one byte, fields apart",
       [](ModResolution& p) { p.writes = {sparse("a", 0x100, "00000000", {{0, {0x11}}}),
                                          sparse("b", 0x102, "00ff0000", {{3, {0x22}}})}; },
       "write a 256:00000000 0=11\n" + no_native, {},
       {"b/f has an incompatible guard at disc_user:0x103-0x104 with a/f | disc_user:0x103-0x104 | b/f | a/f"}},
      {"writes of different targets never meet",
       [](ModResolution& p) { p.writes = {full("a", 0x100, "00", "01", ModPatchTarget::DiscRaw),
                                          full("b", 0x100, "ff", "02", ModPatchTarget::DiscUser)}; },
       "write a 256:00>01\nwrite b 256:ff>02\n" + no_native, {}, {}},
      {"a disc_raw write that only guards bytes an overlay replaces",
       [](ModResolution& p) {
         // Guards 0x10 to 0x13 but writes only 0x10, so the overlay's bytes at 0x12 and 0x13 fall
         // on guarded, unwritten ground and both entries stay.
         p.writes = {sparse("a", 0x10, "aabbccdd", {{0, {0x11}}}, ModPatchTarget::DiscRaw)};
         p.overlays = {overlay("b", 0x12, "9999")};
       },
       "write a 16:aabbccdd 0=11\noverlay b @18\n" + no_native, {}, {}},
      {"an overlay over written bytes, and over another overlay",
       [](ModResolution& p) {
         // Writes 11 at 0x10 and 22 at 0x11, the bytes overlays b and c are measured against.
         p.writes = {full("a", 0x10, "0000", "1122", ModPatchTarget::DiscRaw)};
         // b repeats the 22 and stays; c agrees at 0x10 but has 33 at 0x11 and goes. Among the
         // overlays, e agrees with d on 02 at 0x21 and stays, f repeats d and goes silently, and g
         // has 03 at 0x21 and is reported against d, the first to cover that byte.
         p.overlays = {overlay("b", 0x11, "22"), overlay("c", 0x0f, "001133"), overlay("d", 0x20, "0102"),
                       overlay("e", 0x21, "0203"), overlay("f", 0x20, "0102"), overlay("g", 0x21, "0303")};
       },
       "write a 16:0000>1122\noverlay b @17\noverlay d @32\noverlay e @33\n" + no_native, {},
       {"c/f collides at disc_raw:0x11-0x12 with a/f | disc_raw:0x11-0x12 | c/f | a/f",
        "g/f collides at disc_raw:0x21-0x22 with d/f | disc_raw:0x21-0x22 | g/f | d/f"}},
      {"partial ranges that touch", partial_pair(0x1010, 0x1020), "native 2 derived 0\n", {}, {}},
      {"partial ranges that overlap", partial_pair(0x100C, 0x1014), "native 2 derived 0\n",
       {"b: partial native hook ranges overlap"}, {}},
      {"partial ranges, the later one starting first", partial_pair(0x0FF0, 0x1004), "native 2 derived 0\n",
       {"b: partial native hook ranges overlap"}, {}},
      {"whole-function hooks inside and after a partial range",
       [](ModResolution& p) {
         // The hook of b at 0x80001000 lies inside a's range and gets two reports, although its
         // four zero bytes begin a's sixteen. The hook at 0x80001010 sits on the excluded end and
         // gets none.
         p.native_modules = {module("a", {hook(0x80001000, "00000000000000000000000000000000", 0x80001010)}),
                             module("b", {hook(0x80001000, "00000000"), hook(0x80001010, "00000000")})};
       },
       "native 2 derived 0\n", {"b: function hook entry lies inside a partial replacement range"},
       {"b: incompatible expected bytes for native-hook:4096 | native-hook:4096 | b/nf | a/nf"}},
      {"the top three address bits",
       [](ModResolution& p) {
         // The guard is all zero but the replacement starts with 01. Hook a expects zeros, as the
         // guard does, and still conflicts, so a hook is held against the patched bytes.
         p.writes = {full("w", 0x80010000, "00000000", "01000000")};
         // 0xA0010000, 0x00010000 and 0x80010000 become one address, 0x10000 or 65536, once the
         // top three bits are ignored. c agrees with a over their common four bytes, so only the
         // patch is held against it; d starts just past the patch and gets no message.
         p.native_modules = {module("a", {hook(0xA0010000, "00000000")}), module("b", {hook(0x00010000, "00000001")}),
                             module("c", {hook(0x80010000, "0000000000000000")}),
                             module("d", {hook(0x80010004, "00000000")})};
       },
       "write w 2147549184:00000000>01000000\nnative 4 derived 0\n", {},
       {"a: native hook guard conflicts with executable patch from w | native-hook:65536 | a/nf | w/f",
        "b: native hook guard conflicts with executable patch from w | native-hook:65536 | b/nf | w/f",
        "b: incompatible expected bytes for native-hook:65536 | native-hook:65536 | b/nf | a/nf",
        "c: native hook guard conflicts with executable patch from w | native-hook:65536 | c/nf | w/f"}},
      {"the longer hook stays in the map of addresses",
       [](ModResolution& p) {
         // b extends a's four bytes without contradicting them and takes its place. c would agree
         // with a, so the report against b shows that the longer guard is the one kept.
         p.native_modules = {module("a", {hook(0x80010000, "00000000")}),
                             module("b", {hook(0x80010000, "0000000011111111")}),
                             module("c", {hook(0x80010000, "0000000022222222")})};
       },
       "native 3 derived 0\n", {},
       {"c: incompatible expected bytes for native-hook:65536 | native-hook:65536 | c/nf | b/nf"}},
      {"one plugin id from two features",
       [](ModResolution& p) { p.plugins = {{"cam", "p", "f"}, {"cam", "p", "f"}, {"cam", "p", "g"}, {"fps", "q", "f"}}; },
       "plugin cam p/f\nplugin fps q/f\n" + no_native, {},
       {"p/g collides at plugin:cam with p/f | plugin:cam | p/g | p/f"}},
      {"three derived discs",
       [](ModResolution& p) {
         // No provider is dropped to settle the matter: all three stay counted in the plan and the
         // error names them in plan order.
         p.derived_discs = {{"vcdiff", "", "", 1, "", "a"}, {"vcdiff", "", "", 1, "", "b"},
                            {"vcdiff", "", "", 1, "", "c"}};
       },
       "native 0 derived 3\n", {"more than one derived-disc provider is active: a, b, c"}, {}},
  };
  for (const ConflictCase& c : cases) {
    ModResolution plan;
    c.make(plan);
    mod_resolve_cross_checks(plan);
    EXPECT_EQ(kept_text(plan), c.kept) << c.name;
    EXPECT_EQ(diagnostics_text(plan), c.diagnostics) << c.name;
    // Each diagnostic's message is expected among the plain errors as well, so the tables need not
    // list it twice.
    std::vector<std::string> errors = c.errors;
    for (const auto& d : plan.diagnostics) errors.push_back(d.message);
    std::vector<std::string> got = plan.errors;
    // Sorting both sides leaves the order of the errors open, while a missing or doubled message
    // still fails.
    std::sort(got.begin(), got.end());
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(got, errors) << c.name;
  }
}

TEST(ResolveConflicts, LocationTexts) {
  // The last byte is passed inclusively and printed plus one, so a single byte spans
  // 0x80010002-0x80010003.
  EXPECT_EQ(mod_location_text(ModPatchTarget::MainExe, 0x80010002, 0x80010002), "main_exe:0x80010002-0x80010003");
  EXPECT_EQ(mod_location_text(ModPatchTarget::DiscRaw, 0, 0), "disc_raw:0x0-0x1");
  // Unequal values show the order of the arguments: the last byte comes second and the first byte
  // third, printed as given without swapping. A target outside the named ones reads as disc_user.
  EXPECT_EQ(mod_location_text(static_cast<ModPatchTarget>(7), 0x20, 0xab), "disc_user:0xab-0x21");
}

TEST(ResolveConflicts, InvalidWritesOfABuiltinResolver) {
  // Static, so the lambda can read it without a capture and each later resolve sees the current
  // contents without registering again.
  static std::vector<Write> emitted;
  mod_register_builtin_resolver("test-shapes", [](const ModPackage&, const ModSelection&,
                                                  const ModBuiltinResolverContext&, std::vector<Write>& writes,
                                                  std::vector<std::string>&) {
    // Returning true with no error text means that any refusal comes from the check made on the
    // emitted writes.
    writes.insert(writes.end(), emitted.begin(), emitted.end());
    return true;
  });
  // Its feature "x" is the one the manifest below declares, and its guard is two bytes long, which
  // the field shapes count on.
  const Write good = full("p", 0x80010000, "0000", "0102", ModPatchTarget::MainExe, "x");
  // Changes a copy of the valid write, so each shape departs from it only as its lambda says.
  const auto with = [&](const std::function<void(Write&)>& change) {
    Write w = good;
    change(w);
    return w;
  };
  // The empty guard clears the replacement too, so the lengths still match and emptiness alone is
  // at fault. With the two-byte guard, two bytes at offset 1 would end at 3, and offset 3 is
  // already beyond the end.
  const struct {
    const char* name;
    Write write;
  } shapes[] = {
      {"an empty guard", with([](Write& w) { w.expected.clear(); w.replacement.clear(); })},
      {"a replacement of another length", with([](Write& w) { w.replacement.push_back(3); })},
      {"fields beside a replacement", with([](Write& w) { w.fields = {{0, {1}}}; })},
      {"an empty field", with([](Write& w) { w.replacement.clear(); w.fields = {{0, {}}}; })},
      {"a field past the guard", with([](Write& w) { w.replacement.clear(); w.fields = {{1, {1, 2}}}; })},
      {"a field offset past the guard", with([](Write& w) { w.replacement.clear(); w.fields = {{3, {1}}}; })},
      {"fields out of order", with([](Write& w) { w.replacement.clear(); w.fields = {{1, {1}}, {0, {1}}}; })},
      {"overlapping fields", with([](Write& w) {
         // Three guard bytes hold both fields with room to spare; the first covers offsets 0 and
         // 1, the second offset 1, so the overlap is what gets refused.
         w.expected = bytes("000000");
         w.replacement.clear();
         w.fields = {{0, {1, 2}}, {1, {1}}};
       })},
  };
  TempDir dir;
  // The feature is on by default and the target names no disc digest, so the resolver runs without
  // any selection and with an empty disc text.
  dir.write("mods/installed/p/1.0.0/manifest.toml",
            "format_version = 9\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\nresolver = \"builtin:test-shapes\"\n"
            "[[target]]\ngame_id = \"orvandale\"\n[[feature]]\nid = \"x\"\nname = \"X\"\ndefault_enabled = true\n");
  ModPackageManager m(dir / "mods");
  ASSERT_TRUE(m.scan());
  ASSERT_EQ(m.warnings, std::vector<std::string>{});
  // The valid write must resolve alone first; otherwise the failures below could come from the
  // package instead of the shape.
  emitted = {good};
  EXPECT_TRUE(m.resolve("orvandale", "", "").ok);
  for (const auto& s : shapes) {
    // The malformed write comes with a valid one, which must not rescue the plan.
    emitted = {s.write, good};
    const ModResolution plan = m.resolve("orvandale", "", "");
    EXPECT_FALSE(plan.ok) << s.name;
    // Exactly one error, which names package and feature but not the shape, so the trace text has
    // to tell the cases apart.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/x: resolver emitted invalid write"}) << s.name;
    EXPECT_TRUE(plan.diagnostics.empty()) << s.name;
  }
}

}  // namespace
