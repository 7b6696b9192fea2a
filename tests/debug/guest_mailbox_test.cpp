// The debug server on real guest data: the mailbox program, translated as
// the game, runs under the scheduler through the guest harness, and the
// runtime's own polling points serve a client thread that finds the
// program's marker, looks at its registers and writes the mailbox the
// program waits for.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "debug/debug_server.h"
#include "debug_client.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "support/json_check.h"

namespace {

struct ClientLog {
  bool marker_seen = false;
  std::string words, read, registers, write;
};

// The value of the n-th quoted "0x..." item after key.
uint32_t nth_word(const std::string& reply, const std::string& key, int n) {
  size_t at = reply.find("\"" + key + "\":[");
  for (int i = 0; at != std::string::npos && i <= n; ++i) at = reply.find("\"0x", at + 1);
  return at == std::string::npos ? 0 : uint32_t(std::stoul(reply.substr(at + 3, 8), nullptr, 16));
}

uint32_t word_member(const std::string& reply, const std::string& key) {
  const size_t at = reply.find("\"" + key + "\":\"0x");
  return at == std::string::npos ? 0 : uint32_t(std::stoul(reply.substr(at + key.size() + 6, 8), nullptr, 16));
}

ClientLog talk(int port) {
  ClientLog log;
  for (int attempt = 0; attempt < 2000 && !log.marker_seen; ++attempt) {
    log.words = debug_client::request(port, R"({"cmd":"mem_words","id":1,"addr":"800F0000","count":2})").text;
    log.marker_seen = nth_word(log.words, "words", 0) == 0x0DEB06ED;
  }
  if (!log.marker_seen) return log;
  log.read = debug_client::request(port, R"({"cmd":"read_ram","id":2,"addr":"800F0000","len":4})").text;
  log.registers = debug_client::request(port, R"({"cmd":"get_registers","id":3})").text;
  log.write = debug_client::request(port, R"({"cmd":"write_ram","id":4,"addr":"800F0004","hex":"0DF00D60"})").text;
  return log;
}

TEST(DebugGuest, AClientDrivesARunningProgram) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  const int port = debug_fixture::start_server();
  ASSERT_GT(port, 0);
  debug_server_set_cpu(&ctx);
  g_idle_skip_enabled = 0;  // the program waits in real guest time

  auto client = std::async(std::launch::async, [port] { return talk(port); });
  guest::run_from_reset(ctx);
  const ClientLog log = client.get();
  debug_server_set_cpu(nullptr);

  ASSERT_TRUE(log.marker_seen) << log.words << guest::console();
  EXPECT_TRUE(test_support::valid_json(log.words)) << log.words;
  EXPECT_EQ(log.read, "{\"id\":2,\"ok\":true,\"addr\":\"0x800F0000\",\"len\":4,\"hex\":\"ed06eb0d\"}\n");
  ASSERT_TRUE(test_support::valid_json(log.registers)) << log.registers;
  const uint32_t sp = nth_word(log.registers, "gpr", 29), pc = word_member(log.registers, "pc");
  EXPECT_TRUE((sp & 0x1FFFFFFF) < 0x200000 && sp >= 0x80000000) << std::hex << sp;
  EXPECT_TRUE((pc >> 28) == 0x8 || (pc >> 20) == 0xBFC) << std::hex << pc;
  EXPECT_EQ(log.write, "{\"id\":4,\"ok\":true}\n");
  EXPECT_NE(guest::console().find("PASS debug_mailbox (1 checks)\n"), std::string::npos) << guest::console();
  EXPECT_NE(guest::console().find("shell: exit 00000000\n"), std::string::npos) << guest::console();
}

}  // namespace
