// The themed mods view in the harness, driven by LauncherNavInput records
// and clicks, over a scripted provider: tabs by operations and their keys,
// the caption, the list and bar focus, switching by keys and clicks (and a
// failure's text), locked rows, the wheel, clipping of long names, the
// trust prompt under the view; end to end with the mod runtime's provider
// through PLAY; screenshots of the view and of the settings mods page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dashboard_state.h"
#include "harness_clicks.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/dashboard/play_action.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/mods/mods_view.h"
#include "launcher/views/mods/settings_mods_page.h"
#include "launcher/views/themed/themed_text.h"
#include "mods/runtime/launcher_provider.h"
#include "mods/runtime/mod_state.h"
#include "runtime/disc/image/iso_reader.h"
#include "scripted_mod_provider.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ScriptedModProvider;
using Lines = std::vector<std::string>;

// Every themed text one frame drew.
struct Drawn {
  std::string text;
  ImVec2 pos;
  ImU32 colour;
  float alpha;
  // Lower right corner of the clip rectangle; its x tells where a long name is cut off.
  ImVec2 clip_max;
};
// The observer is a plain function without a user pointer, so the list it fills has to be
// reachable without an object. page_frame() empties it before drawing.
std::vector<Drawn>& drawn() {
  static std::vector<Drawn> list;
  return list;
}
void observe(const char* text, ImVec2 pos, float, ImU32 colour, float alpha, ImVec2, ImVec2 clip_max) {
  drawn().push_back({text, pos, colour, alpha, clip_max});
}
// Matches the whole text and returns the first hit in drawing order, or null. The pointer goes
// into drawn(), so the next frame invalidates it; take what you need before calling view() again.
const Drawn* find_drawn(const std::string& text) {
  for (const Drawn& d : drawn())
    if (d.text == text) return &d;
  return nullptr;
}

// Takes a pointer to member, so one helper can build a record with a single flag set and the
// others false.
LauncherNavInput key(bool LauncherNavInput::*flag) {
  LauncherNavInput nav{};
  nav.*flag = true;
  return nav;
}

class ModsView : public launcher_test::DashboardStateTest {
 protected:
  void SetUp() override {
    DashboardStateTest::SetUp();
    open(1120, 760);
    h.frames(2);
    // The scripted table replaces whatever provider the model had, so what the view lists and
    // switches comes from p.
    m().mod_provider = &p.table;
    launcher_ui_set_themed_text_observer(observe);
    launcher_ui_mod_install_job() = LauncherModInstallJob{};
    // As the tests here use it, 0 leaves the input with the dashboard, 1 gives it to this view and
    // 2 to the details pop-up.
    g_nav_mode = 1;
  }
  // The observer and the job outlive a single test, so both are put back before the base class
  // tears down the harness.
  void TearDown() override {
    launcher_ui_set_themed_text_observer(nullptr);
    launcher_ui_mod_install_job() = LauncherModInstallJob{};
    DashboardStateTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  LauncherDashLayout layout() const {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    LauncherDashLayout l = launcher_ui_dash_layout(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, 6);
    // Squeezes the content to 260 pixels, so the clipping test can reach the minimum width of a
    // name.
    if (narrow) l.content_max.x = l.content_min.x + 260.0f;
    return l;
  }
  // The view drawn in a frame as the dashboard draws it, with this input.
  void page_frame(const LauncherNavInput& nav) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##view", nullptr, ImGuiWindowFlags_NoDecoration);
    // Both hold the text of one frame. Without the clearing, find_drawn() could report a text from
    // an earlier frame and a check for something absent would mean nothing.
    g_focus_text.clear();
    drawn().clear();
    launcher_ui_mods_view(&m(), h.theme, ImGui::GetWindowDrawList(), layout(), nav);
    ImGui::End();
  }
  void view(const LauncherNavInput& nav = {}) {
    h.frame([&] { page_frame(nav); });
  }
  // The same frame without input, in the form the harness takes when it runs several frames or a
  // click.
  std::function<void()> page = [this] { page_frame({}); };
  // Adds n features to one group, the first `on` of them enabled: features(7, 3) gives f0 to f6,
  // named "Feature 00" to "Feature 06", with f0 to f2 on.
  void features(int n, int on = 0) {
    for (int i = 0; i < n; ++i) {
      char id[16], name[16];
      snprintf(id, sizeof id, "f%d", i);
      snprintf(name, sizeof name, "Feature %02d", i);
      p.feature("pkg", id, name, "Group", i < on);
    }
  }
  ScriptedModProvider p;
  bool narrow = false;
};

