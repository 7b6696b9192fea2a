// The themed settings sections: which rows the program's host record and
// test records give, the step rules of their rows, the dimmed AA multiplier
// and the BIOS row's picker choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/startup/launcher/launcher_record.h"
#include "host/startup/settings/settings_phase.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/settings/settings_sections.h"
#include "launcher_test_env.h"
#include "bare_model.h"
#include "pages_fixture.h"
#include "runtime/devices/cdrom/cdrom.h"

namespace {

namespace fs = std::filesystem;
using Sections = std::vector<LauncherSettingSection>;

// Keeps the order of the sections, so one comparison with the result checks both which sections
// there are and how they follow each other.
std::vector<std::string> titles(const Sections& s) {
  std::vector<std::string> out;
  for (const auto& sec : s) out.push_back(sec.title);
  return out;
}

// The first section with this title wins, and null means there is none. The pointer leads into the
// caller's vector, so it is good only while that vector lives and isn't reassigned.
const LauncherSettingSection* section(const Sections& s, const std::string& title) {
  for (const auto& sec : s)
    if (sec.title == title) return &sec;
  return nullptr;
}

// A missing section and a section without rows both give an empty list. A test that must tell the
// two apart has to ask section() as well.
std::vector<std::string> labels(const Sections& s, const std::string& title) {
  std::vector<std::string> out;
  if (const LauncherSettingSection* sec = section(s, title))
    for (const auto& r : sec->rows) out.push_back(r.label);
  return out;
}

// A missing row is reported as a non-fatal failure and the shared empty row comes back, so the
// calling test goes on without a null to guard against. Otherwise the reference leads into the
// passed vector: with a temporary list it may be used only within the same statement, or must be
// copied.
const LauncherSettingRow& row(const Sections& s, const std::string& title, const std::string& label) {
  static const LauncherSettingRow none;
  if (const LauncherSettingSection* sec = section(s, title))
    for (const auto& r : sec->rows)
      if (r.label == label) return r;
  ADD_FAILURE() << "no row " << title << " / " << label;
  return none;
}

// The braces zero the whole record first, so nothing but these three inputs can reach a row.
LauncherNavInput nav_of(bool left, bool right, bool confirm) {
  LauncherNavInput n{};
  n.left = left;
  n.right = right;
  n.confirm = confirm;
  return n;
}

using TestModel = launcher_test::BareModel;

// The launcher records as start-up fills them, for a game with this entry
// address (0: none known), in a scratch program folder.
struct ProgramRecords {
  // The steps depend on each other: the folder must exist and the settings path must be set before
  // the user settings are applied, and the run record is filled from the state which that step
  // leaves behind.
  explicit ProgramRecords(uint32_t entry_pc) {
    fs::create_directories(dir / "bin");
    state.session.settings_path = dir / "bin/settings.toml";
    state.game.entry_pc = entry_pc;
    const std::string program = (dir / "bin/corvane").string();
    std::string error;
    // Whatever start-up prints is caught and dropped. The capture ends before the check below, so
    // a failure message isn't swallowed with it.
    testing::internal::CaptureStdout();
    ok = host_apply_user_settings(&state, program.c_str(), &error);
    testing::internal::GetCapturedStdout();
    // A constructor can't use the fatal ASSERT macros, which return from the function. The result
    // therefore stays in ok, and each test that builds this record asserts it first.
    EXPECT_TRUE(ok) << error;
    host_fill_launcher_run(state, program.c_str(), &run);
  }
  ~ProgramRecords() { fs::remove_all(dir); }
  // The process number keeps test programs that run at the same time out of each other's folder.
  // Two of these records alive in one process would share it, and the first destructor would
  // delete it for both.
  const fs::path dir = fs::temp_directory_path() / ("settings_sections_" + std::to_string(getpid()));
  HostStartupState state;
  HostLauncherRun run;
  bool ok = false;
};

TEST(SettingsSections, ProgramHostRecord) {
  ProgramRecords records(0);
  ASSERT_TRUE(records.ok);
  HostLauncherRun& run = records.run;
  // Written before launcher_model_init, which is given this block, so the model starts with a BIOS
  // already chosen.
  snprintf(run.block.bios_path, sizeof run.block.bios_path, "%s", "/roms/bios/SCPH1001.BIN");
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &run.block, &run.host, nullptr);
  const Sections s = launcher_ui_settings_rows(m.get());

