// The dialogs at the end of the dashboard frame: "Edit value" and "Rename
// gamepad" with their buttons and Enter, the Escape routing among the open
// prompts, the themed skip, restore and uninstall confirmations, and the
// overlays each shown by its request (setup pages only with setup jobs).
#include <gtest/gtest.h>

#include <string>

#include "../../support/virtual_pad.h"
#include "fake_mod_provider.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/views/dashboard/dashboard_dialogs.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/ui/view_actions.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "dashboard_state.h"

namespace {

using launcher_test::DashboardStateTest;
using launcher_test::FakeModProvider;
using launcher_test::open_popup;

// Shared by the rename test for both the model's source and the lookup in input.ini, so the two
// must use the same string.
constexpr const char* kGuid = "03000000aabbccdd00000000000000ff";

// Call open_dialogs before h.model(). The dialogs function computes the layout again on each call,
// so it needs an open window with a live ImGui viewport. A test makes a request by setting a model
// flag or a view global, runs frames of dialogs, sends a key or click, and then reads the model,
// the globals or fake.calls.
class Dialogs : public DashboardStateTest {
 protected:
  // edit changes the host and settings before the window opens. The provider is hooked up
  // afterwards, because that is set on the model itself.
  void open_dialogs(const std::function<void(launcher_test::TestHost&)>& edit = nullptr) {
    open(900, 700, edit);
    h.model().mod_provider = &fake.table;
  }
  // The dashboard's rectangles for the window, as the themed panels need
  // them.
  LauncherDashLayout layout() const {
    // With the viewport at the origin and a 900 x 700 window, x0 = 20, x1 = 880 and y1 = 680. The
    // content area is then 212..880 by 96..500, the description 514..622 and the footer 636..680,
    // with 14 pixels between neighbouring panels.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float x0 = vp->Pos.x + 20, x1 = vp->Pos.x + vp->Size.x - 20, y1 = vp->Pos.y + vp->Size.y - 20;
    LauncherDashLayout l{};
    l.header_min = ImVec2(x0, 20), l.header_max = ImVec2(x1, 82);
    l.command_min = ImVec2(x0, 96), l.command_max = ImVec2(x0 + 178, 400);
    l.content_min = ImVec2(x0 + 192, 96), l.content_max = ImVec2(x1, y1 - 180);
    l.start_min = ImVec2(x0, 414), l.start_max = ImVec2(x0 + 178, y1 - 180);
    l.desc_min = ImVec2(x0, y1 - 166), l.desc_max = ImVec2(x1, y1 - 58);
    l.footer_min = ImVec2(x0, y1 - 44), l.footer_max = ImVec2(x1, y1);
    return l;
  }
  // The dashboard's window with the dialogs at its end, as the dashboard
  // draws them.
  std::function<void()> dialogs = [this] { launcher_ui_dashboard_dialogs(&h.model(), h.theme, layout()); };
  // Logs each provider call as a line of text and answers with the result and error the test sets.
  // The model holds a pointer to its table, so it has to live as long as the fixture.
  FakeModProvider fake;
};

// Stands in for the page that asks for the dialog. The target goes into three globals and the text
// into a fourth, and confirming joins them: value "Hello" gives the call "option pkg feat title
// Hello".
void request_edit(const char* value) {
  snprintf(g_edit_value_package, sizeof g_edit_value_package, "pkg");
  snprintf(g_edit_value_feature, sizeof g_edit_value_feature, "feat");
  snprintf(g_edit_value_option, sizeof g_edit_value_option, "title");
  snprintf(g_edit_value_prompt, sizeof g_edit_value_prompt, "Window title");
  snprintf(g_edit_value_buf, sizeof g_edit_value_buf, "%s", value);
  g_edit_value_open = true;
}

// Both ways of confirming are run against a provider that accepts and one that refuses. Cancel
// runs with result 1, so an empty call list there comes from the button and not from the provider.
TEST_F(Dialogs, EditValueSetsTheOptionOnOkOrEnterAndReportsAFailure) {
  const struct {
    const char* answer;  // the button, or "Enter"
    int result;
    const char* call;
    const char* status;
  } cases[] = {
      {"OK", 1, "option pkg feat title Hello", ""},
      {"Enter", 1, "option pkg feat title Hello", ""},
      {"OK", 0, "option pkg feat title Hello", "No such option."},
      {"Enter", 0, "option pkg feat title Hello", "No such option."},
      {"Cancel", 1, nullptr, ""},
  };
  // One window serves all the rows, so each row must end with its popup closed and must reset the
  // shared state it checks.
  open_dialogs();
  LauncherModel& m = h.model();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(c.result));
    fake.calls.clear();
    fake.result = c.result;
    // Set on the successful rows too, so their empty status shows that the error text is used only
    // when the provider returns 0.
    fake.error = "No such option.";
    m.mod_status_text[0] = '\0';
    request_edit("Hello");
    h.frames(2, dialogs);
    // ImGui hides the part from "##" on when it draws the title, but it still belongs to the
    // popup's name and has to be in the comparison.
    EXPECT_EQ(open_popup(), "Edit value##od");
    EXPECT_FALSE(g_edit_value_open) << "the request is taken when the dialog opens";
    if (std::string(c.answer) == "Enter") {
      h.key_press(SDL_SCANCODE_RETURN);
      h.frames(2, dialogs);
    } else {
      h.click_item(c.answer, dialogs);
    }
    EXPECT_EQ(open_popup(), "");
    if (c.call) {
      // An ASSERT, since the next line would index an empty vector if no call had been made.
      ASSERT_EQ(fake.calls.size(), 1u);
      EXPECT_EQ(fake.calls[0], c.call);
    } else {
      EXPECT_TRUE(fake.calls.empty());
    }
    EXPECT_STREQ(m.mod_status_text, c.status);
  }
  // Without a provider OK only closes the dialog.
  m.mod_provider = nullptr;
  // The Cancel row left mod_status_text empty, so the last check here shows that confirming
  // without a provider writes no status either.
  request_edit("Hello");
  h.frames(2, dialogs);
  h.click_item("OK", dialogs);
  EXPECT_EQ(open_popup(), "");
  EXPECT_STREQ(m.mod_status_text, "");
}

