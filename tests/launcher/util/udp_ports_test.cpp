// The UDP helpers on loopback, with ports the test finds and holds itself
// (other suites bind ports on this machine at the same time).
#include "launcher/core/util/udp_ports.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// A UDP socket on an ephemeral port of 0.0.0.0, held until destruction.
struct HeldPort {
  int fd = -1;
  unsigned port = 0;
  // The port stays 0 in the address, so the kernel picks a free one, and getsockname then reports
  // which. A failed socket or bind leaves port at 0, which the tests assert against before they
  // use it.
  HeldPort() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~HeldPort() { if (fd >= 0) close(fd); }
};

TEST(UdpPorts, AHeldPortIsNotAvailableAndTheTestNeverKeepsIt) {
  HeldPort held;
  ASSERT_NE(held.port, 0u);
  EXPECT_EQ(launcher_udp_port_available(held.port), 0);
  // A count of 1 tries the held port alone, so the search has nothing else to answer.
  EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
  unsigned freed = held.port;
  close(held.fd);
  // Without this the destructor would close the same number again, which may belong to another
  // descriptor by then.
  held.fd = -1;
  // The test's own socket is closed again: the port binds twice in a row.
  EXPECT_EQ(launcher_udp_port_available(freed), 1);
  EXPECT_EQ(launcher_udp_port_available(freed), 1);
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
}

TEST(UdpPorts, TheSearchStopsAtTheLastPort) {
  // (65534, 32) may answer only 65534, 65535 or -1.
  int got = launcher_udp_find_free_port(65534, 32);
  // 32 ports from 65534 would run to 65565, past the last valid port. -1 is allowed because other
  // programs may hold both remaining ports.
  EXPECT_TRUE(got == 65534 || got == 65535 || got == -1) << got;
  HeldPort held;
  ASSERT_NE(held.port, 0u);
  EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
}

TEST(UdpPorts, GuestBindNeedsMoreThanFifteenCharacters) {
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  char buf[32];
  // Success is not required, since other suites may hold the ports. When it does succeed, the port
  // must be one of the 32 from 7778 to 7809.
  if (launcher_udp_prepare_guest_bind(buf, sizeof buf) == 0) {
    int port = launcher_endpoint_port(buf);
    EXPECT_EQ(std::string(buf, 8), "0.0.0.0:");
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
  }
}

TEST(UdpPorts, EndpointPortIsTheNumberAfterTheLastColon) {
  // A missing, zero or too large port falls back to 7777. Taking the last colon is what lets the
  // bracketed IPv6 address, which has colons of its own, give 65535.
  const struct {
    const char* text;
    int port;
  } cases[] = {
      {"192.168.1.5:9000", 9000}, {"192.168.1.5", 7777}, {"host:0", 7777}, {"host:", 7777},
      {"host:65536", 7777},       {"", 7777},            {nullptr, 7777},  {"[::1]:65535", 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(UdpPorts, SetPortKeepsTheHostPart) {
  // "example.org:9000" is 16 characters and needs 17 bytes, so size 17 succeeds and size 16 fails.
  // A failure leaves the old text whole, and an empty host becomes 0.0.0.0.
  const struct {
    const char* text;
    size_t size;
    unsigned port;
    int result;
    const char* after;
  } cases[] = {
      {":7777", 32, 7800, 0, "0.0.0.0:7800"},
      {"", 32, 7800, 0, "0.0.0.0:7800"},
      {"example.org:1", 32, 9000, 0, "example.org:9000"},
      {"example.org", 32, 9000, 0, "example.org:9000"},
      {"example.org:1", 17, 9000, 0, "example.org:9000"},
      {"example.org:1", 16, 9000, -1, "example.org:1"},
      {"a:1", 3, 9000, -1, "a:1"},
      {"a:1", 32, 0, -1, "a:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The real buffer is 32 bytes in each case; c.size is only the limit the function is told.
    char buf[32] = {};
    strcpy(buf, c.text);
    EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result);
    EXPECT_STREQ(buf, c.after);
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7777), -1);
}

}  // namespace
