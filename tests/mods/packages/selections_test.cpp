// Selections: the derived rules, the queries, the plain setters and the
// feature switching with its runtime constraints, over catalogues made in
// memory. Every refused call must leave the stored selections as they were.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_selection.h"

namespace {

using namespace mod_test;

// The label repeats the id, and the format is passed on as plain text. The catalogue uses file,
// folder and directory; the setter cases expect the last two to ask for a directory on disk alike.
ModResource resource(const std::string& feature, const std::string& id, const std::string& format) {
  ModResource r;
  r.feature = feature;
  r.id = id;
  r.label = id;
  r.format = format;
  return r;
}

// The type is not set here, so the option keeps the one ModOption starts with. PlainSetters
// depends on that being the boolean type, since it expects True in capitals to be refused.
ModOption boolean_option(const std::string& feature, const std::string& id) {
  ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = id;
  o.default_value = "false";
  return o;
}

// leg: a legacy package in two versions; feat: features on (default on) and
// off, with options and resources; fs: the feature-switching package; odd:
// a requirement naming a legacy feature.
ModPackageManager catalogue_manager() {
  ModPackageManager m;
  // Two versions let the tests tell a pinned version from an unpinned one: with nothing stored,
  // selected_package gives 1.1.0. No features are passed, yet the catalogued package answers to a
  // feature named legacy.
  for (const char* version : {"1.0.0", "1.1.0"}) {
    ModPackage leg = package("leg", version);
    // The options name the feature legacy, but a value chosen for them is stored on the package
    // itself, as in values={speed=20}, and not in a feature entry.
    leg.options = {boolean_option("legacy", "fast"), integer_option("legacy", "speed", "Speed", 0, 100, "10")};
    // Counted from the minimum 0 in steps of 5, the values 15 and 20 are valid. 16 is within 0 to
    // 100 but leaves a remainder of 1, so it is refused.
    leg.options[1].step = 5;
    leg.resources = {resource("legacy", "font", "file")};
    add(m, leg);
  }

  ModPackage feat = package("feat", "2.0.0", {feature("on", "On", true), feature("off", "Off")});
  // One option sits on the feature that is on by default and one on the feature that is off, so
  // the queries can show that an option of a switched-off feature still has a readable value.
  feat.options = {integer_option("on", "lo", "Low", 0, 10, "1"), choice_option("off", "mode", "Mode", {"a", "b"}, "a")};
  feat.resources = {resource("on", "tables", "file"), resource("on", "shots", "folder"), resource("on", "dump", "directory")};
  add(m, feat);

  ModPackage fs = package("fs", "1.0.0",
                          {feature("A", "Alpha"), feature("B", "Beta"), feature("C", "Gamma"), feature("D", "Delta"),
                           feature("E", "Epsilon"), feature("O", "Order")});
  // The defaults matter to the switching tests. Mode starts at slow, so enabling C really has to
  // change it, and lo 1 with hi 5 is in order, so O can be switched on until lo is set to 9.
  fs.options = {choice_option("A", "mode", "Mode", {"fast", "slow"}, "slow"),
                integer_option("O", "lo", "Low", -10, 10, "1"), integer_option("O", "hi", "High", -10, 10, "5")};
  // The kind stays at ModConstraint's default, which is the ordering rule: the first option listed
  // must not exceed the second. Swapping the two ids would turn the rule round.
  ModConstraint order;
  order.feature = "O";
  order.options = {"lo", "hi"};
  // D and E form a cycle on purpose: a switch that follows requirements without noticing what it
  // has already visited would not come to an end here.
  fs.constraints = {requires_feature("B", "A"), requires_feature("C", "A", "mode", "fast"), requires_feature("D", "E"),
                    requires_feature("E", "D"), order};
  add(m, fs);

  // The legacy feature is declared by hand next to an ordinary one, because a requirement that
  // points at a legacy feature must be refused when X is switched on.
  ModFeature legacy = feature("legacy", "Legacy");
  legacy.legacy = true;
  ModPackage odd = package("odd", "1.0.0", {feature("X", "X"), legacy});
  odd.constraints = {requires_feature("X", "legacy")};
  add(m, odd);
  return m;
}

TEST(Selections, DerivedRulesAndQueries) {
  ModPackageManager m = catalogue_manager();
  // With nothing stored, the answers come from the declarations: a feature follows its default, a
  // legacy package counts as off, and an unknown feature reads as off instead of failing.
  EXPECT_TRUE(m.feature_enabled("feat", "on"));
  EXPECT_FALSE(m.feature_enabled("feat", "off"));
  EXPECT_FALSE(m.feature_enabled("leg", "legacy"));
  EXPECT_FALSE(m.feature_enabled("feat", "none"));
  // A feature-style package is active through its features. Here the default of on is enough, and
  // once that switch is stored as off further down, the same package is inactive.
  EXPECT_TRUE(mod_package_active(*m.selected_package("feat"), m.effective_selection("feat")));
  EXPECT_FALSE(mod_package_active(*m.selected_package("leg"), m.effective_selection("leg")));
  ASSERT_NE(m.selected_feature("leg", "legacy"), nullptr);
  EXPECT_TRUE(m.selected_feature("leg", "legacy")->legacy);
  EXPECT_EQ(m.selected_package("leg")->version, "1.1.0");
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "speed"), "10");
  EXPECT_EQ(m.feature_option_value("feat", "on", "lo"), "1");
  // An unknown option gives the empty text, so a caller cannot tell it from an option whose value
  // is empty.
  EXPECT_EQ(m.feature_option_value("feat", "on", "none"), "");
  EXPECT_TRUE(m.selections.empty()) << "queries insert nothing";

  // These lines write into the map directly and so pass by the setters' checks. That is how a
  // resource can be stored for the legacy feature, which set_feature_resource_path refuses.
  m.selections["leg"].enabled = true;
  m.selections["leg"].values["speed"] = "15";
  m.selections["leg"].features["legacy"].resources["font"] = "/stored";
  m.selections["feat"].features["on"].enabled = false;
  m.selections["feat"].features["on"].values["lo"] = "3";
  m.selections["feat"].features["off"].values["mode"] = "b";  // an entry without a switch keeps the default
  EXPECT_TRUE(m.feature_enabled("leg", "legacy"));
  EXPECT_FALSE(m.feature_enabled("feat", "on"));
  EXPECT_FALSE(m.feature_enabled("feat", "off"));
  EXPECT_FALSE(mod_package_active(*m.selected_package("feat"), m.effective_selection("feat")));
  // The value was stored on the package, and the query for the feature legacy finds it there: 15
  // replaces the default 10.
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "speed"), "15");
  EXPECT_EQ(m.feature_option_value("feat", "on", "lo"), "3");
  EXPECT_EQ(m.feature_option_value("feat", "off", "mode"), "b");
  // The legacy feature declares font and has a stored path for it, yet the query answers with an
  // empty path: resource paths are given out for ordinary features only.
  EXPECT_EQ(m.feature_resource_path("leg", "legacy", "font"), fs::path());

  // A selected version that is gone: every query gives its empty answer.
  m.selections["leg"].version = "0.9.0";
  // The stored version is matched as it stands. There is no fallback to the installed 1.1.0, so
  // the package, its feature, its switch and its values all read as absent although leg is still
  // stored as enabled.
  EXPECT_EQ(m.selected_package("leg"), nullptr);
  EXPECT_EQ(m.selected_feature("leg", "legacy"), nullptr);
  EXPECT_FALSE(m.feature_enabled("leg", "legacy"));
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "speed"), "");
  // Only the two entries made above are left: a query that finds no package neither drops the
  // stale selection nor adds a new one.
  EXPECT_EQ(m.selections.size(), 2u);
}

