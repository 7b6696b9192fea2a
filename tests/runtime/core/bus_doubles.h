// Recording doubles for what the memory bus and the cycle helpers reach
// outside themselves (devices, GPU, trace hooks, the device service). The
// test program links with --wrap for each name, so the runtime's calls land
// here; every call is logged as text ("dma_write_masked(1F801080,...)") and
// reads answer values the test sets.
#pragma once

#include <stdint.h>

#include "runtime/gpu/gpu.h"

#include <map>
#include <string>
#include <vector>

namespace bus_doubles {

struct Log {
  std::vector<std::string> calls;
  std::map<std::string, uint32_t> answers;  // return value by function name
  int game_started = 0;
  int service_calls = 0;
  bool log_service = false;  // log psx_devices_service_to_now calls too
  bool log_mmio_trace = false;
  GpuGp0Source last_source{};
};

Log& log();
void reset();
// The calls logged since the last reset, joined by " ".
std::string calls();

}  // namespace bus_doubles
