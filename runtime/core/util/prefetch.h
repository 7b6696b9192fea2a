// Asking ahead for every cache line of a record a pass is about to read or
// write. The passes over large frame arrays (commit copies, compile records,
// producer outputs) stream through more than a core's cache; asked for a few
// records ahead, the lines arrive while the pass works on instead of stalling
// its loads or stores. Hints only: nothing here changes what memory holds.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace prefetch_detail {
constexpr uintptr_t kLine = 64;
template <typename Ask>
inline void each_line(const void* p, size_t bytes, Ask ask) {
  if (!bytes) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(p) & ~(kLine - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(p) + bytes - 1;
  for (uintptr_t line = first; line <= last; line += kLine) ask(reinterpret_cast<const char*>(line));
}
}  // namespace prefetch_detail

// The lines of [p, p + bytes), to be read.
inline void prefetch_lines(const void* p, size_t bytes) {
  prefetch_detail::each_line(p, bytes, [](const char* line) { __builtin_prefetch(line, 0, 3); });
}

// The lines of [p, p + bytes), to be written: fetched in a state this core may
// write without a further request.
inline void prefetch_lines_for_write(const void* p, size_t bytes) {
  prefetch_detail::each_line(p, bytes, [](const char* line) {
#if defined(__x86_64__)
    // prefetchw (a no-op hint on processors without it); the builtin's
    // write hint compiles to a read prefetch on the baseline target.
    __asm__ volatile("prefetchw %0" : : "m"(*line));
#else
    __builtin_prefetch(line, 1, 3);
#endif
  });
}