TEST_F(Dialogs, RenameKeepsItselfOpenOnAnEmptyNameAndStoresANameInInputIni) {
  open_dialogs();
  LauncherModel& m = h.model();
  // Player index 1, source kind 2 for a gamepad, instance id 7. The test creates no such device:
  // the rename works from the name and GUID held in the model.
  launcher_model_set_source(&m, 1, 2, 7, "Arcade Stick", kGuid);
  // The request names player 2 while the controller page shows player 1:
  // the requested player's gamepad is the one renamed.
  m.capture_player = 0;
  // The action comes back as a callable and is run on the spot. It takes a zero-based index, so 1
  // is player 2, and it fills g_rename_buf with the present name.
  launcher_ui_rename_gamepad_action(&m, 1)();
  ASSERT_STREQ(g_rename_buf, "Arcade Stick");
  // Emptied before the first frame of the dialog, so that the text field opens empty and both
  // Enter and OK meet an empty name.
  g_rename_buf[0] = '\0';
  h.frames(2, dialogs);
  ASSERT_EQ(open_popup(), "Rename gamepad##od");
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, dialogs);
  EXPECT_EQ(open_popup(), "Rename gamepad##od") << "an empty name keeps the dialog open";
  h.click_item("OK", dialogs);
  EXPECT_EQ(open_popup(), "Rename gamepad##od");
  // Unlike g_edit_value_open, which is cleared as its dialog opens, this flag stays set for as
  // long as the rename dialog is up.
  EXPECT_TRUE(g_rename_open);

  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect_in("Rename gamepad##od", "##odrename", &lo, &hi));
  // The click in the middle of the field gives it the keyboard; the typed text would otherwise
  // have no field to go to.
  h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), dialogs);
  h.text("Lounge");
  // Lets the field take in the typed text before Enter confirms it.
  h.frame(dialogs);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, dialogs);
  EXPECT_EQ(open_popup(), "");
  EXPECT_FALSE(g_rename_open);
  EXPECT_STREQ(m.pad_name[1], "Lounge");
  char stored[64] = "";
  vui_psx_pad_binds_name(launcher_binds_psx_input_ini(), kGuid, stored, sizeof stored);
  EXPECT_STREQ(stored, "Lounge") << "read back from input.ini";
  // The custom mark is what makes a stored name win over the one the device reports.
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuid), 1);

  // Cancel stores nothing.
  snprintf(g_rename_buf, sizeof g_rename_buf, "Den");
  // Opens the dialog by its flag alone, with a text that differs from the stored "Lounge", so a
  // write by Cancel would show.
  g_rename_open = true;
  h.frames(2, dialogs);
  h.click_item("Cancel", dialogs);
  EXPECT_EQ(open_popup(), "");
  vui_psx_pad_binds_name(launcher_binds_psx_input_ini(), kGuid, stored, sizeof stored);
  EXPECT_STREQ(stored, "Lounge");
}

