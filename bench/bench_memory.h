// Guest memory for benchmarks that run no BIOS code: memory_init over a
// zeroed 512 KiB ROM image, written to a private temporary file that is
// removed again at once.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "runtime/core/memory/memory.h"

inline void bench_memory_init() {
  char path[] = "/tmp/corvane_bench_bios_XXXXXX";
  const int fd = mkstemp(path);
  const std::vector<char> rom(PSX_BIOS_BYTES);
  if (fd >= 0) {
    if (write(fd, rom.data(), rom.size()) < 0) path[0] = 0;
    close(fd);
  }
  memory_init(path);
  unlink(path);
}
