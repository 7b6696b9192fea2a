// The plain settings view's video and audio panels and the shader preset
// line, in the harness: the preset scan over a fixture folder tree made in
// a fresh working folder, the line's combo, Browse (a stand-in picker on
// PATH), Folder (a test open-in-shell hook) and Clear; the audio rows by
// host (fixed rate, devices, languages) and the volume control; the video
// rows in order for the program's host and test host records, the AA
// combos, the VSync choices, the simple layout and the HD pack line; and
// screenshots of the whole view.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dash_fixture.h"
#include "host/startup/launcher/launcher_record.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/pages/settings/audio_page.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/pages/settings/ui_settings_page.h"
#include "launcher/views/panels/video_page.h"
#include "launcher_test_env.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::child_window;
using launcher_test::drawn_in_colour;
using launcher_test::FakePicker;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;
using launcher_test::TestHost;

// The labels of candidates the text holds, in the order they were drawn.
std::vector<std::string> in_drawn_order(const std::string& text, const std::vector<std::string>& candidates) {
  // Pairs each label with the position of its first occurrence, so that sorting the pairs puts the
  // labels in text order. A label the text lacks is left out, which makes one comparison with an
  // expected list catch missing, extra and misplaced rows alike.
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& c : candidates) {
    const size_t at = text.find(c);
    if (at != std::string::npos) found.push_back({at, c});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// Gives -1 for an item that is not drawn, so a caller can test for presence with "greater than 0"
// and compare positions with the same number.
float item_top(launcher_test::FrontendHarness& h, const std::string& label) {
  ImVec2 lo, hi;
  return h.item_rect(label, &lo, &hi) ? lo.y : -1.0f;
}

// The fixture for both panels. A test assigns page, the drawing code for one frame, and then
// drives it through the harness. The helpers below run that same page, so it has to be set before
// the first click.
class PlainSettings : public PagesTest {
 protected:
  void TearDown() override {
    // The folder is put back before the base class tears down, so that code starts from the
    // directory the test was entered in. The path is empty when a test never moved, and then
    // nothing is changed.
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    PagesTest::TearDown();
  }
  // The page runs in the harness's scratch folder, where assets/shaders is
  // made by the test.
  void work_in_scratch_folder() {
    // The old folder has to be read before the move. From here on a relative path such as
    // assets/shaders resolves inside h.folder, both for the test and for the code it calls.
    old_cwd_ = fs::current_path();
    fs::current_path(h.folder);
  }
  void shader(const std::string& relative) { file("assets/shaders/" + relative, "// preset\n"); }
  // Clicks the combo drawn with id in window, then the entry labelled
  // choice.
  void choose(const char* window, const char* id, const std::string& choice) {
    // A failed ASSERT inside open_combo returns from open_combo only, so the click on the entry is
    // still tried and may report a second failure after the first.
    open_combo(window, id);
    h.click_item(choice, page);
  }
  void open_combo(const char* window, const char* id) {
    // Two frames are drawn first, so the rectangle looked up below belongs to the current page and
    // model rather than to what an earlier step drew. The click then goes to the centre of that
    // rectangle.
    h.frames(2, page);
    ImVec2 lo, hi;
    ASSERT_TRUE(h.item_rect_in(window, id, &lo, &hi)) << id;
    h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  }
  // Called again for every frame the harness draws, so the lambdas assigned to it read the model
  // afresh and show changes a test makes between frames.
  std::function<void()> page;
  fs::path old_cwd_;
};

// ---------------------------------------------------------------- presets

TEST_F(PlainSettings, PresetScanNamesSortsAndSkips) {
  // The first scan runs with no assets folder at all and has to end in an empty list instead of
  // failing.
  open();
  work_in_scratch_folder();
  launcher_ui_scan_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());  // no folder at all

  // Each name stands for one rule. A leading underscore or dot hides a file or a whole folder, the
  // extension is matched without regard to case, other extensions are ignored, and two files that
  // differ only in case are both kept.
  for (const char* f : {"crt-basic.glslp", "crt/scan_fast.glsl", "_lib/common.glsl", ".cache/cached.glsl",
                        "sub/_b.glslp", "My_Filter.GLSLP", "mixcase.glsl", "mixCase.glsl", "notes.txt"})
    shader(f);
  // A linked folder is not walked; a link to a file counts as that file.
  file("outside/far.glsl", "x");
  // Link targets are made absolute because a relative target would be resolved from the folder
  // holding the link, not from the working directory. If the linked folder were walked, far.glsl
  // would show up a second time under linked/.
  fs::create_directory_symlink(fs::absolute("outside"), "assets/shaders/linked");
  fs::create_symlink(fs::absolute("outside/far.glsl"), "assets/shaders/far-link.glsl");

  launcher_ui_scan_shader_presets();
  std::vector<std::pair<std::string, std::string>> got;
  for (const ShaderPresetEntry& e : g_shader_presets) got.push_back({e.name, e.path});
  // The order is part of the check, as whole vectors are compared. For crt/scan_fast.glsl the
  // extension is dropped, the slash and the underscore become spaces and each word gets a capital,
  // giving "Crt Scan Fast". Sorting goes by the shown name, not by the path.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Crt Basic", "assets/shaders/crt-basic.glslp"},
      {"Crt Scan Fast", "assets/shaders/crt/scan_fast.glsl"},
      {"Far Link", "assets/shaders/far-link.glsl"},
      {"MixCase", "assets/shaders/mixCase.glsl"},  // capitals sort first
      {"Mixcase", "assets/shaders/mixcase.glsl"},
      {"My Filter", "assets/shaders/My_Filter.GLSLP"},
  };
  EXPECT_EQ(got, expected);
}