// One setter call and its expected outcome. The texts are borrowed pointers, so a string whose
// c_str() is put in a case must outlive run_cases. When error is set, want is not read and may be
// null.
struct SetterCase {
  const char* name;
  // The error pointer may be null: run_cases makes the call a second time without one, so a case
  // must hand the pointer on and not write through it.
  std::function<bool(ModPackageManager&, std::string*)> call;
  const char* error;  // null: the call succeeds
  const char* want;   // the stored selections after a success
  std::function<void(ModPackageManager&)> setup = {};  // steps before the call, which must succeed
};

// Each case gets its own catalogue, so cases cannot affect one another and may be reordered. The
// optional start runs before the case's own setup and is meant for a state shared by the whole
// table.
void run_cases(const std::vector<SetterCase>& cases, const std::function<void(ModPackageManager&)>& start = {}) {
  for (const SetterCase& c : cases) {
    ModPackageManager m = catalogue_manager();
    if (start) start(m);
    if (c.setup) c.setup(m);
    // The snapshot is taken after start and setup, so a refused call is compared with the prepared
    // state and not with an empty one.
    const std::string before = selections_text(m);
    // The marker shows whether the setter wrote to the text: a success must leave it alone, and a
    // refusal must replace it with the exact message.
    std::string error = "untouched";
    const bool ok = c.call(m, &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(error, c.error) << c.name;
      EXPECT_EQ(selections_text(m), before) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      EXPECT_EQ(error, "untouched") << c.name;
      EXPECT_EQ(selections_text(m), c.want) << c.name;
    }
    // The same call runs again on the same manager, after its first effect. It must give the same
    // result, so a case has to be repeatable: enabling what is already on succeeds, and a refused
    // call is refused once more.
    EXPECT_EQ(c.call(m, nullptr), ok) << c.name << " (without an error text)";
  }
}

