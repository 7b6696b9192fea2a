// The debug server's life cycle and the entry points the runtime calls:
// start-up (environment-driven settings, the listener on 127.0.0.1, the
// profiler and IO threads, the trace rings), the emulation thread's poll
// and pause wait, shutdown, status, the CPU record, and the last-writer
// lookup of crash reports.
//
// Threads: everything here runs on the emulation thread; the IO thread
// (io_thread.cpp) shares the request exchange under the mutex. A poll with
// nothing pending reads one word and takes no lock.
#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug/crash_traces.h"
#include "debug/output_files.h"
#include "debug/pc_probe.h"
#include "debug/profiler.h"
#include "debug/protocol/reply.h"
#include "debug/rings.h"
#include "debug/server_state.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"

PSX_DEFINE PsxCpuContext* debug_cpu_ptr = nullptr;

namespace {

constexpr uint32_t kWriterSearch = 131072;

// The game's pending guest transition: a call of its scene routine,
// returning to a kernel stub, then a resume in the caller.
constexpr uint32_t kTransitionFunction = 0x8001996C;
constexpr uint32_t kTransitionReturn = 0x80001720;
constexpr uint32_t kTransitionResume = 0x80019ACC;

DebugServerState s_server;

bool set(const char* v) { return v && *v; }

void read_record_frame() {
  const char* v = getenv("PSX_RECORD_FRAME");
  if (set(v)) debug_record_frame_arm(strtoll(v, nullptr, 0));
}

void read_watch_range() {
  const char* v = getenv("PSX_READ_WATCH");
  if (!set(v)) return;
  char text[64];
  snprintf(text, sizeof text, "%s", v);
  char* comma = strchr(text, ',');
  if (!comma) return;
  *comma = '\0';
  DebugRecordFrame& r = debug_record_frame();
  r.watch_lo = uint32_t(strtoul(text, nullptr, 0));
  r.watch_hi = uint32_t(strtoul(comma + 1, nullptr, 0));
  if (r.watch_lo < r.watch_hi) g_ram_read_watch_active = 1;
}

// "lo - hi" with one of , - : ; between the numbers.
void read_fn_filter() {
  const char* v = getenv("PSX_FN_FILTER");
  if (!set(v)) return;
  char* end;
  const unsigned long lo = strtoul(v, &end, 0);
  if (end == v) return;
  const char* p = end;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const unsigned long hi = strtoul(p, &end, 0);
  if (end == p || lo >= hi) return;
  DebugFnTraceState& fn = debug_rings().fn;
  fn.filter_lo = uint32_t(lo);
  fn.filter_hi = uint32_t(hi);
  fn.filter_active = 1;
}

// Step 5: the listener. false (with the error kept) when socket() or
// bind() failed.
bool open_listener(DebugServerState& s) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    s.last_socket_error = errno;
    printf("corvane: debug server socket() FAILED\n");
    fflush(stdout);
    return false;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(s.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    s.last_socket_error = errno;
    printf("corvane: debug server bind(%d) FAILED\n", s.port);
    fflush(stdout);
    close(fd);
    s.listen_fd = -1;
    return false;
  }
  s.last_socket_error = 0;
  listen(fd, 16);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  s.listen_fd = fd;
  printf("corvane: debug server LISTENING on 127.0.0.1:%d\n", s.port);
  fflush(stdout);
  return true;
}

// Step 6: the threads, the exchange's mutex and conditions and the reply
// buffer. The profiler is started once per process.
void start_threads(DebugServerState& s) {
  debug_profiler_start();
  if (!s.mutex) s.mutex = SDL_CreateMutex();
  if (!s.request_cond) s.request_cond = SDL_CreateCondition();
  if (!s.reply_cond) s.reply_cond = SDL_CreateCondition();
  if (!s.mutex || !s.request_cond || !s.reply_cond || !debug_reply_reserve()) return;
  s.io_running.store(1);
  s.io_thread = SDL_CreateThread(debug_server_io_thread, "psx-dbg-io", nullptr);
  if (!s.io_thread) s.io_running.store(0);
}

// Runs the pending request when there is one, unless a command is running.
// The hand-over word is read first: with nothing pending that one load is
// the whole cost.
bool serve_pending(DebugServerState& s) {
  if (PSX_LIKELY(!debug_handover_pending(s.request)) || debug_reply().serving || !s.mutex) return false;
  SDL_LockMutex(s.mutex);
  if (!debug_handover_pending(s.request)) {
    SDL_UnlockMutex(s.mutex);
    return false;
  }
  debug_server_execute();
  return true;
}

}  // namespace

