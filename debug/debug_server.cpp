// The debug server's guest-side surface while no server has been started:
// it keeps the CPU record it is given and the ring of unknown dispatches
// that crash reports show; its trace hooks record nothing (no trace ring
// exists until a server is initialised), so the rings of the freeze dump
// are empty lists.
#include "debug/debug_server.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/host_frame.h"

PSX_DEFINE PsxCpuContext* debug_cpu_ptr = nullptr;
PSX_DEFINE int32_t g_insn_log_frozen = 0;

namespace {
struct UnknownRing {
  PsxUnknownDispatchRecord records[PSX_UNKNOWN_DISPATCH_RING_ENTRIES];
  uint64_t seq;
};
UnknownRing s_unknown;

size_t empty_list(char* buffer, size_t size) {
  if (!buffer || size < 3) return 0;
  buffer[0] = '[';
  buffer[1] = ']';
  buffer[2] = '\0';
  return 2;
}
}  // namespace

void debug_server_set_cpu(PsxCpuContext* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }

void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_probe(uint32_t, PsxCpuContext*) {}
void debug_server_poll(void) {}
void debug_server_log_sio_write(uint32_t, uint32_t) {}

void debug_server_get_status(int* listening, int* port, int* clients) {
  if (listening) *listening = 0;
  if (port) *port = 0;
  if (clients) *clients = 0;
}
uint32_t debug_server_get_tcp_stall_ms(void) { return 0; }
uint32_t debug_server_get_tcp_drops(void) { return 0; }

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  const uint64_t seq = s_unknown.seq++;
  s_unknown.records[seq % PSX_UNKNOWN_DISPATCH_RING_ENTRIES] = PsxUnknownDispatchRecord{
      seq, addr, phys, ra, a0, a1, uint32_t(psx_core::host_frame_count()), g_psx_last_fn_entry,
      g_debug_current_func_addr, g_debug_last_store_pc};
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown.seq; }

int crash_trace_unknown_get(PsxUnknownDispatchRecord* out, uint64_t index) {
  if (!out || index >= s_unknown.seq || s_unknown.seq - index > PSX_UNKNOWN_DISPATCH_RING_ENTRIES) return 0;
  *out = s_unknown.records[index % PSX_UNKNOWN_DISPATCH_RING_ENTRIES];
  return 1;
}

int debug_server_find_last_ram_writer(uint32_t, uint32_t*, uint32_t*) { return 0; }

size_t debug_server_freeze_dump_wtrace_all_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_wtrace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_frame_history_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_sio_pc_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_thread_trace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_restore_trace_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_fn_entry_json(char* b, size_t n) { return empty_list(b, n); }
size_t debug_server_freeze_dump_dirty_block_json(char* b, size_t n) { return empty_list(b, n); }
