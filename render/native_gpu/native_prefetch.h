// Asking ahead for the lines of a record the compile thread is about to
// write. The compile writes some tens of MiB of records a frame (work item
// operations, reference jobs, recipe draws) into memory it last wrote a
// frame ago; fetched for writing ahead of the stores, the lines arrive while
// the thread works on, instead of stalling the stores that fill them.
#pragma once

#include <stddef.h>

inline void native_prefetch_for_write(const void* p, size_t bytes) {
  const char* at = static_cast<const char*>(p);
  for (size_t line = 0; line < bytes; line += 64) {
#if defined(__x86_64__)
    // prefetchw: the line in a state this core may write without a further
    // request (a no-op hint on processors without it).
    __asm__ volatile("prefetchw %0" : : "m"(at[line]));
#else
    __builtin_prefetch(at + line, 1, 3);
#endif
  }
}
