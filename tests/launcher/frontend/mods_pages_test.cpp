// The plain mods pages in the harness over a scripted provider: the
// installed-packages page (search rule, details, version picker, removal
// and the selection after it, features mode) and the settings mods page
// with its detail pane (selection, search, hidden and blocked features,
// the toolbar, option groups, texture packs, resources and their picker).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dash_fixture.h"
#include "harness_clicks.h"
#include "launcher/views/mods/mods_page.h"
#include "launcher/views/mods/settings_mods_page.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::FakePicker;
using launcher_test::page_text;
using launcher_test::ScriptedModProvider;
using Lines = std::vector<std::string>;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Everything not set here stays zero: the package is off and has no options or source address. It
// is removable, so the page offers Remove unless a test clears the flag.
ValethLauncherCModPackage package(const char* id, const char* author = "") {
  ValethLauncherCModPackage k{};
  snprintf(k.id, sizeof k.id, "%s", id);
  snprintf(k.name, sizeof k.name, "Pkg %s", id);
  snprintf(k.version, sizeof k.version, "1.0");
  snprintf(k.author, sizeof k.author, "%s", author);
  k.removable = 1;
  return k;
}

// Type 0 behaves as an on/off option with its value held as text; starting from "false", one click
// makes the page write "true".
ValethLauncherCModOption option(const char* id, const char* group, uint32_t type = 0) {
  ValethLauncherCModOption o{};
  snprintf(o.id, sizeof o.id, "%s", id);
  snprintf(o.name, sizeof o.name, "Opt %s", id);
  snprintf(o.group, sizeof o.group, "%s", group);
  snprintf(o.value, sizeof o.value, "false");
  o.type = type;
  return o;
}

class ModsPages : public launcher_test::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(980, 720);
    m().mod_provider = &p.table;
  }
  LauncherModel& m() { return h.model(); }
  // The views draw into whatever window is current, so this supplies one without decoration that
  // covers the whole viewport. Both pages share the signature and so the same wrapper.
  void in_window(void (*draw)(LauncherModel*, const LauncherTheme*)) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##mods", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(&m(), h.theme);
    ImGui::End();
  }
  std::function<void()> classic = [this] { in_window(launcher_ui_mods_page); };
  std::function<void()> settings = [this] { in_window(launcher_ui_settings_mods_page); };
  // The classic page takes a provider that can enable features to be in features mode, where
  // packages are only listed. Removing this one function gives the mode with package switches,
  // options and removal.
  void packages_only() { p.table.enable_feature = nullptr; }
  ScriptedModProvider p;
};

// Two rules meet here: the list matches a package's own texts, while the details filter the
// options of the selected package. Beta stays selected throughout, so its options can show even
// when the list leaves it out.
TEST_F(ModsPages, ClassicSearchRule) {
  packages_only();
  p.packages = {package("alpha", "ann smith"), package("beta", "bob")};
  p.package_options["beta"] = {option("turbo", ""), option("speed", "")};
  // The count is part of the package row and is set by hand to agree with the two options scripted
  // above.
  p.packages[1].option_count = 2;
  m().mod_selected_package = 1;
  std::string text = page_text(h, classic);
  EXPECT_TRUE(has(text, "Pkg alpha") && has(text, "Pkg beta")) << "an empty search lists every package";

  snprintf(m().mod_search_text, sizeof m().mod_search_text, "ANN");
  text = page_text(h, classic);
  // A list row's label is the name, a line break, then version and state. Searching with the line
  // break aims at the row and not at the same name elsewhere on the page. The capitals of "ANN"
  // still find "ann smith".
  EXPECT_TRUE(has(text, "Pkg alpha\n1.0  [disabled]")) << text;
  EXPECT_FALSE(has(text, "Pkg beta\n")) << text;

  snprintf(m().mod_search_text, sizeof m().mod_search_text, "turbo");
  text = page_text(h, classic);
  EXPECT_TRUE(has(text, "No matching packages.")) << "an option's text does not list its package";
  EXPECT_TRUE(has(text, "Opt turbo")) << text;
  EXPECT_FALSE(has(text, "Opt speed")) << "but filters the options of the one shown";

  // Neither option contains "bob". Both show because the package itself matches, which lifts the
  // filter from its options.
  snprintf(m().mod_search_text, sizeof m().mod_search_text, "bob");
  text = page_text(h, classic);
  EXPECT_TRUE(has(text, "Opt turbo") && has(text, "Opt speed")) << "a package found by its author shows every option";

  m().mod_search_text[0] = '\0';
  // Five is past the end of the two packages, so the page shows its prompt instead of reading a
  // row.
  m().mod_selected_package = 5;
  EXPECT_TRUE(has(page_text(h, classic), "Install or select a package to configure it."));
  EXPECT_TRUE(launcher_ui_text_filter_match("", package("x")));
}

