// Request framing (see line_framing.h).
#include "debug/protocol/line_framing.h"

#include <string.h>

bool debug_frame_feed(DebugLineFramer& f, const char* data, size_t size) {
  if (f.complete) return true;
  const size_t room = DEBUG_REQUEST_BYTES - 1 - f.length;
  const size_t take = size < room ? size : room;
  memcpy(f.text + f.length, data, take);
  char* newline = static_cast<char*>(memchr(f.text + f.length, '\n', take));
  f.length += take;
  f.text[f.length] = '\0';
  if (newline) {
    *newline = '\0';
    f.length = size_t(newline - f.text);
  } else if (f.length < DEBUG_REQUEST_BYTES - 1) {
    return false;
  }
  if (f.length > 0 && f.text[f.length - 1] == '\r') f.text[--f.length] = '\0';
  f.complete = true;
  return true;
}

bool debug_line_is_ping(const char* line) { return strstr(line, "\"ping\"") != nullptr; }