// A folder the user may not read is passed over; the presets beside it
// still list. The walk visits folders in the file system's order, so several
// closed folders among open ones make a walk that stops at the first closed
// one lose some open presets whatever that order is. The scan runs as a user
// the closed folders bind (a run as root gives up being root for it).
TEST_F(PlainSettings, PresetScanPassesOverUnreadableFolders) {
  open();
  work_in_scratch_folder();
  std::vector<std::string> closed;
  std::string expected;
  // Makes eleven folders, set_a to set_k. The character code modulo 4 is 1 for a (97), e (101) and
  // i (105), so those three are closed and the other eight make up the expected text in letter
  // order.
  for (char c = 'a'; c < 'l'; ++c) {
    const std::string folder = std::string("set_") + c;
    shader(folder + "/p.glsl");
    if (c % 4 == 1) {
      closed.push_back("assets/shaders/" + folder);
    } else {
      expected += "assets/shaders/" + folder + "/p.glsl\n";
    }
  }
  const std::string got = test_support::run_unprivileged(h.folder, [&] {
    // The permissions are removed only after all files are written, and inside the callback, so
    // they bind the user the scan runs as. They are given back before returning, so the folders
    // can be entered again afterwards.
    for (const std::string& d : closed) fs::permissions(d, fs::perms::none);
    // Checks the test's own precondition. If a closed folder can still be read, this extra line
    // lands in the result and the failure says why, instead of leaving only an odd list of paths.
    std::string paths = access(closed[0].c_str(), R_OK) == 0 ? "readable anyway\n" : "";
    launcher_ui_scan_shader_presets();
    for (const ShaderPresetEntry& e : g_shader_presets) paths += e.path + "\n";
    for (const std::string& d : closed) fs::permissions(d, fs::perms::owner_all);
    return paths;
  });
  EXPECT_EQ(got, expected);
}