// One Escape cancels at most one prompt. The order is the restore panel, then the BIOS play,
// switch-BIOS, FMV optimisation and FMV timing prompts; a focused text field keeps the key from
// the prompts.
TEST_F(Dialogs, EscapeCancelsTheFirstOpenPromptUnlessAPanelOrATextFieldTakesIt) {
  // The pending flags in the order Escape goes through them. {0, 1, 1, 1, 1} becomes {0, 0, 1, 1,
  // 1}: the first one set is cleared and the rest wait for another press.
  struct Flags {
    uint8_t restore, bios_play, bios_switch, pgo, fmv;
  };
  const struct {
    const char* name;
    Flags before, after;
    bool text_field;
  } cases[] = {
      {"only the FMV timing prompt", {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, false},
      {"the restore panel takes it", {1, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, false},
      {"a text field has the keyboard", {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, true},
      {"the BIOS play prompt first", {0, 1, 1, 1, 1}, {0, 0, 1, 1, 1}, false},
      {"then the switch-BIOS prompt", {0, 0, 1, 1, 1}, {0, 0, 0, 1, 1}, false},
      {"then the FMV optimisation prompt", {0, 0, 0, 1, 1}, {0, 0, 0, 0, 1}, false},
  };
  open_dialogs([](launcher_test::TestHost& t) {
    // Static because the host keeps a pointer to it after this callback has returned. The copy is
    // a separate assignment, so it is taken again on each run and not just the first.
    static ValethLauncherCSettings defaults{};
    defaults = t.settings;
    t.host.default_settings = &defaults;
  });
  LauncherModel& m = h.model();
  // The restore row depends on the host having given defaults.
  ASSERT_TRUE(launcher_model_can_restore_defaults(&m));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.restore_pending = c.before.restore;
    m.bios_play_prompt_pending = c.before.bios_play;
    m.bios_confirm_pending = c.before.bios_switch;
    m.pgo_confirm_pending = c.before.pgo;
    m.fmv_timing_confirm_pending = c.before.fmv;
    snprintf(m.bios_pending_path, sizeof m.bios_pending_path, "%s/other.bin", h.folder.c_str());
    const auto page = [&] {
      if (c.text_field) {
        // Applies to the next item, so it has to come before InputText. Asking again each frame
        // keeps the field focused until Escape arrives.
        ImGui::SetKeyboardFocusHere();
        static char text[32];
        ImGui::InputText("##field", text, sizeof text);
      }
      dialogs();
    };
    h.frames(3, page);
    h.key_press(SDL_SCANCODE_ESCAPE);
    h.frame(page);
    // All five flags are compared, which also catches an Escape that cancels a second prompt.
    EXPECT_EQ(m.restore_pending, c.after.restore);
    EXPECT_EQ(m.bios_play_prompt_pending, c.after.bios_play);
    EXPECT_EQ(m.bios_confirm_pending, c.after.bios_switch);
    EXPECT_EQ(m.pgo_confirm_pending, c.after.pgo);
    EXPECT_EQ(m.fmv_timing_confirm_pending, c.after.fmv);
    // Prompts that survived the Escape are withdrawn, and two frames without the text field let
    // their popups close before the next row.
    m.restore_pending = m.bios_play_prompt_pending = m.bios_confirm_pending = m.pgo_confirm_pending =
        m.fmv_timing_confirm_pending = 0;
    h.frames(2, dialogs);
  }
}

TEST_F(Dialogs, TheGamepadsCircleCancelsLikeEscape) {
  open_dialogs();
  test_support::VirtualPad pad(0x1234, 0x5681, "Dialog Pad");
  LauncherModel& m = h.model();
  m.fmv_timing_confirm_pending = 1;
  h.frames(3, dialogs);
  // Press and release fall in separate frames so that the press is seen as held for one of them.
  // East is where a PlayStation pad has Circle.
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  h.frame(dialogs);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
  h.frame(dialogs);
  EXPECT_TRUE(g_pad_nav_active);
  EXPECT_EQ(m.fmv_timing_confirm_pending, 0);
  // This global outlives the fixture, so it is put back for the tests that follow.
  g_pad_nav_active = false;
}

TEST_F(Dialogs, SkipAndRestorePanelsCallTheModelOnTheirAnswer) {
  static ValethLauncherCSettings defaults{};
  open_dialogs([](launcher_test::TestHost& t) {
    defaults = t.settings;
    // Chosen to differ from the 2 and 15 set further down, so that a restore and a cancelled
    // restore cannot look alike.
    defaults.fullscreen_mode = 0;
    defaults.volume = 70;
    t.host.default_settings = &defaults;
  });
  LauncherModel& m = h.model();
  // Cancel is focused when a panel opens; Right moves to the confirm button.
  m.skip_confirm_pending = 1;
  h.frames(2, dialogs);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frame(dialogs);
  EXPECT_EQ(m.skip_confirm_pending, 0);
  EXPECT_EQ(m.settings_block.skip_launcher, 0) << "cancelled";

  m.skip_confirm_pending = 1;
  h.frames(2, dialogs);
  h.key_press(SDL_SCANCODE_RIGHT);
  h.frame(dialogs);
  // An extra frame that saves a picture with the confirm button focused; no check reads it.
  h.frame(dialogs, 0.0f, "skip_confirmation.png");
  h.key_press(SDL_SCANCODE_RETURN);
  h.frame(dialogs);
  EXPECT_EQ(m.skip_confirm_pending, 0);
  EXPECT_EQ(m.settings_block.skip_launcher, 1) << "the settings block's skip setting";

  m.settings_block.fullscreen_mode = 2;
  m.settings_block.volume = 15;
  // Goes through the model's request function instead of setting the flag, which the next line
  // then confirms.
  launcher_model_request_restore_defaults(&m);
  ASSERT_EQ(m.restore_pending, 1);
  h.frames(2, dialogs);
  h.key_press(SDL_SCANCODE_ESCAPE);
  h.frame(dialogs);
  EXPECT_EQ(m.restore_pending, 0);
  EXPECT_EQ(m.settings_block.volume, 15) << "Escape cancels the restore";

  launcher_model_request_restore_defaults(&m);
  h.frames(2, dialogs);
  h.key_press(SDL_SCANCODE_RIGHT);
  h.frame(dialogs);
  h.key_press(SDL_SCANCODE_RETURN);
  h.frame(dialogs);
  EXPECT_EQ(m.restore_pending, 0);
  EXPECT_EQ(m.settings_block.fullscreen_mode, 0);
  EXPECT_EQ(m.settings_block.volume, 70);
}

TEST_F(Dialogs, UninstallCallsTheProviderOnlyWhenConfirmed) {
  const struct {
    bool confirm;
    int result;
    const char* status;
    int mods_row;
  } cases[] = {
      {false, 1, "", 2},
      {true, 1, "Package uninstalled.", 1},
      {true, 0, "Package is in use.", 2},  // the row stays on the package still there
  };
  open_dialogs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.calls.clear();
    fake.result = c.result;
    fake.error = "Package is in use.";
    g_status_text[0] = '\0';
    g_mods_row = 2;
    // Starts at 2 so that the change to 1 after a confirmed answer can be seen, whether the
    // provider succeeds or fails.
    g_nav_mode = 2;
    // Package and version make up the provider call "remove gamma 1.2.0"; the display name does
    // not appear in it.
    snprintf(g_uninstall_package, sizeof g_uninstall_package, "gamma");
    snprintf(g_uninstall_version, sizeof g_uninstall_version, "1.2.0");
    snprintf(g_uninstall_name, sizeof g_uninstall_name, "Gamma");
    g_uninstall_pending = true;
    h.frames(2, dialogs);
    if (c.confirm) {
      h.key_press(SDL_SCANCODE_RIGHT);
      h.frame(dialogs);
    }
    double now = 0.0;
    h.key_press(SDL_SCANCODE_RETURN);
    // ImGui's clock moves when a frame begins, so the time is read inside the frame, just before
    // the dialogs run. A value read earlier would fail the exact comparison: at 3.25 seconds the
    // status must last until 8.25.
    h.frame([&] {
      now = ImGui::GetTime();
      dialogs();
    }, 0.25f);
    EXPECT_FALSE(g_uninstall_pending) << "any answer clears the request";
    EXPECT_STREQ(g_status_text, c.status);
    EXPECT_EQ(g_mods_row, c.mods_row);
    if (!c.confirm) {
      EXPECT_TRUE(fake.calls.empty());
      continue;
    }
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0], "remove gamma 1.2.0");
    EXPECT_DOUBLE_EQ(g_status_until, now + 5.0);
    EXPECT_EQ(g_nav_mode, 1);
  }
}