  // The expected titles are put together from the same host record the model gets, so the test
  // holds whether or not the host offers the BIOS choice. "System" has to come between "Audio" and
  // "Hotkeys".
  std::vector<std::string> expected_titles = {"Display", "Image", "Audio"};
  if (run.host.bios_select_offered) expected_titles.push_back("System");
  expected_titles.insert(expected_titles.end(), {"Hotkeys", "Launcher"});
  EXPECT_EQ(titles(s), expected_titles);

  // The fourth position in the record's list isn't fixed for all hosts: a host with view modes has
  // "Aspect ratio" where another has "Widescreen 16:9", and "Fast map load" is expected last, only
  // when the disc code has that policy.
  std::vector<std::string> display = {"Window size", "Fullscreen",
                                      run.host.view_mode_count > 0 ? "Aspect ratio" : "Widescreen 16:9", "FPS", "VSync",
                                      "Screen model"};
  if (cdrom_data_read_policy_available()) display.push_back("Fast map load");
  EXPECT_EQ(labels(s, "Display"), display);
  EXPECT_EQ(labels(s, "Image"),
            (std::vector<std::string>{"Supersampling", "Antialiasing", "AA multiplier", "Anisotropic filtering",
                                      "Texture filtering", "Sprite filtering", "Dithering"}));
  const std::vector<std::string> audio = labels(s, "Audio");
  // Only the first three rows are pinned, so more may follow them. The check is fatal because the
  // lines below index into the list.
  ASSERT_GE(audio.size(), 3u);
  EXPECT_EQ(audio[0], "Sample rate");
  EXPECT_EQ(audio[1], "Volume");
  EXPECT_EQ(audio[2], "High-quality SPU");
  if (run.host.bios_select_offered) {
    EXPECT_EQ(labels(s, "System"), (std::vector<std::string>{"BIOS", "Use OpenBIOS"}));
    // The value shows the bare file name, while the help text of the same row carries the whole
    // path.
    EXPECT_EQ(row(s, "System", "BIOS").value, "SCPH1001.BIN");
    EXPECT_EQ(row(s, "System", "BIOS").help, "/roms/bios/SCPH1001.BIN\n{OK} to pick another BIOS file.");
  }
  EXPECT_EQ(labels(s, "Hotkeys"),
            (std::vector<std::string>{"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout"}));
  EXPECT_EQ(labels(s, "Launcher")[0], "Skip launcher on boot");
}

// A game whose entry address game.toml gives has rewind: the program's
// record offers it, and the Display section carries its three rows, the
// depth and interval dimmed while rewind is off.
TEST(SettingsSections, AGameWithItsEntryAddressHasTheRewindRows) {
  // Any address other than 0 counts as known here; the test above passes 0 for a game without one.
  ProgramRecords records(0x80010000);
  ASSERT_TRUE(records.ok);
  HostLauncherRun& run = records.run;
  EXPECT_EQ(run.host.rewind_offered, 1);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &run.block, &run.host, nullptr);
  const std::vector<std::string> display = labels(launcher_ui_settings_rows(m.get()), "Display");
  const auto at = std::find(display.begin(), display.end(), "Rewind");
  ASSERT_NE(at, display.end()) << testing::PrintToString(display);
  // Guards the two reads past "Rewind" below: with fewer than three rows left, at + 2 would run
  // off the end of the list.
  ASSERT_GE(display.end() - at, 3);
  EXPECT_EQ(*(at + 1), "Rewind buffer");
  EXPECT_EQ(*(at + 2), "Rewind interval");
  Sections s = launcher_ui_settings_rows(m.get());
  EXPECT_TRUE(row(s, "Display", "Rewind buffer").disabled);
  EXPECT_EQ(row(s, "Display", "Rewind buffer").value, "50");
  EXPECT_EQ(row(s, "Display", "Rewind interval").value, "15");
  // launcher_ui_settings_press_action looks up the action by the row's label and returns it, and
  // the second pair of brackets runs it on the model. Rewind goes on first, so the next two
  // presses act on rows that are no longer dimmed: the buffer goes from 50 to 100 and the interval
  // from 15 to 30.
  launcher_ui_settings_press_action("Rewind", m.get())();
  EXPECT_EQ(m->settings_block.rewind_enabled, 1);
  launcher_ui_settings_press_action("Rewind buffer", m.get())();
  launcher_ui_settings_press_action("Rewind interval", m.get())();
  // The list fetched before the presses still holds the old values and dimmed flags, so it is
  // built again.
  s = launcher_ui_settings_rows(m.get());
  EXPECT_FALSE(row(s, "Display", "Rewind buffer").disabled);
  EXPECT_EQ(row(s, "Display", "Rewind buffer").value, "100");
  EXPECT_EQ(row(s, "Display", "Rewind interval").value, "30");
}