TEST_F(PlainSettings, PresetDisplayNames) {
  // Separators are replaced one for one, so the two hyphens of a--b give two spaces. Only the
  // first letter of a word is raised and the rest is kept, as in yY to YY, and a word that starts
  // with a digit, such as 2x, stays as it is.
  const struct {
    const char* relative;
    const char* name;
  } cases[] = {
      {"crt-basic.glslp", "Crt Basic"},
      {"crt/scan_fast.glsl", "Crt Scan Fast"},
      {"a--b.glsl", "A  B"},
      {"x/yY_zz.glslp", "X YY Zz"},
      {"2x-sai.glsl", "2x Sai"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_ui_shader_display_name(c.relative), c.name) << c.relative;
}

TEST_F(PlainSettings, PresetLineChoosesBrowsesOpensAndClears) {
  open();
  work_in_scratch_folder();
  // The row draws only when the host offers shader presets, so the flag is set before the first
  // frame.
  h.model().has_shader_presets = 1;
  page = [&] { launcher_ui_shader_preset_row(&h.model(), h.theme); };
  const char* window = "##page";

  // Without the folder the combo offers only None.
  open_combo(window, "##shader_preset");
  // A centre with x above 0 means the entry was drawn. The null pointers on the next check ask
  // only whether the item exists, without wanting its rectangle.
  EXPECT_GT(h.item_centre("None").x, 0);
  EXPECT_FALSE(h.item_rect("Custom", nullptr, nullptr));
  // The popup has to be closed before going on, or it would still be open when the combo is
  // clicked again.
  h.key_press(SDL_SCANCODE_ESCAPE);
  h.frames(2, page);

  // The file appears after the row has already been drawn without it, so finding the entry also
  // shows that the row looks at the folder again rather than keeping its first scan.
  shader("crt-basic.glslp");
  choose(window, "##shader_preset", "Crt Basic");
  EXPECT_STREQ(h.model().settings_block.shader_path, "assets/shaders/crt-basic.glslp");
  EXPECT_NE(page_text(h, page).find("Crt Basic"), std::string::npos);  // the preview

  // A file browsed from elsewhere is "Custom": listed selected and
  // disabled, so choosing it changes nothing; Clear clears it.
  const std::string elsewhere = h.folder + "/mine/look.glsl";
  file("mine/look.glsl", "x");
  {
    FakePicker zenity(h.folder, "zenity", "echo '" + elsewhere + "'");
    h.click_item("Browse", page);
  }
  EXPECT_EQ(h.model().settings_block.shader_path, elsewhere);
  EXPECT_NE(page_text(h, page).find("Custom"), std::string::npos);
  choose(window, "##shader_preset", "Custom");
  EXPECT_EQ(h.model().settings_block.shader_path, elsewhere);
  // A click on a disabled entry does not close the popup, so Escape does it before Clear is
  // clicked.
  h.key_press(SDL_SCANCODE_ESCAPE);
  h.frames(2, page);
  h.click_item("Clear", page);
  EXPECT_STREQ(h.model().settings_block.shader_path, "");
  h.click_item("Clear", page);  // disabled now: nothing to clear
  EXPECT_STREQ(h.model().settings_block.shader_path, "");

  // Folder makes the folder and hands it to the shell hook.
  fs::remove_all("assets");
  // The hook is a plain function pointer, so its lambda cannot capture anything and has to write
  // to a static. The static outlives the test, which is why it is cleared before use in case the
  // test runs more than once in a process.
  static std::string opened;
  opened.clear();
  ImGuiPlatformIO& pio = ImGui::GetPlatformIO();
  auto* saved = pio.Platform_OpenInShellFn;
  pio.Platform_OpenInShellFn = [](ImGuiContext*, const char* path) {
    opened = path;
    return true;
  };
  h.click_item("Folder", page);
  // The hook is put back before the checks, so a failing expectation cannot leave the test's own
  // hook installed.
  pio.Platform_OpenInShellFn = saved;
  EXPECT_EQ(opened, "assets/shaders");
  EXPECT_TRUE(fs::is_directory("assets/shaders"));
}

TEST_F(PlainSettings, PresetLineAbsentWithoutTheHostFlag) {
  open();
  work_in_scratch_folder();
  shader("crt-basic.glslp");
  h.model().has_shader_presets = 0;
  // A marker entry that matches no file in the folder. A scan would have replaced it with the
  // preset made above, so finding it untouched afterwards shows that the row stopped before
  // scanning.
  g_shader_presets = {{"Left over", "x.glsl"}};
  page = [&] { launcher_ui_shader_preset_row(&h.model(), h.theme); };
  EXPECT_EQ(page_text(h, page), "");
  EXPECT_FALSE(h.item_rect("Browse", nullptr, nullptr));
  ASSERT_EQ(g_shader_presets.size(), 1u);  // no scan ran
  EXPECT_EQ(g_shader_presets[0].name, "Left over");
}

// ------------------------------------------------------------------ audio

TEST_F(PlainSettings, VolumeControlCentresAndSteps) {
  open();
  h.model().settings_block.volume = 0;
  page = [&] { launcher_ui_audio_panel(&h.model(), h.theme); };
  h.frames(2, page);
  ImVec2 minus_lo, minus_hi, plus_lo, plus_hi;
  ASSERT_TRUE(h.item_rect("-", &minus_lo, &minus_hi));
  ASSERT_TRUE(h.item_rect("+", &plus_lo, &plus_hi));
  // The control is 150 pixels wide from end to end. The next check takes up 6 + 74 + 6 = 86 of
  // them between the buttons, which leaves 64 for the two buttons together.
  EXPECT_FLOAT_EQ(plus_hi.x - minus_lo.x, 150.0f);
  EXPECT_FLOAT_EQ(plus_lo.x - minus_hi.x, 6.0f + 74.0f + 6.0f);
  EXPECT_NE(page_text(h, page).find("0%"), std::string::npos);
  // The text's glyphs sit centred in the 74-pixel box between the buttons.
  const float box_lo = minus_hi.x + 6.0f;
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  // The search area starts one pixel inside each button's edge, so that the buttons' own signs,
  // drawn with the same text colour, are not counted as part of the number.
  const auto glyphs = drawn_in_colour({text.x, text.y, text.z, text.w}, ImVec2(minus_hi.x + 1, minus_lo.y),
                                      ImVec2(plus_lo.x - 1, minus_hi.y));
  ASSERT_TRUE(glyphs.found);
  // Half of the 74-pixel box is 37. The two pixels of tolerance allow for glyphs whose ink is not
  // evenly placed within their advance width.
  EXPECT_NEAR((glyphs.min.x + glyphs.max.x) * 0.5f, box_lo + 37.0f, 2.0f);

  // A click moves the volume by 5 and the result is held to 0 to 100. From 98 the sum of 103
  // becomes 100, from 3 the difference of -2 becomes 0, and a click on "-" at 0 changes nothing.
  const struct {
    const char* button;
    int before, after;
  } steps[] = {{"-", 0, 0}, {"+", 0, 5}, {"+", 98, 100}, {"-", 3, 0}};
  for (const auto& s : steps) {
    h.model().settings_block.volume = s.before;
    h.click_item(s.button, page);
    EXPECT_EQ(h.model().settings_block.volume, s.after) << s.button << " from " << s.before;
  }
}

TEST_F(PlainSettings, AudioRowsFollowTheHost) {
  open();
  page = [&] { launcher_ui_audio_panel(&h.model(), h.theme); };
  // A copy of the profile with one field changed, so the cases differ in nothing else. The model
  // points at this local in the fixed-rate case, which is why the original pointer is put back at
  // the end of the test.
  LauncherPlatformProfile fixed_rate = *h.model().platform_info;
  fixed_rate.fixed_sample_rate = 1;
  const LauncherPlatformProfile* psx = h.model().platform_info;
  static const char* const kLanguages[] = {"en", "ja"};

  // The sample rate row depends only on the fixed rate and the language row only on the number of
  // languages, so the three cases turn each one on and off independently.
  const struct {
    bool fixed;
    int languages;
    bool sample_rate, language;
  } cases[] = {{false, 0, true, false}, {true, 0, false, false}, {false, 2, true, true}};
  for (const auto& c : cases) {
    h.model().platform_info = c.fixed ? &fixed_rate : psx;
    h.model().language_names = c.languages ? kLanguages : nullptr;
    h.model().language_count = c.languages;
    h.frames(2, page);
    const std::string text = page_text(h, page);
    EXPECT_EQ(text.find("Sample rate") != std::string::npos, c.sample_rate) << text;
    EXPECT_EQ(text.find("Language") != std::string::npos, c.language) << text;
    // The volume control ends at the panel's right edge either way.
    ImGuiWindow* panel = child_window("audio");
    ASSERT_NE(panel, nullptr);
    ImVec2 lo, hi;
    ASSERT_TRUE(h.item_rect("+", &lo, &hi));
    // Compares the right edge of "+" with the panel's content edge, allowing half a pixel for
    // rounding. Hiding or adding a row must not shift the control.
    EXPECT_NEAR(hi.x, panel->ContentRegionRect.Max.x, 0.5f);
    // The header bars: one for AUDIO, a second one lower for LOCALIZATION.
    const ImVec2 left = panel->ContentRegionRect.Min;
    // Looks only at a strip four pixels wide on the left edge, where the header bars are, and goes
    // 200 pixels past the content so a lower bar is not cut off.
    const auto bars = drawn_in_colour(h.theme->heading, ImVec2(left.x - 0.5f, left.y - 1),
                                      ImVec2(left.x + 3.5f, panel->ContentRegionRect.Max.y + 200));
    ASSERT_TRUE(bars.found);
    // Here lo.y is the top of the volume control's "+" button. The AUDIO bar lies above it, so
    // heading colour below that height has to come from the second header.
    EXPECT_EQ(bars.max.y > lo.y, c.language) << c.languages;
  }
  h.model().platform_info = psx;
}

TEST_F(PlainSettings, DeviceComboSkipsEmptyNames) {
  open();
  static const char* const kDevices[] = {"Speakers", "", "Headphones"};
  h.model().audio_devices = kDevices;
  h.model().audio_device_count = 3;
  page = [&] { launcher_ui_audio_panel(&h.model(), h.theme); };
  h.frames(2, page);
  // The combo lives in a child window, and the lookup wants the full name ImGui gave that child,
  // so it is read from the window after the panel has been drawn.
  const std::string panel = child_window("audio")->Name;
  open_combo(panel.c_str(), "##audiodev");
  // The distance between the first two entries serves as the height of one row. If the nameless
  // device took up a line, "Headphones" would sit two rows below "Speakers" instead of one.
  const float row = item_top(h, "Speakers") - item_top(h, "(system default)");
  EXPECT_GT(row, 0);
  EXPECT_NEAR(item_top(h, "Headphones") - item_top(h, "Speakers"), row, 0.5f);
  h.click_item("Headphones", page);
  EXPECT_STREQ(h.model().settings_block.audio_device, "Headphones");
  choose(panel.c_str(), "##audiodev", "(system default)");
  EXPECT_STREQ(h.model().settings_block.audio_device, "");
}

// ------------------------------------------------------------------ video

const std::vector<std::string> kVideoRows = {
    "Window size",
    "Window scale",
    "Integer scaling",
    "FPS",
    "Renderer",
    "Supersampling",
    "Fullscreen",
    "Screen layout",
    "Aspect ratio",
    "Widescreen 16:9",
    "Scaling filter",
    "Texture filtering",
    "Linear filtering",
    "Sprite filtering",
    "Anisotropic filtering",
    "Frame blending",
    "Antialiasing",
    "AA multiplier",
    "Affine background smoothing",
    "Shader",
    "Perspective textures",
    "Dithering",
    "Screen model",
    "VSync",
    "Skip FMVs",
    "Rewind buffer",
    "Run-ahead",
    "Fast map load",
    "HD texture",
};

// The program's own host record, as start-up builds it.
struct ProgramHost {
  // Runs the start-up steps in their order: the settings are applied to the state first, and the
  // launcher's run record is then filled from that state. A constructor cannot return an error, so
  // the outcome is kept in ok and the tests assert it before using run.
  ProgramHost() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. The destructor removes the whole folder.
    dir = fs::temp_directory_path() / ("plain_settings_" + std::to_string(getpid()));
    fs::create_directories(dir / "bin");
    // Set before the settings are applied, so the state that call receives already points into the
    // temporary folder.
    state.session.settings_path = dir / "bin/settings.toml";
    const std::string program = (dir / "bin/corvane").string();
    std::string error;
    // Keeps start-up's messages out of the test log. The capture has to be ended by fetching its
    // text, even though the text itself is dropped.
    testing::internal::CaptureStdout();
    ok = host_apply_user_settings(&state, program.c_str(), &error);
    testing::internal::GetCapturedStdout();
    host_fill_launcher_run(state, program.c_str(), &run);
  }
  ~ProgramHost() { fs::remove_all(dir); }
  void into(TestHost& t) const {
    // Assigning the record overwrites everything in the test host, so its two binding paths are
    // saved and put back, which keeps the test on its own binding files. The mod provider is
    // cleared, so none from the program's record is used.
    const char *binds = t.host.binds_path, *keybinds = t.host.binds_path2;
    t.host = run.host;
    t.host.binds_path = binds;
    t.host.binds_path2 = keybinds;
    t.host.mod_provider = nullptr;
  }
  fs::path dir;
  HostStartupState state;
  HostLauncherRun run;
  bool ok = false;
};