TEST_F(ModsView, TabsFollowTheProvidersOperations) {
  features(2);
  ValethLauncherCModPackage pkg{};
  snprintf(pkg.id, sizeof pkg.id, "pkg");
  snprintf(pkg.name, sizeof pkg.name, "The Package");
  snprintf(pkg.version, sizeof pkg.version, "3.1");
  p.packages.push_back(pkg);

  // A null operation in the table means that the provider lacks it. The pointer is kept so that
  // the tab can be brought back later in the test.
  const auto package_count = p.table.package_count;
  p.table.package_count = nullptr;
  view(key(&LauncherNavInput::next));
  EXPECT_TRUE(find_drawn("Features"));
  EXPECT_FALSE(find_drawn("Installed"));
  EXPECT_EQ(g_mods_tab, 0) << "one tab: the next-section input stays on it";
  EXPECT_TRUE(find_drawn("Feature 00"));

  p.table.package_count = package_count;
  const auto enable = p.table.enable_feature;
  // Without a way to enable features their tab goes, and the package list takes its place although
  // the features are still in the provider.
  p.table.enable_feature = nullptr;
  view();
  EXPECT_FALSE(find_drawn("Features"));
  EXPECT_TRUE(find_drawn("Installed"));
  EXPECT_TRUE(find_drawn("The Package")) << "the package list";
  EXPECT_FALSE(find_drawn("Feature 00"));
  p.table.enable_feature = enable;

  // Both: previous on the first tab selects the last; previous and next in
  // one frame move forward; a tab change resets row, scroll and bar focus.
  g_mods_tab = 0;
  g_mods_row = 1;
  g_bar_focus = true;
  view(key(&LauncherNavInput::previous));
  EXPECT_EQ(g_mods_tab, 1);
  EXPECT_EQ(g_mods_row, 0);
  EXPECT_FALSE(g_bar_focus);
  LauncherNavInput both{};
  // With two tabs, the pair has to move by one step and not cancel out: from 1 to 0 here, then
  // from 0 to 1 in the next frame.
  both.previous = both.next = true;
  view(both);
  EXPECT_EQ(g_mods_tab, 0);
  view(both);
  EXPECT_EQ(g_mods_tab, 1);
  view(key(&LauncherNavInput::back));
  EXPECT_EQ(g_nav_mode, 0) << "Back hands the input to the dashboard";
}

TEST_F(ModsView, CaptionBarsAndSwitchingByKeys) {
  features(7, 3);
  view();
  EXPECT_TRUE(find_drawn("3 / 7 on"));

  // Row 6 is the last of seven, so Down has no row left and moves to the bar below the list.
  g_mods_row = 6;
  view(key(&LauncherNavInput::down));
  EXPECT_TRUE(g_bar_focus) << "down on the last row";
  EXPECT_EQ(g_bar_index, 0);
  view(key(&LauncherNavInput::up));
  EXPECT_FALSE(g_bar_focus);
  EXPECT_EQ(g_mods_row, 6) << "the row keeps its place";

  g_mods_row = 0;
  view(key(&LauncherNavInput::right));
  // The log reads operation, package, feature, new state. f0 was on, so Right turns it off: the
  // arrow flips the state and does not stand for "on".
  EXPECT_EQ(p.take_calls(), Lines{"enable pkg f0 0"});
  // A frame without input follows the key, so the caption and the focus text are read from the
  // state after the switch: three on minus one gives 2 / 7.
  view();
  EXPECT_TRUE(find_drawn("2 / 7 on"));
  EXPECT_NE(g_focus_text.find("Feature 00  \xC2\xB7  Off"), std::string::npos) << g_focus_text;

  // The entry names the operation and the feature but no new state, unlike the lines of the call
  // log.
  p.failing.insert("enable pkg f1");
  g_mods_row = 1;
  view(key(&LauncherNavInput::left));
  EXPECT_STREQ(m().mod_status_text, "scripted failure");
  view();
  EXPECT_EQ(g_focus_text, "scripted failure") << "the failure replaces the focus text";
  // The label is the text between a left and a right triangle. f1 was on and the provider refused
  // to switch it, so it still reads On.
  EXPECT_TRUE(find_drawn("\xE2\x97\x80 On \xE2\x96\xB6")) << "the row is unchanged";
}

