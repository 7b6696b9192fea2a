// Crash and stop signal handling (see crash_trace.h). The crash handler only
// touches a lock-free flag before it restores the default action and raises
// the signal again. The stop handler calls exit(0) so the process leaves
// through its exit handlers.
#include "runtime/core/crash_trace.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace {

struct CrashTrace {
  std::atomic<int> halted{0};
};

CrashTrace s_crash;

void crash_handler(int sig) {
  s_crash.halted.store(1);
  signal(sig, SIG_DFL);
  raise(sig);
}

void stop_handler(int) { std::exit(0); }

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

}  // namespace

void psx_crash_trace_install_handlers(void) {
  install(SIGSEGV, crash_handler);
  install(SIGABRT, crash_handler);
  install(SIGINT, stop_handler);
  install(SIGTERM, stop_handler);
  install(SIGUSR1, stop_handler);
}

int psx_fatal_halted(void) { return s_crash.halted.load(); }