TEST_F(PlainSettings, VideoRowsOfTheProgramHost) {
  ProgramHost program;
  ASSERT_TRUE(program.ok);
  open(900, 700, [&](TestHost& t) { program.into(t); });
  page = [&] { launcher_ui_video_panel(&h.model(), h.theme); };
  h.frames(2, page);
  // The program offers either named view modes or the plain widescreen switch, never both rows at
  // once, so the expected label is taken from the same record the panel was given.
  std::vector<std::string> expected = {"Window size",
                                       "FPS",
                                       "Supersampling",
                                       "Fullscreen",
                                       program.run.host.view_mode_count > 0 ? "Aspect ratio" : "Widescreen 16:9",
                                       "Texture filtering",
                                       "Sprite filtering",
                                       "Anisotropic filtering",
                                       "Antialiasing",
                                       "AA multiplier",
                                       "Dithering",
                                       "Screen model",
                                       "VSync"};
  // This row comes after VSync when the host offers it, so appending it keeps the list in drawn
  // order.
  if (program.run.host.fast_map_load_offered) expected.push_back("Fast map load");
  EXPECT_EQ(in_drawn_order(page_text(h, page), kVideoRows), expected);
}

TEST_F(PlainSettings, VideoRowsOfTestHosts) {
  static const char* const kAspects[] = {"4:3", "16:9"};
  static const char* const kLayouts[] = {"Single"};
  const struct {
    const char* name;
    std::function<void(LauncherModel&)> offer;
    std::vector<std::string> rows;
  } cases[] = {
      {"everything",
       [](LauncherModel& m) {
         // Turns on each option except the texture filter and the widescreen switch. Some rows
         // replace others: "Window size" stands in for "Window scale", the aspect choices for the
         // widescreen row, and "Scaling filter" for "Linear filtering", which is why those are
         // missing from the expected list.
         m.has_window_size = m.has_integer_scale = m.has_fps = m.has_renderer = m.has_supersampling = 1;
         m.display_layouts = kLayouts;
         m.display_layout_count = 1;
         m.aspect_choices = kAspects;
         m.aspect_choice_count = 2;
         m.has_scaling_filter = m.has_sprite_filter = m.has_anisotropic = m.has_frame_blend = 1;
         m.has_antialiasing = m.has_affine_filter = m.has_shader_presets = m.has_perspective_textures = 1;
         m.has_dithering = m.has_screen_model = m.has_vsync = m.has_skip_fmv = m.has_rewind = 1;
         m.has_run_ahead = m.has_fast_map_load = m.has_hd_textures = 1;
       },
       {"Window size",
        "Integer scaling",
        "FPS",
        "Renderer",
        "Supersampling",
        "Fullscreen",
        "Screen layout",
        "Aspect ratio",
        "Scaling filter",
        "Sprite filtering",
        "Anisotropic filtering",
        "Frame blending",
        "Antialiasing",
        "AA multiplier",
        "Affine background smoothing",
        "Shader",
        "Perspective textures",
        "Dithering",
        "Screen model",
        "VSync",
        "Skip FMVs",
        "Rewind buffer",
        "Run-ahead",
        "Fast map load",
        "HD texture"}},
      {"full, few",
       [](LauncherModel& m) { m.has_skip_fmv = 1; },
       {"Window scale", "Fullscreen", "Linear filtering", "Skip FMVs"}},
      {"simple",
       [](LauncherModel& m) { m.widescreen_capable = 1; },
       {"Window scale", "Fullscreen", "Widescreen 16:9", "Linear filtering"}},
      {"simple, all it has",
       [](LauncherModel& m) {
         // The simple layout has an order of its own: integer scaling follows the aspect ratio,
         // where the full layout puts it second, and the shader line follows VSync. The aspect row
         // shows here from its flags alone, without named choices.
         m.display_layouts = kLayouts;
         m.display_layout_count = 1;
         m.aspect_flags = 3;
         m.has_integer_scale = m.has_scaling_filter = m.has_affine_filter = m.has_frame_blend = 1;
         m.has_run_ahead = m.has_fast_map_load = m.has_vsync = m.has_shader_presets = m.has_hd_textures = 1;
       },
       {"Window scale", "Fullscreen", "Screen layout", "Aspect ratio", "Integer scaling", "Scaling filter",
        "Affine background smoothing", "Frame blending", "Run-ahead", "Fast map load", "VSync", "Shader",
        "HD texture"}},
  };
  for (const auto& c : cases) {
    open();
    LauncherModel& m = h.model();
    // The test host may offer options by itself. They are cleared before the case adds its own, so
    // that the rows drawn come from the case and not from the host's defaults.
    m.has_window_size = m.has_renderer = m.has_supersampling = m.has_antialiasing = m.has_texture_filter = 0;
    m.has_sprite_filter = m.has_anisotropic = m.has_screen_model = m.has_fps = m.has_skip_fmv = 0;
    m.has_perspective_textures = m.has_rewind = m.has_dithering = m.has_vsync = m.has_fast_map_load = 0;
    m.has_spu_hq = m.widescreen_capable = 0;
    m.aspect_choices = nullptr;
    m.aspect_choice_count = 0;
    m.aspect_flags = 0;
    c.offer(m);
    page = [&] { launcher_ui_video_panel(&h.model(), h.theme); };
    h.frames(2, page);
    EXPECT_EQ(in_drawn_order(page_text(h, page), kVideoRows), c.rows) << c.name;
    // Each case opens a window of its own and closes it, so no model change carries over to the
    // next one.
    h.close();
  }
}

