// The job and confirmation modals: each lives exactly as long as its model
// flag, the progress panel's status colour and its two-line cut, the
// Generate button's gate and tooltips, the play block reasons, and the
// switch-BIOS confirmation reached through the system page with this
// program's own BIOS check.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::drawn_in_colour;
using launcher_test::EnvGuard;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

// Reports success and a file name without preparing anything. The Generate test needs it only to
// be set, as it never clicks the button while it is enabled.
int prepare_ok(const char*, char* out, size_t out_size, char*, size_t) {
  snprintf(out, out_size, "prepared.cue");
  return 1;
}

class Modals : public PagesTest {
 protected:
  // The content of a test frame. Every modal function is called in every frame, flag set or not,
  // because a popup can only close itself in a frame in which its function runs. With all five
  // called, a flag that opened the wrong modal would show up too.
  std::function<void()> modals = [this] {
    launcher_ui_setup_progress_modal(&h.model(), h.theme);
    launcher_ui_bios_switch_modal(&h.model(), h.theme);
    launcher_ui_bios_play_modal(&h.model(), h.theme);
    launcher_ui_pgo_confirm_modal(&h.model(), h.theme);
    launcher_ui_fmv_timing_confirm_modal(&h.model(), h.theme);
  };
};

TEST_F(Modals, EachLivesAsLongAsItsFlag) {
  open();
  LauncherModel& m = h.model();
  const struct {
    const char* name;
    // Points into the open model, so one loop can set and clear five different flags.
    uint8_t* flag;
  } cases[] = {
      {"Setup progress", &m.job_running},
      {"Switch BIOS?", &m.bios_confirm_pending},
      {"BIOS not ready to Play", &m.bios_play_prompt_pending},
      {"Optimize FMV Playback?", &m.pgo_confirm_pending},
      {"Apply FMV Timing Opt?", &m.fmv_timing_confirm_pending},
  };
  for (const auto& c : cases) {
    // A frame with the flag still clear shows that nothing opens unasked and that the case before
    // left nothing behind.
    h.frame(modals);
    EXPECT_EQ(open_popup(), "") << c.name;
    *c.flag = 1;
    h.frame(modals);
    EXPECT_EQ(open_popup(), c.name);
    const ImGuiWindow* w = ImGui::FindWindowByName(c.name);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_TRUE(w->Active) << c.name << " is drawn in the frame its flag is set";
    h.frame(modals);
    EXPECT_EQ(open_popup(), c.name) << "and stays";
    *c.flag = 0;
    h.frame(modals);
    EXPECT_EQ(open_popup(), "") << c.name << " closes in the first frame its flag is clear";
  }
}

TEST_F(Modals, ButtonsCallTheModelAndCloseInTheSameFrame) {
  open();
  LauncherModel& m = h.model();
  // Three of the modals have a "Cancel" button. Only one flag is set at a time, so the label leads
  // to the right one.
  const struct {
    uint8_t* flag;
    const char* button;
  } cases[] = {
      {&m.pgo_confirm_pending, "Cancel"},
      {&m.fmv_timing_confirm_pending, "Cancel"},
      {&m.bios_play_prompt_pending, "Cancel"},
      {&m.bios_play_prompt_pending, "Use OpenBIOS"},
  };
  for (const auto& c : cases) {
    *c.flag = 1;
    // The modal has to be drawn before the click, so that its button has a place to click on.
    h.frames(2, modals);
    h.click_item(c.button, modals);
    EXPECT_EQ(*c.flag, 0) << c.button;
    EXPECT_EQ(open_popup(), "") << c.button;
  }
}

TEST_F(Modals, SpaceDoesNotPlayPastAnOpenModal) {
  open();
  LauncherModel& m = h.model();
  launcher_model_set_rom(&m, DEMO_CUE);
  // Makes sure the game could start. Otherwise Space would do nothing for another reason and the
  // check for LAUNCHER_EXIT_NONE would prove nothing.
  ASSERT_TRUE(launcher_model_can_launch(&m));
  m.bios_confirm_pending = 1;
  h.frames(2);  // the loop's own dispatch
  ASSERT_EQ(open_popup(), "Switch BIOS?");
  h.key_press(SDL_SCANCODE_SPACE);
  h.frames(2);
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_NONE));
  // The same key with only the flag cleared now starts the game, which shows that it was the modal
  // that held it back.
  m.bios_confirm_pending = 0;
  h.frames(2);
  h.key_press(SDL_SCANCODE_SPACE);
  h.frames(2);
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_PLAY)) << "with no modal Space plays";
}

