// A TCP client of the tests' own for the debug server: one connection, one
// request line, everything read until the server closes. Every wait is
// bounded.
#pragma once

#include <string>

namespace debug_client {

struct Reply {
  bool connected = false;
  bool closed = false;  // the server closed before the deadline
  std::string text;
};

struct Options {
  int timeout_ms = 10000;       // for the whole exchange
  bool newline = true;          // end the line with "\n"
  int receive_buffer = 0;       // SO_RCVBUF before connecting; 0 keeps the default
  int read_after_ms = 0;        // wait this long after sending before reading
  bool (*ready_to_read)() = nullptr;  // or until this says so (polled every ms) and the reply has begun
};

// Sends line (and "\n") to 127.0.0.1:port and reads the reply.
Reply request(int port, const std::string& line, const Options& options = {});

// A port nobody listens on just now (bound to port 0 once and let go).
int free_port();

}  // namespace debug_client
