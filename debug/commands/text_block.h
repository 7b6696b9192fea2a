// The fixed-size heap block a command builds its reply in (its size is the
// command's limit): appended to with printf rules, and never past its end.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "debug/protocol/reply.h"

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

// Room past a dump's cut-off for the entry that crosses it and the trailer.
constexpr size_t kDebugEntryRoom = 2048;

// The cut-off a dump asked for, bounded so that the block with the entry
// that crosses it and the trailer still fits in one reply.
inline size_t debug_reply_bounded_cut(size_t cut) {
  constexpr size_t kMaxCut = DEBUG_REPLY_MAX_BYTES - kDebugEntryRoom - 64;
  return cut < kMaxCut ? cut : kMaxCut;
}
