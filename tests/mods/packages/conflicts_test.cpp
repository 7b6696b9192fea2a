// Conflicts between packages and the removal of installed versions.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_selection.h"

namespace {

using namespace mod_test;

// Checks conflict handling on packages made in memory and the removal of versions that also have
// folders on disk. A conflict is declared by one package and works in both directions, and
// conflict_blocker answers with the display name, which package() builds as "Name of " plus the
// id. The removal tests start from the Removal fixture, change selections, trust records or
// permissions, call remove_version and then compare memory, disk and the saved state. A refused
// removal must leave the version catalogued and its folder in place.
ModPackage conflicting(const std::string& id, std::vector<std::string> conflicts,
                       std::vector<ModFeature> features = {}) {
  ModPackage p = package(id, "1.0.0", std::move(features));
  p.conflicts = std::move(conflicts);
  return p;
}

// Asks for the effective selection instead of reading m.selections, so a package without a stored
// entry is judged by its defaults. An id without a selected package counts as inactive.
bool active(const ModPackageManager& m, const std::string& id) {
  const ModPackage* p = m.selected_package(id);
  return p && mod_package_active(*p, m.effective_selection(id));
}

TEST(Conflicts, SwitchingOnSwitchesTheOtherOff) {
  ModPackageManager m;
  add(m, conflicting("a", {"b"}));
  add(m, conflicting("b", {}));
  ASSERT_TRUE(m.set_enabled("a", true));
  // Asked from the side of b, although a alone declares the conflict.
  EXPECT_EQ(m.conflict_blocker("b"), "Name of a");
  ASSERT_TRUE(m.set_enabled("b", true));
  EXPECT_FALSE(active(m, "a"));
  EXPECT_TRUE(active(m, "b"));
  EXPECT_EQ(m.conflict_blocker("b"), "") << "the partner is off";
  EXPECT_EQ(m.conflict_blocker("a"), "Name of b") << "whether the asking package is on plays no part";
  ASSERT_TRUE(m.set_enabled("a", true));
  EXPECT_TRUE(active(m, "a"));
  EXPECT_FALSE(active(m, "b"));
  ASSERT_TRUE(m.set_enabled("a", false));
  EXPECT_FALSE(active(m, "b")) << "switching off touches no other package";
  EXPECT_EQ(m.conflict_blocker("nope"), "");
}

// b conflicts with c and c with a, while a and b get along. The file lists c, b, a, yet a and b
// stay on, so the order of ids decides and not the order in the file. Had c been kept first, both
// others would be off.
TEST(Conflicts, ReconcilingAfterALoadKeepsTheFirstOfEachGroup) {
  TempDir dir;
  ModPackageManager m(dir.path());
  add(m, conflicting("a", {}));
  add(m, conflicting("b", {"c"}));
  add(m, conflicting("c", {"a"}));
  dir.write("state.toml", "format_version = 2\n[[package]]\nid = \"c\"\nenabled = true\n[[package]]\nid = \"b\"\n"
                          "enabled = true\n[[package]]\nid = \"a\"\nenabled = true\n");
  ASSERT_TRUE(m.load_state());
  EXPECT_TRUE(active(m, "a"));
  EXPECT_TRUE(active(m, "b"));
  EXPECT_FALSE(active(m, "c"));
}

TEST(Conflicts, AFeatureStylePackageOnByDefaultBlocksAndIsSwitchedOff) {
  ModPackageManager m;
  add(m, conflicting("fd", {"leg"}, {feature("one", "One", true), feature("two", "Two", true)}));
  add(m, conflicting("leg", {}));
  add(m, conflicting("other", {"fd"}, {feature("x", "X")}));
  // fd has no stored selection here; its features are on by default and that is enough to block.
  EXPECT_EQ(m.conflict_blocker("leg"), "Name of fd");
  // A stored value, there to show that switching off keeps a feature's settings.
  m.selections["fd"].features["one"].values["v"] = "kept";
  ASSERT_TRUE(m.set_enabled("leg", true));
  // A feature-style package is switched off through its features. "two" gets an explicit enabled=0
  // although it had no entry, since a missing one would fall back to its default, which is on.
  EXPECT_EQ(selections_text(m),
            "fd: enabled=0 version= values={} [one enabled=0 values={v=kept} resources={}] "
            "[two enabled=0 values={} resources={}]\nleg: enabled=1 version= values={}\n");

  // Switching a feature on switches the conflicting package off; switching
  // it off touches nothing else.
  ASSERT_TRUE(m.set_enabled("leg", false));
  ASSERT_TRUE(m.set_feature_enabled("fd", "one", true));
  ASSERT_TRUE(m.set_feature_enabled("other", "x", true));
  EXPECT_FALSE(active(m, "fd"));
  ASSERT_TRUE(m.set_feature_enabled("other", "x", false));
  EXPECT_FALSE(active(m, "fd"));
}

TEST(Conflicts, SelectingAVersionOfAnActivePackageSwitchesItsConflictsOff) {
  ModPackageManager m;
  add(m, conflicting("a", {"b"}));
  add(m, conflicting("b", {}));
  // Writing to selections directly goes round the conflict handling of set_enabled.
  m.selections["a"].enabled = true;
  ASSERT_TRUE(m.select_version("b", "1.0.0"));
  EXPECT_TRUE(active(m, "a")) << "b is off";
  m.selections["b"].enabled = true;  // both on, as an edited state file has them
  ASSERT_TRUE(m.select_version("b", "1.0.0")) << "the version already in use";
  EXPECT_FALSE(active(m, "a"));
  EXPECT_TRUE(active(m, "b"));
}

// ---- removal ----

// r in versions 1.0.0 and 2.0.0, installed on disk; dep depends on r.
struct Removal {
  TempDir dir;
  // Must stay below dir: members are initialised in the order of declaration, and the manager's
  // root is taken from dir.
  ModPackageManager m{dir / "mods"};

