// The first-run setup wizard for hosts that supply setup jobs: the media
// step driven as a person would (the test ROM and the demo's disc chosen in
// the built-in browser inside the wizard) through a preparation and a
// rebuild job that succeed at once, the finish button's gate and tooltips,
// the track-image warning, a disc set's search for the other discs, the
// toolchain step with a zip fixture, and Quit.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/pages/dialogs/setup_modals.h"
#include "launcher/views/setup/setup_wizard.h"
#include "launcher/views/drivers/view_drivers.h"
#include "pages_fixture.h"

namespace fs = std::filesystem;

namespace {

using launcher_test::EnvGuard;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;
using launcher_test::TestHost;

// Atomic because a job reads it off the interface thread while the test writes it. Setting it
// before the click that starts a job keeps job_running true long enough to be asserted; without it
// the job could be over before the first check.
std::atomic<bool> g_hold{false};  // a job waits while set

// The wait has no time limit, so whoever sets g_hold has to clear it before settle_job. A job
// still waiting here keeps job_running set until settle_job runs out of rounds and fails.
void wait_while_held() {
  while (g_hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The preparation hands the image back; the rebuild names a built game.
int prepare_now(const char* image, char* out, size_t out_size, char*, size_t, ValethLauncherProgressFn, void*) {
  wait_while_held();
  // Echoing the path it was given is what lets the tests find DEMO_CUE in m.disc_path before the
  // job as well as after it.
  snprintf(out, out_size, "%s", image);
  return 1;
}

int rebuild_now(const char*, char* out, size_t out_size, char*, size_t, ValethLauncherProgressFn, void*) {
  wait_while_held();
  snprintf(out, out_size, "/built/game");
  return 1;
}

// It answers 0 even after ensure_now has reported success, so the end of the step shows in
// toolchain_step_done and not in this answer.
int no_toolchain() { return 0; }

// This job does not look at g_hold, so it cannot be held running as the other two can. It ignores
// its arguments too: its success says nothing about the chosen zip.
int ensure_now(int, const char*, char*, size_t, ValethLauncherProgressFn, void*) { return 1; }

// The shell hook in open_with is a plain function pointer whose lambda captures nothing, so opened
// addresses are collected in a static and not in the fixture. The string outlives a test, hence
// the clear() in open_with.
std::string& opened_links() {
  static std::string urls;
  return urls;
}

// Screenshots go into the working folder.
std::string shot(const char* name) { return name; }

// The tests share one rhythm: open_with, a few frames of driver so that the items exist, then
// clicks by label. After a click or a change to the model, frames have to run again before the
// page's text or items are looked up.
class Wizard : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    g_hold = false;
    test_setenv("VALETH_UI_BUILTIN_FILE_PICKER", "1");
  }
  void TearDown() override {
    // Cleared ahead of the base teardown because a failed ASSERT can leave a test while a job is
    // still in wait_while_held, and that job could then not end.
    g_hold = false;
    PagesTest::TearDown();
  }

  // A host with setup jobs: a preparation that a rebuild follows, both
  // succeeding at once, that the setup must run (it then finishes itself),
  // or a rebuild alone; started from an empty folder with nothing chosen.
  enum Jobs { PREPARE_AND_REBUILD, REBUILD_ONLY, CONFIRM_ONLY, TOOLCHAIN };
  // The order matters: the environment is set before open(), the host's callbacks are filled in
  // while it opens, and the model's paths are emptied afterwards. Called once per case by the
  // table tests, which close the harness at the end of each round.
  void open_with(Jobs jobs, const std::function<void(TestHost&)>& more = nullptr) {
    // Tall enough for the whole media step with the verdict panel.
    h.keep_scale_env = true;
    // These bounds are larger than the 1000 x 1300 window opened below, so the window keeps its
    // size on a small desktop.
    test_setenv("DUD_FORCE_USABLE_BOUNDS", "1400x1500");
    test_unsetenv("DUD_FORCE_SCALE");
    open(1000, 1300, [&](TestHost& t) {
      t.host.build_jobs_available = 1;
      t.host.setup_required = 1;
      t.host.rebuild = rebuild_now;
      if (jobs != REBUILD_ONLY) t.host.prepare_disc_progress = prepare_now;
      // CONFIRM_ONLY has a preparation but both flags at 0, so its wizard ends with a button the
      // user presses. With both at 1 the wizard shows no such button and closes after the jobs.
      t.host.job_flag1 = jobs == PREPARE_AND_REBUILD;  // a rebuild follows the preparation
      t.host.job_flag3 = jobs == PREPARE_AND_REBUILD;  // the setup must prepare the disc
      t.host.setup_flags = VALETH_SETUP_PREPARE_USES_DISC;
      if (jobs == TOOLCHAIN) {
        t.host.toolchain_step_offered = 1;
        t.host.toolchain_present = no_toolchain;
        t.host.ensure_toolchain = ensure_now;
      }
      // Runs last so that a test can override what was set above, as when setup_flags = 0 takes
      // away VALETH_SETUP_PREPARE_USES_DISC, or add to it with |=.
      if (more) more(t);
    });
    launcher_model_set_rom(&h.model(), "");
    // The count comes from the host, so a host with a three-disc set has three slots emptied here.
    for (int i = 0; i < h.model().disc_count; ++i) launcher_model_set_disc_path(&h.model(), i, "");
    // The browser starts in an empty folder.
    fs::create_directories(h.folder + "/home");
    test_setenv("HOME", (h.folder + "/home").c_str());
    // The hook belongs to the current ImGui context, so it is installed after each open. Returning
    // true reports the address as handled without a browser being started on the machine that runs
    // the tests.
    ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext*, const char* url) {
      opened_links() += url;
      return true;
    };
    opened_links().clear();
    // A failed ASSERT in a helper returns from the helper alone; the calling test carries on with
    // its next line.
    ASSERT_TRUE(h.model().setup_requested);
  }

