// The autocompile worker: result lines, runs through /bin/sh with their
// exit status and back-off, what the child inherits, the evidence a plan
// repair needs, and shutdown of a child that ignores SIGTERM.
#include "runtime/core/overlays/autocompile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/special_files.h"
#include "support/temp_path.h"

namespace {

// Milliseconds, the unit of retry_ms. Time moves only when a test adds to it, so back-off is
// checked to the exact millisecond without sleeping.
uint64_t g_now = 1000;
uint64_t fake_clock() { return g_now; }

// The returned string is a copy, so a status taken earlier keeps its text when a later call
// refills the static buffer.
std::string status() {
  static char buf[16384];
  autocompile_status_json(buf, sizeof buf);
  return buf;
}

// Parses the decimal right after the first match of the quoted key. A missing key gives -999, so
// it can't pass for a count of 0.
long long field(const std::string& json, const char* key) {
  const std::string k = std::string("\"") + key + "\":";
  const size_t at = json.find(k);
  if (at == std::string::npos) return -999;
  return strtoll(json.c_str() + at + k.size(), nullptr, 10);
}

// Cuts at the next quote and leaves JSON escapes undecoded: a newline in the output is still a
// backslash and an n here.
std::string text_field(const std::string& json, const char* key) {
  const std::string k = std::string("\"") + key + "\":\"";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "?";
  return json.substr(at + k.size(), json.find('"', at + k.size()) - at - k.size());
}

// Runs one command to its end; false when no run started.
bool run(const std::string& command) {
  autocompile_configure(command.c_str(), "");
  if (!autocompile_request()) return false;
  // Waits about 6 s at most (3000 x 2 ms). Running out of time is not reported, so callers judge
  // the run by its status fields.
  for (int i = 0; i < 3000 && text_field(status(), "state") != "done"; ++i) usleep(2000);
  // Takes the finished run in on this thread; the state then goes from done to idle.
  autocompile_poll_main();
  return true;
}

class Autocompile : public ::testing::Test {
 protected:
  void SetUp() override {
    autocompile_set_clock(fake_clock);
    // Far beyond the longest back-off of 300000 ms, so failures left by an earlier test can't hold
    // up the run below.
    g_now += 1000000000;
    // A successful run sets consecutive_fails back to 0, and a result line with all counts at zero
    // is enough for that.
    ASSERT_TRUE(run("echo PSX_SHARD_RESULT ok=0 failed=0 skipped=0"));
    ASSERT_EQ(field(status(), "consecutive_fails"), 0);
  }
  void TearDown() override {
    autocompile_shutdown();
    autocompile_configure(nullptr, nullptr);
    autocompile_set_cache_paths(nullptr, nullptr);
    autocompile_set_clock(nullptr);
  }
};

// The three counts must start the line and be unsigned. Further key=value pairs may follow, split
// by spaces or tabs, but one without a key or a decimal value rejects the whole line.
TEST(AutocompileResultLine, Forms) {
  struct Case {
    const char* line;
    int ok;
    uint32_t counts[3];
  } cases[] = {
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 1, {3, 0, 1}},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra_2=2\t t=10 ", 1, {3, 0, 1}},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=x", 0, {}},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 =2", 0, {}},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=", 0, {}},
      {"PSX_SHARD_RESULT ok=3 failed=0", 0, {}},
      {"PSX_SHARD_RESULT ok=-1 failed=0 skipped=0", 0, {}},
      {" PSX_SHARD_RESULT ok=1 failed=0 skipped=0", 0, {}},
  };
  for (const Case& c : cases) {
    // No case expects a 9, so an accepted line that left a count unwritten would show.
    uint32_t got[3] = {9, 9, 9};
    EXPECT_EQ(autocompile_parse_result_line(c.line, &got[0], &got[1], &got[2]), c.ok) << c.line;
    if (!c.ok) continue;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], c.counts[i]) << c.line;
  }
}

