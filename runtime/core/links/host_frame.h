// The host shell's frame counter as the guest execution core stamps its
// records with it: the host advances it once per VBlank; programs without a
// host shell (tools, tests) do not define it and record frame 0.
#pragma once

#include <stdint.h>

extern "C" uint64_t s_frame_count __attribute__((weak));

namespace psx_core {
inline uint64_t host_frame_count() { return &s_frame_count ? s_frame_count : 0; }
}  // namespace psx_core