// Left and Right on the rows with a wrapping step rule.
TEST(SettingsSections, StepRulesWrap) {
  // Each case names a row, the setting behind it, the start value, the direction and the expected
  // result. Window scale runs from 1 to 6, Fullscreen from 0 to 2 and Run-ahead from 0 to 4. VSync
  // wraps between 1 and 3, so Right from 3 gives 1 and not 0. Volume moves by 5, from 50 to 55 or
  // 45, and is tested only in mid-range.
  struct Case {
    const char* section;
    const char* label;
    // A pointer to member lets one loop set and read a different setting for each case.
    int32_t ValethLauncherCSettings::*field;
    int32_t from;
    bool right;
    int32_t to;
  } cases[] = {
      {"Display", "Window scale", &ValethLauncherCSettings::ff_factor, 6, true, 1},
      {"Display", "Window scale", &ValethLauncherCSettings::ff_factor, 1, false, 6},
      {"Display", "Window scale", &ValethLauncherCSettings::ff_factor, 3, true, 4},
      {"Display", "Fullscreen", &ValethLauncherCSettings::fullscreen_mode, 2, true, 0},
      {"Display", "Fullscreen", &ValethLauncherCSettings::fullscreen_mode, 0, false, 2},
      {"Display", "VSync", &ValethLauncherCSettings::vsync_mode, 3, true, 1},
      {"Display", "VSync", &ValethLauncherCSettings::vsync_mode, 1, false, 3},
      {"Display", "VSync", &ValethLauncherCSettings::vsync_mode, 2, true, 3},
      {"Display", "Run-ahead", &ValethLauncherCSettings::run_ahead, 0, false, 4},
      {"Display", "Run-ahead", &ValethLauncherCSettings::run_ahead, 4, true, 0},
      {"Audio", "Volume", &ValethLauncherCSettings::volume, 50, true, 55},
      {"Audio", "Volume", &ValethLauncherCSettings::volume, 50, false, 45},
  };
  for (const Case& c : cases) {
    // The edit gets the host record and the settings the model is made from. Both offers are on in
    // every case, so the VSync and Run-ahead rows can be looked up by the same loop as the others.
    TestModel t([&](ValethLauncherCHost& h, ValethLauncherCSettings& s) {
      h.vsync_offered = 1;
      h.run_ahead_offered = 1;
      s.*c.field = c.from;
    });
    // The start value is written again into the finished model, so the step begins at c.from
    // whatever the model made of the settings while it was set up.
    t.m->settings_block.*c.field = c.from;
    const Sections s = launcher_ui_settings_rows(t.m.get());
    // Exactly one of Left and Right is held, and confirm stays off, so the change can only come
    // from the step.
    launcher_ui_row_apply_input(row(s, c.section, c.label), nav_of(!c.right, c.right, false));
    EXPECT_EQ(t.m->settings_block.*c.field, c.to) << c.label << " from " << c.from << (c.right ? " right" : " left");
  }
}