TEST_F(ModsView, AnEmptyListLeavesTheBarsToTheKeys) {
  // Nothing installed yet: the keys reach the bars without a row to step
  // down from.
  g_bar_focus = false;
  // A single key press does two things here: it gives the bars the focus and steps to the second
  // one.
  view(key(&LauncherNavInput::right));
  EXPECT_TRUE(g_bar_focus);
  EXPECT_EQ(g_bar_index, 1) << "Right moves to the second bar";
  view(key(&LauncherNavInput::left));
  EXPECT_EQ(g_bar_index, 0);
}

TEST_F(ModsView, TheFailureNoticePreviewsEachFailure) {
  features(1);
  ValethLauncherCModLoadFailure bad{};
  snprintf(bad.title, sizeof bad.title, "broken.durodi");
  snprintf(bad.message, sizeof bad.message, "The manifest names no version.");
  // One record for a count of two, so the view also meets a row that the provider announces but
  // can't deliver.
  p.load_failures = {bad};
  p.failed_packages = 2;  // the second row does not fill
  g_mods_row = 1;         // the notice after the one feature
  view();
  const Drawn* message = find_drawn("The manifest names no version.");
  const Drawn* title = find_drawn("broken.durodi");
  ASSERT_TRUE(message && title);
  EXPECT_EQ(message->colour, IM_COL32(0xF5, 0xB2, 0x3C, 255)) << "the reason in amber";
  // y grows downwards, so the smaller value is the upper line.
  EXPECT_LT(message->pos.y, title->pos.y) << "the reason first, then what failed";
}

TEST_F(ModsView, LockedFeaturesAndClicks) {
  // The reference is filled in before the second p.feature() call and left alone afterwards. Keep
  // that order, as adding an entry may move the earlier ones.
  ValethLauncherCModFeature& locked = p.feature("pkg", "lock", "Locked", "Group");
  locked.blocked = 1;
  snprintf(locked.blocked_by, sizeof locked.blocked_by, "Rival");
  p.feature("pkg", "open", "Open", "Group");
  g_mods_row = 0;
  view();
  // The match is exact, so the plain "Off" can't be mistaken for the label with triangles. The
  // locked row was added first, so its label is the first hit; the open row below it is not
  // selected and also reads "Off".
  const Drawn* off = find_drawn("Off");
  ASSERT_TRUE(off) << "a locked row never gets the triangles";
  EXPECT_FLOAT_EQ(off->alpha, 0.42f);
  EXPECT_FLOAT_EQ(find_drawn("Locked")->alpha, 0.42f);
  view(key(&LauncherNavInput::right));
  view(key(&LauncherNavInput::left));
  // Neither arrow may reach the provider while another package blocks the feature.
  EXPECT_TRUE(p.take_calls().empty());

  // A click on the locked label opens the details.
  view();
  // A point just inside the label, a few pixels right of and below where its text starts.
  const ImVec2 at(find_drawn("Off")->pos.x + 4.0f, find_drawn("Off")->pos.y + 6.0f);
  // Starting from 0 shows that a click works while the dashboard still holds the input, and that
  // it takes the input over.
  g_nav_mode = 0;
  h.click_in_page(at, page);
  EXPECT_EQ(g_nav_mode, 2);
  EXPECT_TRUE(p.take_calls().empty());
  // The pop-up's contents are looked for one frame after the click that opened it.
  h.frame(page);
  EXPECT_TRUE(find_drawn("Enabled")) << "the pop-up's switch row";

  // On the open feature the label's click switches it.
  view(key(&LauncherNavInput::back));
  g_nav_mode = 0;
  view();
  const Drawn* second = nullptr;
  // Full opacity tells the open row's label from the locked one, which is drawn at 0.42.
  for (const Drawn& d : drawn())
    if (d.text == "Off" && d.alpha == 1.0f) second = &d;
  ASSERT_TRUE(second);
  // The point is computed before the call starts, so it doesn't matter that the frames of the
  // click refill drawn() and leave `second` dangling.
  h.click_in_page(ImVec2(second->pos.x + 4.0f, second->pos.y + 6.0f), page);
  EXPECT_EQ(p.take_calls(), Lines{"enable pkg open 1"});
}