TEST(Selections, PlainSetters) {
  // The folder has to live until run_cases returns, because set_feature_resource_path looks at the
  // disk when it is called.
  TempDir dir;
  const fs::path file = dir.write("tables.bin", "t");
  const fs::path folder = dir / "shots";
  fs::create_directories(folder);
  // The link shows two things: a link to a folder passes as a folder, and the stored path is the
  // link's own and not that of its target.
  fs::create_directory_symlink(folder, dir / "linked");
  // The two bytes cannot occur in UTF-8. The file is really created, so the refusal comes from its
  // name and not from a missing file; this needs a file system that takes arbitrary bytes in
  // names, as Linux ones do.
  const std::string odd_name = "\xff\xfe.bin";
  const fs::path odd_file = dir.write(odd_name, "x");
  const std::string f = file.string(), d = folder.string(), l = (dir / "linked").string();
  // Builds the expected text for one stored path. The switch stays unset because choosing a
  // resource does not enable the feature, and the package's own enabled stays 0.
  const auto resources = [](const std::string& id, const std::string& path) {
    return "feat: enabled=0 version= values={} [on enabled=unset values={} resources={" + id + "=" + path + "}]\n";
  };
  // Named strings are needed here: the cases keep only the c_str() pointers, which would dangle if
  // they came from temporaries.
  const std::string on_file = resources("tables", f), on_folder = resources("shots", d),
                    on_dir = resources("dump", d), on_link = resources("shots", l);

  // A stored version that stays empty means that no version was pinned. Several refusals use input
  // that is otherwise good, so that one check is isolated: lo is declared with 3 in its range but
  // needs its feature named, and 1.0 is only the start of an installed version.
  run_cases({
      {"set_enabled of an id not catalogued",
       [](auto& m, auto* e) { return m.set_enabled("nope", true, e); }, "package is not installed", nullptr},
      {"set_enabled of a feature-style package",
       [](auto& m, auto* e) { return m.set_enabled("feat", true, e); },
       "feature-style packages must be enabled per feature", nullptr},
      {"set_enabled on", [](auto& m, auto* e) { return m.set_enabled("leg", true, e); }, nullptr,
       "leg: enabled=1 version= values={}\n"},
      {"set_enabled off", [](auto& m, auto* e) { return m.set_enabled("leg", false, e); }, nullptr,
       "leg: enabled=0 version= values={}\n"},
      {"select_version of the empty text", [](auto& m, auto* e) { return m.select_version("leg", "", e); },
       "package version is not installed", nullptr},
      {"select_version of a version not installed",
       [](auto& m, auto* e) { return m.select_version("leg", "1.0", e); }, "package version is not installed",
       nullptr},
      {"select_version of an id not catalogued",
       [](auto& m, auto* e) { return m.select_version("nope", "1.0.0", e); }, "package version is not installed",
       nullptr},
      {"select_version", [](auto& m, auto* e) { return m.select_version("leg", "1.0.0", e); }, nullptr,
       "leg: enabled=0 version=1.0.0 values={}\n"},
      {"set_option of a feature-style package, even for a declared id",
       [](auto& m, auto* e) { return m.set_option("feat", "lo", "3", e); },
       "feature-style package options must name a feature", nullptr},
      {"set_option without a package", [](auto& m, auto* e) { return m.set_option("nope", "speed", "5", e); },
       "package/version is not installed", nullptr},
      {"set_option of an unknown option", [](auto& m, auto* e) { return m.set_option("leg", "slow", "1", e); },
       "unknown package option", nullptr},
      {"set_option off the step", [](auto& m, auto* e) { return m.set_option("leg", "speed", "16", e); },
       "invalid option value", nullptr},
      {"set_option of a boolean in capitals", [](auto& m, auto* e) { return m.set_option("leg", "fast", "True", e); },
       "invalid option value", nullptr},
      {"set_option", [](auto& m, auto* e) { return m.set_option("leg", "speed", "20", e); }, nullptr,
       "leg: enabled=0 version= values={speed=20}\n"},
      {"resource of no feature", [](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "x", "/", e); },
       "unknown feature resource", nullptr},
      {"resource of another feature",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "off", "tables", f, e); },
       "unknown feature resource", nullptr},
      {"resource of the legacy feature",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("leg", "legacy", "font", f, e); },
       "unknown feature resource", nullptr},
      {"resource path empty", [](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", "", e); },
       "resource path is empty", nullptr},
      {"a file for a folder",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "shots", f, e); },
       "selected resource path is not a directory", nullptr},
      {"a file for a directory",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "dump", f, e); },
       "selected resource path is not a directory", nullptr},
      {"a folder for a file",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", d, e); },
       "selected resource path is not a file", nullptr},
      {"a missing file",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", f + ".gone", e); },
       "selected resource path is not a file", nullptr},
      {"a file whose name is not UTF-8",
       [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", odd_file, e); },
       "resource path is not valid UTF-8", nullptr},
      {"a file", [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", f, e); }, nullptr,
       on_file.c_str()},
      {"a folder", [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "shots", d, e); },
       nullptr, on_folder.c_str()},
      {"a directory", [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "dump", d, e); },
       nullptr, on_dir.c_str()},
      {"a link to a folder", [=](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "shots", l, e); },
       nullptr, on_link.c_str()},
  });
}