TEST(SettingsSections, AntialiasingModeAndMultiplier) {
  TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings& s) {
    h.antialiasing_offered = 1;
    s.aa_mode = 2;
    s.aa_factor = 16;
  });
  // This is a global that outlives a model. Clearing it keeps a factor left by another test from
  // being brought back here.
  launcher_ui_aa_factor_saved = 0;
  LauncherModel* m = t.m.get();
  // The lambda returns the row by value. That copy is needed, because the list it is found in is a
  // temporary that ends with the call.
  auto multiplier = [&] { return row(launcher_ui_settings_rows(m), "Image", "AA multiplier"); };
  // Fetches the rows again for each step, so the step starts from the mode the model has now.
  auto step_mode = [&](bool right) {
    launcher_ui_row_apply_input(row(launcher_ui_settings_rows(m), "Image", "Antialiasing"), nav_of(!right, right, false));
  };
  // 16x is not a choice under TAA. The row therefore shows 4x while the mode is 3, and 16x again
  // once the mode steps on to 4, by which time the saved factor is back to 0. The player's choice
  // survives passing through TAA.
  EXPECT_EQ(multiplier().value, "16x");
  step_mode(true);  // to TAA
  EXPECT_EQ(m->settings_block.aa_mode, 3);
  EXPECT_EQ(multiplier().value, "4x");
  step_mode(true);  // on to MSAA
  EXPECT_EQ(m->settings_block.aa_mode, 4);
  EXPECT_EQ(multiplier().value, "16x");
  EXPECT_EQ(launcher_ui_aa_factor_saved, 0);

  // Under TAA the choices are 1, 2, 4: a stored 8 counts as the first.
  m->settings_block.aa_mode = 3;
  // Written straight into the block, past the mode step that would have fitted it to TAA. Since 8
  // counts as the first choice, 1, one step Right gives 2.
  m->settings_block.aa_factor = 8;
  launcher_ui_row_apply_input(multiplier(), nav_of(false, true, false));
  EXPECT_EQ(m->settings_block.aa_factor, 2);
  // Two steps Left from 2: the first gives 1 and the second wraps to 4. The row is fetched anew
  // each time so that it sees the step before.
  launcher_ui_row_apply_input(multiplier(), nav_of(true, false, false));
  launcher_ui_row_apply_input(multiplier(), nav_of(true, false, false));
  EXPECT_EQ(m->settings_block.aa_factor, 4) << "back from 1 wraps to the last choice under TAA";

  // Off: the multiplier is dimmed, explains itself and takes no input.
  m->settings_block.aa_mode = 0;
  m->settings_block.aa_factor = 2;
  const LauncherSettingRow off = multiplier();
  EXPECT_TRUE(off.disabled);
  EXPECT_EQ(off.help, "Turn antialiasing on to change its strength.");
  // All three inputs at once, so that no way into a disabled row is left untried.
  launcher_ui_row_apply_input(off, nav_of(true, true, true));
  EXPECT_EQ(m->settings_block.aa_factor, 2);
  m->settings_block.aa_mode = 1;
  EXPECT_FALSE(multiplier().disabled);
  EXPECT_EQ(multiplier().help, "Strength of the antialiasing pass.");
}

TEST(SettingsSections, SystemAndHotkeysByRecord) {
  {
    // The test sets no BIOS path, and the row then shows "OpenBIOS" as its value. The button that
    // would choose it is dimmed with the reason in its help text.
    TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings&) { h.bios_select_offered = 1; });
    const Sections s = launcher_ui_settings_rows(t.m.get());
    EXPECT_EQ(row(s, "System", "BIOS").value, "OpenBIOS");
    const LauncherSettingRow& openbios = row(s, "System", "Use OpenBIOS");
    EXPECT_TRUE(openbios.disabled);
    EXPECT_EQ(openbios.help, "OpenBIOS is already selected.");
  }
  // A platform without hotkeys and without the solar sensor: no Hotkeys
  // section, the sections that always show stay.
  struct Case {
    // The mask chooses among the platform's hotkeys, while the solar flag adds its three rows on
    // its own, even with a mask of 0. 0x3 sets the two lowest bits and gives two rows.
    uint32_t mask;
    bool solar;
    std::vector<std::string> hotkeys;
  } cases[] = {
      {0, false, {}},
      {0, true, {"Solar level up", "Solar level down", "Resume live solar"}},
      {0x3, false, {"Fullscreen", "Reset"}},
  };
  for (const Case& c : cases) {
    TestModel t([&](ValethLauncherCHost& h, ValethLauncherCSettings&) { h.solar_offered = c.solar; });
    // The profile is copied before it is changed, so the one the model pointed to stays as it was
    // for other models. The copy must live as long as the rows are being built from it.
    LauncherPlatformProfile profile = *t.m->platform_info;
    profile.hotkey_mask = c.mask;
    t.m->platform_info = &profile;
    const Sections s = launcher_ui_settings_rows(t.m.get());
    EXPECT_EQ(labels(s, "Hotkeys"), c.hotkeys) << c.mask;
    for (const char* always : {"Display", "Audio", "Launcher"}) EXPECT_NE(section(s, always), nullptr) << always;
    // The label comparison above also passes for a section that is there but empty, so this checks
    // that the section itself is gone.
    EXPECT_EQ(section(s, "Hotkeys") != nullptr, !c.hotkeys.empty());
  }
}

