// The BIOS state over a BIOS check of the tests: the refresh, requests,
// the switch-BIOS confirmation inside and outside the setup wizard, the
// play prompt, and the gates of PLAY and of the wizard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher_files_fixture.h"

using launcher_test::FilesTest;
namespace fs = std::filesystem;

namespace {

// The check's answers by file name; "" asks about the default BIOS.
struct Check {
  int calls = 0;
  std::string last;
  // default_result is what the check returns, where 0 means a refusal, and default_ok is the
  // verdict it writes. Refresh varies them separately, since a refusal and an unusable BIOS give
  // different status texts.
  int default_result = 1, default_ok = 1;
  const char* default_message = "Using bundled OpenBIOS.";
} g_check;

// Answers by file name alone, so the contents of the files do not matter. The branches set only
// the fields that differ from zero, which is why out has to arrive zeroed.
int test_bios_check(const char* path, ValethLauncherCBiosCheck* out) {
  ++g_check.calls;
  g_check.last = path;
  const ValethLauncherCBiosCheck zero{};
  EXPECT_EQ(std::memcmp(out, &zero, sizeof zero), 0);  // zeroed for the host
  const std::string name = fs::path(path).filename().string();
  if (name.empty()) {
    out->ok = g_check.default_ok;
    std::snprintf(out->message, sizeof out->message, "%s", g_check.default_message);
    return g_check.default_result;
  }
  if (name == "refuse.bin") return 0;
  if (name == "good.bin" || name == "other.bin") {
    out->ok = 1;
    std::snprintf(out->message, sizeof out->message, "%s (CRC OK).", name.c_str());
  } else if (name == "mismatch.bin") {
    out->ok = out->crc_mismatch = 1;
    std::snprintf(out->message, sizeof out->message, "%s", "CRC32 12345678 (this build expects ...).");
  } else if (name == "retail.bin" || name == "quiet.bin") {
    // Not usable as things stand, but a rebuild would add it: this answer is what leads to the
    // confirmation. quiet.bin gives the same flags with an empty message, which brings out the
    // launcher's fallback text.
    out->crc_mismatch = out->needs_regen = 1;
    if (name == "retail.bin") std::snprintf(out->message, sizeof out->message, "%s", "Not compiled in.");
  } else {
    std::snprintf(out->message, sizeof out->message, "%s", "BIOS must be exactly 524288 bytes (got 3).");
  }
  return 1;
}

class LauncherBios : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // g_check outlives a single test, so its call count and default answers are reset here. Within
    // a test, the table loops set the defaults before init(), because init already runs the check.
    g_check = Check{};
    for (const char* name : {"good.bin", "other.bin", "mismatch.bin", "retail.bin", "quiet.bin", "short.bin",
                             "refuse.bin"})
      path[name] = write(name, "bios");
    image = write("game.cue", "cue");
  }
  // A PlayStation host that offers the BIOS choice, with the test check.
  void init(const std::string& bios, bool check = true, bool select = true, const char* disc = nullptr) {
    host = ValethLauncherCHost{};
    host.platform_name = "PLAYSTATION";
    host.bios_select_offered = select;
    host.bios_check = check ? test_bios_check : nullptr;
    host.disc_check = test_disc_check;
    ValethLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", bios.c_str());
    // Several tests call this repeatedly on one model, and no row may depend on what the last one
    // left. In Requests the refused row ends with a confirmation pending, and the row after it
    // expects none.
    launcher_model_init(&m, &s, &host, disc ? disc : image.c_str());
  }
  static int test_disc_check(const char* path, ValethLauncherCDiscCheck* out, const LauncherPlatformProfile*, int) {
    out->verdict = std::strstr(path, "rejected") ? VALETH_DISC_FAILED : VALETH_DISC_VERIFIED;
    return 1;
  }
  std::string bios() const { return m.settings_block.bios_path; }

  // Maps a short name to the full path of the file written in SetUp. Looking up an unknown name
  // with [] would add an empty path, which means the default BIOS, so the tests call count() first
  // where a name may not be in the map.
  std::map<std::string, std::string> path;
  std::string image;
  ValethLauncherCHost host;
  LauncherModel m;
};