TEST_F(ModsPages, ClassicDetailsVersionsAndRemoval) {
  packages_only();
  p.packages = {package("a"), package("b"), package("c"), package("d")};
  ValethLauncherCModVersion v1{}, v2{};
  snprintf(v1.version, sizeof v1.version, "1.0");
  snprintf(v2.version, sizeof v2.version, "0.9");
  v1.selected = 1;
  p.versions["d"] = {v1, v2};
  p.versions["a"] = {v1};
  snprintf(p.packages[3].source_url, sizeof p.packages[3].source_url, "https://example.org/d");
  snprintf(p.packages[0].source_url, sizeof p.packages[0].source_url, "file:///etc/passwd");
  snprintf(p.packages[0].source_name, sizeof p.packages[0].source_name, "Home");

  m().mod_selected_package = 3;
  // The page needs frames to lay out its items before their rectangles can be looked up.
  h.frames(2, classic);
  h.frames(1, classic);
  EXPECT_TRUE(h.item_rect("Project page##source", nullptr, nullptr)) << "a web source link";
  // The first click opens the confirmation and the second presses the button of the same name
  // inside it; nothing is uninstalled by the first alone.
  h.click_item("Remove", classic);
  h.click_item("Remove", classic);  // the modal's
  EXPECT_EQ(p.take_calls(), Lines{"uninstall d 1.0"});
  // Removing index 3 of four leaves 0 to 2, so the selection moves back to the new last package.
  // Removing index 0 further down keeps 0, which then names the package that followed.
  EXPECT_EQ(m().mod_selected_package, 2);

  m().mod_selected_package = 0;
  h.frames(2, classic);
  EXPECT_TRUE(has(page_text(h, classic), "Home"));
  EXPECT_FALSE(h.item_rect("Home##source", nullptr, nullptr)) << "a file address is plain text, not a link";
  h.click_item("Remove", classic);
  h.click_item("Remove", classic);
  EXPECT_EQ(p.take_calls(), Lines{"uninstall a 1.0"});
  EXPECT_EQ(m().mod_selected_package, 0);

  // The provider clears removable for an enabled package and for one that
  // ships with the game; the page offers Remove by that flag alone.
  p.packages[0].removable = 0;
  EXPECT_FALSE(has(page_text(h, classic), "Remove"));
}

TEST_F(ModsPages, ClassicPackageOptionsHonourDisabled) {
  packages_only();
  p.packages = {package("beta")};
  p.package_options["beta"] = {option("turbo", ""), option("speed", "")};
  // The other option stays enabled, so its click below shows that the missing call comes from this
  // flag and not from a click that landed nowhere.
  p.package_options["beta"][0].disabled = 1;
  p.packages[0].option_count = 2;
  h.frames(2, classic);
  h.click_item("Opt turbo", classic);
  EXPECT_TRUE(p.take_calls().empty()) << "a disabled option is never written";
  h.click_item("Opt speed", classic);
  EXPECT_EQ(p.take_calls(), Lines{"package-option beta speed true"});
}