  // The dashboard driver as the loop runs it, after the job poll.
  std::function<void()> driver = [this] {
    // The poll is what takes a finished job's result into the model, so job_running can drop only
    // in frames that run this driver. settle_job depends on that.
    launcher_model_poll_prepare_disc(&h.model());
    launcher_ui_dashboard_view(&h.model(), h.theme);
  };
  // While a job runs, driver draws the progress panel in the wizard's place. Drawing the wizard by
  // itself is the way to reach its buttons in that state; as it does not poll, a finished job
  // stays unnoticed until driver runs again.
  std::function<void()> wizard_alone = [this] { launcher_ui_setup_wizard(&h.model(), h.theme); };

  std::string shown() { return page_text(h, driver); }
  bool drawn(const std::string& text) { return shown().find(text) != std::string::npos; }
  // The label must have been drawn in an earlier frame, since its position is looked up first. The
  // result is the text of the whole page with the tooltip in it, so search it for words that the
  // page does not show elsewhere. The pointer stays on the item.
  std::string tooltip_of(const std::string& label, const std::function<void()>& page) {
    const ImVec2 c = h.item_centre(label);
    h.mouse_move(c.x, c.y);
    h.frames(3, page);
    return page_text(h, page);
  }

  // Chooses a file in the built-in browser as a person would: the folder
  // typed into its field, the file's row clicked, then "Use selected file".
  void choose_in_browser(const std::string& path, const std::string& screenshot = "") {
    ASSERT_TRUE(g_builtin_picker.open);
    ASSERT_TRUE(g_builtin_picker.embedded);
    const std::string dir = fs::path(path).parent_path().string();
    // The field is emptied first so that the typed folder becomes its whole content; otherwise the
    // text could join the path already there. The two frames let the field show the empty value
    // before it is clicked.
    snprintf(g_builtin_picker.folder, sizeof g_builtin_picker.folder, "%s", "");
    h.frames(2, driver);
    h.click_item("##builtin_picker_directory", driver);
    h.text(dir.c_str());
    h.key_press(SDL_SCANCODE_RETURN);
    h.frames(4, driver);
    ASSERT_EQ(g_builtin_picker.folder, dir);
    // ImGui shows the part before "##" and uses the rest for the item's identity. For
    // /x/dumps/SCPH1001.BIN the label is "SCPH1001.BIN##/x/dumps/SCPH1001.BIN", so path has to be
    // spelled just as the browser joins folder and name.
    h.click_item(fs::path(path).filename().string() + "##" + path, driver);
    ASSERT_EQ(g_builtin_picker.file, path);
    // Taken before the confirming click, because that click closes the browser.
    if (!screenshot.empty()) h.frame(driver, 0.0f, screenshot);
    h.click_item("Use selected file", driver);
    EXPECT_FALSE(g_builtin_picker.open);
  }