TEST_F(LauncherBios, Refresh) {
  struct Case {
    const char* name;
    std::string bios;
    bool check, select;
    int default_result, default_ok;
    const char* default_message;
    int ok, mismatch, needs;
    const char* status;
  } cases[] = {
      {"not selectable", "", true, false, 0, 0, "", 1, 0, 0, ""},
      {"default, no check", "", false, true, 1, 1, "", 1, 0, 0, "Using OpenBIOS."},
      {"default refused", "", true, true, 0, 1, "x", 0, 0, 0, "BIOS verification failed."},
      {"default usable", "", true, true, 1, 1, "Using bundled OpenBIOS.", 1, 0, 0, "Using bundled OpenBIOS."},
      {"default usable, no text", "", true, true, 1, 1, "", 1, 0, 0, "Using OpenBIOS."},
      {"default not usable", "", true, true, 1, 0, "", 0, 0, 0, ""},
      {"file, no check", "good.bin", false, true, 1, 1, "", 1, 0, 0, ""},
      {"missing file, no check", "/none/x.bin", false, true, 1, 1, "", 0, 0, 0, "BIOS file not found."},
      {"file refused", "refuse.bin", true, true, 1, 1, "", 0, 0, 0, "BIOS verification failed."},
      {"mismatch", "mismatch.bin", true, true, 1, 1, "", 1, 1, 0, "CRC32 12345678 (this build expects ...)."},
      {"not built", "retail.bin", true, true, 1, 1, "", 0, 1, 1, "Not compiled in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers must be in place before init(), which refreshes the BIOS state. The first row
    // has a check that refuses and still ends usable with no text: without a BIOS choice, that
    // answer does not count.
    g_check.default_result = c.default_result;
    g_check.default_ok = c.default_ok;
    g_check.default_message = c.default_message;
    init(path.count(c.bios) ? path[c.bios] : c.bios, c.check, c.select);
    EXPECT_EQ(m.bios_ok, c.ok);
    EXPECT_EQ(m.bios_invalid, !c.ok);
    // A CRC mismatch alone is only a warning: mismatch.bin stays usable, while retail.bin carries
    // the same warning but also needs a rebuild and is not usable.
    EXPECT_EQ(m.bios_warning, c.mismatch);
    EXPECT_EQ(m.bios_needs_rebuild, c.needs);
    EXPECT_STREQ(m.bios_status_text, c.status);
    EXPECT_EQ(m.use_openbios, c.bios.empty());
  }
}

TEST_F(LauncherBios, Requests) {
  struct Case {
    const char* name;
    std::string from, to;
    bool check;
    std::string bios, status;
    bool confirm;
  } cases[] = {
      {"usable", "good.bin", "other.bin", true, "other.bin", "other.bin (CRC OK).", false},
      {"not usable", "good.bin", "short.bin", true, "good.bin", "BIOS must be exactly 524288 bytes (got 3).", false},
      {"back to the default", "good.bin", "", true, "", "Using bundled OpenBIOS.", false},
      {"not built: confirm", "good.bin", "retail.bin", true, "good.bin", "Not compiled in.", true},
      {"not built, no text", "good.bin", "quiet.bin", true, "good.bin",
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).",
       true},
      // A refusal reads as a valid BIOS the build lacks.
      {"refused", "good.bin", "refuse.bin", true, "good.bin", "BIOS verification failed.", true},
      {"no check takes any path", "good.bin", "/none/x.bin", false, "/none/x.bin", "BIOS file not found.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init(path[c.from], c.check);
    const std::string to = path.count(c.to) ? path[c.to] : c.to;
    // A request ends in one of three ways: the path takes effect, it is turned down with only the
    // status text changed, or it waits in bios_pending_path for a confirmation while the current
    // BIOS stays.
    launcher_model_request_bios_path(&m, to.c_str());
    EXPECT_EQ(bios(), path.count(c.bios) ? path[c.bios] : c.bios);
    EXPECT_EQ(m.bios_status_text, c.status);
    EXPECT_EQ(m.bios_confirm_pending, c.confirm);
    EXPECT_EQ(std::string(m.bios_pending_path), c.confirm ? to : "");
    // A BIOS that took effect is remembered in bios.cfg.
    const bool taken = bios() != path[c.from];
    // Going back to the default counts as taken but leaves no bios.cfg here. The file is removed
    // after each row, so that the next one's check does not see an earlier selection.
    EXPECT_EQ(fs::exists(dir / "cwd/bios.cfg"), taken && !bios().empty());
    fs::remove(dir / "cwd/bios.cfg");
  }
  // The current BIOS again, also through a path that resolves to it: no call.
  init(path["good.bin"]);
  const int calls = g_check.calls;
  // The path differs as text but names the same file, so the comparison has to be made on resolved
  // paths. The unchanged call count shows that the check was not run again.
  launcher_model_request_bios_path(&m, (dir / "cwd/../good.bin").c_str());
  EXPECT_EQ(g_check.calls, calls);
  init("");
  launcher_model_request_bios_path(&m, nullptr);
  EXPECT_EQ(g_check.calls, calls + 1);  // only the init's refresh
}

TEST_F(LauncherBios, ConfirmationKeepsTheBiosWithoutBuildJobs) {
  init(path["good.bin"]);
  launcher_model_request_bios_path(&m, path["retail.bin"].c_str());
  ASSERT_EQ(m.bios_confirm_pending, 1);
  // This host has no build jobs, so accepting cannot lead to a rebuild: the confirmation closes,
  // good.bin stays, and the status goes back from the retail text to that of the current BIOS.
  launcher_model_bios_confirm_accept(&m);
  EXPECT_EQ(m.bios_confirm_pending, 0);
  EXPECT_EQ(bios(), path["good.bin"]);
  EXPECT_STREQ(m.bios_status_text, "good.bin (CRC OK).");
  EXPECT_EQ(m.bios_previous_saved, 0);
  EXPECT_STREQ(m.bios_pending_path, "");
  EXPECT_EQ(m.bios_ok, 1);

  launcher_model_request_bios_path(&m, path["retail.bin"].c_str());
  m.bios_return_to_setup = 1;
  launcher_model_bios_confirm_cancel(&m);
  EXPECT_EQ(m.bios_confirm_pending, 0);
  EXPECT_STREQ(m.bios_pending_path, "");
  EXPECT_EQ(m.setup_requested, 1);  // back to the wizard
  EXPECT_EQ(m.bios_return_to_setup, 0);
  EXPECT_STREQ(m.bios_status_text, "good.bin (CRC OK).");

  // Nothing while a job runs.
  launcher_model_request_bios_path(&m, path["other.bin"].c_str());
  // setup_requested is still 1 from the cancel above, and in the wizard a request does not raise
  // the confirmation, so the pending state is written by hand. With a job running, accept must
  // leave it as it is.
  m.bios_confirm_pending = 1;
  snprintf(m.bios_pending_path, sizeof m.bios_pending_path, "%s", path["retail.bin"].c_str());
  m.job_running = 1;
  launcher_model_bios_confirm_accept(&m);
  EXPECT_EQ(m.bios_confirm_pending, 1);
  EXPECT_EQ(bios(), path["other.bin"]);
}

TEST_F(LauncherBios, InsideTheWizardTheChoiceTakesEffectAtOnce) {
  init(path["good.bin"]);
  m.setup_requested = 1;
  launcher_model_request_bios_path(&m, path["retail.bin"].c_str());
  EXPECT_EQ(m.bios_confirm_pending, 0);
  EXPECT_EQ(bios(), path["retail.bin"]);
  EXPECT_EQ(m.bios_needs_rebuild, 1);
  // The unbuilt BIOS is already current, so the one it replaced is kept aside to be put back
  // later, which the generate step at the end of this test does.
  EXPECT_EQ(m.bios_previous_saved, 1);
  EXPECT_EQ(std::string(m.bios_previous_path), path["good.bin"]);
  EXPECT_STREQ(m.bios_status_text, "Not compiled in.");
  EXPECT_FALSE(fs::exists(dir / "cwd/bios.cfg"));  // no selection save here
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(&m), 0);  // no build jobs
  // A second unbuilt choice keeps the first previous BIOS; its own empty
  // status is filled in from the request's.
  launcher_model_request_bios_path(&m, path["quiet.bin"].c_str());
  // Saving again here would replace good.bin with retail.bin, which is no more usable than
  // quiet.bin, and no working BIOS would be left to go back to.
  EXPECT_EQ(std::string(m.bios_previous_path), path["good.bin"]);
  EXPECT_EQ(std::string(m.bios_status_text).rfind("This retail BIOS is not compiled", 0), 0u);
  // The play prompt's generate puts the previous BIOS back without build jobs.
  launcher_model_bios_play_prompt(&m);
  launcher_model_bios_play_generate(&m);
  EXPECT_EQ(m.bios_play_prompt_pending, 0);
  EXPECT_EQ(bios(), path["good.bin"]);
  EXPECT_EQ(m.bios_previous_saved, 0);
}

