// The details pop-up's rows over a scripted provider: the feature switch
// of a blocked feature, choice and integer steps (with the 64-bit
// saturation), the package's version, facts and uninstall rows, resource
// values and patterns, the texture-pack rows, the text option's edit
// request, the camera row, and "Uninstall…" through the dashboard's
// confirmation.
#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dashboard_state.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_feature_details.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::FakePicker;
using launcher_test::option;
using launcher_test::ScriptedModProvider;
using Lines = std::vector<std::string>;

// Builds a choice from its value alone. The rest of the struct stays zeroed, so the label is
// empty.
ValethLauncherCModChoice choice(const char* value) {
  ValethLauncherCModChoice c{};
  snprintf(c.value, sizeof c.value, "%s", value);
  return c;
}

// The name is derived from the id, so id "a" gives the row "Owner a…". Status, description and
// patterns stay empty until a test fills them in.
ValethLauncherCModResource resource(const char* id, const char* path, const char* kind = "file") {
  ValethLauncherCModResource r{};
  snprintf(r.id, sizeof r.id, "%s", id);
  snprintf(r.name, sizeof r.name, "Owner %s", id);
  snprintf(r.path, sizeof r.path, "%s", path);
  snprintf(r.kind, sizeof r.kind, "%s", kind);
  return r;
}

// Reduces the rows to their labels, so that one vector comparison checks both the number of rows
// and their order.
Lines labels(const std::vector<LauncherSettingRow>& rows) {
  Lines out;
  for (const LauncherSettingRow& r : rows) out.push_back(r.label);
  return out;
}

// The fixture owns the scripted provider and the model points at its table. The tests build a list
// entry by hand, turn it into rows, run a row's adjust or press, and then read what reached the
// provider from take_calls.
class ModDetails : public launcher_test::DashboardStateTest {
 protected:
  void SetUp() override {
    DashboardStateTest::SetUp();
    open(900, 700);
    // The model keeps the address of p.table, so a later change to the table, such as a null
    // remove_package_version, is seen without attaching the provider again.
    m().mod_provider = &p.table;
  }
  LauncherModel& m() { return h.model(); }
  LauncherModListEntry feature(const ValethLauncherCModFeature& f) {
    LauncherModListEntry e;
    e.kind = LauncherModListEntry::kind_feature;
    e.feature = f;
    e.text = f.name;
    return e;
  }
  // Stores the options under "pkg feat", the package id and the feature id joined by a space. The
  // resources of the same feature use the same key.
  LauncherModListEntry feature_with(std::vector<ValethLauncherCModOption> options) {
    ValethLauncherCModFeature f{};
    snprintf(f.package_id, sizeof f.package_id, "pkg");
    snprintf(f.id, sizeof f.id, "feat");
    // The count has to be read before the move on the next line, since a moved-from vector no
    // longer has a dependable size.
    f.option_count = uint32_t(options.size());
    p.options["pkg feat"] = std::move(options);
    return feature(f);
  }
  // Sets no source name; a test that checks the facts row's help writes one into the entry
  // afterwards.
  LauncherModListEntry package(const char* id, const char* version, bool removable) {
    LauncherModListEntry e;
    e.kind = LauncherModListEntry::kind_package;
    snprintf(e.package.id, sizeof e.package.id, "%s", id);
    snprintf(e.package.name, sizeof e.package.name, "Name of %s", id);
    snprintf(e.package.version, sizeof e.package.version, "%s", version);
    e.package.removable = removable;
    return e;
  }
  std::vector<LauncherSettingRow> rows(const LauncherModListEntry& e) { return launcher_ui_mod_feature_details(&m(), e); }
  ScriptedModProvider p;
};

