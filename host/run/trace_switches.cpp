// The trace switches of the run (see trace_switches.h).
#include "host/run/trace_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "runtime/core/util/env_switch.h"

namespace {

constexpr uint32_t kDefaultThread = 0xA000E35C;
constexpr uint32_t kDefaultTrigger = 0x800CD3F8;
constexpr uint32_t kDefaultWatch[] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
// The TCB words the trace follows: the saved PC and the status word.
constexpr int32_t kTcbSavedPc = 136;
constexpr int32_t kTcbStatus = 0;

// A number in decimal, in hexadecimal after 0x or in octal after a leading
// 0; the fallback when the variable is unset or empty.
uint32_t env_number(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
}

// The comma-separated numbers of PSX_PARITY_WATCH, empty items skipped, at
// most six; the default six when it is unset or empty.
std::vector<uint32_t> watch_list() {
  const char* v = std::getenv("PSX_PARITY_WATCH");
  if (!v || !*v) return {std::begin(kDefaultWatch), std::end(kDefaultWatch)};
  std::vector<uint32_t> list;
  for (const char* p = v; *p && list.size() < PARITY_TRACE_MAX_WATCH;) {
    const char* comma = std::strchr(p, ',');
    const size_t length = comma ? size_t(comma - p) : std::strlen(p);
    if (length) list.push_back(uint32_t(std::strtoul(std::string(p, length).c_str(), nullptr, 0)));
    if (!comma) break;
    p = comma + 1;
  }
  return list;
}

}  // namespace

HostTraceSwitches host_trace_switches_from_env() {
  HostTraceSwitches s;
  s.parity = psx_env_switch_on("PSX_PARITY_TRACE");
  s.device = s.parity || psx_env_switch_on("PSX_DEVTRACE");
  if (s.parity) {
    s.thread_filter = env_number("PSX_PARITY_TCB", kDefaultThread);
    s.trigger = env_number("PSX_PARITY_TRIGGER", kDefaultTrigger);
    s.watch = watch_list();
  }
  return s;
}

void host_arm_traces(const HostTraceSwitches& s) {
  if (s.parity) {
    parity_trace_config(int32_t(s.thread_filter), int32_t(s.trigger), kTcbSavedPc, kTcbStatus, s.watch.data(),
                        int32_t(s.watch.size()));
    parity_trace_arm(1);
    std::printf("corvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", s.thread_filter, s.trigger,
                int(s.watch.size()));
  }
  if (s.device) {
    device_trace_arm(1);
    std::printf("corvane: device-event trace ARMED\n");
  }
}
