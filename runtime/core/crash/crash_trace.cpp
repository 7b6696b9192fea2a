// Crash and stop signals, the fatal halt and the exit hook (see
// crash_trace.h).
//
// The crash handler runs on an alternate signal stack, so a guest or host
// stack overflow still leaves a report; it writes with write(2) from
// static buffers (crash_report.cpp, freeze_dump.cpp) and never touches the
// allocator or stdio. Crash signals are masked while it runs, so a fault
// inside it ends the process instead of recursing. The stop handler only
// stores its origin and the scheduler's stop request (lock-free words).
//
// Texts kept here (origins, reasons) are static strings or copies in
// static buffers: they must outlive their callers' frames, up to the exit
// hook. A stop signal never ends the process itself: a repeated one only
// marks the stop urgent, so the exit path shortens its waits but still
// writes what keeps the player's data (a slow memory-card write only for a
// bounded time, then names the card lost).
#include "runtime/core/crash/crash_trace.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "debug/debug_server.h"
#include "host/runtime/host_clock.h"
#include "runtime/core/crash/freeze_dump.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/time/interrupts.h"

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;

struct CrashTrace {
  std::atomic<int> halted{0};
  std::atomic<const char*> exit_origin{"unknown"};
  std::atomic<const char*> fatal_reason{nullptr};
  std::atomic<int> report_final{0};  // a fatal stop or crash wrote it: the exit hook leaves it
  std::atomic<int> stop_signals{0};
  int installed = 0;
  char halt_reason[1024];
  char signal_reason[64];
  // The last savestate load: what (empty for none), its VBlank count and
  // its time on the monotonic clock.
  char loaded[64];
  uint64_t loaded_vblank;
  double loaded_seconds;
};
CrashTrace s_crash;

alignas(16) char s_alt_stack[kAltStackBytes];

double monotonic_seconds() { return double(psx_host_perf_counter()) / double(psx_host_perf_frequency()); }

// "signal_<n>" without stdio.
void format_signal_reason(int sig) {
  char digits[12];
  size_t n = 0;
  unsigned v = unsigned(sig);
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < sizeof digits);
  size_t k = 0;
  for (const char* p = "signal_"; *p;) s_crash.signal_reason[k++] = *p++;
  while (n) s_crash.signal_reason[k++] = digits[--n];
  s_crash.signal_reason[k] = '\0';
}

void crash_handler(int sig) {
  s_crash.halted.store(1);
  format_signal_reason(sig);
  psx_crash_trace_dump(s_crash.signal_reason);
  const char* none = nullptr;
  s_crash.fatal_reason.compare_exchange_strong(none, s_crash.signal_reason);
  s_crash.report_final.store(1);
  freeze_heartbeat_fatal_dump(s_crash.signal_reason);
  // Die of the same signal: it is delivered again once the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

const char* stop_origin(int sig) {
  if (sig == SIGINT) return "signal_sigint";
  if (sig == SIGTERM) return "signal_sigterm";
  if (sig == SIGHUP) return "signal_sighup";
  return "signal_soft";
}

// The report of an ending that no fatal stop or crash reported, written
// once: 1 when this call wrote it.
int write_exit_report() {
  if (s_crash.report_final.exchange(1)) return 0;
  const char* reason = s_crash.fatal_reason.load();
  psx_crash_trace_dump(reason ? reason : "atexit");
  return 1;
}

void stop_handler(int sig) {
  // Asked again: the stop is urgent; the first request's origin stands.
  if (s_crash.stop_signals.fetch_add(1) > 0) return;
  s_crash.exit_origin.store(stop_origin(sig));
  psx_request_stop();
}

void exit_hook() { write_exit_report(); }

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGSEGV);
  sigaddset(&action.sa_mask, SIGABRT);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void psx_crash_trace_install_handlers(void) {
  stack_t alt {};
  alt.ss_sp = s_alt_stack;
  alt.ss_size = sizeof s_alt_stack;
  sigaltstack(&alt, nullptr);
  install(SIGSEGV, crash_handler, SA_ONSTACK);
  install(SIGABRT, crash_handler, SA_ONSTACK);
  install(SIGINT, stop_handler, SA_RESTART);
  install(SIGTERM, stop_handler, SA_RESTART);
  install(SIGUSR1, stop_handler, SA_RESTART);
  install(SIGHUP, stop_handler, SA_RESTART);  // the terminal went away: stop as asked
  if (!s_crash.installed) {
    s_crash.installed = 1;
    std::atexit(exit_hook);
  }
}

int psx_fatal_halted(void) { return s_crash.halted.load(); }

int psx_stop_urgent(void) { return s_crash.stop_signals.load() > 1; }

void psx_crash_trace_set_exit_origin(const char* origin) {
  if (origin) s_crash.exit_origin.store(origin);
}

const char* psx_crash_trace_exit_origin(void) { return s_crash.exit_origin.load(); }

void psx_crash_trace_note_fatal_exit(const char* reason) {
  const char* none = nullptr;
  if (reason) s_crash.fatal_reason.compare_exchange_strong(none, reason);
}

const char* psx_crash_trace_fatal_reason(void) { return s_crash.fatal_reason.load(); }

void psx_crash_trace_note_state_load(const char* what) {
  snprintf(s_crash.loaded, sizeof s_crash.loaded, "%s", what ? what : "");
  s_crash.loaded_vblank = g_vblank_raise_count;
  s_crash.loaded_seconds = monotonic_seconds();
}

size_t psx_crash_trace_recent_load_line(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = '\0';
  const uint64_t now = g_vblank_raise_count, at = s_crash.loaded_vblank;
  if (!s_crash.loaded[0] || now < at || now - at > PSX_CRASH_RECENT_LOAD_VBLANKS) return 0;
  const int n = snprintf(buffer, size,
                         "corvane: this halt came %llu VBlanks (%.1f s) after loading %s: the loaded state is the "
                         "likely cause; load another slot or start the game afresh\n",
                         (unsigned long long)(now - at), monotonic_seconds() - s_crash.loaded_seconds, s_crash.loaded);
  return n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
}

void psx_fatal_halt(const char* reason) {
  if (s_crash.halted.exchange(1) == 0) {
    snprintf(s_crash.halt_reason, sizeof s_crash.halt_reason, "%s", reason ? reason : "(fatal)");
    s_crash.fatal_reason.store(s_crash.halt_reason);
    psx_crash_trace_dump(s_crash.halt_reason);
    s_crash.report_final.store(1);
    freeze_heartbeat_fatal_dump(s_crash.halt_reason);
  }
  const char* text = s_crash.fatal_reason.load();
  int listening = 0, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  if (listening) {
    fprintf(stderr,
            "FATAL: %s — emulation halted; TCP debug server stays live on port %d for post-mortem ring queries.\n",
            text, port);
    fflush(stderr);
    // Until the debugger is done; a stop request then ends the process.
    while (!psx_stop_requested()) {
      debug_server_poll();
      usleep(1000);
    }
  }
  fprintf(stderr, "corvane: fatal halt: %s\n", text);
  char loaded[256];
  if (psx_crash_trace_recent_load_line(loaded, sizeof loaded)) fputs(loaded, stderr);
  fflush(stderr);
  std::exit(1);
}
