// Request framing (see line_framing.h). The framer gathers at most the
// longest line with its carriage return and "\n"; a line that fills that
// without its "\n", or whose "\n" comes after more than 8,191 characters
// (its carriage return aside), is too long, and the framer then only looks
// for its "\n".
#include "debug/protocol/line_framing.h"

#include <stdio.h>
#include <string.h>

#include "debug/protocol/request_args.h"

namespace {

constexpr size_t kLongestLine = DEBUG_REQUEST_BYTES - 1;
constexpr size_t kGathered = kLongestLine + 2;  // the line, "\r" and "\n"

}  // namespace

bool debug_frame_feed(DebugLineFramer& f, const char* data, size_t size) {
  if (f.complete) return true;
  if (f.too_long) {
    f.complete = memchr(data, '\n', size) != nullptr;
    return f.complete;
  }
  const size_t room = kGathered - f.length;
  const size_t take = size < room ? size : room;
  memcpy(f.text + f.length, data, take);
  char* newline = static_cast<char*>(memchr(f.text + f.length, '\n', take));
  f.length += take;
  f.text[f.length] = '\0';
  if (!newline) {
    if (f.length < kGathered) return false;
    f.too_long = true;
    f.complete = memchr(data + take, '\n', size - take) != nullptr;
    return f.complete;
  }
  *newline = '\0';
  f.length = size_t(newline - f.text);
  if (f.length > 0 && f.text[f.length - 1] == '\r') f.text[--f.length] = '\0';
  f.too_long = f.length > kLongestLine;
  f.complete = true;
  return true;
}

bool debug_line_is_ping(const char* line) { return strstr(line, "\"ping\"") != nullptr; }

size_t debug_pong_line(const char* line, char* out, size_t size) {
  const int n =
      snprintf(out, size, "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n", debug_request_id(line));
  return n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
}