TEST_F(Modals, StatusColourFollowsItsWords) {
  open();
  // Capitals matter: "WARNING", "DO NOT" and "Do not" give the warning colour, while "Warning"
  // doesn't. The words may stand anywhere in the status, as the second case shows.
  const struct {
    const char* status;
    bool warning;
  } cases[] = {
      {"WARNING: the disk is nearly full", true},
      {"Copying tracks \xe2\x80\x94 DO NOT unplug the drive", true},
      {"Do not close the launcher", true},
      {"Building game\xe2\x80\xa6", false},
      {"Warning in lower case", false},
      {"", false},  // "Working…"
  };
  LauncherModel& m = h.model();
  m.job_running = 1;
  for (const auto& c : cases) {
    // The rule is checked on its own here and then, after two frames, in what the panel really
    // draws.
    EXPECT_EQ(launcher_ui_setup_status_is_warning(c.status), c.warning) << c.status;
    snprintf(m.setup_notice, sizeof m.setup_notice, "%s", c.status);
    h.frames(2, modals);
    EXPECT_EQ(drawn_in_colour(h.theme->warning).found, c.warning) << c.status;
  }
  // The job's result message is a warning too.
  snprintf(m.setup_notice, sizeof m.setup_notice, "Building");
  // The status "Building" holds no warning words, so the colour found below can only come from
  // this message.
  snprintf(m.setup_error, sizeof m.setup_error, "Rebuild failed.");
  h.frames(2, modals);
  EXPECT_TRUE(drawn_in_colour(h.theme->warning).found);
}

TEST_F(Modals, AFiveLineStatusIsCutToTwoLinesOnACharacterBoundary) {
  open();
  LauncherModel& m = h.model();
  std::string status;
  for (int i = 1; i <= 5; ++i) status += "Track " + std::to_string(i) + ": copying \xc3\xa9t\xc3\xa9 audio\n";
  snprintf(m.setup_notice, sizeof m.setup_notice, "%s", status.c_str());
  m.job_running = 1;
  h.frames(2, modals);
  std::string shown;
  // Text can be measured only while a frame is being drawn, so the measuring is done inside the
  // frame's content.
  h.frame([&] {
    modals();
    // The width the panel's text has: 480 less the window padding on both sides. With a padding of
    // 8 that would be 464.
    const float w = 480.0f - 2.0f * ImGui::GetStyle().WindowPadding.x;
    // Two lines and one pixel to spare, so that rounding can't push a two-line text over the
    // limit. A line height of 13 gives 27, still well below three lines.
    const float line = ImGui::GetTextLineHeight(), two = 2.0f * line + 1.0f;
    EXPECT_GT(ImGui::CalcTextSize(m.setup_notice, nullptr, false, w).y, 4.5f * line) << "five lines";
    char out[260];
    launcher_ui_setup_status_fit(m.setup_notice, w, two, out, sizeof out);
    // Kept for the check after the frame, because out is used again below.
    shown = out;
    // The check below takes the last three bytes, the length of the ellipsis in UTF-8. On a
    // shorter text the subtraction would wrap around.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xe2\x80\xa6");
    const std::string prefix = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(std::string(m.setup_notice).compare(0, prefix.size(), prefix), 0);
    EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, w).y, two);
    // One character more does not fit; the cut never splits "é".
    size_t next = prefix.size() + 1;
    while ((static_cast<unsigned char>(m.setup_notice[next]) & 0xC0) == 0x80) ++next;
    // The prefix plus one whole character. The loop above steps over continuation bytes, whose top
    // two bits are 10: if next lands on the second byte of "é", 0xA9, it moves on by one. That the
    // longer text no longer fits proves the cut isn't made too early.
    const std::string longer = std::string(m.setup_notice, next) + "\xe2\x80\xa6";
    EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, w).y, two);
    // A run of two-byte characters wraps anywhere: the cut falls between
    // two of them.
    const std::string run = [] {
      std::string r;
      // 120 characters of two bytes each, 240 bytes without a space to break at.
      for (int i = 0; i < 120; ++i) r += "\xc3\xa9";
      return r;
    }();
    const float narrow = w / 4.0f;
    EXPECT_GT(ImGui::CalcTextSize(run.c_str(), nullptr, false, narrow).y, 4.5f * line);
    launcher_ui_setup_status_fit(run.c_str(), narrow, two, out, sizeof out);
    const std::string cut(out);
    ASSERT_GT(cut.size(), 5u);
    // Without the three bytes of the ellipsis an even number must remain, as an odd one would mean
    // half a character.
    EXPECT_EQ((cut.size() - 3) % 2, 0u) << cut;
    EXPECT_EQ(run.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
    EXPECT_LE(ImGui::CalcTextSize(out, nullptr, false, narrow).y, two);
    // Taking off one byte instead of three leaves two more bytes than the cut kept, which is one
    // character: a cut of 43 bytes holds 40 of text, and this takes 42.
    const std::string one_more = run.substr(0, cut.size() - 1) + "\xe2\x80\xa6";
    EXPECT_GT(ImGui::CalcTextSize(one_more.c_str(), nullptr, false, narrow).y, two);
    // A status that fits is kept whole.
    launcher_ui_setup_status_fit("Short", w, two, out, sizeof out);
    EXPECT_STREQ(out, "Short");
  });
  // Stands after the frame because page_text is given the content to draw itself.
  EXPECT_NE(page_text(h, modals).find(shown), std::string::npos) << "the panel draws the cut text";
}