TEST(Selections, AVersionNoLongerInstalledRefusesEverySetterButSelectVersion) {
  // The stale version is written straight into the map, since select_version would refuse one that
  // is not installed. Both packages get it so that the legacy and the feature setters are covered.
  const auto gone = [](ModPackageManager& m) {
    m.selections["leg"].version = "0.9.0";
    m.selections["feat"].version = "0.9.0";
  };
  // Only leg changes; feat keeps its stale version, which shows that a repair touches the named
  // package alone. Its enabled switch is not altered either.
  const char* repaired = "feat: enabled=0 version=0.9.0 values={}\nleg: enabled=0 version=1.1.0 values={}\n";
  // With a stale version the messages depend on the setter: the package setters report the package
  // or version, while the feature setters report an unknown feature, option or resource.
  run_cases(
      {
          {"set_enabled", [](auto& m, auto* e) { return m.set_enabled("leg", true, e); },
           "package/version is not installed", nullptr},
          {"set_option", [](auto& m, auto* e) { return m.set_option("leg", "speed", "5", e); },
           "package/version is not installed", nullptr},
          {"set_feature_resource_path",
           [](auto& m, auto* e) { return m.set_feature_resource_path("feat", "on", "tables", "/", e); },
           "unknown feature resource", nullptr},
          {"set_feature_enabled", [](auto& m, auto* e) { return m.set_feature_enabled("feat", "on", true, e); },
           "unknown package feature", nullptr},
          {"set_feature_option", [](auto& m, auto* e) { return m.set_feature_option("feat", "on", "lo", "2", e); },
           "unknown feature option", nullptr},
          {"select_version repairs it", [](auto& m, auto* e) { return m.select_version("leg", "1.1.0", e); }, nullptr,
           repaired},
      },
      gone);
}

