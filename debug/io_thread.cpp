// The debug server's IO thread "psx-dbg-io": accepts one connection at a
// time on the non-blocking listener (waits of up to 5 ms while none is
// pending, ended by an arriving connection),
// serves it only when its socket belongs to our own effective user, reads
// its one request line (at most 5 s after the accept, else the connection
// is closed unanswered), refuses a line that is too long without running
// any of it, answers a line holding "ping" in quotes itself, and otherwise
// hands the line to the emulation thread and waits up to 30 one-second
// time-outs for the reply. A request that is not answered in time gets
// "emu busy or frozen" and stays pending. The ping's answer carries the
// request's id.
//
// The mutex is held from the hand-over to the end of the reply's send
// (released inside each condition wait); the emulation thread's poll reads
// the hand-over word first, so it never waits on a send.
#include <SDL3/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "debug/peer_owner.h"
#include "debug/protocol/line_framing.h"
#include "debug/protocol/reply.h"
#include "debug/protocol/request_args.h"
#include "debug/server_state.h"
#include "runtime/core/time/clock.h"

namespace {

constexpr int kAcceptSleepMs = 5;
constexpr int kLineDeadlineMs = 5000;
constexpr int kRunningCheckMs = 100;
constexpr int kReplyWaitStepMs = 1000;
constexpr int kReplyWaitLimitMs = 29999;
constexpr size_t kSendPiece = 1 << 20;
constexpr int kSendCallSeconds = 2;
constexpr uint64_t kSendBudgetMs = 15000;

constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static_assert(sizeof kBusy - 1 == 40);

uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// A connection of another user: closed unanswered, told once per process.
bool peer_allowed(DebugServerState& s, int fd) {
  const int64_t owner = debug_connection_peer_owner(fd);
  if (owner >= 0 && uint64_t(owner) == uint64_t(geteuid())) return true;
  if (!s.refusal_printed.exchange(true)) {
    char line[96];
    debug_peer_refusal_line(owner, line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
  }
  return false;
}

// Reads the request line; false when the client closed, failed or was too
// slow, or the server is stopping, before a line came. A line too long is
// read (and dropped) to its end while the client keeps sending, so that the
// refusal is not lost to a reset; it is refused whatever ends it.
bool read_line(DebugServerState& s, int fd, DebugLineFramer& framer) {
  const uint64_t deadline = monotonic_ms() + kLineDeadlineMs;
  char chunk[DEBUG_REQUEST_BYTES];
  while (!framer.complete) {
    const uint64_t now = monotonic_ms();
    if (now >= deadline || !s.io_running.load()) return framer.too_long;
    const int wait = int(deadline - now < uint64_t(kRunningCheckMs) ? deadline - now : kRunningCheckMs);
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) return framer.too_long;
    if (ready <= 0) continue;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return framer.too_long;
    debug_frame_feed(framer, chunk, size_t(n));
  }
  return true;
}

// The answer to a line too long to hold: nothing of it ran.
void refuse_long_line(int fd, const DebugLineFramer& framer) {
  char reply[160];
  const int n = snprintf(reply, sizeof reply,
                         "{\"id\":%d,\"ok\":false,\"error\":\"request line is longer than %d bytes\"}\n",
                         debug_request_id(framer.text), DEBUG_REQUEST_BYTES - 1);
  debug_server_send_all(fd, reply, size_t(n));
}

// Hands the line over and sends what comes back.
void exchange(DebugServerState& s, int fd, const char* line) {
  SDL_LockMutex(s.mutex);
  snprintf(s.request_text, sizeof s.request_text, "%s", line);
  const uint64_t number = debug_handover_offer(s.request);
  SDL_SignalCondition(s.request_cond);
  int waited = 0;
  while (!debug_handover_answered(s.request, number) && s.io_running.load()) {
    if (!SDL_WaitConditionTimeout(s.reply_cond, s.mutex, kReplyWaitStepMs)) {
      waited += kReplyWaitStepMs;
      if (waited > kReplyWaitLimitMs) break;
    }
  }
  if (debug_handover_answered(s.request, number)) {
    const DebugReply& reply = debug_reply();
    if (reply.length) debug_server_send_all(fd, reply.data, size_t(reply.length));
    debug_handover_finish(s.request, number);
    SDL_UnlockMutex(s.mutex);
    return;
  }
  // The request stays pending; the fixed answer touches nothing shared.
  SDL_UnlockMutex(s.mutex);
  debug_server_send_all(fd, kBusy, sizeof kBusy - 1);
}

// Closes after the reply, reading what the client still sent so that the
// close does not reset the connection under data it has yet to read.
void finish(int fd) {
  shutdown(fd, SHUT_WR);
  char drain[4096];
  while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  close(fd);
}

void serve(DebugServerState& s, int fd) {
  if (!peer_allowed(s, fd)) {
    close(fd);
    return;
  }
  DebugLineFramer framer;
  if (!read_line(s, fd, framer)) {
    close(fd);
    return;
  }
  if (framer.too_long) {
    refuse_long_line(fd, framer);
  } else if (debug_line_is_ping(framer.text)) {
    char pong[96];
    debug_server_send_all(fd, pong, debug_pong_line(framer.text, pong, sizeof pong));
  } else {
    exchange(s, fd, framer.text);
  }
  finish(fd);
}

}  // namespace

void debug_server_send_all(int fd, const char* data, size_t size) {
  const uint64_t start = monotonic_ms();
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const timeval limit{kSendCallSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  size_t sent = 0;
  while (sent < size) {
    if (monotonic_ms() - start > kSendBudgetMs) break;
    const size_t piece = size - sent < kSendPiece ? size - sent : kSendPiece;
    const ssize_t n = send(fd, data + sent, piece, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
    starvation_watchdog_heartbeat();
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  debug_server_state().send_ms_total.fetch_add(monotonic_ms() - start);
}

int debug_server_io_thread(void*) {
  DebugServerState& s = debug_server_state();
  const int listener = s.listen_fd;
  while (s.io_running.load()) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!s.io_running.load()) break;
      // Up to the sleep while none is pending; a connection that arrives
      // meanwhile ends the wait at once.
      pollfd p{listener, POLLIN, 0};
      poll(&p, 1, kAcceptSleepMs);
      continue;
    }
    serve(s, fd);
  }
  return 0;
}
