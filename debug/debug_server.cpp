// The debug server's guest-side surface while no server has been started:
// it keeps the CPU record it is given, and its trace hooks record nothing
// (no trace ring exists until a server is initialised).
#include "debug/debug_server.h"

PSX_DEFINE PsxCpuContext* debug_cpu_ptr = nullptr;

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
