// PLAY and the command entries against the model: the block reason for five
// seconds, the setup wizard, the BIOS prompt before everything else, the ROM
// patch that cannot be prepared, the mod commit (a fake provider recording
// its calls, and the mod runtime's own provider), and the entries' views.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_mod_provider.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_mod_provider.h"
#include "launcher/pages/dashboard/play_action.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"
#include "mods/runtime/launcher_provider.h"
#include "mods/runtime/mod_state.h"
#include "runtime/disc/image/iso_reader.h"
#include "dashboard_state.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::DashboardStateTest;
using launcher_test::FakeModProvider;

// Each test puts the model into one state, presses PLAY once and then checks what was changed and
// also what was left alone. The launcher reports its decision through the model's exit code, view
// and request flags and through the global status text.
class Play : public DashboardStateTest {
 protected:
  // The window with the demo's disc chosen and the bundled BIOS: PLAY can
  // start.
  void open_ready() {
    open();
    launcher_model_set_rom(&h.model(), DEMO_CUE);
    // Asserts that PLAY would succeed as things stand, so when a test then sees it refused, the
    // cause is the one thing that test changed.
    ASSERT_TRUE(launcher_model_can_launch(&h.model()));
  }
  void no_disc() {
    LauncherModel& m = h.model();
    // The loaded flag and the path are cleared together, so the model holds no trace of the demo
    // disc that either one could still reveal.
    m.disc_loaded = 0;
    m.disc_path[0] = '\0';
  }
  // PLAY inside a frame of fixed time; the ImGui time it ran at.
  double play() {
    // The time is read inside the frame, just before PLAY, so a deadline can be compared exactly
    // with now + 5.0. Read after the frame, it might no longer match.
    double now = 0.0;
    h.frame([&] {
      now = ImGui::GetTime();
      launcher_ui_play(&h.model());
    }, 0.25f);
    return now;
  }
  // The model keeps a pointer to this object's table, so it is a fixture member and lives until
  // after TearDown.
  FakeModProvider fake;
};

TEST_F(Play, NoDiscShowsTheBlockReasonForFiveSecondsAndNothingElse) {
  open();
  no_disc();
  LauncherModel& m = h.model();
  // A working provider is attached so that a commit, if one were made, would be recorded. The view
  // is set to settings so that a switch to another view would be noticed.
  m.mod_provider = &fake.table;
  m.view = LAUNCHER_VIEW_SETTINGS;
  const double now = play();
  EXPECT_STREQ(g_status_text, "Select a disc first.");
  EXPECT_DOUBLE_EQ(g_status_until, now + 5.0);
  EXPECT_DOUBLE_EQ(g_play_flash_until, now + 0.6) << "the press flash";
  EXPECT_EQ(m.exit_code, 0u);
  EXPECT_EQ(m.view, uint32_t(LAUNCHER_VIEW_SETTINGS));
  EXPECT_EQ(m.setup_requested, 0);
  EXPECT_EQ(m.bios_play_prompt_pending, 0);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Play, NoDiscWithSetupJobsOpensTheWizard) {
  open();
  no_disc();
  // The only difference from the test before is this flag, and it turns the status message into a
  // request for the wizard.
  h.model().setup_jobs_available = 1;
  play();
  EXPECT_EQ(h.model().setup_requested, 1);
  EXPECT_STREQ(g_status_text, "") << "no block reason";
  EXPECT_EQ(h.model().exit_code, 0u);
}