// Success takes exit status 0, a valid result line and failed=0 together. The last result line
// counts: failed=2 followed by ok=4 failed=0 succeeds with 4. A shell killed by signal 9 reports
// 128 + 9 = 137.
TEST_F(Autocompile, RunOutcomes) {
  struct Case {
    const char* command;
    bool success;
    int exit;
    int ok;
  } cases[] = {
      {"echo building; echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=2'", true, 0, 3},
      {"echo 'PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=two'", false, 0, 0},
      {"echo 'PSX_SHARD_RESULT ok=1 failed=2 skipped=0'; echo 'PSX_SHARD_RESULT ok=4 failed=0 skipped=0'", true, 0, 4},
      {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'; exit 3", false, 3, 1},
      {"echo 'PSX_SHARD_RESULT ok=1 failed=1 skipped=0'", false, 0, 1},
      {"cd /nonexistent-dir-for-autocompile", false, 2, 0},
      {"kill -9 $$", false, 137, 0},
  };
  for (const Case& c : cases) {
    // Steps over the back-off of a failing case, which would otherwise refuse the next one.
    g_now += 1000000;
    ASSERT_TRUE(run(c.command)) << c.command;
    const std::string s = status();
    EXPECT_EQ(field(s, "last_exit"), c.exit) << c.command << "\n" << s;
    EXPECT_EQ(field(s, "shard_ok"), c.ok) << c.command;
    EXPECT_EQ(field(s, "consecutive_fails") == 0, c.success) << c.command << "\n" << s;
    EXPECT_EQ(text_field(s, "state"), "idle");
  }
}

TEST_F(Autocompile, BackOffDoublesToSixteenSecondsThenCapsAtFiveMinutes) {
  // The delay is 1000 ms doubled per further failure: the ninth gives 256000, and the tenth would
  // give 512000 but is held at 300000.
  const long long expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  for (long long want : expected) {
    ASSERT_TRUE(run("exit 1"));
    EXPECT_EQ(field(status(), "retry_ms"), want);
    // One millisecond short of the delay the request is refused; the last one, added below, lets
    // the next run start.
    g_now += uint64_t(want) - 1;
    EXPECT_EQ(autocompile_request(), 0) << "still backing off";
    g_now += 1;
  }
  // Eleven runs, eleven failures: the refused requests in between don't count.
  EXPECT_EQ(field(status(), "consecutive_fails"), 11);
  ASSERT_TRUE(run("echo PSX_SHARD_RESULT ok=1 failed=0 skipped=0"));
  EXPECT_EQ(field(status(), "retry_ms"), 0) << "a success clears the back-off";
}

TEST_F(Autocompile, ChildGetsOnlyItsPipesAndItsEnvironment) {
  const int leaked = dup2(open("/dev/null", O_RDONLY), 77);  // not close-on-exec
  ASSERT_EQ(leaked, 77);
  // The space in the folder name shows that the path reaches the child as one unsplit value.
  autocompile_set_cache_paths("/tmp/cache dir", "/tmp/caps.json");
  ASSERT_TRUE(run("cd /proc/self/fd && echo fds:$(echo *); echo env:$PSX_OVERLAY_CACHE_DIR,"
                  "$PSX_OVERLAY_CAPTURES,$PSX_OVERLAY_LIVE_AUTOCOMPILE,$PSX_OVERLAY_DEFER_ACTIVATION; "
                  "echo PSX_SHARD_RESULT ok=0 failed=0 skipped=0"));
  close(leaked);
  const std::string tail = text_field(status(), "output_tail");
  EXPECT_NE(tail.find("env:/tmp/cache dir,/tmp/caps.json,1,1"), std::string::npos) << tail;
  const size_t at = tail.find("fds:");
  ASSERT_NE(at, std::string::npos) << tail;
  // Ends the list at the escaped newline, so that only descriptor numbers are searched.
  const std::string fds = tail.substr(at, tail.find("\\n", at) - at);
  EXPECT_EQ(fds.find(" 77"), std::string::npos) << fds;
}

// A plan repair runs only on evidence: a capture file of the store, or one
// in its history folder, that is not an empty array. Something other than a
// file there (a FIFO nobody writes to, a folder, a link to /dev/zero) holds
// none, at once; a read that waited on the FIFO would hang the test, so an
// alarm ends it instead.
TEST_F(Autocompile, APlanRepairNeedsEvidenceInACaptureFile) {
  alarm(60);
  // mkdtemp replaces the X characters in place, so the paths below must be built after it has run.
  std::string pattern = test_support::temp_path("corvane-autocompile-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern, store = dir / "caps.json", history = dir / "caps.json.d";
  std::filesystem::create_directory(history);
  autocompile_set_cache_paths(dir.c_str(), store.c_str());
  autocompile_configure("echo PSX_SHARD_RESULT ok=0 failed=0 skipped=0", "");
  struct Case {
    std::string what;
    std::filesystem::path file;
    std::function<bool(const std::filesystem::path&)> make;
    int runs;
  };
  const auto text = [](const char* t) {
    return [t](const std::filesystem::path& at) { return bool(std::ofstream(at) << t); };
  };
  // The last member is both the expected return value and the sign that there is a run to wait
  // for.
  std::vector<Case> cases = {{"an empty array", store, text(" [ \n ]\n"), 0},
                             {"a capture", store, text("[{}]\n"), 1},
                             {"a capture in the history", history / "a.json", text("[{}]\n"), 1}};
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles)
    for (const std::filesystem::path& file : {store, history / "a.json"}) cases.push_back({k.what, file, k.make, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + " as " + c.file.filename().string());
    ASSERT_TRUE(c.make(c.file));
    g_now += 1000000;
    EXPECT_EQ(autocompile_request_plan_repair(0), c.runs);
    for (int i = 0; i < 3000 && text_field(status(), "state") != "done" && c.runs; ++i) usleep(2000);
    autocompile_poll_main();
    // Some cases leave a folder, and whatever stays behind could serve as evidence for the next
    // case.
    std::filesystem::remove_all(c.file);
  }
  std::filesystem::remove_all(dir);
  // A pending alarm would end the whole test process during a later test.
  alarm(0);
}

TEST_F(Autocompile, ShutdownKillsAChildThatIgnoresSigterm) {
  autocompile_configure("trap '' TERM; echo started; sleep 60; echo never", "");
  ASSERT_EQ(autocompile_request(), 1);
  // Once this text shows, the trap is in place; an earlier SIGTERM could still end the shell and
  // give another exit status.
  for (int i = 0; i < 2000 && text_field(status(), "output_tail").find("started") == std::string::npos; ++i)
    usleep(2000);
  EXPECT_EQ(autocompile_request(), 0) << "one run at a time";
  autocompile_shutdown();
  // Read without a main-thread poll, so shutdown itself must have collected the child and its
  // status: 128 + 9 for SIGKILL.
  const std::string s = status();
  EXPECT_EQ(text_field(s, "state"), "idle");
  EXPECT_EQ(field(s, "last_exit"), 137) << s;
}

// The environment goes before the setting: auto overrides gcc and, with no toolchain, gives TCC.
// Naming clang selects the GCC backend even without a toolchain, while auto-no-gcc stays with TCC
// although one is present.
TEST(AutocompileBackend, EnvironmentWishes) {
  struct Case {
    const char* env;
    const char* setting;
    int gcc_toolchain;
    int want;
  } cases[] = {
      {"auto", "gcc", 0, OVERLAY_BACKEND_TCC},
      {"clang", "gcc", 0, OVERLAY_BACKEND_GCC},
      {nullptr, "auto-no-gcc", 1, OVERLAY_BACKEND_TCC},
      {nullptr, nullptr, 1, OVERLAY_BACKEND_GCC},
      {"", "tcc", 1, OVERLAY_BACKEND_TCC},
  };
  for (const Case& c : cases) {
    if (c.env) setenv("PSX_OVERLAY_BACKEND", c.env, 1);
    else unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_EQ(overlay_backend_resolve(c.setting, c.gcc_toolchain), c.want) << (c.env ? c.env : "-");
  }
  // The variable belongs to the whole process and would otherwise reach later tests.
  unsetenv("PSX_OVERLAY_BACKEND");
}

}  // namespace