TEST_F(PlainSettings, SimpleLayoutVsyncIsACheckbox) {
  open();
  LauncherModel& m = h.model();
  // Any of these options would bring up the full layout, where VSync is a combo. With them off and
  // only has_vsync set, the panel uses the simple layout.
  m.has_window_size = m.has_supersampling = m.has_antialiasing = m.has_texture_filter = 0;
  m.has_sprite_filter = m.has_anisotropic = m.has_screen_model = m.has_fps = m.has_dithering = 0;
  m.has_vsync = 1;
  m.settings_block.vsync_mode = 1;
  page = [&] { launcher_ui_video_panel(&h.model(), h.theme); };
  h.frames(2, page);
  ImGuiWindow* panel = child_window("disp");
  ASSERT_NE(panel, nullptr);
  // The two layouts use different ids for the same setting, so the absence of one and the presence
  // of the other shows which widget was drawn.
  EXPECT_FALSE(h.item_rect_in(panel->Name, "##vsync_mode", nullptr, nullptr));
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect_in(panel->Name, "##vsync", &lo, &hi));
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  // Mode 1 is the one the full layout's combo shows as "On". Clicking the ticked box therefore
  // turns VSync off, and off is stored as 2, not as 0.
  EXPECT_EQ(m.settings_block.vsync_mode, 2);
}