// Feature switching on the package fs: B requires A; C requires A with mode
// fast; D and E require each other; O keeps lo <= hi.
TEST(FeatureSwitching, RequirementsAndConstraints) {
  const auto on = [](const char* feature) {
    return [=](ModPackageManager& m, std::string* e) { return m.set_feature_enabled("fs", feature, true, e); };
  };
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda. The
  // case then still runs, so a broken setup shows up as a second failure there.
  const auto enable = [](const char* feature, bool value) {
    return [=](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("fs", feature, value)); };
  };
  const auto option = [](const char* feature, const char* id, const char* value) {
    return [=](ModPackageManager& m) { ASSERT_TRUE(m.set_feature_option("fs", feature, id, value)); };
  };
  const auto set_option = [](const char* feature, const char* id, const char* value) {
    return [=](ModPackageManager& m, std::string* e) { return m.set_feature_option("fs", feature, id, value, e); };
  };
  const std::string none = "values={} resources={}";
  const std::string ab = "fs: enabled=0 version= values={} [A enabled=1 " + none + "] [B enabled=1 " + none + "]\n";
  // Switching off writes an explicit 0 for A and for its dependent B; the entries are not removed,
  // so the choice does not fall back to the declared default.
  const std::string ab_off = "fs: enabled=0 version= values={} [A enabled=0 " + none + "] [B enabled=0 " + none + "]\n";
  // C asks for a value as well as a switch, so enabling it stores mode=fast in A in place of the
  // default slow.
  const std::string ac = "fs: enabled=0 version= values={} [A enabled=1 values={mode=fast} resources={}] [C enabled=1 " +
                         none + "]\n";
  // A itself stays on, because only the value that C needs was taken away. The value slow is
  // stored although it equals the default.
  const std::string ac_slow =
      "fs: enabled=0 version= values={} [A enabled=1 values={mode=slow} resources={}] [C enabled=0 " + none + "]\n";
  const std::string de = "fs: enabled=0 version= values={} [D enabled=1 " + none + "] [E enabled=1 " + none + "]\n";
  // The pair is out of order, 9 against the default hi of 5, but it is accepted because a
  // constraint is checked only while its owner is on.
  const std::string lo = "fs: enabled=0 version= values={} [O enabled=unset values={lo=9} resources={}]\n";
  const std::string mode = "fs: enabled=0 version= values={} [A enabled=unset values={mode=fast} resources={}]\n";

  // Both ways of reaching lo 9 with O on must fail: switching O on after the value, and setting
  // the value after the switch. The message names package and feature by id but the two options by
  // label.
  run_cases({
      {"enabling B enables A", on("B"), nullptr, ab.c_str()},
      {"disabling A then disables B",
       [](auto& m, auto* e) { return m.set_feature_enabled("fs", "A", false, e); }, nullptr, ab_off.c_str(),
       enable("B", true)},
      {"enabling C sets A's mode", on("C"), nullptr, ac.c_str()},
      {"A's mode set back switches C off", set_option("A", "mode", "slow"), nullptr, ac_slow.c_str(),
       enable("C", true)},
      {"a cycle of requirements, from D", on("D"), nullptr, de.c_str()},
      {"a cycle of requirements, from E", on("E"), nullptr, de.c_str()},
      {"out of order while off", set_option("O", "lo", "9"), nullptr, lo.c_str()},
      {"switched on out of order", on("O"), "fs/O: Low must be less than or equal to High", nullptr,
       option("O", "lo", "9")},
      {"set out of order while on", set_option("O", "lo", "9"), "fs/O: Low must be less than or equal to High",
       nullptr, enable("O", true)},
      {"an option value not declared", set_option("A", "mode", "medium"), "invalid feature option value", nullptr},
      {"an option of a feature", set_option("A", "mode", "fast"), nullptr, mode.c_str()},
      {"an unknown option", set_option("A", "speed", "1"), "unknown feature option", nullptr},
      {"an unknown feature", on("Z"), "unknown package feature", nullptr},
      {"the legacy feature's switch", [](auto& m, auto* e) { return m.set_feature_enabled("leg", "legacy", true, e); },
       "unknown package feature", nullptr},
      {"the legacy feature's options",
       [](auto& m, auto* e) { return m.set_feature_option("leg", "legacy", "speed", "20", e); },
       "unknown feature option", nullptr},
  });
}