TEST_F(ModsPages, ClassicVersionPickerCallsSelectVersion) {
  packages_only();
  p.packages = {package("d")};
  ValethLauncherCModVersion v1{}, v2{};
  snprintf(v1.version, sizeof v1.version, "1.0");
  snprintf(v2.version, sizeof v2.version, "0.9");
  v1.selected = 1;
  p.versions["d"] = {v1, v2};
  h.frames(2, classic);
  // The picker's label starts with ## and shows no text, and it sits in a child window, so it is
  // found by that window's name and its id instead of by visible text.
  ImGuiWindow* detail = launcher_test::child_window("##mod_detail");
  ASSERT_TRUE(detail);
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect_in(detail->Name, "##mod_version", &lo, &hi));
  // The click at the centre opens the list of versions; the entry "0.9" exists only once it is
  // open.
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), classic);
  h.click_item("0.9", classic);
  EXPECT_EQ(p.take_calls(), Lines{"select d 0.9"});

  p.versions["d"] = {v1};
  h.frames(2, classic);
  EXPECT_FALSE(h.item_rect_in(launcher_test::child_window("##mod_detail")->Name, "##mod_version", &lo, &hi))
      << "one version: no picker";
}

// Both halves use the same package and option. The first keeps the feature functions and shows
// just name and version; the second drops enable_feature, and the state, the switch and the option
// appear.
TEST_F(ModsPages, ClassicFeaturesModeListsOnly) {
  p.packages = {package("a")};
  p.packages[0].option_count = 1;
  p.package_options["a"] = {option("o", "")};
  std::string text = page_text(h, classic);
  EXPECT_TRUE(has(text, "Pkg a\n1.0")) << text;
  EXPECT_FALSE(has(text, "[disabled]"));
  EXPECT_FALSE(has(text, "Enabled"));
  EXPECT_FALSE(has(text, "Opt o"));
  packages_only();
  text = page_text(h, classic);
  EXPECT_TRUE(has(text, "[disabled]") && has(text, "Enabled") && has(text, "Opt o")) << text;
}

TEST_F(ModsPages, SettingsSelectionSearchAndHiddenFeatures) {
  p.feature("p", "a", "Alpha", "G");
  p.feature("p", "b", "Beta", "G").channel = 1;
  p.feature("q", "c", "Gamma", "H").channel = 1;
  ValethLauncherCModFeature& hidden = p.feature("p", "h", "Hidden", "G", true);
  hidden.hidden = 1;

  // Index 3 is the hidden feature, the last of four. Once it is gone the page has to bring the
  // selection back into 0 to 2.
  m().mod_selected_feature = 3;
  h.frames(2, settings);
  p.features.pop_back();  // the selected last one goes
  h.frames(2, settings);
  EXPECT_EQ(m().mod_selected_feature, 2) << "the new last feature";

  p.feature("p", "h", "Hidden", "G", true).hidden = 1;
  // No name, id or group contains this text. Beta and Gamma are found through their channel of 1,
  // and Alpha, whose channel is 0, drops out.
  snprintf(m().mod_search_text, sizeof m().mod_search_text, "xperim");
  std::string text = page_text(h, settings);
  EXPECT_TRUE(has(text, "Beta") && has(text, "Gamma")) << text;
  EXPECT_FALSE(has(text, "Alpha\n")) << text;
  m().mod_search_text[0] = '\0';

  text = page_text(h, settings);
  EXPECT_TRUE(has(text, "Hidden\np")) << "a hidden feature that is on is listed";
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect("Hidden\np", &lo, &hi));
  const float box = ImGui::GetFrameHeight();
  // The checkbox has no text to look it up by, so its centre is worked out from the label to its
  // right: a square as wide as the frame height, one item spacing away. With a label at x 100,
  // spacing 8 and height 20, the centre is at x 82.
  h.click_in_page(ImVec2(lo.x - ImGui::GetStyle().ItemSpacing.x - box * 0.5f, lo.y + box * 0.5f), settings);
  EXPECT_EQ(p.take_calls(), Lines{"enable p h 0"});
  EXPECT_FALSE(has(page_text(h, settings), "Hidden\np")) << "off, it disappears";
}

