// The tests' debug client (see debug_client.h).
#include "debug_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace debug_client {

namespace {

// Reads the monotonic clock, so a change of the wall time can neither stretch nor cut short a
// deadline.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000ll + ts.tv_nsec / 1000000;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Reply request(int port, const std::string& line, const Options& o) {
  Reply r;
  // One deadline is shared by the wait for ready_to_read and by the reading, so time spent in the
  // first is taken from the second.
  const long long deadline = now_ms() + o.timeout_ms;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return r;
  // Set before connect, because TCP settles the window scale it offers during the handshake.
  if (o.receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &o.receive_buffer, sizeof o.receive_buffer);
  const sockaddr_in a = loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return r;
  }
  r.connected = true;
  const std::string out = o.newline ? line + "\n" : line;
  size_t sent = 0;
  // send may take only part of the line, so the loop goes on from what was sent. MSG_NOSIGNAL
  // makes a closed peer an error return instead of a SIGPIPE that would end the test program.
  // After a failure the reply is still read.
  while (sent < out.size()) {
    const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  if (o.read_after_ms) usleep(unsigned(o.read_after_ms) * 1000u);
  while (o.ready_to_read && !o.ready_to_read() && now_ms() < deadline) usleep(1000);
  if (o.ready_to_read) {
    // Hold the reading back until the reply has begun to arrive and a few
    // milliseconds more, so that a sender filling the window is seen stalled
    // however late a loaded machine schedules it.
    pollfd first{fd, POLLIN, 0};
    if (poll(&first, 1, int(deadline - now_ms())) > 0) usleep(5000);
  }
  char buf[65536];
  while (now_ms() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(deadline - now_ms())) <= 0) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      // Set on end of stream and on a receive error alike. Running out of time leaves it false,
      // with the text received so far kept.
      r.closed = true;
      break;
    }
    r.text.append(buf, size_t(n));
  }
  close(fd);
  return r;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The result
// is 0 when either call fails.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace debug_client