TEST_F(PlainSettings, AspectRowDrawsNothingWithoutChoices) {
  open();
  LauncherModel& m = h.model();
  // Named choices, flags or the widescreen switch can each give the row something to show, so all
  // of them are emptied here. A null model has to be accepted as well and draw nothing.
  m.aspect_choices = nullptr;
  m.aspect_choice_count = 0;
  m.aspect_flags = 0;
  m.widescreen_capable = 0;
  page = [&] { launcher_ui_aspect_row(&h.model(), h.theme); };
  EXPECT_EQ(page_text(h, page), "");
  EXPECT_EQ(page_text(h, [&] { launcher_ui_aspect_row(nullptr, h.theme); }), "");
  // The flags alone are enough to bring the row back, and the host's label text is used for it.
  // The same page lambda can be reused because it reads the model on every frame.
  m.aspect_flags = 3;
  m.aspect_label_text = "View";
  EXPECT_NE(page_text(h, page).find("View"), std::string::npos);
}

class VideoCombos : public PlainSettings {
 protected:
  void SetUp() override {
    // The order matters: the base set-up comes first, then the window, and the panel's name is
    // fetched only after frames have been drawn, because ImGui creates a child window on first
    // use. The pointer belongs to that window and is valid as long as the window is.
    PlainSettings::SetUp();
    open();  // the PlayStation test host: AA modes offered
    h.model().has_antialiasing = 1;
    h.model().has_vsync = 1;
    page = [&] { launcher_ui_video_panel(&h.model(), h.theme); };
    h.frames(2, page);
    panel = child_window("disp")->Name;
  }
  const char* panel = nullptr;
};

TEST_F(VideoCombos, MultiplierDisabledWhileAaIsOff) {
  // A click on the disabled combo opens no popup. The same click with AA on does open one, which
  // shows that the first result was not just a click in the wrong place.
  h.model().settings_block.aa_mode = 0;
  open_combo(panel, "##aa_factor");
  EXPECT_EQ(open_popup(), "");
  h.model().settings_block.aa_mode = 1;
  open_combo(panel, "##aa_factor");
  EXPECT_NE(open_popup(), "");
}

