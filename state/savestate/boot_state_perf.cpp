// Capture performance of buffer saves and raw captures, counted only while
// PSX_SNAPSHOT_PERF begins with "1" (read once, at the first buffer save,
// raw capture or report), and its one-line JSON report. The emulation
// thread counts everything; the encoder thread's time reaches the counters
// through its record at boot_state_finish_raw. Counters only grow.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "runtime/core/time/clock.h"
#include "state/savestate/boot_state_internal.h"

namespace boot_state {
namespace {

// A raw capture passes through in stages: attempts, then deferred or started, then succeeded or
// failed once its encoding is finished, so started can run ahead of the last two while captures
// are still being encoded.
struct PerfCounters {
  int decided, enabled;
  uint64_t attempts, deferred, started, succeeded, failed, bytes;
  uint64_t last_begin_cycle, last_end_cycle, last_deferred_cycle;
  uint32_t last_failed_section;
  double total_ms, max_ms, last_ms;
  uint64_t async_completed;
  double encode_total_ms, encode_max_ms;
  double last_service_ms, last_clone_ms;
  double worst_service_ms, worst_clone_ms;  // of the capture that set max_ms
  int timing;                               // a capture is being timed
  double capture_start_ms;
  BootStateConsumerPerfHook consumer;
};
// Static storage starts zeroed, which leaves decided at 0, so the first perf_enabled call reads
// the environment.
PerfCounters s_perf;

}  // namespace

bool perf_enabled() {
  if (!s_perf.decided) {
    const char* v = getenv("PSX_SNAPSHOT_PERF");
    s_perf.enabled = v && v[0] == '1';
    // Kept apart from enabled so that a negative answer is cached too.
    s_perf.decided = 1;
  }
  return s_perf.enabled != 0;
}

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds with a fraction: 2 s and 500000000 ns give 2500.0. The clock is monotonic, so
  // only differences between two calls mean anything.
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void perf_attempt() {
  if (perf_enabled()) ++s_perf.attempts;
}

void perf_deferred() {
  if (!perf_enabled()) return;
  ++s_perf.deferred;
  s_perf.last_deferred_cycle = psx_get_cycle_count();
}

void perf_capture_begin() {
  if (!perf_enabled()) return;
  ++s_perf.started;
  s_perf.last_begin_cycle = psx_get_cycle_count();
  // Service time is added up over a capture, so it must start from zero; a capture that clones
  // nothing would otherwise show the previous one's clone time.
  s_perf.last_service_ms = s_perf.last_clone_ms = 0.0;
  s_perf.timing = 1;
  s_perf.capture_start_ms = now_ms();
}

// The raw capture path calls this before it looks at the result, so total_ms and max_ms include
// captures that failed.
void perf_capture_end() {
  if (!perf_enabled()) return;
  s_perf.timing = 0;
  s_perf.last_ms = now_ms() - s_perf.capture_start_ms;
  s_perf.total_ms += s_perf.last_ms;
  // Captures of 4, 9 and 6 ms leave max_ms at 9 with the second one's service and clone times,
  // while last_ms is 6. A tie keeps the earlier capture.
  if (s_perf.last_ms > s_perf.max_ms) {
    s_perf.max_ms = s_perf.last_ms;
    s_perf.worst_service_ms = s_perf.last_service_ms;
    s_perf.worst_clone_ms = s_perf.last_clone_ms;
  }
  s_perf.last_end_cycle = psx_get_cycle_count();
}

void perf_succeeded(size_t bytes) {
  if (!perf_enabled()) return;
  ++s_perf.succeeded;
  s_perf.bytes += bytes;
}

void perf_failed(uint32_t section) {
  if (!perf_enabled()) return;
  ++s_perf.failed;
  s_perf.last_failed_section = section;
}

// Needs no perf_enabled check: timing is set only by perf_capture_begin, after its own check.
bool perf_timing() { return s_perf.timing != 0; }
void perf_add_service_ms(double ms) { s_perf.last_service_ms += ms; }
void perf_set_clone_ms(double ms) { s_perf.last_clone_ms = ms; }

// Does not test perf_enabled; boot_state_finish_raw calls it only for a capture whose perf flag
// was set when it was taken.
void perf_encode_finished(double ms, bool ok, size_t bytes) {
  ++s_perf.async_completed;
  s_perf.encode_total_ms += ms;
  if (ms > s_perf.encode_max_ms) s_perf.encode_max_ms = ms;
  if (ok) {
    ++s_perf.succeeded;
    s_perf.bytes += bytes;
  } else {
    ++s_perf.failed;
    // A failed encode is put down to the provenance section, the one the encoder fills in.
    s_perf.last_failed_section = BOOT_STATE_SECTION_RAM_PROVENANCE;
  }
}

}  // namespace boot_state

using boot_state::s_perf;

void boot_state_set_save_consumer_perf_hook(BootStateConsumerPerfHook hook) { s_perf.consumer = hook; }

size_t boot_state_save_perf_json(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const bool on = boot_state::perf_enabled();
  char consumer[1024] = "null";
  if (s_perf.consumer) {
    // The hook's text goes into the report unquoted, so it must be a complete JSON value. A length
    // of 1 to 1023 leaves room for the terminator; any other ends the report with 0 and the
    // caller's buffer untouched.
    const size_t n = s_perf.consumer(consumer, sizeof consumer);
    if (n < 1 || n > 1023) return 0;
    consumer[n] = '\0';
  }
  const auto& p = s_perf;
  const int n = snprintf(
      buffer, size,
      "{\"enabled\":%s,\"scope\":\"buffer-saves\",\"timing_scope\":\"guest-capture; async encoding reported "
      "separately\",\"attempts\":%llu,\"deferred\":%llu,\"started\":%llu,\"succeeded\":%llu,\"failed\":%llu,"
      "\"bytes\":%llu,\"last_begin_cycle\":%llu,\"last_end_cycle\":%llu,\"last_deferred_cycle\":%llu,"
      "\"last_failed_section\":%u,\"total_ms\":%.6f,\"max_ms\":%.6f,\"last_ms\":%.6f,\"async_completed\":%llu,"
      "\"encode_total_ms\":%.6f,\"encode_max_ms\":%.6f,\"last_service_ms\":%.6f,\"last_clone_ms\":%.6f,"
      "\"worst_capture_service_ms\":%.6f,\"worst_capture_clone_ms\":%.6f,\"consumer\":%s}",
      on ? "true" : "false", (unsigned long long)p.attempts, (unsigned long long)p.deferred,
      (unsigned long long)p.started, (unsigned long long)p.succeeded, (unsigned long long)p.failed,
      (unsigned long long)p.bytes, (unsigned long long)p.last_begin_cycle, (unsigned long long)p.last_end_cycle,
      (unsigned long long)p.last_deferred_cycle, p.last_failed_section, p.total_ms, p.max_ms, p.last_ms,
      (unsigned long long)p.async_completed, p.encode_total_ms, p.encode_max_ms, p.last_service_ms,
      p.last_clone_ms, p.worst_service_ms, p.worst_clone_ms, consumer);
  // snprintf returns the full length even when it had to cut the text, so a result of size or more
  // means a truncated report.
  return n < 0 ? 0 : size_t(n);
}
