// Text appended into a caller's buffer for the one-line JSON reports: it
// never writes past the buffer, always leaves it terminated, and room()
// tells a report when to stop adding entries. C++ only.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace psx_text {

struct Text {
  char* buf;
  size_t size;
  size_t len;
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= size) return;
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(buf + len, size - len, fmt, args);
    va_end(args);
    if (n > 0) len = len + size_t(n) < size - 1 ? len + size_t(n) : size - 1;
  }
  size_t room() const { return size - len; }
};

}  // namespace psx_text