// Blocking stops a feature from being turned on, not from being turned off: off and blocked gives
// a disabled row, while on and blocked keeps the row usable with its ordinary help.
TEST_F(ModDetails, BlockedSwitchAndItsHelp) {
  const struct {
    bool enabled, blocked;
    bool disabled;
    const char* help;
    const char* call;
  } cases[] = {
      {false, true, true, "Unavailable while this is enabled: Other Mod", nullptr},
      {true, true, false, "Turn this feature on or off. Changes apply when you press Start.", "enable pkg feat 0"},
      {false, false, false, "Turn this feature on or off. Changes apply when you press Start.", "enable pkg feat 1"},
  };
  for (const auto& c : cases) {
    LauncherModListEntry e = feature_with({});
    e.feature.enabled = c.enabled;
    e.feature.blocked = c.blocked;
    // The blocker's name is filled in for the unblocked case too, which shows that the help text
    // follows the blocked and enabled state and not the presence of a name.
    snprintf(e.feature.blocked_by, sizeof e.feature.blocked_by, "Other Mod");
    std::vector<LauncherSettingRow> list = rows(e);
    ASSERT_EQ(labels(list), Lines{"Enabled"});
    EXPECT_EQ(list[0].disabled, c.disabled);
    EXPECT_EQ(list[0].help, c.help);
    EXPECT_EQ(list[0].value, c.enabled ? "On" : "Off");
    if (!c.call) continue;
    // The switch ignores the direction of the step. The same -1 writes 0 when the feature is on
    // and 1 when it is off.
    list[0].adjust(-1);
    EXPECT_EQ(p.take_calls(), Lines{c.call});
  }
}