  bool wizard_drawn() {
    // ImGui remembers a window by name after it has gone, so finding it is not enough; Active
    // tells whether it was drawn in the latest frame. The pointer is null until the window has
    // been drawn once.
    const ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
    return w && w->Active;
  }
  void settle_job() {
    // At most 500 rounds of 2 ms, about one second plus the drawing time. A job that is already
    // over skips the loop, so calling this after a quick job does no harm.
    for (int i = 0; i < 500 && h.model().job_running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      h.frame(driver);
    }
    ASSERT_FALSE(h.model().job_running);
  }

  // As a member it is constructed before SetUp changes these variables and destroyed after
  // TearDown, so it spans every change a test makes to them.
  EnvGuard env{"HOME", "VALETH_UI_BUILTIN_FILE_PICKER", "DUD_FORCE_USABLE_BOUNDS", "DUD_FORCE_SCALE"};
};

// Each stage relies on the one before: the generate button refuses until the disc has a verdict,
// and the wizard closes by itself once the jobs are through. PREPARE_AND_REBUILD is the one mode
// that leads there without a finish button.
TEST_F(Wizard, MediaStepFromNothingToAPreparedDisc) {
  open_with(PREPARE_AND_REBUILD);
  LauncherModel& m = h.model();
  h.frames(2, driver);
  EXPECT_EQ(open_popup(), "First-run setup");
  std::string text = shown();
  EXPECT_NE(text.find("Setup required"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(m.title) + " needs a Disc to launch. You must legally own the dumps."),
            std::string::npos);
  EXPECT_NE(text.find("1. PlayStation BIOS (optional)"), std::string::npos);
  EXPECT_NE(text.find("2. Disc image"), std::string::npos);
  EXPECT_NE(text.find("3. Generate from disc"), std::string::npos);
  EXPECT_EQ(text.find("Continue to launcher"), std::string::npos) << "the setup finishes by itself";
  EXPECT_NE(tooltip_of("Use OpenBIOS##setup", driver).find("OpenBIOS is already selected."), std::string::npos);
  // The three escaped bytes are the UTF-8 form of the ellipsis character. The lookup goes by the
  // label's exact bytes, so three full stops would not match.
  EXPECT_NE(tooltip_of("Generate & rebuild\xe2\x80\xa6", driver).find("Select a verified Disc first"),
            std::string::npos);

  // The BIOS: the browser shows inside the wizard, alone, 720 wide.
  const std::string rom = h.folder + "/dumps/SCPH1001.BIN";
  fs::create_directories(fs::path(rom).parent_path());
  // copy_file creates no folders and throws when the target exists, so the folder is made first
  // and the copy runs once in the fixture's own folder.
  fs::copy_file(TESTROM_IMAGE, rom);
  h.click_item("Browse BIOS##setup", driver);
  ASSERT_TRUE(g_builtin_picker.open);
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_BIOS);
  EXPECT_STREQ(g_builtin_picker.title, "Select PlayStation BIOS (SCPH1001.BIN)");
  h.frames(2, driver);
  const ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 720.0f);
  text = shown();
  EXPECT_EQ(text.find("Setup required"), std::string::npos) << "only the browser";
  EXPECT_EQ(text.find("2. Disc image"), std::string::npos);
  choose_in_browser(rom, shot("setup_browser.png"));
  h.frames(2, driver);
  // The model keeps the resolved path, so the expected value is resolved as well; a plain
  // comparison would fail where the temporary folder is reached through a symbolic link.
  EXPECT_EQ(m.settings_block.bios_path, fs::canonical(rom).string());
  EXPECT_TRUE(m.bios_ok) << m.bios_status_text;
  // Back from the browser the wizard returns from 720 to its own width of 640.
  EXPECT_EQ(ImGui::FindWindowByName("First-run setup")->Size.x, 640.0f);

  // The disc.
  h.click_item("Browse Disc##setup", driver);
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_GAME_FILE);
  EXPECT_STREQ(g_builtin_picker.title, "Select Disc (.cue/.bin/.car)");
  choose_in_browser(DEMO_CUE);
  h.frames(2, driver);
  EXPECT_STREQ(m.disc_path, DEMO_CUE);
  ASSERT_NE(m.verdict.verdict, 0);
  text = shown();
  EXPECT_NE(text.find(m.verdict.serial), std::string::npos) << "the verdict panel shows the disc: " << text;
  EXPECT_EQ(text.find("You picked a track image"), std::string::npos);
  h.frame(driver, 0.0f, shot("setup_media.png"));

  // Generate: the progress panel takes the wizard's place, the two jobs
  // run one after the other, and the prepared setup finishes itself.
  g_hold = true;
  // With the job held, the frames drawn by this click already show the progress panel, which is
  // why the pop-up's name can be checked right after it.
  h.click_item("Generate & rebuild\xe2\x80\xa6", driver);
  EXPECT_TRUE(m.job_running);
  EXPECT_EQ(open_popup(), "Setup progress");
  EXPECT_FALSE(wizard_drawn());
  g_hold = false;
  settle_job();
  h.frames(2, driver);
  EXPECT_TRUE(m.disc_prepared);
  EXPECT_STREQ(m.built_game_path, "/built/game");
  // Nothing was clicked since the generate button: job_flag3 makes the finished preparation end
  // the setup.
  EXPECT_FALSE(m.setup_requested);
  EXPECT_EQ(open_popup(), "");
  EXPECT_FALSE(wizard_drawn());
  EXPECT_EQ(m.settings_block.bios_path, fs::canonical(rom).string());
  EXPECT_STREQ(m.disc_path, DEMO_CUE);
}

