// The reply buffer and the two writers every command answers through (see
// reply.h): debug_server_send_line for a ready text, debug_server_send_fmt
// for printf-style text formatted on the stack (64 KiB) and, only when that
// is too small, a second time into a heap block of its exact length.
#include "debug/protocol/reply.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"

namespace {

constexpr size_t kStackFormat = 65536;

DebugReply s_reply;

}  // namespace

DebugReply& debug_reply() { return s_reply; }

bool debug_reply_reserve() {
  if (s_reply.data) return true;
  char* block = static_cast<char*>(malloc(DEBUG_REPLY_INITIAL_BYTES));
  if (!block) return false;
  block[0] = '\0';
  s_reply.data = block;
  s_reply.capacity = DEBUG_REPLY_INITIAL_BYTES;
  s_reply.length = 0;
  return true;
}

void debug_reply_begin() {
  s_reply.length = 0;
  if (s_reply.data) s_reply.data[0] = '\0';
  s_reply.serving = 1;
}

void debug_reply_end() { s_reply.serving = 0; }

uint64_t debug_server_reply_append(const char* text) {
  DebugReply& r = s_reply;
  const uint64_t n = strlen(text);
  const uint64_t needed = r.length + n + 2;
  if (needed > r.capacity) {
    uint64_t grown = r.capacity ? r.capacity : DEBUG_REPLY_INITIAL_BYTES;
    while (grown < needed && grown <= DEBUG_REPLY_MAX_BYTES) grown *= 2;
    if (grown > DEBUG_REPLY_MAX_BYTES) return r.length;
    char* block = static_cast<char*>(realloc(r.data, grown));
    if (!block) return r.length;
    r.data = block;
    r.capacity = grown;
  }
  memcpy(r.data + r.length, text, n);
  r.data[r.length + n] = '\n';
  r.data[r.length + n + 1] = '\0';
  r.length += n + 1;
  return r.length;
}

uint64_t debug_server_send_line(const char* text) {
  if (!s_reply.serving || !text) return s_reply.length;
  return debug_server_reply_append(text);
}

uint64_t debug_server_send_fmt(const char* format, ...) {
  if (!s_reply.serving || !format) return s_reply.length;
  char local[kStackFormat];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n < 0) return s_reply.length;
  if (size_t(n) < sizeof local) return debug_server_reply_append(local);
  ++s_reply.heap_formats;
  char* heap = static_cast<char*>(malloc(size_t(n) + 1));
  if (!heap) return s_reply.length;
  va_start(args, format);
  vsnprintf(heap, size_t(n) + 1, format, args);
  va_end(args);
  const uint64_t length = debug_server_reply_append(heap);
  free(heap);
  return length;
}
