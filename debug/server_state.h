// The debug server's module state, shared by its life cycle
// (debug_server.cpp), the IO thread (io_thread.cpp) and the executor
// (executor.cpp).
//
// Threads: the emulation thread owns everything but the request exchange;
// the IO thread reads the running flag and the listening socket, and both
// meet over the request text and hand-over word under the mutex.
#pragma once

#include <SDL3/SDL.h>
#include <stdint.h>

#include <atomic>

#include "debug/handover.h"
#include "debug/protocol/line_framing.h"

#define DEBUG_SERVER_DEFAULT_PORT 4370

struct DebugServerState {
  int port = DEBUG_SERVER_DEFAULT_PORT;
  int client_fd = -1;  // no connection handle is ever held
  int listen_fd = -1;
  int last_socket_error = 0;

  SDL_Mutex* mutex = nullptr;
  SDL_Condition* request_cond = nullptr;  // signalled at a hand-over; nobody waits on it
  SDL_Condition* reply_cond = nullptr;    // signalled when a request is answered, and at shutdown
  DebugHandover request;
  char request_text[DEBUG_REQUEST_BYTES] = {};
  std::atomic<int> io_running{0};
  SDL_Thread* io_thread = nullptr;

  std::atomic<uint64_t> send_ms_total{0};
  std::atomic<bool> refusal_printed{false};

  int paused = 0;
  uint8_t (*host_wait)(void*) = nullptr;
  void* host_wait_user = nullptr;
  int pending_transition = 0;
};

DebugServerState& debug_server_state();

// The body of the "psx-dbg-io" SDL thread.
int debug_server_io_thread(void* unused);

// Sends a reply whole: blocking with a 2 s send time-out per call, in pieces
// of at most 1 MiB, giving up after 15 s; the time counts in the send total.
void debug_server_send_all(int fd, const char* data, size_t size);