TEST_F(Wizard, FinishButtonGateAndItsTooltips) {
  // One case per kind of host, because the heading and the finish button's label both depend on
  // which jobs the host supplies.
  const struct {
    Jobs jobs;
    const char* heading;
    const char* button;
  } cases[] = {
      {REBUILD_ONLY, "Setup required", "Continue to launcher"},
      {CONFIRM_ONLY, "Confirm BIOS and Disc", "Confirm BIOS and Disc"},
  };
  for (const auto& c : cases) {
    open_with(c.jobs);
    // Taken anew in each round, after open_with; the reference must not be used past h.close() at
    // the end of the round.
    LauncherModel& m = h.model();
    h.frames(2, driver);
    EXPECT_NE(shown().find(c.heading), std::string::npos) << c.button;
    EXPECT_NE(tooltip_of(c.button, driver).find("Select a Disc first"), std::string::npos) << c.button;
    launcher_model_set_rom(&m, DEMO_CUE);
    // A job of the host's, held running; the wizard drawn alone shows why.
    g_hold = true;
    // Each host is asked for a job it has: REBUILD_ONLY is given no preparation, so the other call
    // would have nothing to run there.
    if (c.jobs == REBUILD_ONLY) launcher_model_start_rebuild(&m);
    else launcher_model_start_prepare_disc(&m, DEMO_CUE);
    ASSERT_TRUE(m.job_running);
    h.frames(2, wizard_alone);
    EXPECT_NE(tooltip_of(c.button, wizard_alone).find("Wait for the current job to finish"), std::string::npos);
    // The click lands on a disabled button and must leave setup_requested set. The same click
    // after settle_job finishes the setup, which shows that the running job alone was in the way.
    h.click_item(c.button, wizard_alone);
    EXPECT_TRUE(m.setup_requested) << "disabled while the job runs";
    g_hold = false;
    settle_job();
    h.frames(2, driver);
    h.click_item(c.button, driver);
    EXPECT_FALSE(m.setup_requested) << c.button;
    h.frames(2, driver);
    EXPECT_FALSE(wizard_drawn());
    EXPECT_STREQ(m.disc_path, DEMO_CUE);
    h.close();
  }
}

