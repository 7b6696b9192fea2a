// The mods list, enable or disable all and the toolbar over a scripted
// provider: the feature order and headings, the package list, the
// all-or-nothing switch with its reverse rollback, and which commands the
// toolbar offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_model.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/mods/mods_set_all.h"
#include "launcher/pages/mods/mods_toolbar.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::BareModel;
using launcher_test::ScriptedModProvider;

// The list as lines: "# heading", "name (index)", "package text (index)",
// "! notice".
std::vector<std::string> lines(const std::vector<LauncherModListEntry>& list) {
  std::vector<std::string> out;
  for (const LauncherModListEntry& e : list) {
    switch (e.kind) {
      case LauncherModListEntry::kind_heading: out.push_back("# " + e.text); break;
      case LauncherModListEntry::kind_load_failures: out.push_back("! " + e.text); break;
      // The number is the provider's index, not the row's place in the list, so the expected lines
      // show both the sorted order and which provider row each entry refers to.
      default: out.push_back(e.text + " (" + std::to_string(e.index) + ")"); break;
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

// The arguments of feature() are package id, feature id, name and group, then optionally whether
// it is on. Indices follow the order of the calls, so an index out of sequence in the expected
// lines is the work of the sort.
TEST(ModList, FeatureOrderAndHeadings) {
  struct Case {
    const char* what;
    std::function<void(ScriptedModProvider&)> setup;
    Lines expected;
  } cases[] = {
      {"groups differing in case: two headings, the capital first",
       [](ScriptedModProvider& p) {
         // Groups compare by byte, and 'V' comes before 'v', so the feature added second leads the
         // list.
         p.feature("p", "a", "One", "video");
         p.feature("p", "b", "Two", "Video");
       },
       {"# Video", "Two (1)", "# video", "One (0)"}},
      {"an empty group shows as General and sorts apart from an explicit General",
       [](ScriptedModProvider& p) {
         // Sorting uses the stored group, where "" comes before "Audio" and "Audio" before
         // "General"; only the heading turns "" into General, which is why General appears twice.
         p.feature("p", "a", "Named", "General");
         p.feature("p", "b", "Middle", "Audio");
         p.feature("p", "c", "Empty", "");
       },
       {"# General", "Empty (2)", "# Audio", "Middle (1)", "# General", "Named (0)"}},
      {"empty and explicit General with nothing between share a heading",
       [](ScriptedModProvider& p) {
         // Here "" and "General" are neighbours after the sort. Headings are compared by their
         // shown text, so no second one is added between them.
         p.feature("p", "a", "Named", "General");
         p.feature("p", "c", "Empty", "");
       },
       {"# General", "Empty (1)", "Named (0)"}},
      {"a hidden feature that is off is absent",
       [](ScriptedModProvider& p) {
         p.feature("p", "a", "B", "G");
         p.feature("p", "h", "A", "G").hidden = 1;
       },
       {"# G", "B (0)"}},
      {"a hidden feature that is on shows at its sorted place",
       [](ScriptedModProvider& p) {
         p.feature("p", "a", "B", "G");
         p.feature("p", "h", "A", "G", true).hidden = 1;
       },
       {"# G", "A (1)", "B (0)"}},
      {"equal group and name: package id, then feature id; equal rows keep the provider's order",
       [](ScriptedModProvider& p) {
         // Package ids put alpha before zeta, then feature ids put b before y. The two alpha/b
         // rows tie completely and stay as 2, 3, which needs a sort that keeps the order of equal
         // rows.
         p.feature("zeta", "x", "Same", "G");
         p.feature("alpha", "y", "Same", "G");
         p.feature("alpha", "b", "Same", "G");
         p.feature("alpha", "b", "Same", "G");
       },
       {"# G", "Same (2)", "Same (3)", "Same (1)", "Same (0)"}},
      {"two failed packages give the notice after the features",
       [](ScriptedModProvider& p) {
         p.feature("p", "a", "One", "G");
         p.failed_packages = 2;
       },
       {"# G", "One (0)", "! 2 package(s) failed to load"}},
      {"without the failure rows no notice",
       [](ScriptedModProvider& p) {
         p.failed_packages = 2;
         // The count still says two; the notice also depends on the provider being able to return
         // the failure rows.
         p.table.failed_package_at = nullptr;
       },
       {}},
  };
  for (const Case& c : cases) {
    ScriptedModProvider p;
    c.setup(p);
    // The second argument is the list mode: 0 asks for features, 1 for packages.
    EXPECT_EQ(lines(launcher_ui_mod_list_build(&p.table, 0)), c.expected) << c.what;
  }
}

TEST(ModList, PackageList) {
  ScriptedModProvider p;
  p.feature("p", "a", "Feature", "G");
  ValethLauncherCModPackage named{}, unnamed{};
  snprintf(named.id, sizeof named.id, "zeta");
  snprintf(named.name, sizeof named.name, "Zeta pack");
  snprintf(unnamed.id, sizeof unnamed.id, "alpha");
  p.packages = {named, unnamed};
  const Lines packages = {"Zeta pack (0)", "alpha (1)"};  // the provider's order, an empty name shows the id
  EXPECT_EQ(lines(launcher_ui_mod_list_build(&p.table, 1)), packages);
  const std::vector<LauncherModListEntry> list = launcher_ui_mod_list_build(&p.table, 1);
  EXPECT_STREQ(list[0].package.id, "zeta") << "the row is copied";
  // The feature added above is still there, but features that cannot be set are not listed, so
  // mode 0 falls back to the package list.
  p.table.set_feature_option_value = nullptr;
  EXPECT_EQ(lines(launcher_ui_mod_list_build(&p.table, 0)), packages) << "no feature setter: packages in mode 0";
  p.table.package_at = nullptr;
  EXPECT_TRUE(launcher_ui_mod_list_build(&p.table, 1).empty());
  EXPECT_TRUE(launcher_ui_mod_list_build(nullptr, 0).empty());
  EXPECT_TRUE(launcher_ui_mod_list_build(nullptr, 1).empty());
}

class SetAll : public ::testing::Test {
 protected:
  void SetUp() override { t.m->mod_provider = &p.table; }
  BareModel t;
  ScriptedModProvider p;
};

TEST_F(SetAll, SuccessTexts) {
  // With no features there is nothing to switch and nothing to fail, so this counts as success.
  launcher_ui_mods_set_all(t.m.get(), true);
  EXPECT_STREQ(t.m->mod_status_text, "All mod features enabled. Changes apply on PLAY.") << "also with no features";
  p.feature("p", "a", "A", "", true);
  p.feature("p", "b", "B", "", true).hidden = 1;
  launcher_ui_mods_set_all(t.m.get(), true);
  EXPECT_TRUE(p.take_calls().empty()) << "all already on: no setter";
  launcher_ui_mods_set_all(t.m.get(), false);
  EXPECT_EQ(p.take_calls(), (Lines{"enable p a 0", "enable p b 0"})) << "hidden rows switch too";
  EXPECT_STREQ(t.m->mod_status_text, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(SetAll, AFailureRollsBackInReverse) {
  for (const char* id : {"1", "2", "3", "4", "5"}) p.feature("p", id, id);
  // Index 3 is the feature with id "4". The rollback must undo only what this run switched, so a
  // feature that was on beforehand must not be turned off.
  p.features[3].enabled = 1;  // already on: left alone
  // The key leaves out the value that the log shows. The run turns on 1 and 2, is refused at 3,
  // stops before 4 and 5, then turns off 2 and 1.
  p.failing.insert("enable p 3");
  p.fail_text = "three is blocked";
  launcher_ui_mods_set_all(t.m.get(), true);
  EXPECT_EQ(p.take_calls(), (Lines{"enable p 1 1", "enable p 2 1", "enable p 3 1", "enable p 2 0", "enable p 1 0"}));
  EXPECT_STREQ(t.m->mod_status_text, "three is blocked") << "the error taken before the rollback cleared it";
  EXPECT_FALSE(p.features[0].enabled || p.features[1].enabled);

  p.features.clear();
  p.feature("p", "1", "1");
  // The row count still reports one feature while fetching it returns 0. The emptied error then
  // leaves the general failure text as the only message.
  p.table.feature_at = [](void*, int, ValethLauncherCModFeature*) { return 0; };
  p.error = "";
  launcher_ui_mods_set_all(t.m.get(), true);
  EXPECT_TRUE(p.take_calls().empty()) << "a failed fetch switches nothing";
  EXPECT_STREQ(t.m->mod_status_text, "The mod operation failed.");
}

TEST(ModsToolbar, CommandsByOperation) {
  BareModel t;
  ScriptedModProvider p;
  t.m->mod_provider = &p.table;
  // Builds the toolbar anew on each call, so edits to the provider table show in the next result.
  // It also checks that each command has a hint and an action and refers to no provider row, hence
  // the index of -1.
  const auto labels = [&] {
    Lines out;
    for (const LauncherModListEntry& e : launcher_ui_mods_toolbar(t.m.get())) {
      EXPECT_EQ(e.kind, LauncherModListEntry::kind_action);
      EXPECT_EQ(e.index, -1);
      EXPECT_FALSE(e.hint.empty()) << e.text;
      EXPECT_TRUE(bool(e.action)) << e.text;
      out.push_back(e.text);
    }
    return out;
  };
  // The escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_EQ(labels(), (Lines{"Install .durodi\xe2\x80\xa6", "Add texture pack\xe2\x80\xa6", "Enable all", "Disable all"}));
  p.table.package_file_extension = ".zip";
  p.table.add_texture_pack = nullptr;
  EXPECT_EQ(labels(), (Lines{"Install .zip\xe2\x80\xa6", "Enable all", "Disable all"}));
  // An empty extension gives the .durodi label again, and a provider without feature_option_at
  // loses both all-feature commands.
  p.table.package_file_extension = "";
  p.table.feature_option_at = nullptr;
  EXPECT_EQ(labels(), (Lines{"Install .durodi\xe2\x80\xa6"}));

  // The toolbar looks only at whether the function is present, so a stub that returns 0 brings the
  // two commands back.
  p.table.feature_option_at = [](void*, const char*, const char*, int, ValethLauncherCModOption*) { return 0; };
  p.feature("p", "a", "A");
  // The texture pack command is still missing, so the positions are 0 install, 1 enable all and 2
  // disable all.
  const std::vector<LauncherModListEntry> bar = launcher_ui_mods_toolbar(t.m.get());
  bar[1].action();
  EXPECT_STREQ(t.m->mod_status_text, "All mod features enabled. Changes apply on PLAY.");
  bar[2].action();
  EXPECT_STREQ(t.m->mod_status_text, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_EQ(p.take_calls(), (Lines{"enable p a 1", "enable p a 0"}));

  t.m->mod_provider = nullptr;
  EXPECT_TRUE(launcher_ui_mods_toolbar(t.m.get()).empty());
  EXPECT_TRUE(launcher_ui_mods_toolbar(nullptr).empty());
}

}  // namespace
