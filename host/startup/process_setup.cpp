// Process set-up (see process_setup.h). The stream buffers are static: the
// streams keep using them until the process ends.
#include "host/startup/process_setup.h"

#include <malloc.h>

#include <cstdio>

namespace {

constexpr size_t kStreamBufferBytes = 8192;
char s_stdout_buffer[kStreamBufferBytes];
char s_stderr_buffer[kStreamBufferBytes];

}  // namespace

void host_setup_streams() {
  std::setvbuf(stdout, s_stdout_buffer, _IOLBF, kStreamBufferBytes);
  std::setvbuf(stderr, s_stderr_buffer, _IOLBF, kStreamBufferBytes);
}

void host_tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