TEST_F(VideoCombos, AaModesStrongestFirstAndTaaCapsTheFactor) {
  ValethLauncherCSettings& s = h.model().settings_block;
  // Starts from mode 5 with a factor of 8, above what TAA allows, so that choosing TAA has to
  // lower the factor.
  s.aa_mode = 5;
  s.aa_factor = 8;
  open_combo(panel, "##antialiasing");
  std::vector<float> tops;
  for (const char* mode : {"SSAA", "MSAA", "TAA", "SMAA", "FXAA", "Off"}) tops.push_back(item_top(h, mode));
  // An entry that is missing has a top of -1, which would either break the rising order or fail
  // the test on the first value. Passing therefore means that all six entries are drawn, from top
  // to bottom.
  EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()) && tops.front() > 0) << tops.front();
  EXPECT_EQ(s.aa_mode, 5);  // listing the labels left the model alone
  h.click_item("TAA", page);
  EXPECT_EQ(s.aa_mode, 3);
  // TAA takes at most 4, so the 8 is cut down in the stored setting itself. Going back to MSAA
  // keeps the 4, and a higher factor has to be chosen again by hand.
  EXPECT_EQ(s.aa_factor, 4);
  choose(panel, "##antialiasing", "MSAA");
  EXPECT_EQ(s.aa_mode, 4);
  EXPECT_EQ(s.aa_factor, 4);  // no remembered factor
  choose(panel, "##aa_factor", "16x");
  EXPECT_EQ(s.aa_factor, 16);
}

TEST_F(VideoCombos, VsyncModesInOrderWithTheCurrentSelected) {
  h.model().settings_block.vsync_mode = 1;
  open_combo(panel, "##vsync_mode");
  const float off = item_top(h, "Off"), on = item_top(h, "On"), adaptive = item_top(h, "Adaptive");
  EXPECT_GT(off, 0);
  EXPECT_LT(off, on);
  EXPECT_LT(on, adaptive);
  // Only the selected entry carries a header colour.
  auto highlighted = [](ImVec2 lo, ImVec2 hi) {
    // An entry's background uses one of three colours, depending on whether the mouse is over it
    // or pressing it, so each is tried. GetColorU32 applies the style's alpha, and converting back
    // gives the colour as it is drawn, not as it is listed in the style.
    for (ImGuiCol col : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}) {
      const ImVec4 c = ImGui::ColorConvertU32ToFloat4(ImGui::GetColorU32(col));
      // A neighbour's highlight only touches this rectangle's edge.
      if (drawn_in_colour({c.x, c.y, c.z, c.w}, lo, hi).height() > 1.0f) return true;
    }
    return false;
  };
  ImVec2 lo, hi;
  for (const char* entry : {"Off", "On", "Adaptive"}) {
    ASSERT_TRUE(h.item_rect(entry, &lo, &hi));
    EXPECT_EQ(highlighted(lo, hi), std::string(entry) == "On") << entry;
  }
  h.click_item("Adaptive", page);
  EXPECT_EQ(h.model().settings_block.vsync_mode, 3);
}

TEST_F(PlainSettings, HdPackFolderByLayout) {
  // 120 filler characters make the path wider than the panel, which forces the simple layout to
  // shorten it.
  const std::string long_path = "/media/storage/texture-packs/" + std::string(120, 'x') + "/hires";
  // The full layout shows only the last folder's name, while the simple one shows the whole path
  // as far as it fits. Each layout has its own wording when no folder is set.
  const struct {
    bool full;
    std::string dir, shown, hidden;
  } cases[] = {
      {true, "/data/packs/hires", "hires", "/data/packs"},
      {false, "/data/packs/hires", "/data/packs/hires", ""},
      {false, long_path, "\xe2\x80\xa6", "/media"},  // cut from the left
      {true, "", "(none selected)", ""},
      {false, "", "(not set)", ""},
  };
  for (const auto& c : cases) {
    open();
    LauncherModel& m = h.model();
    m.has_hd_textures = 1;
    m.has_window_size = c.full;  // the test host offers nothing of the full layout
    if (!c.full) m.has_window_size = m.has_supersampling = m.has_antialiasing = m.has_texture_filter = 0;
    if (!c.full) m.has_sprite_filter = m.has_anisotropic = m.has_screen_model = m.has_fps = m.has_dithering = 0;
    snprintf(m.settings_block.hdpack_dir, sizeof m.settings_block.hdpack_dir, "%s", c.dir.c_str());
    page = [&] { launcher_ui_video_panel(&h.model(), h.theme); };
    h.frames(2, page);
    const std::string text = page_text(h, page);
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.dir << "\n" << text;
    // A case with nothing to hide skips this check, since searching for an empty string succeeds
    // in any text.
    if (!c.hidden.empty()) {
      EXPECT_EQ(text.find(c.hidden), std::string::npos) << c.dir;
    }
    // When the path is shortened its end has to survive, because that is the part that tells one
    // pack from another.
    if (c.dir == long_path) {
      EXPECT_NE(text.find("/hires"), std::string::npos);
    }
    h.close();
  }
}

