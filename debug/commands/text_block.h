// The fixed-size heap block a command builds its reply in (its size is the
// command's limit): appended to with printf rules, and never past its end.
#pragma once

#include <stdio.h>
#include <stdlib.h>

struct DebugTextBlock {
  explicit DebugTextBlock(size_t n) : text(static_cast<char*>(malloc(n))), size(n) {
    if (text) text[0] = '\0';
  }
  ~DebugTextBlock() { free(text); }
  DebugTextBlock(const DebugTextBlock&) = delete;
  DebugTextBlock& operator=(const DebugTextBlock&) = delete;
  template <typename... Args>
  void add(const char* format, Args... args) {
    if (length + 1 >= size) return;
    const int n = snprintf(text + length, size - length, format, args...);
    if (n > 0) length = length + size_t(n) < size ? length + size_t(n) : size - 1;
  }
  // Bytes as lower-case hexadecimal pairs, while at least four bytes of the
  // block remain (room for a pair and what closes the reply).
  void add_hex(const void* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n && text && size - length >= 4; ++i) {
      text[length++] = kDigits[p[i] >> 4];
      text[length++] = kDigits[p[i] & 15];
      text[length] = '\0';
    }
  }
  char* text;
  size_t size;
  size_t length = 0;
};