DebugServerState& debug_server_state() { return s_server; }

int debug_server_init(int port) {
  DebugServerState& s = s_server;
  if (port > 0) s.port = port;
  debug_output_folder_init();
  read_record_frame();
  read_watch_range();
  debug_pc_probe_init_from_env();
  if (s.listen_fd < 0) {
    if (!open_listener(s)) return -1;
    start_threads(s);
  }
  debug_rings_init();
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  read_fn_filter();
  return 0;
}

void debug_server_shutdown(void) {
  DebugServerState& s = s_server;
  s.host_wait = nullptr;
  s.host_wait_user = nullptr;
  s.io_running.store(0);
  if (s.io_thread) {
    if (s.mutex) SDL_LockMutex(s.mutex);
    if (s.reply_cond) SDL_BroadcastCondition(s.reply_cond);
    if (s.mutex) SDL_UnlockMutex(s.mutex);
    SDL_WaitThread(s.io_thread, nullptr);
    s.io_thread = nullptr;
  }
  // Closed after the join: the IO thread accepts on it until it stops.
  if (s.listen_fd >= 0) close(s.listen_fd);
  s.listen_fd = -1;
  if (s.client_fd >= 0) close(s.client_fd);
  s.client_fd = -1;
}

int debug_server_poll(void) {
  starvation_watchdog_heartbeat();
  return serve_pending(s_server);
}

void debug_server_wait_if_paused(void) {
  DebugServerState& s = s_server;
  // A stop request ends the pause: the run stops at its next safe point.
  while (s.paused && !psx_stop_requested()) {
    starvation_watchdog_heartbeat();
    serve_pending(s);
    if (!s.paused) break;
    if (!s.host_wait || !s.host_wait(s.host_wait_user)) {
      SDL_PumpEvents();
      SDL_Delay(1);
    }
    starvation_watchdog_heartbeat();
  }
}

int debug_server_set_host_wait_callback(uint8_t (*callback)(void*), void* user) {
  s_server.host_wait = callback;
  s_server.host_wait_user = callback ? user : nullptr;
  return 0;
}

void debug_server_apply_pending_guest_transition(PsxCpuContext* ctx) {
  DebugServerState& s = s_server;
  if (!ctx || psx_get_in_exception() || !s.pending_transition) return;
  ctx->gpr[4] = 0;
  ctx->gpr[31] = kTransitionReturn;
  s.pending_transition = 0;
  debug_reply().serving = 1;
  psx_dispatch_call(ctx, kTransitionFunction, kTransitionReturn);
  ctx->gpr[4] = 0;
  debug_reply().serving = 0;
  psx_scheduler_resume_at(kTransitionResume);
}

void debug_server_get_status(int* listening, int* port, int* last_error) {
  if (listening) *listening = s_server.listen_fd != -1;
  if (port) *port = s_server.port;
  if (last_error) *last_error = s_server.last_socket_error;
}

int debug_server_is_connected(void) { return s_server.client_fd != -1; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_server.send_ms_total.load(); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_set_cpu(PsxCpuContext* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

int debug_server_find_last_ram_writer(uint32_t address, uint32_t* writer_pc, uint32_t* writer_ra) {
  if (!writer_pc || !writer_ra) return 0;
  const DebugRings& r = debug_rings();
  const uint32_t phys = address & 0x1FFFFFFFu;
  const LastWriterRecord* table = nullptr;
  if (phys < 0x200000 && !(phys & 3) && r.ram_writers)
    table = &r.ram_writers[phys >> 2];
  else if (phys >= 0x1F800000u && phys <= 0x1F8003FFu && r.scratch_writers)
    table = &r.scratch_writers[(phys & 0x3FF) >> 2];
  if (table) {
    if (!table->valid) return 0;
    *writer_pc = table->pc;
    *writer_ra = table->ra;
    return 1;
  }
  const DebugRing<AllWritesRecord>& ring = r.all_writes;
  if (!ring.present()) return 0;
  const uint64_t span = ring.total < kWriterSearch ? ring.total : kWriterSearch;
  for (uint64_t i = 1; i <= span; ++i) {
    const AllWritesRecord* rec = ring.slot(ring.total - i);
    if (rec->addr == address) {
      *writer_pc = rec->pc;
      *writer_ra = rec->ra;
      return 1;
    }
  }
  return 0;
}

// Hooks that record nothing in this system.
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_call_entry_cpu(uint32_t, PsxCpuContext*) {}
void debug_server_poll_overlay_actions(void) {}
