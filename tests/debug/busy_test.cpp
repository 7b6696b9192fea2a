// A request the emulation thread never picks up: after thirty one-second
// waits the client is told the emulator is busy, the request stays pending,
// and the next client's request replaces it: once polling starts, that one
// is answered with its own id and the first never runs. (About 30 s: a test
// program of its own.)
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <unistd.h>

#include "debug/debug_server.h"
#include "debug/server_state.h"
#include "debug_client.h"
#include "debug_fixture.h"
#include "runtime/core/memory/memory.h"

namespace {

TEST(DebugServerBusy, AnUnpolledRequestTimesOutAndTheNextOneReplacesIt) {
  debug_fixture::reset_memory();
  const int port = debug_fixture::start_server();
  ASSERT_GT(port, 0);
  psx_write_byte(0x80004000, 0x5A);

  debug_client::Options patient;
  patient.timeout_ms = 45000;
  const auto start = std::chrono::steady_clock::now();
  const debug_client::Reply busy =
      debug_client::request(port, R"({"cmd":"write_ram","id":1,"addr":"80004000","hex":"A5"})", patient);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
  EXPECT_EQ(busy.text, "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");

  // Polling starts once the second request has been handed over.
  auto second = std::async(std::launch::async, [&] {
    return debug_client::request(port, R"({"cmd":"read_ram","id":2,"addr":"80004000"})");
  });
  const DebugHandover& exchange = debug_server_state().request;
  for (int wait = 0; wait < 5000 && exchange.offered < 2; ++wait) usleep(1000);
  EXPECT_EQ(exchange.offered, 2u);
  debug_fixture::poll_until([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const debug_client::Reply read = second.get();
  EXPECT_EQ(read.text, "{\"id\":2,\"ok\":true,\"addr\":\"0x80004000\",\"len\":1,\"hex\":\"5a\"}\n");
  for (int i = 0; i < 100; ++i) debug_server_poll();
  EXPECT_EQ(psx_read_byte(0x80004000), 0x5Au);  // the first request never ran
}

}  // namespace