TEST_F(ModsView, WheelKeepsTheSelectionInViewAndNoSpaceBelow) {
  features(20);
  view();
  const LauncherDashLayout L = layout();
  const float s = g_ui_scale;
  const ImVec2 inside(L.content_min.x + 60.0f * s, L.content_min.y + 200.0f * s);
  h.mouse_move(inside.x, inside.y);
  // A frame with the pointer in place comes first, so the list already counts as hovered when the
  // wheel event arrives.
  view();
  ASSERT_EQ(g_mods_row, 0);
  ImGui::GetIO().AddMouseWheelEvent(0.0f, -4.0f);
  view();
  // g_mods_first counts list entries, headings included, while g_mods_row counts selectable rows.
  // Entry 0 is the heading and entry 1 is row 0, so entry 4 is row 3. The selection was on row 0,
  // now scrolled out, and is pulled along.
  EXPECT_EQ(g_mods_first, 4);
  EXPECT_EQ(g_mods_row, 3) << "the first row drawn (entry 4 is the fourth feature)";

  // Far more than the list holds, so the scroll position has to stop at its limit.
  ImGui::GetIO().AddMouseWheelEvent(0.0f, -100.0f);
  view();
  view();
  // Repeats the view's own geometry: 58 and 14 units above the list, 14 and 60 below it, scaled. A
  // change to those margins in the view has to be made here as well.
  const float list_h = (L.content_max.y - 60.0f * s - 14.0f * s) - (L.content_min.y + 58.0f * s + 14.0f * s);
  const int entries = 21;  // the heading and twenty features
  const float rest = 40.0f * s * float(entries - g_mods_first);
  // Together the two checks pin the last scroll position to a single entry. With a scale of 1 and
  // 430 pixels to fill, ten entries of 40 take 400 and pass; eleven would need 440, and nine would
  // leave room for one more.
  EXPECT_LE(rest, list_h - 20.0f * s) << "the rest fits";
  EXPECT_GT(rest + 40.0f * s, list_h - 20.0f * s) << "one more entry would not: no empty space below";
  EXPECT_TRUE(find_drawn("Feature 19"));
}

TEST_F(ModsView, LongNamesAreClippedBeforeTheLabel) {
  p.feature("pkg", "long", "A very long feature name that cannot fit in the row at all, not even close", "Group");
  const float s = g_ui_scale;
  // Runs once at the normal width, where the label sets the limit, and once at the narrow one,
  // where the minimum does.
  for (bool slim : {false, true}) {
    narrow = slim;
    view();
    const Drawn* name = find_drawn("A very long feature name that cannot fit in the row at all, not even close");
    const Drawn* label = find_drawn("\xE2\x97\x80 Off \xE2\x96\xB6");
    ASSERT_TRUE(name && label);
    const float row_left = layout().content_min.x + 14.0f * s;
    // The name ends 14 units before the label but keeps at least 40 of its own. At scale 1 with
    // the row starting at 100, a label at 600 clips the name at 586; a label at 130 would give
    // 116, so 140 is used.
    EXPECT_FLOAT_EQ(name->clip_max.x, std::max(label->pos.x - 14.0f * s, row_left + 40.0f * s)) << slim;
    if (slim) {
      // Makes sure that the narrow layout really reaches the minimum; otherwise both passes could
      // be testing the same half of the formula.
      EXPECT_FLOAT_EQ(name->clip_max.x, row_left + 40.0f * s);
    }
  }
}

TEST_F(ModsView, TrustPromptHoldsTheJobButTheViewStillDraws) {
  features(2);
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  job.owner = &m();
  job.paths = {h.folder + "/native.durodi"};
  // Puts the job by hand into the state it has while the prompt waits: running, archive inspected,
  // no answer yet. The archive in paths need not exist, as it isn't opened before the answer.
  job.active = job.inspected = job.awaiting_trust = true;
  h.frames(3, page);
  EXPECT_TRUE(find_drawn("Feature 00"));
  EXPECT_TRUE(find_drawn("Enable all"));
  EXPECT_TRUE(job.awaiting_trust);
  // Still at the first path: drawing the view must not move the job on while the question is open.
  EXPECT_EQ(job.next, 0u);
  EXPECT_TRUE(p.take_calls().empty());
}