TEST_F(PlainSettings, Screenshots) {
  // The harness window stops at 992 x 736 on the offscreen driver's
  // display; a larger usable area lets the view be 1100 wide.
  launcher_test::EnvGuard env({"DUD_FORCE_USABLE_BOUNDS"});
  // The variable and the scale flag are both set before open(), so they are in place when the
  // window is made.
  test_setenv("DUD_FORCE_USABLE_BOUNDS", "1400x1000");
  h.keep_scale_env = true;
  ProgramHost program;
  ASSERT_TRUE(program.ok);
  open(1100, 760, [&](TestHost& t) {
    program.into(t);
    // Besides the host record, the program's own settings values are taken over, so the picture
    // shows what start-up would show.
    t.settings = program.run.block;
  });
  h.model().view = LAUNCHER_VIEW_SETTINGS;
  page = [&] { launcher_ui_settings_page(&h.model(), h.theme); };
  h.frames(3, page);
  EXPECT_TRUE(g_settings_two_columns) << h.platform.logical_width;
  ASSERT_NE(child_window("disp"), nullptr);
  ASSERT_NE(child_window("audio"), nullptr);
  // The audio panel has to start more than 300 pixels to the right of the video panel, so it
  // stands beside it and not underneath.
  EXPECT_GT(child_window("audio")->Pos.x, child_window("disp")->Pos.x + 300);
  h.frame(page, 0.0f, "plain_settings_1100.png");
  // This overload of file_size throws when the file does not exist, so a picture that was never
  // written fails the test as well as an empty one.
  EXPECT_TRUE(fs::file_size("plain_settings_1100.png") > 0);
}

// ------------------------------------------------------------ settings view

size_t occurrences(const std::string& text, const std::string& what) {
  // The search goes on one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The PlayStation profile stacks hotkeys under audio and does not draw it
// again at the bottom; another platform draws it once, last, outside the
// right column.
TEST_F(PlainSettings, HotkeysPanelIsDrawnOnce) {
  open(1100, 700);
  const LauncherPlatformProfile* psx = h.model().platform_info;
  ASSERT_NE(psx, nullptr);
  // Only the platform code differs from the PlayStation profile, so any change in layout comes
  // from the code. The copy is local, and the model's pointer is put back before the test ends.
  LauncherPlatformProfile other = *psx;
  other.code = "snes";
  page = [&] { launcher_ui_settings_page(&h.model(), h.theme); };
  // The bar before the name and the bracket after it tie the match to a hotkey row, so the same
  // words elsewhere on the page are not counted.
  const std::string row = std::string("| ") + launcher_hotkey_name(0) + " [";
  const struct {
    const LauncherPlatformProfile* profile;
    bool in_right_column;
  } cases[] = {{psx, true}, {&other, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile->code);
    h.model().platform_info = c.profile;
    h.frames(2, page);
    EXPECT_EQ(occurrences(page_text(h, page), row), 1u);
    EXPECT_EQ(launcher_test::child_window("set_r_hotkeys") != nullptr, c.in_right_column);
  }
  h.model().platform_info = psx;
}

// The window scale's preview and selection mark for stored values in and
// out of its table (the row rewrites the stored value every frame, so the
// page puts it back before each draw).
TEST_F(PlainSettings, WindowScalePreviewAndMark) {
  open(640, 480);
  LauncherModel& m = h.model();
  // The page copies stored into the model before drawing and reads passed back afterwards, so each
  // case sees both what went into the row and what the row made of it.
  int stored = 0, passed = 0;
  ImU32 mark = 0;  // the theme's selection fill, as the frame styles it
  page = [&] {
    m.settings_block.ff_factor = stored;
    launcher_ui_window_scale_row(&m, h.theme);
    passed = m.settings_block.ff_factor;
    mark = ImGui::GetColorU32(ImGuiCol_Header);
  };
  const char* entries[] = {"1x", "2x", "3x", "4x", "5x", "6x"};
  // A stored 0 is raised to 1 and shown as 1x. A stored 9 is lowered to 6, yet in that frame it
  // has neither a preview nor a mark, because those go by the value as it was stored. For values
  // in the table the marked index is the value less one.
  const struct {
    int stored;
    const char* preview;  // "" for none
    int marked;           // index into entries, -1 for none
    int passed;
  } cases[] = {{0, "1x", 0, 1}, {1, "1x", 0, 1}, {4, "4x", 3, 4}, {6, "6x", 5, 6}, {9, "", -1, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    stored = c.stored;
    // The text is taken while the popup is closed, so the only scale label that can appear in it
    // is the preview.
    const std::string text = page_text(h, page);
    for (const char* e : entries) EXPECT_EQ(text.find(e) != std::string::npos, strcmp(e, c.preview) == 0) << e;
    EXPECT_EQ(passed, c.passed);
    open_combo("##page", "##window_scale");
    h.mouse_move(630, 470);  // off every entry: only the mark fills one
    h.frames(2, page);
    // The marked entry is filled corner to corner (entries abut, so a
    // neighbour's fill touches its edge but not both corners).
    for (int i = 0; i < 6; ++i) {
      ImVec2 lo, hi;
      ASSERT_TRUE(h.item_rect(entries[i], &lo, &hi)) << entries[i];
      // Each corner is probed as a rectangle of a single point, and both have to carry the fill
      // colour for the entry to count as marked.
      const bool filled =
          launcher_test::drawn_in_u32(mark, lo, lo).found && launcher_test::drawn_in_u32(mark, hi, hi).found;
      EXPECT_EQ(filled, i == c.marked) << entries[i];
    }
    // The popup is closed before the next case, whose preview check would otherwise find all six
    // labels in the text.
    h.key_press(SDL_SCANCODE_ESCAPE);
    h.frames(2, page);
  }
}

}  // namespace