TEST_F(ModsPages, SettingsBlockedFeatureAndToolbar) {
  ValethLauncherCModFeature& b = p.feature("p", "b", "Blocked", "G");
  b.blocked = 1;
  snprintf(b.blocked_by, sizeof b.blocked_by, "Rival");
  p.feature("p", "a", "Another", "G");
  h.frames(2, settings);
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect("Blocked\np", &lo, &hi));
  const float box = ImGui::GetFrameHeight();
  const ImVec2 check(lo.x - ImGui::GetStyle().ItemSpacing.x - box * 0.5f, lo.y + box * 0.5f);
  h.click_in_page(check, settings);
  EXPECT_TRUE(p.take_calls().empty()) << "the checkbox is disabled";
  // The reason is shown on hover, so the mouse rests on the checkbox for a few frames before the
  // text is collected.
  h.mouse_move(check.x, check.y);
  h.frames(3, settings);
  EXPECT_TRUE(has(page_text(h, settings), "Unavailable while Rival is enabled"));
  EXPECT_TRUE(drawn_in_colour(h.theme->text_dim, lo, hi).found) << "dimmed text";
  h.click_item("Blocked\np", settings);
  // Another sorts above Blocked in the list, yet the selection is 0: it holds the provider's
  // index, not the row's position.
  EXPECT_EQ(m().mod_selected_feature, 0) << "it can still be selected";

  // The toolbar closes up without add_texture_pack.
  ImVec2 install_lo, install_hi, enable_lo;
  ASSERT_TRUE(h.item_rect("Add Texture Pack", nullptr, nullptr));
  p.table.add_texture_pack = nullptr;
  h.frames(2, settings);
  EXPECT_FALSE(has(page_text(h, settings), "Add Texture Pack"));
  ASSERT_TRUE(h.item_rect("Install .durodi", &install_lo, &install_hi));
  ASSERT_TRUE(h.item_rect("Enable all", &enable_lo, nullptr));
  // Exactly one item spacing between the two buttons means that the missing one leaves no gap
  // behind.
  EXPECT_FLOAT_EQ(enable_lo.x, install_hi.x + ImGui::GetStyle().ItemSpacing.x);
}

