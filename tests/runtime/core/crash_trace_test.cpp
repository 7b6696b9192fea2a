// Crash and stop signals: a stop signal leaves through the exit handlers with
// status 0, a crash signal kills the process with that same signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/core/crash_trace.h"

namespace {

int s_exit_pipe = -1;

void note_exit() {
  const char byte = 'x';
  (void)!write(s_exit_pipe, &byte, 1);
}

// Runs a child that installs the handlers and raises sig; returns its wait
// status and whether its exit handlers ran.
int child_status(int sig, bool* exit_handlers_ran) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    s_exit_pipe = fds[1];
    std::atexit(note_exit);
    psx_crash_trace_install_handlers();
    raise(sig);
    _exit(99);  // not reached: every handled signal ends the process
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  char byte = 0;
  *exit_handlers_ran = read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  return status;
}

TEST(CrashTrace, StopSignalsExitCleanly) {
  for (int sig : {SIGINT, SIGTERM, SIGUSR1}) {
    bool ran = false;
    const int status = child_status(sig, &ran);
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    EXPECT_TRUE(ran) << sig;
  }
}

TEST(CrashTrace, CrashSignalsAreRaisedAgain) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    bool ran = false;
    const int status = child_status(sig, &ran);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(ran) << sig;
  }
}

}  // namespace
