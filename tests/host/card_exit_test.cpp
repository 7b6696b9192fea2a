// The end of a run while a memory card is being written to a slow disk
// (fsync stalled through the atomic write's system calls), in a fresh
// process of this program that gets its stop signals as a user sends them;
// the lines it writes on standard error are timed from the first stop.
// Within a second the exit says that it waits for the card. Without a
// second stop it ends once the card is written; after a second stop it ends
// within the bound, the card file whole and old, and names the loss.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/run/card_exit.h"
#include "host/run/shutdown.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/devices/sio/memcard.h"
#include "startup_fixture.h"
#include "support/slow_fsync.h"

namespace {

using startup_test::ScratchDir;

constexpr const char* kDirVar = "CORVANE_TEST_CARD_EXIT_DIR";
constexpr const char* kFsyncVar = "CORVANE_TEST_CARD_EXIT_FSYNC_MS";

// Run by the tests below in a fresh process: a run whose save is still
// being written when the stop comes. Its picture is no window's.
TEST(CardExitChild, DISABLED_RunWithASlowCardWrite) {
  if (chdir(std::getenv(kDirVar)) != 0) _exit(90);
  psx_crash_trace_install_handlers();
  memcard_init("cards");  // freshly formatted files, at full speed
  new test_support::SlowFsync(uint32_t(std::atoi(std::getenv(kFsyncVar))));  // until the process ends
  uint8_t data[128];
  memset(data, 0x5A, sizeof data);
  if (memcard_write_sector(0, 200, data) != 0) _exit(91);
  memcard_flush(0);
  std::fprintf(stderr, "ready\n");
  while (!psx_stop_requested()) usleep(1000);
  std::exit(host_finish_run());
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Line {
  int64_t ms;  // after the first stop
  std::string text;
};

struct Ending {
  int status = -1;
  std::vector<Line> lines;
  int64_t second_stop_ms = -1;  // after the first stop
  int64_t ended_ms = -1;
  // When the first line holding text came, -1 when none did.
  int64_t line_at(const std::string& text) const {
    for (const Line& l : lines)
      if (l.text.find(text) != std::string::npos) return l.ms;
    return -1;
  }
  std::string all() const {
    std::string s;
    for (const Line& l : lines) s += std::to_string(l.ms) + " ms: " + l.text + "\n";
    return s;
  }
};

constexpr const char* kWaitLine = "corvane: waiting for memory card 1 to be written before exiting";
constexpr int64_t kSecondStopAfterMs = 300;  // after the waiting line
constexpr int64_t kHangMs = 30000;

// Starts the child in dir with its standard error into err_out (the pipe's
// other end err_in stays here); -1 when it cannot start. Spawned, not
// forked: nothing runs in a copy of this process, and the child takes its
// stop signals whatever this process blocks.
pid_t spawn_child(const ScratchDir& dir, uint32_t fsync_ms, int err_in, int err_out) {
  std::vector<std::string> vars = {std::string(kDirVar) + "=" + dir.path().string(),
                                   std::string(kFsyncVar) + "=" + std::to_string(fsync_ms)};
  std::vector<char*> env;
  for (std::string& v : vars) env.push_back(v.data());
  for (char** v = environ; *v; ++v) env.push_back(*v);
  env.push_back(nullptr);
  char name[] = "test_host_run", all[] = "--gtest_also_run_disabled_tests",
       filter[] = "--gtest_filter=CardExitChild.DISABLED_RunWithASlowCardWrite";
  char* argv[] = {name, all, filter, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_out, 2);
  posix_spawn_file_actions_addclose(&actions, err_in);
  posix_spawn_file_actions_addclose(&actions, err_out);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &stops);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv, env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) ADD_FAILURE() << "cannot start the child: " << strerror(spawned);
  return spawned == 0 ? pid : -1;
}

// Runs the child in dir; the first stop once it is ready, the second (when
// asked for) a moment after the waiting line.
Ending run(const ScratchDir& dir, uint32_t fsync_ms, bool stop_twice) {
  Ending e;
  int err[2];
  if (pipe(err) != 0) return e;
  const pid_t pid = spawn_child(dir, fsync_ms, err[0], err[1]);
  if (pid < 0) {
    close(err[0]);
    close(err[1]);
    return e;
  }
  close(err[1]);
  const int64_t start = now_ms();
  int64_t stopped = -1, second_due = -1;
  std::string pending;
  for (bool killed = false;;) {
    if (!killed && now_ms() - start > kHangMs) {
      kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << "the child hung:\n" << e.all() << pending;
    }
    if (second_due >= 0 && e.second_stop_ms < 0 && now_ms() >= second_due) {
      kill(pid, SIGINT);
      e.second_stop_ms = now_ms() - stopped;
    }
    pollfd p = {err[0], POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string text = pending.substr(0, nl);
      if (text == "ready" && stopped < 0) {
        usleep(100000);  // a moment into the write
        kill(pid, SIGTERM);
        stopped = now_ms();
        continue;
      }
      e.lines.push_back({stopped < 0 ? -1 : now_ms() - stopped, text});
      if (stop_twice && second_due < 0 && text.find(kWaitLine) != std::string::npos)
        second_due = now_ms() + kSecondStopAfterMs;
    }
  }
  close(err[0]);
  waitpid(pid, &e.status, 0);
  e.ended_ms = stopped < 0 ? -1 : now_ms() - stopped;
  return e;
}

std::string formatted_card(const ScratchDir& dir) {
  const std::string path = (dir / "formatted.mcd").string();
  EXPECT_EQ(memcard_format_file(path.c_str()), 0);
  return startup_test::read_file(path);
}

TEST(CardExit, AStopDuringASlowWriteSaysSoAndASecondStopEndsTheWait) {
  const struct Case {
    const char* what;
    uint32_t fsync_ms;
    bool stop_twice;
  } cases[] = {
      {"one stop: the exit waits for the card", 600, false},
      {"stopped again: the exit gives up on the card", 30000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const Ending e = run(dir, c.fsync_ms, c.stop_twice);
    ASSERT_TRUE(WIFEXITED(e.status)) << e.all();
    const int64_t told = e.line_at(kWaitLine);
    ASSERT_GE(told, 0) << e.all();
    EXPECT_LT(told, 1000) << e.all();
    const std::string card = startup_test::read_file(dir / "cards/card1.mcd");
    ASSERT_EQ(card.size(), 131072u) << "the card file is whole";
    const std::string lost = "corvane: memory card 1 could not be saved to cards/card1.mcd (not written); its changes are lost";
    if (!c.stop_twice) {
      EXPECT_EQ(WEXITSTATUS(e.status), 0) << e.all();
      EXPECT_EQ(card.substr(200 * 128, 128), std::string(128, 0x5A)) << "the save reached the file";
      EXPECT_LT(e.line_at("changes are lost"), 0) << e.all();
    } else {
      ASSERT_GE(e.second_stop_ms, 0) << e.all();
      EXPECT_LT(e.ended_ms - e.second_stop_ms, int64_t(kCardExitGiveUpMs) + 2000) << e.all();
      EXPECT_EQ(WEXITSTATUS(e.status), 1) << e.all();
      EXPECT_GE(e.line_at(lost), 0) << e.all();
      EXPECT_EQ(card, formatted_card(dir)) << "the old card, untouched";
    }
  }
}

}  // namespace
