// The bind test opens a datagram socket, binds it to 0.0.0.0 and the port
// and closes it at once: the answer can be stale by the time the caller binds.
#include "launcher/core/util/udp_ports.h"

#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// Answers questions about UDP ports by really binding a socket, and reads or rewrites the port in
// an endpoint text. The single check, the search and the guest address all rest on the same bind
// test, while the endpoint and port text functions work on characters alone. Nothing is kept
// between calls.
constexpr unsigned kDefaultPort = 7777;

bool port_in_range(unsigned long port) { return port >= 1 && port <= 65535; }

bool bind_test(unsigned port) {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // No reuse option is set, so a port that another socket already holds makes the bind fail.
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

int launcher_udp_port_available(unsigned port) { return port_in_range(port) && bind_test(port) ? 1 : 0; }

int launcher_udp_find_free_port(unsigned start, int count) {
  if (!port_in_range(start)) start = kDefaultPort;
  if (count <= 0) count = 32;
  // The search may end early at the top of the range: from 65530 with a count of 32 it tests only
  // 65530 to 65535.
  for (unsigned long port = start; port < start + static_cast<unsigned long>(count) && port <= 65535; port++)
    if (bind_test(static_cast<unsigned>(port))) return static_cast<int>(port);
  return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, size_t size) {
  if (!buffer || size <= 15) return -1;
  int port = launcher_udp_find_free_port(7778, 32);
  if (port < 0) return -1;
  int n = snprintf(buffer, size, "0.0.0.0:%d", port);
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !*endpoint) return kDefaultPort;
  const char* colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  char* end = nullptr;
  // Text without digits gives 0 and "host:70000" gives 70000; both are out of range and fall back
  // to 7777.
  unsigned long port = strtoul(colon + 1, &end, 10);
  return port_in_range(port) ? static_cast<int>(port) : kDefaultPort;
}

int launcher_endpoint_set_port(char* buffer, size_t size, unsigned port) {
  if (!buffer || size <= 3 || !port_in_range(port)) return -1;
  std::string text(buffer, strnlen(buffer, size));
  size_t colon = text.rfind(':');
  std::string host = (colon == std::string::npos ? text : text.substr(0, colon)).substr(0, 63);
  if (host.empty()) host = "0.0.0.0";
  // The length is measured before anything is written, so a result that does not fit leaves the
  // caller's text unchanged.
  int n = snprintf(nullptr, 0, "%s:%u", host.c_str(), port);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  snprintf(buffer, size, "%s:%u", host.c_str(), port);
  return 0;
}

int launcher_port_text_valid(const char* text) {
  if (!text || !text[0]) return 0;
  unsigned long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    // The range check after each digit keeps the value at 655359 or less, so a long run of digits
    // cannot overflow.
    value = value * 10 + unsigned(*c - '0');
    if (value > 65535) return 0;
  }
  return value >= 1;
}
