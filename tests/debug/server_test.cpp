// The debug server over loopback with the tests' own client: the listener
// and its life cycle, the IO thread's fast path, framing and time-outs, the
// executor's answers, the peer check, and a reply too big for the client's
// buffers while the emulation thread keeps polling.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "debug/crash_traces.h"
#include "debug/debug_server.h"
#include "debug/peer_owner.h"
#include "debug_client.h"
#include "debug_fixture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/memory.h"
#include "support/json_check.h"

// The host's frame counter (the recorders' cases define it).
extern "C" uint64_t s_frame_count;

namespace {

using debug_client::Options;
using debug_client::Reply;
using debug_fixture::serve;
using test_support::valid_json;

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";

int io_thread_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "psx-dbg-io") ++n;
    }
    closedir(d);
  }
  return n;
}

// The IO threads running, once a thread just started has named itself.
int io_threads() {
  int n = io_thread_count();
  for (int wait = 0; n == 0 && wait < 100; ++wait) {
    usleep(10000);
    n = io_thread_count();
  }
  return n;
}

// A socket bound (with SO_REUSEADDR, as the server binds) and listening on
// port, or -1.
int listen_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(DebugServerLife, ListensOnLoopbackAndSaysSo) {
  debug_server_shutdown();
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int port = debug_client::free_port();
    testing::internal::CaptureStdout();
    const int result = debug_server_init(port);
    const std::string out = testing::internal::GetCapturedStdout();
    if (result != 0 && out.find("bind(" + std::to_string(port) + ") FAILED") != std::string::npos) continue;
    ASSERT_EQ(result, 0) << out;
    EXPECT_NE(out.find("corvane: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << out;
    int listening = 0, reported = 0, error = -1;
    debug_server_get_status(&listening, &reported, &error);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(reported, port);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(io_threads(), 1);
    return;
  }
  FAIL() << "no free port";
}

TEST(DebugServerLife, ASecondInitKeepsTheListenerAndItsThreads) {
  const int port = debug_fixture::start_server();
  ASSERT_GT(port, 0);
  EXPECT_EQ(debug_server_init(0), 0);
  int listening = 0, reported = 0;
  debug_server_get_status(&listening, &reported, nullptr);
  EXPECT_EQ(listening, 1);
  EXPECT_EQ(reported, port);
  EXPECT_EQ(io_threads(), 1);
  EXPECT_EQ(debug_client::request(port, R"({"cmd":"ping"})").text, kPong);
}

TEST(DebugServerLife, ShutdownJoinsTheIoThreadAndFreesThePort) {
  const int port = debug_fixture::start_server();
  ASSERT_GT(port, 0);
  EXPECT_EQ(debug_client::request(port, R"({"cmd":"ping"})").text, kPong);
  debug_server_shutdown();
  EXPECT_EQ(io_thread_count(), 0);
  int listening = 1;
  debug_server_get_status(&listening, nullptr, nullptr);
  EXPECT_EQ(listening, 0);
  const int fd = listen_on(port);
  EXPECT_GE(fd, 0) << strerror(errno);
  if (fd >= 0) close(fd);
  EXPECT_GT(debug_fixture::start_server(), 0);  // and the server starts again
  EXPECT_EQ(io_threads(), 1);
}

// A process whose server never started: the failed bind is reported.
TEST(DebugServerLife, ABindToAHeldPortFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto body = [] {
    int held = -1, port = 0;
    for (int attempt = 0; attempt < 20 && held < 0; ++attempt) held = listen_on(port = debug_client::free_port());
    testing::internal::CaptureStdout();
    const int result = debug_server_init(port);
    const std::string out = testing::internal::GetCapturedStdout();
    int listening = 1, reported = 0, error = 0;
    debug_server_get_status(&listening, &reported, &error);
    const bool ok = held >= 0 && result == -1 && listening == 0 && reported == port && error == EADDRINUSE &&
                    out == "corvane: debug server bind(" + std::to_string(port) + ") FAILED\n";
    if (!ok) fprintf(stderr, "result %d listening %d error %d: %s", result, listening, error, out.c_str());
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(DebugServerIo, PingInQuotesIsAnsweredByTheIoThreadWithTheRequestsId) {
  const int port = debug_fixture::start_server();
  for (const char* line : {R"({"cmd":"ping","id":7})", R"({"cmd":"read_ram","addr":"0","tag":"ping","id":7})"}) {
    const Reply r = debug_client::request(port, line);  // nothing polls
    EXPECT_TRUE(r.closed) << line;
    EXPECT_EQ(r.text, "{\"id\":7,\"ok\":true,\"pong\":true,\"io_thread\":true}\n") << line;
  }
  EXPECT_EQ(debug_client::request(port, R"({"cmd":"ping"})").text, kPong);  // no id: 0
}

TEST(DebugServerIo, ABarePingRunsTheTable) {
  debug_fixture::start_server();
  const Reply r = serve("ping");
  EXPECT_EQ(r.text, "{\"id\":0,\"ok\":true,\"frame\":" + std::to_string(s_frame_count) +
                        ",\"dispatch_miss_total\":" + std::to_string(crash_trace_unknown_seq_get()) +
                        ",\"dispatch_miss_unique\":" +
                        std::to_string(debug_unknown_distinct()) + "}\n");
  EXPECT_TRUE(valid_json(r.text)) << r.text;
}

TEST(DebugServerIo, UnknownNamesCarryTheRequestsId) {
  const struct {
    const char* line;
    int id;
  } cases[] = {
      {R"({"cmd":"nope","id":9})", 9},
      {R"({"id":5})", 5},            // no "cmd": the whole line is the name
      {"Ping", 0},                   // names match exactly
      {R"({"cmd":"ping ","id":3})", 3},
      {"\"cmd\":\"" "history_of_everything_that_has_ever_happened_in_this_run_and_more_x" "\"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serve(c.line).text,
              "{\"id\":" + std::to_string(c.id) + ",\"ok\":false,\"error\":\"unknown command\"}\n")
        << c.line;
}

TEST(DebugServerIo, AnEmptyLineIsClosedWithoutAReply) {
  const Reply r = serve("");
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.text, "");
}

// A request line holds at most 8,191 characters (its "\r\n" aside). A longer
// one is refused whole, with the request's id, and nothing of it runs: a
// write_ram that does not fit writes no byte, however long it is, and the
// client reads the refusal even after a line of 1 MiB.
TEST(DebugServerIo, LinesPastTheLongestAreRefusedAndRunNothing) {
  debug_fixture::reset_memory();
  constexpr uint32_t kAt = 0x4000;
  // read_ram padded, or write_ram, to exactly `length` characters.
  const auto read_of = [](size_t length) {
    const std::string head = R"({"cmd":"read_ram","id":7,"addr":"80004000","len":1,"pad":")", tail = "\"}";
    return head + std::string(length - head.size() - tail.size(), 'p') + tail;
  };
  const auto write_of = [](size_t bytes) {
    return R"({"cmd":"write_ram","id":7,"addr":"80004000","hex":")" + std::string(2 * bytes, '1') + "\"}";
  };
  const std::string read_ok = R"({"id":7,"ok":true,"addr":"0x80004000","len":1,"hex":"00"})" "\n";
  const std::string ok = "{\"id\":7,\"ok\":true}\n";
  const std::string refused = debug_fixture::error(7, "request line is longer than 8191 bytes");
  const struct {
    const char* name;
    std::string line;
    std::string reply;
    size_t written;  // bytes of 0x11 from kAt on afterwards
  } cases[] = {
      {"8,190 characters", read_of(8190), read_ok, 0},
      {"8,191 characters", read_of(8191), read_ok, 0},
      {"8,191 characters and a carriage return", read_of(8191) + "\r", read_ok, 0},
      {"8,192 characters", read_of(8192), refused, 0},
      {"1 MiB", read_of(1 << 20), refused, 0},
      {"a write_ram of 4,000 bytes", write_of(4000), ok, 4000},
      {"a write_ram of 4 KiB", write_of(4096), refused, 0},
      {"a write_ram of 50 KB", write_of(50000), refused, 0},
  };
  uint8_t* ram = memory_get_ram_ptr();
  for (const auto& c : cases) {
    memset(ram + kAt, 0, 65536);
    EXPECT_EQ(serve(c.line).text, c.reply) << c.name;
    size_t written = 0;
    while (written < 65536 && ram[kAt + written] == 0x11) ++written;
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_EQ(ram[kAt + written], 0) << c.name;
  }
}

TEST(DebugServerIo, ASilentClientIsDroppedAndTheNextOneServed) {
  const int port = debug_fixture::start_server();
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto silent = std::async(std::launch::async, [&] {
    Options o;
    o.newline = false;
    Reply r = debug_client::request(port, "", o);
    return std::make_pair(r, clock::now());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto next = std::async(std::launch::async, [&] {
    Reply r = debug_client::request(port, R"({"cmd":"ping"})");
    return std::make_pair(r, clock::now());
  });
  const auto [dropped, dropped_at] = silent.get();
  const auto [served, served_at] = next.get();
  EXPECT_TRUE(dropped.closed);
  EXPECT_EQ(dropped.text, "");
  EXPECT_GE(dropped_at - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(served.text, kPong);
  EXPECT_GE(served_at, dropped_at - std::chrono::milliseconds(50));  // queued behind the silent one
}

TEST(DebugServerIo, AReplyTheClientDoesNotReadDoesNotHoldTheEmulationThread) {
  debug_fixture::reset_memory();
  const int port = debug_fixture::start_server();
  std::atomic<bool> polled{false};
  static std::atomic<bool>* flag;
  flag = &polled;
  auto client = std::async(std::launch::async, [&] {
    Options o;
    o.receive_buffer = 65536;
    o.timeout_ms = 20000;
    o.ready_to_read = [] { return flag->load(); };
    return debug_client::request(port, R"({"cmd":"read_ram","id":2,"addr":"80000000","len":2097152})", o);
  });
  bool ran = false;
  debug_fixture::poll_until([&] { return ran || (ran = debug_server_poll() == 1); });
  ASSERT_TRUE(ran);
  // The IO thread is stuck sending meanwhile; keep polling for a while the
  // stall clock can see (it counts whole milliseconds).
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) debug_server_poll();
  polled = true;
  const Reply r = client.get();
  const std::string head = R"({"id":2,"ok":true,"addr":"0x80000000","len":2097152,"hex":")";
  ASSERT_EQ(r.text.size(), head.size() + 2 * 2097152 + 3);
  EXPECT_EQ(r.text.substr(0, head.size()), head);
  EXPECT_EQ(r.text.substr(r.text.size() - 3), "\"}\n");
  // The IO thread adds its send time once the send returns, which can be just
  // after the client has read the last byte.
  debug_fixture::poll_until([] { return debug_server_get_tcp_stall_ms() > 0; }, 2000);
  EXPECT_GT(debug_server_get_tcp_stall_ms(), 0u);
}

TEST(DebugPeerCheck, OurOwnConnectionBelongsToUs) {
  const int port = debug_client::free_port();
  const int listener = listen_on(port);
  ASSERT_GE(listener, 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(debug_connection_peer_owner(accepted), int64_t(geteuid()));
  sockaddr_in nowhere = a;
  nowhere.sin_port = htons(1);
  EXPECT_EQ(debug_tcp_socket_owner(nowhere, a), -1);
  close(accepted);
  close(client);
  close(listener);
}

TEST(DebugPeerCheck, TheRefusalLineNamesTheOwnerOrSaysItIsUnknown) {
  const struct {
    int64_t owner;
    const char* line;
  } cases[] = {
      {65534, "corvane: debug server refused a connection from uid 65534\n"},
      {0, "corvane: debug server refused a connection from uid 0\n"},
      {-1, "corvane: debug server refused a connection from uid unknown\n"},
  };
  for (const auto& c : cases) {
    char line[96];
    debug_peer_refusal_line(c.owner, line, sizeof line);
    EXPECT_STREQ(line, c.line) << c.owner;
  }
}

TEST(DebugPeerCheck, AnotherUsersConnectionIsClosedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const int port = debug_fixture::start_server();
  testing::internal::CaptureStdout();
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      const Reply r = debug_client::request(port, R"({"cmd":"ping","id":1})");
      _exit(r.connected && r.closed && r.text.empty() ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(debug_client::request(port, R"({"cmd":"ping"})").text, kPong);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "corvane: debug server refused a connection from uid 65534\n");
}

}  // namespace
