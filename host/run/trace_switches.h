// The trace switches of the run: PSX_PARITY_TRACE arms the parity trace
// with the thread filter, trigger and watch list of PSX_PARITY_TCB,
// PSX_PARITY_TRIGGER and PSX_PARITY_WATCH; PSX_PARITY_TRACE or PSX_DEVTRACE
// arms the device-event trace. Read once, just before the guest starts.
#pragma once

#include <cstdint>
#include <vector>

struct HostTraceSwitches {
  bool parity = false, device = false;
  uint32_t thread_filter = 0, trigger = 0;
  std::vector<uint32_t> watch;  // at most six
};

// The switches as the environment sets them.
HostTraceSwitches host_trace_switches_from_env();

// Arms what the switches ask for, each with its "ARMED" line.
void host_arm_traces(const HostTraceSwitches& switches);