// The documented exception: a refused first call leaves an empty selection.
TEST(FeatureSwitching, ARefusedFirstCallLeavesAnEmptySelection) {
  ModPackageManager m = catalogue_manager();
  std::string error;
  EXPECT_FALSE(m.set_feature_enabled("odd", "X", true, &error));
  EXPECT_EQ(error, "X: has an invalid feature requirement");
  EXPECT_EQ(selections_text(m), "odd: enabled=0 version= values={}\n");

  // The first call must succeed for the second to run at all. If it failed, the error would still
  // hold the text from the package odd, and the next check would notice.
  EXPECT_FALSE(m.set_feature_enabled("fs", "O", true) && m.set_feature_option("fs", "O", "lo", "9", &error));
  EXPECT_EQ(error, "fs/O: Low must be less than or equal to High");
  // The value c is not among a and b, and this is found before an entry for feat is made. That
  // differs from the refused switch above, which had already made its entry.
  EXPECT_FALSE(m.set_feature_option("feat", "off", "mode", "c", &error));
  EXPECT_FALSE(m.selections.contains("feat")) << "a value refused before the selection is taken inserts nothing";
}

TEST(FeatureSwitching, RuntimeConstraintMessages) {
  // Q has an empty label, and so does its option, so that the messages have to fall back to the
  // ids; P and off have labels that differ from their ids.
  ModPackage p = package("rc", "1.0.0", {feature("P", "Parent"), feature("Q", ""), feature("off", "Off")});
  p.options = {choice_option("P", "mode", "Mode", {"fast", "slow"}, "slow"),
               choice_option("Q", "opt", "", {"0", "1"}, "0"), integer_option("P", "n", "N", 0, 9, "1")};
  // No values are stored, so the options are judged by their defaults: mode counts as slow, which
  // meets one requirement below and breaks another.
  ModSelection s;
  s.features["P"].enabled = true;
  s.features["Q"].enabled = true;
  ModSelection q_off = s;
  q_off.features["Q"].enabled = false;
  // The text is put in directly, since it is no integer in the range 0 to 9. The check must report
  // it instead of comparing it.
  ModSelection p_text = s;
  p_text.features["P"].values["n"] = "x";
  ModConstraint ordered;
  ordered.feature = "P";
  // Naming the same option twice gives a pair that is equal by construction, which shows that the
  // order allows equality.
  ordered.options = {"n", "n"};
  ModConstraint unsupported = requires_feature("P", "Q");
  // The cast makes a kind that the check does not know. It must then fail with a message and not
  // pass as satisfied.
  unsupported.kind = static_cast<ModConstraintKind>(7);

  // The selections are held by reference to the locals above, which outlive the table. The first
  // two cases show that the owner is looked at first: a constraint of an unknown or switched-off
  // owner holds whatever it requires.
  const struct {
    const char* name;
    ModConstraint constraint;
    const ModSelection& selection;
    const char* error;  // null: holds
  } cases[] = {
      {"an unknown owner", requires_feature("Z", "off"), s, nullptr},
      {"an owner that is off", requires_feature("off", "Z"), s, nullptr},
      {"a required feature that is on", requires_feature("P", "Q"), s, nullptr},
      {"a required feature without a name", requires_feature("P", "Q"), q_off, "requires Q to be enabled"},
      {"a required feature with a name", requires_feature("Q", "off"), s, "requires Off to be enabled"},
      {"an unknown required feature", requires_feature("P", "Z"), s, "requires Z to be enabled"},
      {"an option without a label", requires_feature("P", "Q", "opt", "1"), s, "requires Q opt = 1"},
      {"an option with a label", requires_feature("Q", "P", "mode", "fast"), s, "requires Parent Mode = fast"},
      {"an option at its value", requires_feature("Q", "P", "mode", "slow"), s, nullptr},
      {"an ordered pair of equal values", ordered, s, nullptr},
      {"an ordered pair over a text", ordered, p_text, "constraint references a non-integer value"},
      {"an unsupported kind", unsupported, s, "unsupported constraint kind"},
  };
  for (const auto& c : cases) {
    std::string error = "untouched";
    EXPECT_EQ(runtime_constraint_satisfied(p, c.selection, c.constraint, &error), c.error == nullptr) << c.name;
    EXPECT_EQ(error, c.error ? c.error : "untouched") << c.name;
  }

  // The first constraint holds, and the second and third both fail. Only the second is reported,
  // so the order of the list decides which message a user sees.
  p.constraints = {requires_feature("P", "Q"), requires_feature("Q", "off"), requires_feature("P", "Z")};
  std::string feature, message;
  EXPECT_FALSE(mod_check_runtime_constraints(p, s, feature, message));
  EXPECT_EQ(feature + ": " + message, "Q: requires Off to be enabled");
}

}  // namespace
