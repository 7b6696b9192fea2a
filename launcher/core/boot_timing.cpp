// Boot-timing marks (see boot_timing.h). The switch is read on the first
// mark and holds for the rest of the process; times come from the monotonic
// clock. A failed clock read on the first mark turns timing off, on a later
// mark it only skips that mark.
#include "launcher/core/boot_timing.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

enum class Timing { undecided, off, on };

struct BootTiming {
  Timing state = Timing::undecided;
  double start_ms = 0.0;
  double last_ms = 0.0;
};

BootTiming s_timing;

bool now_ms(double* out) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *out = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  return true;
}

void decide() {
  const char* value = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
  if (!value || !*value) value = std::getenv("DUD_BOOT_TIMING");
  s_timing.state = Timing::off;
  if (!value || !*value || value[0] == '0') return;
  double now = 0.0;
  if (!now_ms(&now)) return;
  s_timing.state = Timing::on;
  s_timing.start_ms = now;
  s_timing.last_ms = now;
}

}  // namespace

void launcher_boot_timing_mark(const char* label) {
  const bool first = s_timing.state == Timing::undecided;
  if (first) decide();
  if (s_timing.state != Timing::on) return;
  // The first mark is the start itself: reading the clock again would show
  // the time the switch took to read as a gap.
  double now = s_timing.start_ms;
  if (!first && !now_ms(&now)) return;
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", now - s_timing.last_ms,
               now - s_timing.start_ms, (label && *label) ? label : "?");
  std::fflush(stderr);
  s_timing.last_ms = now;
}
