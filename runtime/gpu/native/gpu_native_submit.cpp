// Native GP0 submission with no packet stream behind it: every word is
// refused, and a refusal stops the run with the stream's failure message
// (no packet is ever pending, so its packet fields are empty).
#include "runtime/gpu/native/gpu_native_submit.h"

#include <stdio.h>

#include "runtime/core/crash_trace.h"

int gpu_native_submit_gp0_word(uint32_t, const GpuGp0Source*) { return 0; }

void gpu_native_stream_fail(const char* operation, uint64_t command, int status) {
  char message[512];
  snprintf(message, sizeof message,
           "Native stream %s failed for GP0 command 0x%08llX (status %d, pending=0x%02X/%zu/%zu "
           "packet_source=0x%08X tail_source=0x%08X reservation=%u/%u/%zu/%zu stream=%zu/%zu/%zu "
           "visual=%llu/%llu reserved=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX "
           "actual=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX)",
           operation ? operation : "", (unsigned long long)command, status, 0u, size_t(0), size_t(0), 0xFFFFFFFFu,
           0xFFFFFFFFu, 0u, 0u, size_t(0), size_t(0), size_t(0), size_t(0), size_t(0), 0ull, 0ull, 0ull, 0ull, 0u,
           0u, size_t(0), 0ull, 0ull, 0ull, 0u, 0u, size_t(0), 0ull);
  psx_fatal_halt(message);
}