// One provider serves three parts in turn: the option groups of the first feature, the texture
// pack in the second, and, once the pack is removed, the resources of the first.
TEST_F(ModsPages, DetailPaneGroupsTexturePacksAndResources) {
  ValethLauncherCModFeature& f = p.feature("p", "f", "Feature", "G");
  f.option_count = 4;
  // Only "three" names a group. The pane is expected to run one, two, Video, three, Configuration,
  // four: an ungrouped option needs a heading only after a grouped one, or it would seem to belong
  // to Video.
  p.options["p f"] = {option("one", ""), option("two", ""), option("three", "Video"), option("four", "")};
  ValethLauncherCModFeature& pack = p.feature("p", "tp", "Pack", "H");
  pack.texture_pack = 1;
  pack.image_count = 12;
  m().mod_selected_feature = 0;
  std::string text = page_text(h, settings);
  const size_t one = text.find("Opt one"), video = text.find("Video"), four = text.find("Opt four"),
               config = text.find("Configuration");
  ASSERT_NE(one, std::string::npos) << text;
  // rfind searches backwards from the position of "Opt one", so the later Configuration heading
  // does not count.
  EXPECT_EQ(text.rfind("Configuration", one), std::string::npos) << "no heading before the first grouped option";
  EXPECT_LT(one, video);
  EXPECT_LT(video, config);
  EXPECT_LT(config, four);

  // The pack: its image count, or the error in its place; removing it
  // selects the feature above.
  m().mod_selected_feature = 1;
  EXPECT_TRUE(has(page_text(h, settings), "12 replacement images"));
  // The rows are changed through p.features, which the page reads again on its next frame, so the
  // warning takes the place of the image count without a new selection.
  p.features[1].note_is_warning = 1;
  snprintf(p.features[1].note, sizeof p.features[1].note, "The folder holds no images.");
  text = page_text(h, settings);
  EXPECT_TRUE(has(text, "The folder holds no images.")) << text;
  EXPECT_FALSE(has(text, "replacement images"));
  h.click_item("Remove from list", settings);
  EXPECT_EQ(p.take_calls(), Lines{"remove p tp"});
  EXPECT_EQ(m().mod_selected_feature, 0);
  EXPECT_STREQ(m().mod_status_text, "Texture pack removed. Its folder was not touched.");

  // Resources: a folder without a path; a file whose patterns have a blank
  // after the comma, which must not keep the picker from taking a .cue.
  ValethLauncherCModResource dir{}, file{};
  // This one keeps valid at 0 and has no path, which gives both the "Not selected" text and the
  // warning colour.
  snprintf(dir.id, sizeof dir.id, "dir");
  snprintf(dir.name, sizeof dir.name, "Owner folder");
  snprintf(dir.kind, sizeof dir.kind, "folder");
  snprintf(file.id, sizeof file.id, "file");
  snprintf(file.name, sizeof file.name, "Owner disc");
  snprintf(file.patterns, sizeof file.patterns, "*.bin, *.cue");
  file.valid = 1;
  snprintf(file.status, sizeof file.status, "Verified");
  p.resources["p f"] = {dir, file};
  m().mod_selected_feature = 0;
  m().mod_status_text[0] = '\0';
  h.frames(2, settings);
  text = page_text(h, settings);
  EXPECT_TRUE(has(text, "Not selected") && has(text, "Select folder") && has(text, "Select file")) << text;
  ImGuiWindow* pane = launcher_test::child_window("##mod_feature_detail");
  ASSERT_TRUE(pane);
  EXPECT_TRUE(drawn_in_colour(h.theme->warning, pane->Pos, ImVec2(pane->Pos.x + pane->Size.x, pane->Pos.y + pane->Size.y))
                  .found)
      << "the missing folder in the warning colour";
  const std::string args = h.folder + "/args";
  {
    FakePicker zenity(h.folder, "zenity", "printf '%s\\n' \"$@\" > '" + args + "'; echo /x/disc.cue");
    h.click_item("Select file", settings);
  }
  std::ifstream in(args);
  const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // zenity separates the patterns of a filter with blanks, so "*.bin, *.cue" has to arrive as
  // "*.bin *.cue" with a single blank; keeping the one after the comma would give two.
  EXPECT_TRUE(has(seen, "--file-filter=*.bin *.cue")) << "the patterns are trimmed: " << seen;
  EXPECT_EQ(p.take_calls(), Lines{"resource p f file /x/disc.cue"});
  EXPECT_STREQ(m().mod_status_text, "Owner disc verified. Changes apply on PLAY.");
}

TEST_F(ModsPages, DetailPaneCameraSection) {
  ValethLauncherCModFeature& f = p.feature("p", "cam", "Camera", "G");
  f.camera_input = 1;
  m().mod_selected_feature = 0;
  std::string text = page_text(h, settings);
  EXPECT_TRUE(has(text, "Enable this feature to expose its camera bindings on the Controller page.")) << text;
  EXPECT_FALSE(has(text, "Review Camera Bindings"));
  p.features[0].enabled = 1;
  h.frames(2, settings);
  // A value other than 0, so that the check below can tell that the button resets the player as
  // well as changing the view.
  m().capture_player = 2;
  h.click_item("Review Camera Bindings", settings);
  EXPECT_EQ(m().view, uint32_t(LAUNCHER_VIEW_CONTROLLER));
  EXPECT_EQ(m().capture_player, 0);
}

}  // namespace