// The Input section only with a multitap to offer; the FMV optimisation row
// only with the host's job, enabled once a readable disc is chosen and no
// job runs.
TEST(SettingsSections, InputAndOptimisationRows) {
  {
    TestModel two;
    EXPECT_EQ(section(launcher_ui_settings_rows(two.m.get()), "Input"), nullptr);
    TestModel four([](ValethLauncherCHost& h, ValethLauncherCSettings&) {
      h.players = 4;
      h.input_sources_offered = h.pad_mode_offered = 1;
    });
    const Sections s = launcher_ui_settings_rows(four.m.get());
    EXPECT_EQ(labels(s, "Input"), (std::vector<std::string>{"Multitap", "Multitap analog (hack)"}));
    // Confirm on a switch row turns it over, here from off to on.
    launcher_ui_row_apply_input(row(s, "Input", "Multitap"), nav_of(false, false, true));
    EXPECT_TRUE(four.m->settings_block.multitap);
  }
  // Each case starts from a model that is ready and spoils one condition, so a wrong result points
  // at that condition.
  struct Case {
    const char* name;
    std::function<void(LauncherModel&)> edit;
    bool enabled;
  } cases[] = {
      {"ready", [](LauncherModel&) {}, true},
      {"no disc", [](LauncherModel& m) { m.disc_loaded = 0; }, false},
      {"empty path", [](LauncherModel& m) { m.disc_path[0] = '\0'; }, false},
      {"unreadable", [](LauncherModel& m) { snprintf(m.size_text, sizeof m.size_text, "%s", "--"); }, false},
      {"job running", [](LauncherModel& m) { m.job_running = 1; }, false},
  };
  for (const Case& c : cases) {
    TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings&) { h.bios_select_offered = 1; });
    LauncherModel& m = *t.m;
    // With the BIOS choice offered, "System" has its two BIOS rows. This count, taken before the
    // job is set, proves that the third row comes from the job.
    EXPECT_EQ(labels(launcher_ui_settings_rows(&m), "System").size(), 2u) << "no job, no row";
    m.jobs.pgo_optimize = [](const char*, char*, size_t, char*, size_t, ValethLauncherProgressFn, void*) { return 0; };
    m.disc_loaded = 1;
    snprintf(m.disc_path, sizeof m.disc_path, "%s", "/discs/game.cue");
    snprintf(m.size_text, sizeof m.size_text, "%s", "700 MB");
    // Runs after the ready state is filled in, since the lines above would otherwise undo the
    // edit.
    c.edit(m);
    const Sections s = launcher_ui_settings_rows(&m);
    EXPECT_EQ(row(s, "System", "Optimize FMV playback…").disabled, !c.enabled) << c.name;
  }
}

