// Framing of one request per connection: received bytes are gathered until
// the first "\n"; anything after it is ignored, and one carriage return
// before the line's end is removed. A line of more than 8,191 characters is
// too long: none of it is run, the rest of it up to its "\n" is read and
// dropped, and the connection is answered with a refusal. A connection that
// closes before its line is complete carries no request.
//
// The IO thread feeds each recv chunk to one framer per connection; nothing
// here touches a socket.
#pragma once

#include <stddef.h>

#define DEBUG_REQUEST_BYTES 8192  // request text with its terminator

struct DebugLineFramer {
  // The longest line, its carriage return, its "\n" and a terminator.
  char text[DEBUG_REQUEST_BYTES + 2];
  size_t length = 0;      // bytes gathered; the line's length once complete
  bool complete = false;  // the line's "\n" came (or the line was too long and its "\n" came)
  bool too_long = false;  // more than DEBUG_REQUEST_BYTES - 1 characters: refused, text holds its start
};

// Adds a received chunk; true once the line is complete (further chunks are
// then ignored). A line that is not too long is in framer.text,
// NUL-terminated.
bool debug_frame_feed(DebugLineFramer& framer, const char* data, size_t size);

// The ping fast path: the line holds "ping" with its double quotes.
bool debug_line_is_ping(const char* line);
// The IO thread's answer to such a line, with the request's id (0 when it
// has none): {"id":N,"ok":true,"pong":true,"io_thread":true} and "\n" into
// out; returns its length.
size_t debug_pong_line(const char* line, char* out, size_t size);