  explicit Removal(const std::string& requirement = "*", bool dep_active = true) {
    for (const char* version : {"1.0.0", "2.0.0"}) {
      ModPackage r = package("r", version);
      // package() leaves root empty, so the record is pointed at its folder by hand.
      r.root = dir / "mods/installed/r" / version;
      dir.write("mods/installed/r/" + std::string(version) + "/manifest.toml", "id = \"r\"\n");
      add(m, r);
    }
    ModPackage dep = package("dep", "1.0.0");
    dep.dependencies = {{"r", requirement}};
    add(m, dep);
    m.selections["dep"].enabled = dep_active;
    m.selections["r"].enabled = true;
  }
  bool on_disk(const std::string& version) const { return fs::exists(dir / "mods/installed/r" / version); }
};

TEST(Removal, TestsInTheirOrder) {
  // The rows fix the order of the tests. 9.9.9 is not installed, but the dependant with "*" is
  // reported first; with ">=2.0.0" the dependant does not want 1.5.0, and the missing version is
  // reported. r has no version selected, so 2.0.0 is the one in use and 1.0.0 can go while r is
  // active.
  const struct {
    const char* name;
    const char* requirement;
    bool dep_active;
    bool r_active;
    const char* id;
    const char* version;
    const char* error;  // null: removed
  } cases[] = {
      {"an active dependant with *", "*", true, false, "r", "1.0.0", "cannot remove a version required by dep"},
      {"before the test of being installed", "*", true, false, "r", "9.9.9", "cannot remove a version required by dep"},
      {"the version in use", "*", false, true, "r", "2.0.0", "cannot remove an active package version"},
      {"an older version of an active package", "*", false, true, "r", "1.0.0", nullptr},
      {"the version in use once switched off", "*", false, false, "r", "2.0.0", nullptr},
      {"an inactive dependant", "*", false, false, "r", "1.0.0", nullptr},
      {">=2.0.0 does not hold 1.0.0", ">=2.0.0", true, false, "r", "1.0.0", nullptr},
      {">=2.0.0 holds 2.0.0", ">=2.0.0", true, false, "r", "2.0.0", "cannot remove a version required by dep"},
      {"a version not installed", ">=2.0.0", true, false, "r", "1.5.0", "package version is not installed"},
      {"an id not catalogued", "*", false, false, "nope", "1.0.0", "package version is not installed"},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, since a successful removal changes disk and catalogue.
    Removal r(c.requirement, c.dep_active);
    r.m.selections["r"].enabled = c.r_active;
    const std::string before = manager_text(r.m);
    std::string error;
    const bool ok = r.m.remove_version(c.id, c.version, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.name;
    EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    if (ok) {
      EXPECT_FALSE(r.on_disk(c.version)) << c.name;
      // at("r") cannot throw here: a row removes one of the two versions, so the id stays.
      EXPECT_FALSE(r.m.catalogue.at("r").contains(c.version)) << c.name;
    } else {
      EXPECT_EQ(manager_text(r.m), before) << c.name;
      EXPECT_TRUE(r.on_disk("1.0.0") && r.on_disk("2.0.0")) << c.name;
    }
    EXPECT_FALSE(fs::exists(r.dir / "mods/state.toml")) << c.name << ": no trust record, no save";
  }
}

TEST(Removal, BundledVersionsStay) {
  Removal r;
  // With r and its dependant off, the bundled origin is the one reason left to refuse.
  r.m.selections["r"].enabled = false;
  r.m.selections["dep"].enabled = false;
  r.m.catalogue["r"]["1.0.0"].origin = ModPackageOrigin::Bundled;
  std::string error;
  EXPECT_FALSE(r.m.remove_version("r", "1.0.0", &error));
  EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
  EXPECT_TRUE(r.on_disk("1.0.0"));
}

TEST(Removal, TheLastVersionRemovesTheIdAndKeepsTheSelection) {
  Removal r;
  r.m.selections["dep"].enabled = false;
  // The selection names 2.0.0, and it must outlive the removal of that version, in memory and in
  // the saved file.
  r.m.selections["r"] = ModSelection{false, "2.0.0", {{"speed", "5"}}, {}};
  ASSERT_TRUE(r.m.remove_version("r", "1.0.0"));
  ASSERT_TRUE(r.m.remove_version("r", "2.0.0"));
  EXPECT_FALSE(r.m.catalogue.contains("r"));
  EXPECT_EQ(selection_text(r.m.selections.at("r")), "enabled=0 version=2.0.0 values={speed=5}");
  ASSERT_TRUE(r.m.save_state());
  EXPECT_NE(read_file(r.dir / "mods/state.toml").find("[[package]]\nid = \"r\"\nversion = \"2.0.0\"\n"),
            std::string::npos);
}

TEST(Removal, TheTrustRecordIsDroppedAndSavedFirst) {
  const std::string digest(64, 'c');
  {
    Removal r;
    r.m.native_trust[{"r", "1.0.0"}] = digest;
    r.m.native_trust[{"r", "2.0.0"}] = digest;
    // r may stay active, because 2.0.0 is the version in use and 1.0.0 is removed.
    r.m.selections["r"].enabled = true;
    r.m.selections["dep"].enabled = false;
    ASSERT_TRUE(r.m.remove_version("r", "1.0.0"));
    // A second manager reads the file, which proves that the shortened trust list was saved and
    // not just changed in memory.
    ModPackageManager reread(r.dir / "mods");
    ASSERT_TRUE(reread.load_state());
    EXPECT_EQ(reread.native_trust, (ModTrustMap{{{"r", "2.0.0"}, digest}}));
  }
  {
    // The save fails: the record comes back and the folder stays.
    Removal r;
    r.m.native_trust[{"r", "1.0.0"}] = digest;
    r.m.selections["dep"].enabled = false;
    // A folder at the path of the temporary file keeps it from being opened for writing, so the
    // save fails, for root as well.
    fs::create_directories(r.dir / "mods/state.toml.tmp");
    std::string error;
    EXPECT_FALSE(r.m.remove_version("r", "1.0.0", &error));
    EXPECT_EQ(error, "cannot write " + (r.dir / "mods/state.toml.tmp").string());
    EXPECT_EQ(r.m.native_trust.at({"r", "1.0.0"}), digest);
    EXPECT_TRUE(r.on_disk("1.0.0"));
    EXPECT_TRUE(r.m.catalogue.at("r").contains("1.0.0"));
  }
}

TEST(Removal, AFolderThatCannotBeDeleted) {
  Removal r;
  r.m.selections["dep"].enabled = false;
  r.m.native_trust[{"r", "1.0.0"}] = std::string(64, 'd');
  const std::string got = run_unprivileged(r.dir.path(), [&] {
    // Deleting an entry needs write permission on its parent folder, so 1.0.0 cannot be taken out
    // of r.
    fs::permissions(r.dir / "mods/installed/r", fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    const bool ok = r.m.remove_version("r", "1.0.0", &error);
    fs::permissions(r.dir / "mods/installed/r", fs::perms::owner_all);
    ModPackageManager reread(r.dir / "mods");
    reread.load_state();
    return std::string(ok ? "removed" : "kept") + " [" + error + "] trust " +
           std::to_string(r.m.native_trust.size()) + " saved " + std::to_string(reread.native_trust.size()) +
           " catalogued " + std::to_string(r.m.catalogue.at("r").count("1.0.0"));
  });
  // The trust record stays dropped, in memory and on disk, although the folder could not be
  // deleted. This differs from a failed save, where the record comes back.
  EXPECT_EQ(got, "kept [cannot remove package version: Permission denied] trust 0 saved 0 catalogued 1");
  EXPECT_TRUE(r.on_disk("1.0.0"));
}

}  // namespace
