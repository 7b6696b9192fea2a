// What the debug server's benchmarks share: a stand-in emulation thread that
// polls the server every 100 us while it lives, and one request whose reply
// is read to the close.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "debug/debug_server.h"
#include "tests/debug/debug_client.h"

struct DebugBenchEmulationLoop {
  std::atomic<bool> running{true};
  std::thread thread{[this] {
    while (running.load()) {
      debug_server_poll();
      usleep(100);
    }
  }};
  ~DebugBenchEmulationLoop() {
    running = false;
    thread.join();
  }
};

// The size of the reply to one request line sent as it is.
inline size_t debug_bench_request(int port, const std::string& line) {
  debug_client::Options o;
  o.newline = false;
  return debug_client::request(port, line, o).text.size();
}