// A new run starts with no dialog asked for and the pages on their first
// entries, whatever the last run left.
TEST(DialogRequests, ANewRunForgetsTheLastRunsRequestsAndSelections) {
  // Every value starts away from its reset state, so each check below depends on
  // launcher_ui_views_reset. The state is all global, so no window is needed.
  g_rename_open = g_edit_value_open = g_uninstall_pending = true;
  snprintf(g_rename_buf, sizeof g_rename_buf, "Den");
  snprintf(g_edit_value_buf, sizeof g_edit_value_buf, "Hello");
  snprintf(g_edit_value_package, sizeof g_edit_value_package, "pkg");
  snprintf(g_uninstall_package, sizeof g_uninstall_package, "gamma");
  g_home_card = g_mods_row = 3;
  launcher_ui_views_reset();
  EXPECT_FALSE(g_rename_open);
  EXPECT_FALSE(g_edit_value_open);
  EXPECT_FALSE(g_uninstall_pending);
  EXPECT_STREQ(g_rename_buf, "");
  EXPECT_STREQ(g_edit_value_buf, "");
  EXPECT_STREQ(g_edit_value_package, "");
  EXPECT_STREQ(g_uninstall_package, "");
  EXPECT_EQ(g_home_card, 0);
  EXPECT_EQ(g_mods_row, 0);
}