// Steps go through the row's adjust and come back as the text written to the provider. The choice
// value "zzz" matches none of a, b, c, so it counts as index 0: Right gives b, and Left wraps
// round to c.
TEST_F(ModDetails, ChoiceAndIntegerSteps) {
  p.choices = {choice("a"), choice("b"), choice("c")};
  ValethLauncherCModOption pick = option("pick", 1, "zzz");
  pick.choice_count = 3;
  const auto integer = [](const char* value, int64_t lo, int64_t hi, int64_t step) {
    ValethLauncherCModOption o = option("n", 2, value);
    o.minimum = lo;
    o.maximum = hi;
    o.step = step;
    return o;
  };
  // An integer step adds, saturates, clamps and then snaps down. 9 + 3 = 12 is clamped to 10 and
  // lands on 9. 9223372036854775800 + 100 saturates at INT64_MAX, and the nearest multiple of 100
  // below that is the starting value again. With a step of INT64_MAX in [-10, 10] the sole grid
  // point is the minimum, so both directions write -10.
  const struct {
    const char* what;
    ValethLauncherCModOption o;
    int step;
    const char* written;
  } cases[] = {
      {"no matching choice stands on the first: Right", pick, 1, "b"},
      {"no matching choice stands on the first: Left", pick, -1, "c"},
      // The runtime takes only min + k * step inside [min, max]: past max
      // the value is clamped, then moved down onto the grid.
      {"past max: the top of the grid", integer("9", 0, 10, 3), 1, "9"},
      {"one step down", integer("9", 0, 10, 3), -1, "6"},
      {"min equal to max: the one value", integer("9", 5, 5, 3), 1, "5"},
      {"min equal to max: the one value, down", integer("9", 5, 5, 3), -1, "5"},
      {"a step below 1 counts as 1", integer("4", 0, 10, 0), 1, "5"},
      {"leading digits", integer("7px", 0, 10, 1), 1, "8"},
      {"saturates at the top", integer("9223372036854775800", 0, INT64_MAX, 100), 1, "9223372036854775800"},
      {"saturates at the bottom", integer("-9223372036854775800", INT64_MIN, 0, 100), -1, "-9223372036854775808"},
      {"a sum past the range, then clamped", integer("5", -10, 10, INT64_MAX), 1, "-10"},
      {"a negative sum past the range, then clamped", integer("5", -10, 10, INT64_MAX), -1, "-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The feature's own "Enabled" switch takes row 0, which puts the single option at row 1.
    std::vector<LauncherSettingRow> list = rows(feature_with({c.o}));
    ASSERT_EQ(list.size(), 2u);
    // Kind 0 is the row that is stepped with adjust. The text option further down has kind 1 and
    // is pressed, and the package's facts row has kind 2.
    ASSERT_EQ(list[1].kind, 0);
    list[1].adjust(c.step);
    // take_calls hands over the recorded calls and empties the record, so this also proves that
    // one step makes exactly one write.
    EXPECT_EQ(p.take_calls(), Lines{std::string("option pkg feat ") + c.o.id + " " + c.written});
  }

  // The snap the row shares with the plain page's integer field.
  const struct {
    // In the widest case the distance from lo to hi is 2^64 - 1, which a signed 64-bit subtraction
    // cannot hold. Its remainder by 7 is 1, so the top grid point is INT64_MAX - 1. In the empty
    // range 5 to 2 the minimum wins over the maximum.
    int64_t value, lo, hi, step, snapped;
  } snaps[] = {
      {10, 0, 10, 3, 9},                           // down onto the grid
      {-4, 0, 10, 3, 0},                           // below min: min
      {7, 5, 2, 1, 5},                             // an empty range: min
      {INT64_MAX, INT64_MIN, INT64_MAX, 7, INT64_MAX - 1},  // a range wider than int64
      {8, 0, 10, -2, 8},                           // a step below 1 counts as 1
  };
  for (const auto& c : snaps)
    EXPECT_EQ(launcher_ui_mod_integer_snap(c.value, c.lo, c.hi, c.step), c.snapped) << c.value << " " << c.step;
}

TEST_F(ModDetails, TextOptionFillsTheEditRequest) {
  // A value of 127 characters has to arrive whole in g_edit_value_buf; a shorter buffer anywhere
  // on the way would cut it and fail the comparison below.
  const std::string long_value(127, 'x');
  ValethLauncherCModOption text = option("title", 3, long_value.c_str());
  text.name[0] = '\0';  // the label falls back to the id
  std::vector<LauncherSettingRow> list = rows(feature_with({text}));
  ASSERT_EQ(labels(list), (Lines{"Enabled", "title"}));
  ASSERT_EQ(list[1].kind, 1);
  list[1].press();
  // Pressing the row opens the dialog and leaves it the three ids that address the option, the
  // prompt and the current text. The prompt uses the same fallback to the id as the row's label.
  EXPECT_TRUE(g_edit_value_open);
  EXPECT_STREQ(g_edit_value_package, "pkg");
  EXPECT_STREQ(g_edit_value_feature, "feat");
  EXPECT_STREQ(g_edit_value_option, "title");
  EXPECT_STREQ(g_edit_value_prompt, "title");
  EXPECT_EQ(std::string(g_edit_value_buf), long_value);
  EXPECT_TRUE(p.take_calls().empty()) << "the dialog writes, not the row";
}

// The rows depend on two separate things: a second version adds the switcher in front of the facts
// row, and the provider's remove operation adds the uninstall row at the end.
TEST_F(ModDetails, PackageRows) {
  ValethLauncherCModVersion v1{}, v2{};
  snprintf(v1.version, sizeof v1.version, "1.0");
  snprintf(v2.version, sizeof v2.version, "2.0");
  // Marks 2.0 as the current version, which is where the switcher starts stepping from.
  v2.selected = 1;
  const struct {
    const char* what;
    int versions;
    bool removable, remove_op;
    Lines labels;
  } cases[] = {
      {"one version, no remove operation: the facts row alone", 1, true, false, {"Version"}},
      {"two versions: the switcher first", 2, true, true, {"Version", "Version", "Uninstall\xE2\x80\xA6"}},
      {"not removable", 1, false, true, {"Version", "Uninstall\xE2\x80\xA6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.versions["gamma"] = c.versions == 2 ? std::vector<ValethLauncherCModVersion>{v1, v2}
                                          : std::vector<ValethLauncherCModVersion>{v1};
    // An earlier case sets the pointer in p.table to null, so the working one is read from a fresh
    // provider instead of from p.
    p.table.remove_package_version = c.remove_op ? ScriptedModProvider().table.remove_package_version : nullptr;
    LauncherModListEntry e = package("gamma", "2.0", c.removable);
    snprintf(e.package.source_name, sizeof e.package.source_name, "Mirror");
    std::vector<LauncherSettingRow> list = rows(e);
    ASSERT_EQ(labels(list), c.labels);
    // The switcher and the facts row are both labelled "Version", so the facts row is found by
    // position and then confirmed by its kind.
    const LauncherSettingRow& facts = list[c.versions == 2 ? 1 : 0];
    EXPECT_EQ(facts.kind, 2);
    EXPECT_EQ(facts.help, "Name of gamma  \xC2\xB7  Mirror");
    if (c.versions == 2) {
      // 2.0 is the last of the two versions, index 1, so a step to the right wraps to index 0.
      list[0].adjust(1);  // from the selected 2.0, wrapping to 1.0
      EXPECT_EQ(p.take_calls(), Lines{"select gamma 1.0"});
    }
    // A package that is not removable keeps its uninstall row, but disabled and with a help text
    // that gives the reason. The row is absent only when the provider has no remove operation.
    if (c.remove_op) {
      const LauncherSettingRow& un = list.back();
      EXPECT_EQ(un.disabled, !c.removable);
      EXPECT_EQ(un.help, c.removable ? "Remove this package from the launcher. Its features stop working on the next "
                                       "start."
                                     : "This package ships with the game and cannot be uninstalled. Turn its features "
                                       "off in the Features tab instead.");
    }
  }
  p.table.remove_package_version = ScriptedModProvider().table.remove_package_version;
}

TEST_F(ModDetails, ResourcesAndPatterns) {
  LauncherModListEntry e = feature_with({});
  // The three paths cover the forms of the value text: a path with backslashes shows its last
  // part, a path ending in a slash has an empty last part, and an empty path reads "Not selected".
  p.resources["pkg feat"] = {resource("a", "C:\\games\\owner.bin"), resource("b", "/data/dir/"),
                             resource("c", "")};
  snprintf(p.resources["pkg feat"][0].status, sizeof p.resources["pkg feat"][0].status, "Checked");
  snprintf(p.resources["pkg feat"][1].status, sizeof p.resources["pkg feat"][1].status, "Missing");
  snprintf(p.resources["pkg feat"][1].description, sizeof p.resources["pkg feat"][1].description, "The disc");
  std::vector<LauncherSettingRow> list = rows(e);
  ASSERT_EQ(labels(list), (Lines{"Enabled", "Owner a\xE2\x80\xA6", "Owner b\xE2\x80\xA6", "Owner c\xE2\x80\xA6"}));
  EXPECT_EQ(list[1].value, "owner.bin");
  EXPECT_EQ(list[2].value, "");
  EXPECT_EQ(list[3].value, "Not selected");
  EXPECT_EQ(list[1].help, "Checked") << "no description: the status alone";
  EXPECT_EQ(list[2].help, "The disc\nMissing");

  // The list is split at commas, blanks are trimmed and empty pieces are dropped: " *.bin ", " "
  // and "*.cue" leave two patterns.
  EXPECT_EQ(launcher_ui_mod_patterns(" *.bin , ,*.cue"), (Lines{"*.bin", "*.cue"}));
  EXPECT_EQ(launcher_ui_mod_patterns("*.bin, *.cue,,"), (Lines{"*.bin", "*.cue"}));

  // The pick: the trimmed patterns reach the picker; a path goes to the
  // provider; a cancelled picker changes nothing.
  snprintf(p.resources["pkg feat"][2].patterns, sizeof p.resources["pkg feat"][2].patterns, " *.bin , ,*.cue");
  // Builds the rows again so that the one pressed below comes from the resource with its patterns
  // set.
  list = rows(e);
  const std::string args = h.folder + "/args";
  {
    FakePicker zenity(h.folder, "zenity", "printf '%s\\n' \"$@\" > '" + args + "'; echo /x/owner.cue");
    list[3].press();
  }
  std::ifstream in(args);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With one argument per line, finding both patterns separated by a blank proves that they were
  // passed together in a single argument.
  EXPECT_NE(seen.find("*.bin *.cue"), std::string::npos) << seen;
  EXPECT_EQ(p.take_calls(), Lines{"resource pkg feat c /x/owner.cue"});
  EXPECT_STREQ(m().mod_status_text, "Owner c verified. Changes apply on Start.");
  {
    FakePicker zenity(h.folder, "zenity", "exit 1");
    // Clears the message of the successful pick, so that the check below can tell that the
    // cancelled one wrote nothing.
    m().mod_status_text[0] = '\0';
    list[3].press();
    EXPECT_TRUE(p.take_calls().empty());
    EXPECT_STREQ(m().mod_status_text, "");
  }
}

TEST_F(ModDetails, TexturePackShowsItsSwitchAndRemoveOnly) {
  LauncherModListEntry e = feature_with({});
  e.feature.texture_pack = 1;
  std::vector<LauncherSettingRow> list = rows(e);
  ASSERT_EQ(labels(list), (Lines{"Enabled", "Remove from list"}));
  // Starts from a value other than 1, so that the change made by a successful removal is visible.
  g_nav_mode = 2;
  list[1].press();
  EXPECT_EQ(p.take_calls(), Lines{"remove pkg feat"});
  EXPECT_EQ(g_nav_mode, 1);
  EXPECT_STREQ(m().mod_status_text, "Texture pack removed. Its folder was not touched.");
}

// The press makes no provider call itself. It records the package, version and name as a pending
// request, and the dashboard's dialog carries it out once confirmed.
TEST_F(ModDetails, UninstallGoesThroughTheDashboardConfirmation) {
  std::vector<LauncherSettingRow> list = rows(package("gamma", "1.2.0", true));
  ASSERT_EQ(labels(list).back(), "Uninstall\xE2\x80\xA6");
  list.back().press();
  EXPECT_TRUE(g_uninstall_pending);
  EXPECT_STREQ(g_uninstall_package, "gamma");
  EXPECT_STREQ(g_uninstall_version, "1.2.0");
  EXPECT_STREQ(g_uninstall_name, "Name of gamma");
  // The layout is computed from the main viewport inside the callback, so it is taken afresh in
  // each frame that draws the dialogs.
  const auto dialogs = [&] {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    launcher_ui_dashboard_dialogs(&m(), h.theme, launcher_ui_dash_layout(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, 6));
  };
  // The dialog needs to be on screen before it can take keys, so it is drawn for two frames first.
  h.frames(2, dialogs);
  h.key_press(SDL_SCANCODE_RIGHT);
  // A frame between the two keys lets Right move the focus to the confirming button before Return
  // presses it.
  h.frame(dialogs);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, dialogs);
  EXPECT_FALSE(g_uninstall_pending);
  EXPECT_EQ(p.take_calls(), Lines{"uninstall gamma 1.2.0"});
}

TEST_F(ModDetails, CameraRowOnlyWhileTheFeatureIsOn) {
  LauncherModListEntry e = feature_with({});
  // The camera flag alone adds no row; the feature has to be enabled as well, which is why the
  // rows are built once before and once after switching it on.
  e.feature.camera_input = 1;
  EXPECT_EQ(labels(rows(e)), Lines{"Enabled"}) << "off: no camera row";
  e.feature.enabled = 1;
  std::vector<LauncherSettingRow> list = rows(e);
  ASSERT_EQ(labels(list), (Lines{"Enabled", "Review camera bindings\xE2\x80\xA6"}));
  // The player, the bar focus and the controller row are all set to values that the press must
  // reset, so a reset left out would show.
  m().capture_player = 3;
  g_bar_focus = true;
  g_controller_row = 4;
  list[1].press();
  EXPECT_EQ(m().view, uint32_t(LAUNCHER_VIEW_CONTROLLER));
  EXPECT_EQ(m().capture_player, 0) << "player 1's mapping";
  EXPECT_FALSE(g_bar_focus);
  EXPECT_EQ(g_controller_row, 0);
  EXPECT_EQ(g_nav_mode, 1);
}

}  // namespace