TEST_F(Play, ABiosThatBlocksPlayOpensOnlyTheBiosPrompt) {
  open_ready();
  LauncherModel& m = h.model();
  // Points the BIOS setting at a file and marks the BIOS as not accepted, which the assertion
  // below confirms is enough to block PLAY. Setup jobs and a provider are present too, so a later
  // step that still ran would leave a mark.
  snprintf(m.settings_block.bios_path, sizeof m.settings_block.bios_path, "%s", TESTROM_IMAGE);
  m.bios_ok = 0;
  m.setup_jobs_available = 1;
  m.mod_provider = &fake.table;
  ASSERT_TRUE(launcher_model_bios_blocks_play(&m));
  play();
  EXPECT_EQ(m.bios_play_prompt_pending, 1);
  EXPECT_EQ(m.setup_requested, 0) << "the BIOS wins over the setup wizard";
  EXPECT_STREQ(g_status_text, "");
  EXPECT_EQ(m.exit_code, 0u);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Play, AMissingPatchSwitchesToTheModsViewAndKeepsTheLauncherOpen) {
  open_ready();
  LauncherModel& m = h.model();
  m.mod_provider = &fake.table;
  m.rom_patch_supported = 1;
  m.settings_block.rom_patch_enabled = 1;
  // The file is never made. The model still reports that it can launch, so the missing patch comes
  // to light only when PLAY prepares it, and that has to happen before any commit.
  snprintf(m.settings_block.rom_patch_path, sizeof m.settings_block.rom_patch_path, "%s/missing.ips",
           h.folder.c_str());
  ASSERT_TRUE(launcher_model_can_launch(&m));
  play();
  EXPECT_EQ(m.view, uint32_t(LAUNCHER_VIEW_MODS));
  EXPECT_EQ(m.exit_code, 0u);
  EXPECT_TRUE(fake.calls.empty()) << "no commit after a failed preparation";
  EXPECT_STRNE(m.rom_patch_status, "") << "the preparation's own error text";
}

TEST_F(Play, TheModCommitDecidesBetweenPlayAndTheProvidersError) {
  // A missing provider, or one without a commit function, lets PLAY go ahead. A commit result of 0
  // stops it, showing the provider's own error or, when that is empty, a general sentence.
  const struct {
    bool provider, commit;
    int result;
    const char* error;
    uint32_t exit_code;
    const char* status;
  } cases[] = {
      {false, false, 1, "", LAUNCHER_EXIT_PLAY, ""},
      {true, false, 1, "", LAUNCHER_EXIT_PLAY, ""},
      {true, true, 1, "", LAUNCHER_EXIT_PLAY, ""},
      {true, true, 0, "", LAUNCHER_EXIT_NONE, "The mod operation failed."},
      {true, true, 0, "Two features write one address.", LAUNCHER_EXIT_NONE, "Two features write one address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.error) + (c.provider ? " provider" : " none") + (c.commit ? " commit" : ""));
    open_ready();
    LauncherModel& m = h.model();
    // Each case gets its own provider, because the recorded calls add up and the table is altered.
    // It goes out of scope with the loop body, so the window using it is closed first.
    FakeModProvider p;
    if (!c.commit) p.table.commit_selection = nullptr;
    p.result = c.result;
    p.error = c.error;
    if (c.provider) m.mod_provider = &p.table;
    const double now = play();
    EXPECT_EQ(m.exit_code, c.exit_code);
    EXPECT_STREQ(g_status_text, c.status);
    if (c.status[0]) {
      EXPECT_STREQ(m.mod_status_text, c.status) << "the status line";
      EXPECT_DOUBLE_EQ(g_status_until, now + 5.0);
    }
    if (c.commit) {
      ASSERT_EQ(p.calls.size(), 1u) << "committed once";
      // The commit has to name the disc that will really be started. With no patch enabled that is
      // the chosen disc itself, as the next line confirms.
      EXPECT_EQ(p.calls[0], std::string("commit ") + launcher_model_effective_rom_path(&m));
      EXPECT_EQ(p.calls[0], std::string("commit ") + DEMO_CUE);
    }
    h.close();
    // The status text and its deadline are globals and outlast the window, so they are cleared
    // before the next case checks them.
    launcher_test::reset_dashboard_state();
  }
}

TEST_F(Play, TheModRuntimesProviderCommitsThePlanForTheEffectiveDisc) {
  open_ready();
  LauncherModel& m = h.model();
  const fs::path mods = fs::path(h.folder) / "mods";
  fs::create_directories(mods);
  std::string error;
  // The runtime is initialized on an empty mods folder before its provider is handed to the model,
  // so the commit under test is one with no mods in it.
  ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(mods, "orvandale", 0, fs::path(), &error)) << error;
  m.mod_provider = CorvaneV4::mod_runtime_launcher_provider();
  play();
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_PLAY)) << m.mod_provider->last_error_text(nullptr);
  const CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  EXPECT_TRUE(s.launcher_committed);
  // Both sides are brought to canonical form, so two spellings of the same path, such as one with
  // dots or links in it, compare equal.
  EXPECT_EQ(fs::weakly_canonical(s.disc_path), fs::weakly_canonical(launcher_model_effective_rom_path(&m)));
  EXPECT_EQ(fs::weakly_canonical(s.disc_path), fs::weakly_canonical(DEMO_CUE));
  // The runtime state belongs to the process, not to the window, so what this test changed is
  // reset by hand for the tests that follow.
  CorvaneV4::ModRuntimeState& r = CorvaneV4::mod_runtime_state();
  r.initialized = r.launcher_committed = false;
  r.active = {};
  r.verified_disc.reset();
}