TEST_F(Modals, GenerateNeedsAPrepareCallbackAndADisc) {
  // With neither callback nor disc, the tooltip speaks of the missing callback: that reason goes
  // before the disc.
  const struct {
    bool prepare;
    bool disc;
    const char* tooltip;  // null: enabled
  } cases[] = {
      {false, true, "Generate is unavailable (project/SDK not found)."},
      {false, false, "Generate is unavailable (project/SDK not found)."},
      {true, false, "Select a disc image first"},
      {true, true, nullptr},
  };
  for (const auto& c : cases) {
    // Opened anew for each case, since the callback has to be in the host before the model is
    // made.
    open(900, 700, [&](launcher_test::TestHost& t) {
      if (c.prepare) {
        t.host.build_jobs_available = 1;
        t.host.prepare_disc = prepare_ok;
      }
    });
    LauncherModel& m = h.model();
    if (c.disc) launcher_model_set_rom(&m, DEMO_CUE);
    else launcher_model_set_rom(&m, "");
    m.bios_confirm_pending = 1;
    const char* label = "Generate & rebuild\xe2\x80\xa6";
    h.frames(2, modals);
    const ImVec2 at = h.item_centre(label);
    // A place to the right of 0 shows that the button was found; hovering elsewhere would show no
    // tooltip and let the last case pass unearned.
    ASSERT_GT(at.x, 0.0f);
    h.mouse_move(at.x, at.y);
    // The pointer rests on the button for some frames so that the tooltip has time to show.
    h.frames(3, modals);
    const std::string shown = page_text(h, modals);
    if (c.tooltip) {
      EXPECT_NE(shown.find(c.tooltip), std::string::npos) << shown;
      h.click_item(label, modals);
      // The click on the disabled button changes nothing, so the modal is still asking.
      EXPECT_EQ(m.bios_confirm_pending, 1) << "disabled";
    } else {
      EXPECT_EQ(shown.find("Select a disc image first"), std::string::npos);
      EXPECT_EQ(shown.find("project/SDK"), std::string::npos);
    }
    h.close();
  }
}

