// Framing of one request per connection: received bytes are gathered until
// the first "\n" or until 8,191 bytes arrived; anything after the "\n" is
// ignored, and one carriage return before the line's end is removed. A
// connection that closes before its line is complete carries no request.
//
// The IO thread feeds each recv chunk to one framer per connection; nothing
// here touches a socket.
#pragma once

#include <stddef.h>

#define DEBUG_REQUEST_BYTES 8192  // request text with its terminator

struct DebugLineFramer {
  char text[DEBUG_REQUEST_BYTES];
  size_t length = 0;     // bytes gathered (at most 8,191)
  bool complete = false;
};

// Adds a received chunk; true once the line is complete (further chunks are
// then ignored). The line is in framer.text, NUL-terminated.
bool debug_frame_feed(DebugLineFramer& framer, const char* data, size_t size);

// The ping fast path: the line holds "ping" with its double quotes.
bool debug_line_is_ping(const char* line);
