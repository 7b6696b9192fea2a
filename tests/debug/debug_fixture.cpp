// The loopback tests' server and polling loop (see debug_fixture.h).
#include "debug_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "debug/cycle_watch.h"
#include "debug/debug_server.h"
#include "debug/input_override.h"
#include "rom_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"

// The host's frame counter, which only some test programs define.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace debug_fixture {

int start_server() {
  int listening = 0, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  if (listening) return port;
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = debug_client::free_port();
    if (port && debug_server_init(port) == 0) return port;
  }
  return 0;
}

void reset_memory() {
  memory_init(rom_fixture::bios_image(PSX_BIOS_BYTES).c_str());
  psx_cycles_reset_for_boot();
  debug_server_set_cpu(nullptr);
  // What a case may leave behind when it stops early or changes it on
  // purpose: the next case starts from frame 0 with no injected input,
  // turbo or dirty break.
  if (&s_frame_count) s_frame_count = 0;
  debug_input_override() = DebugInputOverride{};
  debug_dirty_break() = DebugDirtyBreak{};
}

int poll_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int polls = 0;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    debug_server_poll();
    ++polls;
    usleep(100);
  }
  return polls;
}

debug_client::Reply serve(const std::string& line, const debug_client::Options& options) {
  const int port = start_server();
  auto client = std::async(std::launch::async, [&] { return debug_client::request(port, line, options); });
  poll_until([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             options.timeout_ms + 1000);
  return client.get();
}

std::string error(int id, const std::string& message) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + message + "\"}\n";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<uint64_t> seqs_of(const std::string& reply) {
  std::vector<uint64_t> seqs;
  const std::string key = "{\"seq\":";
  for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1))
    seqs.push_back(strtoull(reply.c_str() + at + key.size(), nullptr, 10));
  return seqs;
}

}  // namespace debug_fixture
