// Crash and stop signal handling and exit bookkeeping (see crash_trace.h).
// The crash handler only touches a lock-free flag before it restores the
// default action and raises the signal again. The stop handler calls exit(0)
// so the process leaves through its exit handlers. Exit texts are static
// strings owned by their callers.
#include "runtime/core/crash_trace.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

struct CrashTrace {
  std::atomic<int> halted{0};
  const char* exit_origin = "unknown";
  const char* fatal_reason = nullptr;
  char halt_message[512];  // callers format halt messages into their own buffers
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

void psx_crash_trace_set_exit_origin(const char* origin) {
  if (origin) s_crash.exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) { return s_crash.exit_origin; }

void psx_crash_trace_note_fatal_exit(const char* reason) {
  if (reason && !s_crash.fatal_reason) s_crash.fatal_reason = reason;
}

const char* psx_crash_trace_fatal_reason(void) { return s_crash.fatal_reason; }

void psx_fatal_halt(const char* message) {
  s_crash.halted.store(1);
  snprintf(s_crash.halt_message, sizeof s_crash.halt_message, "%s", message ? message : "");
  psx_crash_trace_note_fatal_exit(s_crash.halt_message);
  fprintf(stderr, "corvane: fatal halt: %s\n", s_crash.halt_message);
  fflush(stderr);
  std::exit(1);
}