TEST_F(Modals, PlayBlockReasons) {
  open();
  LauncherModel& m = h.model();
  launcher_model_set_rom(&m, DEMO_CUE);
  ASSERT_EQ(launcher_ui_play_block_reason(&m), nullptr) << "the demo disc with a usable BIOS can start";
  // A copy of the whole model in a state that can start. Every case begins from it, so no edit
  // carries over into the next.
  const LauncherModel good = m;
  // A null reason means that nothing blocks Play. A verdict of 0, for a disc not yet checked,
  // blocks just as a failed one does. In the last case the BIOS is usable but not built, and no
  // reason is given, so that Play can bring up its own prompt.
  const struct {
    const char* what;
    void (*edit)(LauncherModel&);
    const char* reason;
  } cases[] = {
      {"no disc", [](LauncherModel& x) { x.disc_loaded = 0; }, "Select a disc first."},
      {"unreadable image", [](LauncherModel& x) { snprintf(x.size_text, sizeof x.size_text, "--"); },
       "Select a disc first."},
      {"rejected verdict", [](LauncherModel& x) { x.verdict.verdict = VALETH_DISC_FAILED; },
       "Select a verified disc first."},
      {"never checked", [](LauncherModel& x) { x.verdict.verdict = 0; }, "Select a verified disc first."},
      {"default BIOS not usable",
       [](LauncherModel& x) {
         x.has_bios_select = 1;
         x.bios_ok = 0;
         x.settings_block.bios_path[0] = '\0';
       },
       "Select a valid BIOS first."},
      {"job running", [](LauncherModel& x) { x.job_running = 1; }, "Wait for the current setup job to finish."},
      {"unbuilt retail BIOS: the prompt takes over",
       [](LauncherModel& x) {
         x.has_bios_select = 1;
         x.bios_ok = 1;
         x.bios_needs_rebuild = 1;
         snprintf(x.settings_block.bios_path, sizeof x.settings_block.bios_path, "/bios/retail.bin");
       },
       nullptr},
  };
  for (const auto& c : cases) {
    m = good;
    c.edit(m);
    const char* reason = launcher_ui_play_block_reason(&m);
    if (c.reason) EXPECT_STREQ(reason, c.reason) << c.what;
    else EXPECT_EQ(reason, nullptr) << c.what;
  }
  // The last case leaves its edits in the model; the good state goes back before the fixture
  // closes it.
  m = good;
}

TEST_F(Modals, AnUnbuiltBiosAsksToSwitchWithTheProgramsCheck) {
  EnvGuard env{"VALETH_UI_BUILTIN_FILE_PICKER"};
  // Chooses the built-in browser, which the test can drive through the page.
  test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  open();
  LauncherModel& m = h.model();
  launcher_model_set_bios_path(&m, TESTROM_IMAGE);
  const std::string before = m.settings_block.bios_path;
  // The starting BIOS must be a usable one, otherwise "keeps the previous choice" below would say
  // little.
  ASSERT_TRUE(m.bios_ok) << m.bios_status_text;
  const std::string unbuilt = file("retail/SCPH1001.BIN", std::string(512 * 1024, '\x5a'));
  // One frame of the page: the panel, then the browser while it is open, then the confirmation, so
  // a file picked in the browser can raise the question without leaving the page.
  const std::function<void()> page = [&] {
    launcher_ui_system_panel(&m, h.theme);
    if (g_builtin_picker.open) launcher_ui_builtin_picker_modal(&m, h.theme);
    launcher_ui_bios_switch_modal(&m, h.theme);
  };
  // A failed ASSERT in here leaves only this lambda, and the test goes on after the call.
  const auto choose_unbuilt = [&] {
    h.frames(2, page);
    h.click_item("Browse", page);
    ASSERT_TRUE(g_builtin_picker.open);
    set_picker_file(unbuilt);
    h.frames(2, page);
    h.click_item("Use selected file", page);
    h.frames(1, page);
    ASSERT_EQ(open_popup(), "Switch BIOS?") << m.bios_status_text;
    EXPECT_EQ(m.settings_block.bios_path, before) << "nothing changes until the player answers";
  };

  choose_unbuilt();
  std::string shown = page_text(h, page);
  EXPECT_NE(shown.find("Selected:"), std::string::npos);
  // The modal shows the resolved path, so the expected one is resolved as well. A temporary folder
  // reached through a symbolic link would differ otherwise.
  EXPECT_NE(shown.find(fs::canonical(unbuilt).string()), std::string::npos) << shown;
  h.click_item("Cancel", page);
  EXPECT_EQ(open_popup(), "");
  EXPECT_EQ(m.settings_block.bios_path, before) << "Cancel keeps the previous choice";
  EXPECT_EQ(m.bios_confirm_pending, 0);

  // Choosing the same file again must bring the question back: Cancel has not marked it as
  // answered.
  choose_unbuilt();
  h.click_item("Use OpenBIOS", page);
  EXPECT_EQ(open_popup(), "");
  // An empty path stands for the bundled BIOS. It differs from the path set at the start, so the
  // button did change the choice.
  EXPECT_STREQ(m.settings_block.bios_path, "") << "the bundled BIOS";
  EXPECT_TRUE(m.bios_ok);
}

}  // namespace