TEST_F(Play, CommandEntriesOpenTheirViewsWithTheFocusInThePage) {
  // Netplay is the one entry that changes the view without moving the focus into the page. The
  // numbers 8 and -1 match no entry and have to leave the model and the focus as they were.
  const struct {
    int entry;
    uint32_t view;
    int nav_mode;
    uint32_t exit_code;
  } cases[] = {
      {LAUNCHER_COMMAND_GAME, LAUNCHER_VIEW_DASHBOARD, 1, 0},
      {LAUNCHER_COMMAND_CONFIG, LAUNCHER_VIEW_SETTINGS, 1, 0},
      {LAUNCHER_COMMAND_MODS, LAUNCHER_VIEW_MODS, 1, 0},
      {LAUNCHER_COMMAND_NETPLAY, LAUNCHER_VIEW_NETPLAY_MODE, 0, 0},
      {LAUNCHER_COMMAND_ASSIST, LAUNCHER_VIEW_ASSIST, 1, 0},
      {LAUNCHER_COMMAND_CREDITS, LAUNCHER_VIEW_CREDITS, 1, 0},
      {LAUNCHER_COMMAND_EXIT, LAUNCHER_VIEW_CONTROLLER, 0, LAUNCHER_EXIT_CLOSED},
      {8, LAUNCHER_VIEW_CONTROLLER, 0, 0},
      {-1, LAUNCHER_VIEW_CONTROLLER, 0, 0},
  };
  open();
  LauncherModel& m = h.model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // No entry opens the controller view, so finding it afterwards means that the action did not
    // switch views.
    m.view = LAUNCHER_VIEW_CONTROLLER;
    m.exit_code = 0;
    g_nav_mode = 0;
    // All positions start at 3, so a reset to 0 can be told from a value left alone. The three
    // settings positions are checked as a sum: 9 when untouched, 0 after the settings entry.
    g_home_card = g_settings_tab = g_settings_row = g_settings_scroll = g_mods_row = 3;
    h.frame([&] { launcher_ui_command_bar_action(&m, c.entry); });
    EXPECT_EQ(m.view, c.view);
    EXPECT_EQ(g_nav_mode, c.nav_mode);
    EXPECT_EQ(m.exit_code, c.exit_code);
    EXPECT_EQ(g_home_card, c.entry == LAUNCHER_COMMAND_GAME ? 0 : 3);
    EXPECT_EQ(g_settings_row + g_settings_tab + g_settings_scroll, c.entry == LAUNCHER_COMMAND_CONFIG ? 0 : 9);
    EXPECT_EQ(g_mods_row, c.entry == LAUNCHER_COMMAND_MODS ? 0 : 3);
  }
  // Start is PLAY: here without a disc, the block reason.
  no_disc();
  h.frame([&] { launcher_ui_command_bar_action(&m, LAUNCHER_COMMAND_START); });
  EXPECT_STREQ(g_status_text, "Select a disc first.");
  EXPECT_EQ(m.exit_code, 0u);
}

}  // namespace