TEST_F(LauncherBios, PlayPrompt) {
  struct Case {
    int default_ok;
    std::string bios, status;
  } cases[] = {{1, "", "Using bundled OpenBIOS."}, {0, "retail.bin", "PlayStation BIOS required (SCPH1001.BIN)."}};
  for (const Case& c : cases) {
    // The switch to the default happens only if the default is usable. In the second row the check
    // says it is not, so retail.bin stays and the check's message becomes the status; the prompt
    // closes in both rows.
    g_check.default_ok = c.default_ok;
    g_check.default_message = c.default_ok ? "Using bundled OpenBIOS." : "PlayStation BIOS required (SCPH1001.BIN).";
    init(path["retail.bin"]);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m), 1);
    launcher_model_bios_play_prompt(&m);
    EXPECT_EQ(m.bios_play_prompt_pending, 1);
    launcher_model_bios_play_use_openbios(&m);
    EXPECT_EQ(m.bios_play_prompt_pending, 0);
    EXPECT_EQ(bios(), path.count(c.bios) ? path[c.bios] : c.bios);
    EXPECT_EQ(m.bios_status_text, c.status);
  }
  launcher_model_bios_play_prompt(&m);
  launcher_model_bios_play_cancel(&m);
  EXPECT_EQ(m.bios_play_prompt_pending, 0);
}