// The hotkey row shows its capture and starts it.
TEST(SettingsSections, HotkeyRowCaptures) {
  TestModel t;
  LauncherModel* m = t.m.get();
  Sections s = launcher_ui_settings_rows(m);
  // A reference into s. It is used up by the press below, before s is assigned anew and the
  // reference dies.
  const LauncherSettingRow& fps = row(s, "Hotkeys", "FPS readout");
  EXPECT_EQ(fps.kind, 1);
  fps.press();
  EXPECT_TRUE(m->hk_capture_active);
  // The model's own number for the hotkey, not its place in the section: the host record test
  // lists "FPS readout" as the fifth row.
  EXPECT_EQ(m->hk_capture_index, 9);
  s = launcher_ui_settings_rows(m);
  EXPECT_EQ(row(s, "Hotkeys", "FPS readout").value, "[ press a key ]");
  // Only the row being captured shows the prompt.
  EXPECT_NE(row(s, "Hotkeys", "Fullscreen").value, "[ press a key ]");
}

class BiosRowPress : public launcher_test::PagesTest {};

// The variable's values choose the built-in browser or the desktop picker,
// whose answer becomes the requested BIOS.
TEST_F(BiosRowPress, PickerByVariable) {
  launcher_test::EnvGuard env({"VALETH_UI_BUILTIN_FILE_PICKER"});
  // Unset, empty, "0", "false" and "FALSE" leave the desktop picker in use. The match is by exact
  // spelling, so "False" counts as set and opens the built-in browser.
  const struct {
    const char* value;  // null: unset
    bool builtin;
  } cases[] = {{nullptr, false}, {"0", false}, {"false", false}, {"FALSE", false},
               {"", false},     {"1", true},  {"False", true},  {"yes", true}};
  // With no BIOS check in the host, the picked path is taken over as it is, which keeps this test
  // to the choice of picker.
  open(900, 700, [](launcher_test::TestHost& t) { t.host.bios_check = nullptr; });
  const std::string picked = file("bios/SCPH7502.BIN");
  // A script named zenity plays the desktop picker and prints the chosen path, as the real one
  // does.
  launcher_test::FakePicker zenity(h.folder, "zenity", "echo '" + picked + "'");
  for (const auto& c : cases) {
    if (c.value) test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", c.value);
    else test_unsetenv("VALETH_UI_BUILTIN_FILE_PICKER");
    // The browser's state is global. It is reset and the path emptied before each press, so what
    // is checked below was done by this press and not by an earlier case.
    g_builtin_picker = BuiltinPickerState{};
    h.model().settings_block.bios_path[0] = '\0';
    launcher_ui_bios_row_press(&h.model());
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(g_builtin_picker.open, c.builtin) << shown;
    if (c.builtin) {
      EXPECT_EQ(g_builtin_picker.purpose, 1) << shown;
      EXPECT_STREQ(g_builtin_picker.title, "Select BIOS file");
      EXPECT_STREQ(h.model().settings_block.bios_path, "") << shown;
    } else {
      EXPECT_EQ(g_builtin_picker.purpose, 1) << shown;
      EXPECT_EQ(std::string(h.model().settings_block.bios_path), picked) << shown;
    }
  }
}

// Cancelling the desktop picker does nothing; a picker that cannot run
// falls back to the built-in browser.
TEST_F(BiosRowPress, CancelAndFailure) {
  launcher_test::EnvGuard env({"VALETH_UI_BUILTIN_FILE_PICKER"});
  test_unsetenv("VALETH_UI_BUILTIN_FILE_PICKER");
  open();
  // A copy, because the model's array may be changed by the presses below.
  const std::string before = h.model().settings_block.bios_path;
  {
    // Exit code 1 without output is how zenity reports Cancel.
    launcher_test::FakePicker zenity(h.folder, "zenity", "exit 1");
    launcher_ui_bios_row_press(&h.model());
    EXPECT_FALSE(g_builtin_picker.open);
    EXPECT_EQ(h.model().settings_block.bios_path, before);
  }
  {
    // The script kills its own shell, so the picker ends by a signal and gives no exit code. That
    // is told apart from Cancel, and the browser opens with the BIOS path still unchanged.
    launcher_test::FakePicker zenity(h.folder, "zenity", "kill -9 $$");
    launcher_ui_bios_row_press(&h.model());
    EXPECT_TRUE(g_builtin_picker.open);
    EXPECT_EQ(g_builtin_picker.purpose, 1);
    EXPECT_EQ(h.model().settings_block.bios_path, before);
  }
}

}  // namespace