// The host names the preparation step, explains it and labels its button;
// without the uses-disc bit the button asks the desktop's picker for a disc
// of its own and prepares that one.
TEST_F(Wizard, HostPreparationStepWithAFileOfItsOwn) {
  open_with(PREPARE_AND_REBUILD, [](TestHost& t) {
    t.host.setup_step_name = "Build from your disc";
    t.host.setup_step_help = "Point it at the .cue of your own dump.";
    t.host.setup_step_button = "Build the game";
    t.host.setup_flags = 0;
  });
  LauncherModel& m = h.model();
  h.frames(2, driver);
  std::string text = shown();
  EXPECT_NE(text.find("3. Build from your disc"), std::string::npos) << text;
  EXPECT_NE(text.find("Point it at the .cue of your own dump."), std::string::npos);
  EXPECT_EQ(text.find("3. Generate from disc"), std::string::npos);
  EXPECT_EQ(text.find("Generate & rebuild\xe2\x80\xa6"), std::string::npos);
  // Without the uses-disc bit the step does not depend on the media step's disc, so the refusal
  // seen in the first test must be missing here.
  EXPECT_EQ(tooltip_of("Build the game", driver).find("Select a verified Disc first"), std::string::npos)
      << "enabled without a chosen disc";

  const std::string args = h.folder + "/picker.args";
  {
    // zenity reports a cancelled dialog with exit status 1. The block ends this fake before the
    // next one of the same name is set up.
    launcher_test::FakePicker cancelled(h.folder, "zenity", "exit 1");
    h.click_item("Build the game", driver);
    EXPECT_FALSE(m.job_running) << "a cancelled pick starts nothing";
  }
  // The script writes its arguments to picker.args, one per line, then prints DEMO_CUE as the
  // chosen file. The line breaks in the expected strings below make sure that an argument ends
  // where it should.
  launcher_test::FakePicker zenity(h.folder, "zenity",
                                   "printf '%s\\n' \"$@\" > '" + args + "'\necho '" + std::string(DEMO_CUE) + "'");
  g_hold = true;
  h.click_item("Build the game", driver);
  EXPECT_TRUE(m.job_running);
  // The job is already running with the picked path at this point, so the script has ended and its
  // argument file is complete.
  std::ifstream in(args);
  const std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(asked.find("--title=Select disc (.cue/.bin/.car)\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("--file-filter=PlayStation disc (.cue/.bin/.car) | *.cue *.bin *.car\n"), std::string::npos)
      << asked;
  g_hold = false;
  settle_job();
  EXPECT_TRUE(m.disc_prepared);
  EXPECT_STREQ(m.disc_path, DEMO_CUE) << "the picked disc was prepared";
}

// The host's mount check: finishing waits until the disc check found the
// disc's volume and accepted its track layout, and says why.
bool g_tracks_accepted;
// Everything but netplay_match is fixed to a verified disc, so a refusal in the test can only come
// from g_tracks_accepted. A global carries it because the host takes a plain function pointer.
int tracks_check(const char*, ValethLauncherCDiscCheck* out, const LauncherPlatformProfile*, int) {
  snprintf(out->serial, sizeof out->serial, "SLUS-00000");
  out->iso_header = 1;
  out->verdict = VALETH_DISC_VERIFIED;
  out->netplay_match = g_tracks_accepted;
  return 1;
}

TEST_F(Wizard, FinishWaitsForTheDiscsMountCheck) {
  const struct {
    bool check, accepted;
    const char* tooltip;  // null: the button is enabled
  } cases[] = {
      {true, false, "Disc mount / track layout not accepted"},
      {true, true, nullptr},
      {false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.check ? "checked" : "unchecked") + (c.accepted ? ", accepted" : ", refused"));
    // Set before the disc is chosen, since the check reads it when it runs on that disc.
    g_tracks_accepted = c.accepted;
    open_with(CONFIRM_ONLY, [&](TestHost& t) {
      t.host.disc_check = tracks_check;
      if (c.check) t.host.setup_flags |= VALETH_SETUP_DISC_MOUNT_CHECK;
    });
    LauncherModel& m = h.model();
    launcher_model_set_rom(&m, DEMO_CUE);
    h.frames(2, driver);
    const std::string tip = tooltip_of("Confirm BIOS and Disc", driver);
    if (c.tooltip) EXPECT_NE(tip.find(c.tooltip), std::string::npos) << tip;
    else EXPECT_EQ(tip.find("Disc mount / track layout not accepted"), std::string::npos);
    h.click_item("Confirm BIOS and Disc", driver);
    // In the first case the tooltip is set, the click meets a disabled button and the request
    // stays 1. In the third the layout is refused too, but without VALETH_SETUP_DISC_MOUNT_CHECK
    // that does not count and the request drops to 0.
    EXPECT_EQ(m.setup_requested, c.tooltip != nullptr) << "finished only when nothing refuses";
    h.close();
  }
}

TEST_F(Wizard, TrackImageWarningNamesItsExtension) {
  open_with(CONFIRM_ONLY);
  // The last extension decides: "track.bin.cue" is a cue sheet and brings no warning. Case does
  // not matter for the match, yet the message repeats the extension as written, so GAME.IMG gives
  // ".IMG".
  const struct {
    const char* name;
    const char* warning;  // null: none
  } cases[] = {
      {"game.bin", "You picked a track image (.bin)."},
      {"GAME.IMG", "You picked a track image (.IMG)."},
      {"game.cue", nullptr},
      {"game.iso", nullptr},
      {"track.bin.cue", nullptr},
  };
  for (const auto& c : cases) {
    // All the files hold the same 4096 zero bytes, so the different outcomes come from the names
    // alone.
    launcher_model_set_rom(&h.model(), file(c.name, std::string(4096, '\0')).c_str());
    h.frames(2, driver);
    const std::string text = shown();
    if (c.warning) EXPECT_NE(text.find(c.warning), std::string::npos) << c.name;
    else EXPECT_EQ(text.find("You picked a track image"), std::string::npos) << c.name;
  }
}

TEST_F(Wizard, FindOtherDiscsOfASet) {
  // Static so that the lambda can use it without a capture and so that it outlives the open host,
  // which is handed the pointer. Only the third disc has a file name to suggest.
  static const ValethLauncherCDisc discs[] = {{1, nullptr, ""}, {2, nullptr, ""}, {3, nullptr, "Game (Disc 3).cue"}};
  open_with(CONFIRM_ONLY, [](TestHost& t) {
    t.host.discs = discs;
    t.host.disc_count = 3;
  });
  LauncherModel& m = h.model();
  h.frames(2, driver);
  EXPECT_NE(shown().find("2. Disc images (3)"), std::string::npos);
  EXPECT_NE(shown().find("0 of 3 located"), std::string::npos);
  EXPECT_NE(tooltip_of("Find other discs", driver).find("Pick one disc first, then this looks for the rest."),
            std::string::npos);
  h.click_item("Find other discs", driver);
  EXPECT_STREQ(m.setup_notice, "") << "disabled";

  // Discs 1 and 2 exist side by side and disc 3 does not, so the first search can add exactly one.
  // The second search has nothing left to find and takes the other message.
  const std::string one = file("set/Game (Disc 1).cue"), two = file("set/Game (Disc 2).cue");
  launcher_model_set_disc_path(&m, 0, one.c_str());
  h.frames(2, driver);
  EXPECT_NE(shown().find("1 of 3 located"), std::string::npos);
  h.click_item("Find other discs", driver);
  EXPECT_STREQ(m.setup_notice, "Located 1 more disc image(s).");
  EXPECT_STREQ(launcher_model_disc_path(&m, 1), two.c_str());
  h.frames(2, driver);
  const std::string text = shown();
  EXPECT_NE(text.find("2 of 3 located"), std::string::npos);
  EXPECT_NE(text.find("Located 1 more disc image(s)."), std::string::npos) << "the notice";
  EXPECT_NE(text.find("Game (Disc 3).cue"), std::string::npos) << "the name to look for";
  h.click_item("Find other discs", driver);
  EXPECT_STREQ(m.setup_notice, "No sibling disc images found next to the one you picked -- browse for them.");
}

TEST_F(Wizard, ToolchainStepWithAZipThenBack) {
  open_with(TOOLCHAIN);
  LauncherModel& m = h.model();
  h.frames(2, driver);
  std::string text = shown();
  EXPECT_NE(text.find("Build tools"), std::string::npos) << text;
  EXPECT_NE(text.find("Harrowgate/nimbrel-toolchains"), std::string::npos);
  h.click_item("Harrowgate/nimbrel-toolchains", driver);
  EXPECT_EQ(opened_links(), "") << "an empty address opens nothing";

  // Automatic download allows Next; without it a zip is needed.
  EXPECT_TRUE(launcher_model_can_advance_toolchain(&m));
  // The switch starts on, so one click turns it off; with no zip chosen that leaves Next without a
  // source and disabled.
  h.click_item("Download latest portable toolchain##tc", driver);
  EXPECT_EQ(m.toolchain_auto_download, 0);
  h.frames(2, driver);
  EXPECT_NE(tooltip_of("Next##tc_next", driver).find("Enable automatic download or select a toolchain zip"),
            std::string::npos);
  EXPECT_NE(shown().find("(none selected)"), std::string::npos);
  h.click_item("Next##tc_next", driver);
  EXPECT_FALSE(m.job_running) << "disabled";

  // Four signature bytes and 18 zero bytes make 22, the end record that alone forms a valid empty
  // zip archive.
  const std::string zip = file("downloads/cmake-clang-v1-linux.zip", "PK\x05\x06" + std::string(18, '\0'));
  h.click_item("Browse zip\xe2\x80\xa6##tc", driver);
  EXPECT_EQ(g_builtin_picker.purpose, BUILTIN_PICKER_TOOLCHAIN_ZIP);
  choose_in_browser(zip);
  h.frames(2, driver);
  EXPECT_EQ(m.toolchain_zip_path, zip);
  text = shown();
  EXPECT_NE(text.find("OK"), std::string::npos);
  EXPECT_EQ(text.find("Enable automatic download"), std::string::npos);
  h.frame(driver, 0.0f, shot("setup_toolchain.png"));

  h.click_item("Next##tc_next", driver);
  settle_job();
  h.frames(2, driver);
  EXPECT_EQ(m.toolchain_step_done, 1);
  text = shown();
  EXPECT_NE(text.find("Build tools ready"), std::string::npos) << "the job's notice: " << text;
  EXPECT_NE(text.find("2. Disc image"), std::string::npos) << "the media step";
  // Back takes toolchain_step_done from 1 to 0, and that flag decides which of the two steps is
  // drawn in the next frames.
  h.click_item("Back", driver);
  EXPECT_EQ(m.toolchain_step_done, 0);
  h.frames(2, driver);
  EXPECT_NE(shown().find("Build tools"), std::string::npos);
}

TEST_F(Wizard, AnUnbuiltBiosAsksForARebuildOrOpenBios) {
  open_with(CONFIRM_ONLY);
  LauncherModel& m = h.model();
  // 512 x 1024 = 524288 bytes is the size of a PlayStation BIOS image. Filled with a single byte
  // value, the file is taken as a BIOS that needs a rebuild.
  const std::string unbuilt = file("retail/SCPH1001.BIN", std::string(512 * 1024, '\x5a'));
  launcher_model_request_bios_path(&m, unbuilt.c_str());
  ASSERT_TRUE(m.bios_needs_rebuild) << "inside the wizard the choice is taken at once: " << m.bios_status_text;
  EXPECT_FALSE(m.bios_confirm_pending);
  h.frames(2, driver);
  std::string text = shown();
  EXPECT_NE(text.find("Rebuild required for this BIOS"), std::string::npos) << text;
  EXPECT_EQ(text.find("Confirm BIOS and Disc"), std::string::npos) << "the rebuild buttons replace it";
  // This label has no ellipsis: it belongs to the rebuild choice and is a different button from
  // the media step's.
  EXPECT_NE(tooltip_of("Generate & rebuild", driver).find("Select a disc image first"), std::string::npos);

  launcher_model_set_rom(&m, DEMO_CUE);
  h.frames(2, driver);
  g_hold = true;
  h.click_item("Generate & rebuild", driver);
  EXPECT_TRUE(m.job_running) << "the regeneration prepares the disc";
  g_hold = false;
  settle_job();
  EXPECT_TRUE(m.disc_prepared);
  EXPECT_EQ(m.settings_block.bios_path, fs::canonical(unbuilt).string()) << "a finished job keeps the new BIOS";

  // Back in the wizard with the unbuilt BIOS: "Use OpenBIOS" plays now.
  m.setup_requested = 1;
  h.frames(2, driver);
  EXPECT_NE(tooltip_of("Use OpenBIOS", driver).find("Play now with the bundled OpenBIOS (no rebuild)."),
            std::string::npos);
  h.click_item("Use OpenBIOS", driver);
  // An empty path stands for the bundled OpenBIOS. It needs no rebuild, so the finish button that
  // the rebuild buttons had replaced comes back.
  EXPECT_STREQ(m.settings_block.bios_path, "");
  h.frames(2, driver);
  EXPECT_NE(shown().find("Confirm BIOS and Disc"), std::string::npos);
}

TEST_F(Wizard, QuitEndsAsClosedAndTheProgramsHostNeverShowsIt) {
  open_with(CONFIRM_ONLY);
  h.frames(2, driver);
  h.click_item("Quit", driver);
  EXPECT_EQ(h.model().exit_code, uint32_t(LAUNCHER_EXIT_CLOSED));
  h.close();

  open();  // the program's own host: no setup jobs
  // The request is raised by hand so that the missing wizard is due to the host having no setup
  // jobs and not to nobody asking for it.
  h.model().setup_requested = 1;
  h.frames(2, driver);
  EXPECT_FALSE(wizard_drawn());
}

}  // namespace