TEST_F(LauncherBios, PlayGates) {
  const std::string rejected = write("rejected.cue", "x");
  struct Case {
    const char* name;
    std::string bios;
    const char* disc;
    int default_result;
    bool job, select;
    // blocks_play is 1 only where the BIOS is the one obstacle: with a running job, a rejected
    // disc or no image, the same retail.bin gives 0. can_finish is looser about the disc than
    // can_launch, since an image path that does not exist stops launching but not finishing the
    // setup.
    int can_launch, blocks_play, can_finish;
  } cases[] = {
      {"good BIOS", "good.bin", nullptr, 1, false, true, 1, 0, 1},
      {"default BIOS", "", nullptr, 1, false, true, 1, 0, 1},
      {"default BIOS refused", "", nullptr, 0, false, true, 0, 0, 0},
      {"unbuilt BIOS", "retail.bin", nullptr, 1, false, true, 0, 1, 0},
      {"unusable BIOS", "short.bin", nullptr, 1, false, true, 0, 1, 0},
      {"unusable BIOS, not selectable", "short.bin", nullptr, 1, false, false, 1, 0, 1},
      {"a job runs", "retail.bin", nullptr, 1, true, true, 0, 0, 0},
      {"disc rejected", "retail.bin", "rejected", 1, false, true, 0, 0, 0},
      {"image missing", "good.bin", "/none/game.cue", 1, false, true, 0, 0, 1},
      {"no image", "retail.bin", "", 1, false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_check.default_result = c.default_result;
    const std::string disc = c.disc && std::string(c.disc) == "rejected" ? rejected : c.disc ? c.disc : image;
    init(path.count(c.bios) ? path[c.bios] : c.bios, true, c.select, disc.c_str());
    m.job_running = c.job;
    EXPECT_EQ(launcher_model_can_launch(&m), c.can_launch);
    EXPECT_EQ(launcher_model_bios_blocks_play(&m), c.blocks_play);
    EXPECT_EQ(launcher_model_can_finish_setup(&m), c.can_finish);
  }
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
  EXPECT_EQ(launcher_model_netplay_disc_ok(&m), 0);  // never without netplay
}

TEST_F(LauncherBios, FinishSetup) {
  init(path["good.bin"]);
  m.setup_requested = 1;
  std::snprintf(m.setup_notice, sizeof m.setup_notice, "%s", "notice");
  std::snprintf(m.setup_error, sizeof m.setup_error, "%s", "error");
  // Finishing clears the request and both messages and writes the two choices, each as a path and
  // a newline in its own file. It is refused where launcher_model_can_finish_setup gives 0, as
  // with short.bin below, and the request then stays up.
  launcher_model_finish_setup(&m);
  EXPECT_EQ(m.setup_requested, 0);
  EXPECT_STREQ(m.setup_notice, "");
  EXPECT_STREQ(m.setup_error, "");
  EXPECT_EQ(read(dir / "cwd/rom.cfg"), image + "\n");
  EXPECT_EQ(read(dir / "cwd/bios.cfg"), path["good.bin"] + "\n");
  // Refused while it cannot finish.
  init(path["short.bin"]);
  m.setup_requested = 1;
  launcher_model_finish_setup(&m);
  EXPECT_EQ(m.setup_requested, 1);
}

// A host with build jobs: the regeneration blocker's texts in their order.
TEST_F(LauncherBios, RegenerationBlocker) {
  const std::string d2 = write("two.cue", "2");
  const std::string rejected = write("rejected.cue", "x");
  const ValethLauncherCDisc rows[2] = {{1, nullptr, image.c_str()}, {2, nullptr, "/none/two.cue"}};
  auto prepare = [](const char*, char*, size_t, char*, size_t) { return 1; };
  struct Case {
    const char* name;
    std::string bios;
    bool jobs, prepare, job, set;
    std::string disc;
    // Null has two meanings: nothing stands in the way, or no regeneration is needed, as without
    // build jobs or with a built BIOS. The rows with a text each change one thing from the last
    // row, which has no obstacle.
    const char* blocker;
  } cases[] = {
      {"no build jobs", "retail.bin", false, true, false, false, image, nullptr},
      {"built BIOS", "good.bin", true, true, false, false, image, nullptr},
      {"a job runs", "retail.bin", true, true, true, false, image, "Wait for the current job to finish"},
      {"no prepare job", "retail.bin", true, false, false, false, image, "Generate is unavailable (project/SDK not found)"},
      {"no image", "retail.bin", true, true, false, false, "", "Select a disc image first"},
      {"a disc missing", "retail.bin", true, true, false, true, image, "Locate every disc of the set first"},
      {"disc rejected", "retail.bin", true, true, false, false, rejected, "Disc image not accepted"},
      {"nothing blocks", "retail.bin", true, true, false, false, image, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ValethLauncherCHost{};
    host.platform_name = "PLAYSTATION";
    host.bios_select_offered = 1;
    host.bios_check = test_bios_check;
    host.disc_check = test_disc_check;
    host.build_jobs_available = c.jobs;
    // The plus turns the captureless lambda into a plain function pointer; without it the
    // conditional would find no common type with nullptr.
    host.prepare_disc = c.prepare ? +prepare : nullptr;
    host.discs = c.set ? rows : nullptr;
    host.disc_count = c.set ? 2 : 0;
    ValethLauncherCSettings s{};
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", path[c.bios].c_str());
    launcher_model_init(&m, &s, &host, c.disc.c_str());
    m.job_running = c.job;
    const char* blocker = launcher_model_setup_bios_regen_blocker(&m);
    EXPECT_STREQ(blocker ? blocker : "(null)", c.blocker ? c.blocker : "(null)");
    const bool needs = c.jobs && c.bios == "retail.bin";
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(&m), needs);
    // A null blocker alone is not enough to start: the first two rows have one but need no
    // regeneration, so both conditions count.
    EXPECT_EQ(launcher_model_can_start_bios_regen(&m), needs && !c.blocker);
    // This answer follows the host's build and prepare jobs only; the BIOS, the disc and a running
    // job do not change it.
    EXPECT_EQ(launcher_model_setup_media_confirm_only(&m), c.jobs && c.prepare);
  }
}

}  // namespace
