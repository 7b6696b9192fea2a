// The background jobs with job callbacks of the tests that report progress
// from the worker: the poll's copies under the mutex, collection once and
// only by the owner, the prepare-then-rebuild chain, the relaunch, a failure
// restoring the BIOS, and the toolchain step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher_files_fixture.h"

using launcher_test::FilesTest;

namespace {

// The worker waits before each step until the test allows it, and tells
// when the step is done.
std::atomic<int> g_done{0}, g_allowed{0};
void wait_turn(int step) {
  while (g_allowed.load() < step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int prepare_job(const char* image, char* out, size_t out_size, char* error, size_t error_size,
                ValethLauncherProgressFn progress, void* job) {
  wait_turn(1);
  progress(job, "Reading tracks", 0.25f);
  g_done = 1;
  wait_turn(2);
  progress(job, nullptr, -1.0f);  // changes nothing shown
  progress(job, "", 0.5f);
  g_done = 2;
  wait_turn(3);
  if (std::strstr(image, "fail")) {
    std::snprintf(error, error_size, "%s", "");
    return 0;
  }
  std::snprintf(out, out_size, "%s.prepared", image);
  return 1;
}

int rebuild_job(const char* image, char* out, size_t out_size, char*, size_t, ValethLauncherProgressFn, void*) {
  wait_turn(4);
  std::snprintf(out, out_size, "%s", "/built/game");
  (void)image;
  return 1;
}

class LauncherJobs : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    g_done = 0;
    g_allowed = 0;
    host.platform_name = "PLAYSTATION";
    host.build_jobs_available = 1;
    host.prepare_disc_progress = prepare_job;
    host.rebuild = rebuild_job;
    image = write("game.cue", "cue");
  }
  void TearDown() override {
    g_allowed = 100;  // let any worker finish
    for (int i = 0; i < 2000 && m.job_running; ++i) {
      launcher_model_poll_prepare_disc(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FilesTest::TearDown();
  }
  void init() { launcher_model_init(&m, nullptr, &host, image.c_str()); }
  // Lets the worker do one more step and waits until it has.
  void advance(int step) {
    g_allowed = step;
    while (g_done.load() < step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Polls until the model's job is collected.
  void collect() {
    for (int i = 0; i < 5000 && m.job_running; ++i) {
      launcher_model_poll_prepare_disc(&m);
      if (m.job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ValethLauncherCHost host{};
  std::string image;
  LauncherModel m;
};

TEST_F(LauncherJobs, ProgressAndCollection) {
  init();
  launcher_model_start_prepare_disc(&m, image.c_str());
  ASSERT_EQ(m.job_running, 1);
  EXPECT_STREQ(m.setup_notice, "Preparing disc image…");
  EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
  EXPECT_EQ(read(dir / "cwd/rom.cfg"), image + "\n");  // the selection is saved first

  // Another model's poll collects nothing.
  LauncherModel other;
  launcher_model_init(&other, nullptr, &host, image.c_str());
  advance(1);
  launcher_model_poll_prepare_disc(&other);
  EXPECT_STREQ(other.setup_notice, "");

  launcher_model_poll_prepare_disc(&m);
  EXPECT_FLOAT_EQ(m.job_progress, 0.25f);
  EXPECT_STREQ(m.setup_notice, "Reading tracks");
  EXPECT_GT(m.job_spinner, 0.0f);
  advance(2);  // -1 without a text, then an empty text
  launcher_model_poll_prepare_disc(&m);
  EXPECT_FLOAT_EQ(m.job_progress, 0.5f);
  EXPECT_STREQ(m.setup_notice, "Reading tracks");
  EXPECT_EQ(m.job_running, 1);

  g_allowed = 3;
  collect();
  EXPECT_EQ(m.job_running, 0);
  EXPECT_EQ(std::string(m.disc_path), image + ".prepared");
  EXPECT_EQ(m.disc_prepared, 1);
  EXPECT_STREQ(m.setup_notice, "Disc ready.");
  EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
  // Collected once: a second poll changes nothing.
  m.setup_notice[0] = '\0';
  launcher_model_poll_prepare_disc(&m);
  EXPECT_STREQ(m.setup_notice, "");
  launcher_model_poll_prepare_disc(&other);
  EXPECT_EQ(other.disc_prepared, 0);
}

TEST_F(LauncherJobs, PrepareThenRebuildThenRelaunch) {
  host.job_flag1 = 1;  // a rebuild follows the prepared disc
  host.job_flag2 = 1;  // the built game is relaunched
  init();
  launcher_model_start_prepare_disc(&m, image.c_str());
  g_allowed = 3;
  for (int i = 0; i < 5000 && std::string(m.disc_path) != image + ".prepared"; ++i) {
    launcher_model_poll_prepare_disc(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The rebuild runs now; the disc counts as prepared only once it is built.
  EXPECT_EQ(m.job_running, 1);
  EXPECT_EQ(m.disc_prepared, 0);
  EXPECT_STREQ(m.setup_notice, "Building game…");
  g_allowed = 4;
  collect();
  EXPECT_EQ(m.disc_prepared, 1);
  EXPECT_STREQ(m.built_game_path, "/built/game");
  EXPECT_STREQ(m.setup_notice, "Build complete — restarting…");
  EXPECT_EQ(m.exit_code, uint32_t(LAUNCHER_EXIT_RELAUNCH));
  // The entry's tail keeps the built game for the relaunch.
  char out[64], exe[64] = "";
  ValethLauncherCSettings settings{};
  EXPECT_EQ(valeth_launcher_finish(&m, int(m.exit_code), &settings, nullptr, out, sizeof out), VALETH_LAUNCHER_RELAUNCH);
  ASSERT_EQ(valeth_launcher_relaunch_exe(exe, sizeof exe), 1);
  EXPECT_STREQ(exe, "/built/game");
}

// The BIOS check of the tests: "new.bin" is valid but not built.
int bios_check(const char* path, ValethLauncherCBiosCheck* out) {
  out->ok = std::strstr(path, "new.bin") == nullptr;
  out->needs_regen = !out->ok;
  return 1;
}

TEST_F(LauncherJobs, AFailureRestoresTheBiosAndReturnsToTheWizard) {
  host.bios_select_offered = 1;
  host.bios_check = bios_check;
  const std::string old_bios = write("old.bin", "o"), new_bios = write("new.bin", "n");
  image = write("fail.cue", "cue");
  ValethLauncherCSettings s{};
  std::snprintf(s.bios_path, sizeof s.bios_path, "%s", old_bios.c_str());
  launcher_model_init(&m, &s, &host, image.c_str());
  m.setup_requested = 1;
  launcher_model_request_bios_path(&m, new_bios.c_str());  // taken at once inside the wizard
  ASSERT_EQ(m.settings_block.bios_path, new_bios);
  launcher_model_setup_start_bios_regen(&m);
  ASSERT_EQ(m.job_running, 1);
  EXPECT_EQ(m.setup_requested, 0);
  g_allowed = 3;
  collect();
  EXPECT_EQ(m.settings_block.bios_path, old_bios);
  EXPECT_EQ(m.bios_previous_saved, 0);
  EXPECT_STREQ(m.setup_error, "Disc prepare failed.");
  EXPECT_STREQ(m.setup_notice, "");
  EXPECT_EQ(m.setup_requested, 1);
  EXPECT_EQ(m.toolchain_step_done, 1);
  EXPECT_EQ(m.bios_return_to_setup, 0);
}

int ensure_ok(int, const char*, char*, size_t, ValethLauncherProgressFn, void*) { return 1; }
int present_yes() { return 1; }

TEST_F(LauncherJobs, Toolchain) {
  // This system's host: no build jobs, the step is passed at once.
  host = ValethLauncherCHost{};
  host.platform_name = "PLAYSTATION";
  init();
  EXPECT_EQ(m.toolchain_ready, 1);
  EXPECT_EQ(launcher_model_can_advance_toolchain(&m), 1);
  m.toolchain_ready = 0;
  launcher_model_start_ensure_toolchain(&m);
  EXPECT_EQ(m.toolchain_ready, 1);
  EXPECT_EQ(m.toolchain_step_done, 1);
  EXPECT_EQ(m.job_running, 0);

  // A host with a toolchain step.
  host.build_jobs_available = 1;
  host.toolchain_step_offered = 1;
  init();
  EXPECT_EQ(m.toolchain_ready, 0);
  EXPECT_EQ(m.toolchain_step_done, 0);
  EXPECT_EQ(m.toolchain_auto_download, 1);
  EXPECT_EQ(launcher_model_can_advance_toolchain(&m), 1);
  m.toolchain_auto_download = 0;
  EXPECT_EQ(launcher_model_can_advance_toolchain(&m), 0);
  launcher_model_start_ensure_toolchain(&m);
  EXPECT_STREQ(m.setup_error, "Toolchain install is not available in this build.");
  host.ensure_toolchain = ensure_ok;
  init();
  m.toolchain_auto_download = 0;
  launcher_model_start_ensure_toolchain(&m);
  EXPECT_STREQ(m.setup_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  m.toolchain_auto_download = 1;
  launcher_model_start_ensure_toolchain(&m);
  EXPECT_STREQ(m.job_title, "Installing build tools…");
  EXPECT_STREQ(m.setup_notice, "Downloading portable cmake/clang…");
  collect();
  EXPECT_EQ(m.toolchain_ready, 1);
  EXPECT_EQ(m.toolchain_step_done, 1);
  EXPECT_STREQ(m.setup_notice, "Build tools ready — continue with BIOS and disc.");
  EXPECT_STREQ(m.job_title, "");

  // An installed toolchain: used as it is, or its update declined.
  host.toolchain_present = present_yes;
  init();
  launcher_model_start_ensure_toolchain(&m);
  EXPECT_STREQ(m.setup_notice, "Using existing portable toolchain.");
  EXPECT_EQ(m.job_running, 0);
  m.toolchain_update_available = 1;
  launcher_model_skip_toolchain_update(&m);
  EXPECT_EQ(m.toolchain_update_skipped, 1);
  EXPECT_STREQ(m.setup_notice, "Keeping current toolchain — continue with BIOS and disc.");
}

}  // namespace
