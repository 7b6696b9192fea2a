// The resolution driver over small catalogues made from manifest texts:
// which packages take part, the checks before anything is built, the
// dependency order and the built-in resolvers.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_registries.h"

namespace {

using namespace mod_test;

// A manifest: `top` holds top-level keys, `tables` what follows the target.
std::string manifest(const std::string& id, const std::string& top, const std::string& tables,
                     const std::string& version = "1.0.0", const std::string& game = "orvandale") {
  // TOML assigns a bare key to the table opened last, so `top` has to come before [[target]]. For
  // the same reason `tables` may begin with further keys of the target, as the case with
  // exe_sha256 does, before it opens a table of its own.
  return "format_version = 9\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Name of " + id + "\"\n" +
         top + "\n[[target]]\ngame_id = \"" + game + "\"\n" + tables;
}
// A feature-style package whose one feature is on by default.
std::string featured(const std::string& id, const std::string& top = "", const std::string& tables = "") {
  // The feature comes on by default, so a package made here takes part without any stored
  // selection; a plain manifest() without a feature does not.
  return manifest(id, top, "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + tables);
}
// Opens its own table, so it can be passed as `tables` behind the feature. The default requirement
// accepts any version.
std::string depends(const std::string& id, const std::string& requirement = "*") {
  return "[[dependency]]\nid = \"" + id + "\"\nversion = \"" + requirement + "\"\n";
}

// Both tests call this so that each can run alone, which means the same names may be registered
// twice in one process.
void register_test_resolvers() {
  // Adds a message and returns false. The case that uses it expects exactly this message, so the
  // driver must not add one of its own.
  mod_register_builtin_resolver("test-fails", [](const ModPackage& p, const ModSelection&,
                                                 const ModBuiltinResolverContext&, std::vector<ModResolution::Write>&,
                                                 std::vector<std::string>& errors) {
    errors.push_back(p.id + ": its own message");
    return false;
  });
  // Reports what it was given through the write it makes: the replacement byte holds the number of
  // active packages and the feature id tells whether the selection has an entry for f.
  mod_register_builtin_resolver("test-writes", [](const ModPackage& p, const ModSelection& s,
                                                  const ModBuiltinResolverContext& context,
                                                  std::vector<ModResolution::Write>& writes,
                                                  std::vector<std::string>&) {
    ModResolution::Write w;
    w.address = 0x80010000;
    w.expected = {1};
    // With p and z active the byte is 2.
    w.replacement = {static_cast<uint8_t>(context.packages->size())};
    w.package_id = p.id;
    // Looks for the presence of an entry, not for its value. A feature that is on merely by
    // default has none, so it yields "default".
    w.feature_id = s.features.contains("f") ? "stored" : "default";
    writes.push_back(w);
    return true;
  });
}

// `select` edits the selections between scan and resolve, and `order` lists package ids as the
// plan has them. The last two members have defaults so that most cases can leave them out.
struct DriverCase {
  const char* name;
  std::vector<std::string> manifests;
  std::function<void(ModPackageManager&)> select;
  bool ok;
  std::vector<std::string> order;
  std::vector<std::string> errors;
  const char* game = "orvandale";
  const char* exe = "";
};

// Makes the catalogue of `manifests` under a fresh mods root of `dir`.
ModPackageManager scanned(const TempDir& dir, const std::vector<std::string>& manifests) {
  // The installed folder is named after id and version, so each text is first read from the
  // scratch file m.toml to learn them. That file is overwritten for the next text; the copy under
  // mods/installed is the one scanned.
  for (const std::string& text : manifests) {
    ModPackage p;
    std::string error;
    EXPECT_TRUE(ModPackageManager::read_manifest(dir.write("m.toml", text), p, &error)) << error;
    dir.write("mods/installed/" + p.id + "/" + p.version + "/manifest.toml", text);
  }
  // The manager is made once all manifests are in place, so one scan finds the lot. A warning here
  // would mean that a case's manifest is malformed, not that resolution is wrong.
  ModPackageManager m(dir / "mods");
  EXPECT_TRUE(m.scan());
  EXPECT_TRUE(m.warnings.empty());
  return m;
}

TEST(ResolveDriver, Cases) {
  register_test_resolvers();
  // Leaves the selections untouched, so the defaults in the manifests decide.
  const auto none = [](ModPackageManager&) {};
  // Has the form of a SHA-256 digest but cannot equal the executable digest of the cases, which is
  // empty.
  const std::string digest(64, 'a');
  // Error lists are compared whole and in order. In "dependencies first", a needs c and c needs b,
  // so the plan must run b, c, a although a has the first id; x and y, which need nothing, fall
  // back to the order of ids. A conflict listed by both sides is reported once from each, and a
  // dependency that is installed but off is reported differently from one with the wrong version.
  const std::vector<DriverCase> cases = {
      {"a selected version that was removed", {featured("a")},
       [](auto& m) { m.selections["a"].version = "2.0.0"; }, false, {},
       {"selected package/version is not installed: a"}},
      {"no selection: the newest version, silently", {featured("a")}, none, true, {"a"}, {}},
      {"a legacy package switched off takes no part", {manifest("a", "", "")}, none, true, {}, {}},
      {"a target of every game", {manifest("a", "", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n",
                                           "1.0.0", "*")},
       none, true, {"a"}, {}, "another-game"},
      {"a target of another executable",
       {manifest("a", "", "exe_sha256 = \"" + digest + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n")},
       none, false, {}, {"package does not target this game/image: a"}},
      {"dependencies first", {featured("a", "", depends("c")), featured("b"), featured("c", "", depends("b"))}, none,
       true, {"b", "c", "a"}, {}},
      {"independent packages by id", {featured("y"), featured("x")}, none, true, {"x", "y"}, {}},
      {"a cycle", {featured("a", "", depends("b")), featured("b", "", depends("a"))}, none, false, {},
       {"dependency cycle includes a"}},
      {"a dependency installed but off", {featured("a", "", depends("b")), manifest("b", "", "")}, none, false, {},
       {"a requires enabled package b"}},
      {"a dependency of another version", {featured("a", "", depends("b", ">=2.0.0")), featured("b")}, none, false, {},
       {"a requires b >=2.0.0"}},
      {"conflicts listed both ways", {featured("a", "conflicts = [\"b\"]"), featured("b", "conflicts = [\"a\"]")}, none,
       false, {}, {"a conflicts with b", "b conflicts with a"}},
      {"a constraint under the stored selection",
       {manifest("p", "",
                 "[[feature]]\nid = \"a\"\nname = \"Alpha\"\ndefault_enabled = true\n"
                 "[[feature]]\nid = \"b\"\nname = \"Beta\"\n"
                 "[[constraint]]\nfeature = \"b\"\nkind = \"requires_feature\"\nrequires_feature = \"a\"\n")},
       [](auto& m) {
         // Reverses both defaults: a is on and b off in the manifest. The error calls the missing
         // feature by its name, Alpha, but the one that needs it by its id, b.
         m.selections["p"].features["a"].enabled = false;
         m.selections["p"].features["b"].enabled = true;
       },
       false, {}, {"p/b: requires Alpha to be enabled"}},
      {"stored values an option refuses",
       {featured("p", "",
                 "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                 "default = 1\n"),
        manifest("q", "", "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n")},
       [](auto& m) {
         // 7 lies within 0 to 10; it is the leading zero that makes the text invalid.
         m.selections["p"].features["f"].values["n"] = "07";
         // q has no feature, so it is switched on as a whole and its values sit on the selection
         // itself. Its error carries "legacy" in place of a feature id. "+5" is refused for its
         // sign, since 5 would be in range.
         m.selections["q"] = ModSelection{true, "", {{"speed", "+5"}}, {}};
       },
       false, {}, {"p/f: invalid value for n", "q/legacy: invalid value for speed"}},
      {"a stored value of a feature that is off is not looked at",
       {featured("p", "",
                 "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                 "default = 1\n"),
        featured("r")},
       [](auto& m) {
         // The same refused text as in the case before, but under a feature that is off. p has no
         // other feature, so it drops out and r is resolved without an error.
         m.selections["p"].features["f"] = ModFeatureSelection{false, {{"n", "07"}}, {}};
       },
       true, {"r"}, {}},
      {"a missing built-in resolver", {featured("p", "resolver = \"builtin:absent\"")}, none, false, {},
       {"p: built-in resolver is unavailable: absent"}},
      {"a built-in resolver that reports its own failure", {featured("p", "resolver = \"builtin:test-fails\"")}, none,
       false, {}, {"p: its own message"}},
      {"a built-in resolver with writes", {featured("p", "resolver = \"builtin:test-writes\""), featured("z")},
       [](auto& m) { m.selections["p"].features["f"].enabled = true; }, true, {"p", "z"}, {}},
  };
  for (const DriverCase& c : cases) {
    // A fresh root for each case keeps the packages of one out of the scan of the next.
    TempDir dir;
    ModPackageManager m = scanned(dir, c.manifests);
    // The selections are changed after the scan, so a case can store values that the catalogue
    // would refuse, or a version it does not have.
    c.select(m);
    const ModResolution plan = m.resolve(c.game, c.exe, "");
    std::vector<std::string> order;
    for (const ModPackage* p : plan.packages) order.push_back(p->id);
    EXPECT_EQ(plan.ok, c.ok) << c.name;
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(plan.errors, c.errors) << c.name;
    // A usable plan has a digest of 64 hex digits, a failed one an empty string.
    EXPECT_EQ(plan.digest.size(), c.ok ? 64u : 0u) << c.name;
    // A failed plan must hold no writes that could be applied by mistake. The expected order of
    // the failing cases is empty as well, so it lists no packages either.
    if (!c.ok) {
      EXPECT_TRUE(plan.writes.empty()) << c.name;
    }
  }
}

// Checks the resolver's arguments through the one write that test-writes makes, resolving twice
// with the same two packages.
TEST(ResolveDriver, ABuiltinResolverSeesItsSelectionAndTheActivePackages) {
  register_test_resolvers();
  TempDir dir;
  ModPackageManager m = scanned(dir, {featured("p", "resolver = \"builtin:test-writes\""), featured("z")});
  ModResolution plan = m.resolve("orvandale", "", "");
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].feature_id, "default");
  EXPECT_EQ(plan.writes[0].replacement, ModBytes{2}) << "two active packages";
  // The feature was already on by default, so this changes no behaviour; it creates the stored
  // entry, and that alone turns "default" into "stored".
  m.selections["p"].features["f"].enabled = true;
  plan = m.resolve("orvandale", "", "");
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].package_id, "p");
  EXPECT_EQ(plan.writes[0].feature_id, "stored");
}

}  // namespace