std::string manifest(const std::string& id) {
  return "format_version = 9\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
         "\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Shiny\"\ngroup = \"Tests\"\n";
}

TEST_F(ModsView, EndToEndAFeatureSwitchedOnByKeysIsInThePlanPlayCommits) {
  const fs::path mods = fs::path(h.folder) / "mods";
  fs::create_directories(mods / "installed" / "shiny-e2e" / "1.0.0");
  // The package is placed as if already installed, without an install job, and before the runtime
  // starts so that its feature is there from the first frame. The temporary stream closes with the
  // statement, so the manifest is complete by then.
  std::ofstream(mods / "installed" / "shiny-e2e" / "1.0.0" / "manifest.toml") << manifest("shiny-e2e");
  std::string error;
  ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(mods, "orvandale", 0, fs::path(), &error)) << error;
  // Replaces the scripted provider from SetUp; from here on p plays no part.
  m().mod_provider = CorvaneV4::mod_runtime_launcher_provider();
  launcher_model_set_rom(&m(), DEMO_CUE);
  ASSERT_TRUE(launcher_model_can_launch(&m()));
  launcher_model_set_view(&m(), 4);
  // No page function is passed, so the launcher draws its own view. The keys below therefore go
  // through its real input handling and not through a hand-made LauncherNavInput.
  h.frames(2);
  g_nav_mode = 1;
  g_mods_row = 0;
  h.key_press(SDL_SCANCODE_RIGHT);
  h.frames(2);
  ValethLauncherCModFeature row{};
  // Read back from the provider, not from the drawn text, so that the switch is shown to have
  // reached the runtime.
  ASSERT_TRUE(m().mod_provider->feature_at(m().mod_provider->user, 0, &row));
  EXPECT_STREQ(row.id, "main");
  EXPECT_TRUE(row.enabled) << "switched on by Right";
  h.key_press(SDL_SCANCODE_SPACE);
  h.frames(2);
  EXPECT_EQ(m().exit_code, uint32_t(LAUNCHER_EXIT_PLAY)) << m().mod_status_text;
  CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  EXPECT_TRUE(s.launcher_committed);
  EXPECT_TRUE(std::any_of(s.active.packages.begin(), s.active.packages.end(),
                          [](const CorvaneV4::ModPackage* k) { return k && k->id == "shiny-e2e"; }))
      << "the committed plan holds the package of the switched-on feature";
  // The runtime state belongs to the process. Left committed, it would carry this test's plan and
  // disc into the tests that run after it.
  s.initialized = s.launcher_committed = false;
  s.active = {};
  s.verified_disc.reset();
}

TEST_F(ModsView, Screenshots) {
  ValethLauncherCModFeature& a = p.feature("hd.pack", "water", "Clear Water", "Video", true);
  // The fields of the first feature are filled in because it is the selected one in both pictures.
  snprintf(a.package_name, sizeof a.package_name, "HD Pack");
  snprintf(a.version, sizeof a.version, "1.2");
  snprintf(a.author, sizeof a.author, "Ann");
  snprintf(a.description, sizeof a.description, "Replaces the field's water with a clearer surface.");
  p.feature("hd.pack", "sky", "Evening Sky", "Video");
  p.feature("qol", "fast", "Fast Text", "Comfort", true).channel = 1;
  p.feature("qol", "map", "Map Markers", "Comfort").note_is_warning = 1;
  launcher_model_set_view(&m(), 4);
  g_nav_mode = 1;
  g_mods_row = 0;
  h.frames(2);
  h.frame(nullptr, 0.0f, "mods_view.png");
  // The settings page keeps its own selection, separate from the view's g_mods_row.
  m().mod_selected_feature = 0;
  // The settings page is drawn directly in a window over the whole viewport, the same way
  // page_frame() hosts the view.
  const auto settings_page = [&] {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("##settings", nullptr, ImGuiWindowFlags_NoDecoration);
    launcher_ui_settings_mods_page(&m(), h.theme);
    ImGui::End();
  };
  h.frames(2, settings_page);
  h.frame(settings_page, 0.0f, "settings_mods.png");
  // Shows that the pictures were written and aren't trivially small. Their contents are not
  // compared with anything.
  for (const char* png : {"mods_view.png", "settings_mods.png"}) EXPECT_GT(fs::file_size(png), 1000u) << png;
}

}  // namespace
