// The host's monotonic clock and sleeps (see host_clock.h). A sleep split by
// a signal goes on with the time nanosleep reports as remaining; any other
// error ends it early rather than spinning.
#include "host/runtime/host_clock.h"

#include <errno.h>
#include <time.h>

namespace {

constexpr uint32_t kMaxSleepMs = 1000000;

// A replacement clock; both null while the system's is in use.
struct ClockOverride {
  uint64_t (*counter_ns)(void);
  void (*sleep_ns)(uint64_t ns);
};
ClockOverride s_override;

void sleep_for(uint64_t total_ns) {
  if (s_override.sleep_ns) {
    s_override.sleep_ns(total_ns);
    return;
  }
  timespec request{};
  request.tv_sec = static_cast<time_t>(total_ns / 1000000000ull);
  request.tv_nsec = static_cast<long>(total_ns % 1000000000ull);
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0) {
    if (errno != EINTR) return;
    request = remaining;
  }
}

}  // namespace

int64_t psx_host_mono_ms(void) {
  if (s_override.counter_ns) return static_cast<int64_t>(s_override.counter_ns() / 1000000ull);
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }
  return static_cast<int64_t>(time(nullptr)) * 1000;
}

uint64_t psx_host_perf_counter(void) {
  if (s_override.counter_ns) return s_override.counter_ns();
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t psx_host_perf_frequency(void) { return 1000000000ull; }

void psx_host_sleep_micros(uint32_t micros) {
  if (micros == 0) return;
  sleep_for(static_cast<uint64_t>(micros) * 1000ull);
}

void psx_host_sleep_ms(uint32_t ms) {
  if (ms == 0) return;
  if (ms > kMaxSleepMs) ms = kMaxSleepMs;
  sleep_for(static_cast<uint64_t>(ms) * 1000000ull);
}

void psx_host_clock_replace(uint64_t (*counter_ns)(void), void (*sleep_ns)(uint64_t ns)) {
  s_override = ClockOverride{counter_ns, sleep_ns};
}