TEST_F(Dialogs, EachOverlayShowsWhileItsRequestStands) {
  // An empty popup name means that the request must open nothing.
  const struct {
    const char* name;
    std::function<void(LauncherModel&)> request;
    const char* popup;
  } cases[] = {
      {"setup requested, no setup jobs", [](LauncherModel& m) { m.setup_requested = 1; }, ""},
      {"a job, no setup jobs", [](LauncherModel& m) { m.job_running = 1; }, ""},
      {"setup requested with setup jobs",
       [](LauncherModel& m) { m.setup_jobs_available = m.setup_requested = 1; }, "First-run setup"},
      {"a setup job running",
       [](LauncherModel& m) { m.setup_jobs_available = m.setup_requested = m.job_running = 1; }, "Setup progress"},
      {"switch BIOS", [](LauncherModel& m) { m.bios_confirm_pending = 1; }, "Switch BIOS?"},
      {"BIOS not ready", [](LauncherModel& m) { m.bios_play_prompt_pending = 1; }, "BIOS not ready to Play"},
      {"FMV optimisation", [](LauncherModel& m) { m.pgo_confirm_pending = 1; }, "Optimize FMV Playback?"},
      {"FMV timing", [](LauncherModel& m) { m.fmv_timing_confirm_pending = 1; }, "Apply FMV Timing Opt?"},
      {"the file browser",
       [](LauncherModel& m) { launcher_ui_builtin_picker_open(&m, BUILTIN_PICKER_BIOS, "BIOS", nullptr, 0, "", false); },
       "Select BIOS file##builtin"},
      {"the file browser inside a page",
       [](LauncherModel& m) { launcher_ui_builtin_picker_open(&m, BUILTIN_PICKER_BIOS, "BIOS", nullptr, 0, "", true); },
       ""},
      {"Transfer Pak without ports", [](LauncherModel&) { launcher_ui_tpak_request = 0; }, ""},
      {"Transfer Pak with a port",
       [](LauncherModel& m) {
         // The request holds a port index, with -1 for none. Port 0 opens the dialog here because
         // the model now has a port; the row above makes the same request without one.
         m.transfer_pak_ports = 1;
         launcher_ui_tpak_request = 0;
       },
       "Transfer Pak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per row gives a model with none of the previous row's flags.
    open_dialogs();
    LauncherModel& m = h.model();
    c.request(m);
    h.frames(2, dialogs);
    EXPECT_EQ(open_popup(), c.popup);
    m.job_running = 0;
    // The Transfer Pak request and the file browser live in globals, which reopening the window is
    // not relied on to clear, so they are reset by hand.
    launcher_ui_tpak_request = -1;
    g_builtin_picker = BuiltinPickerState{};
    h.close();
  }
}

}  // namespace
