// The interpreter's single-record logs (see dirty_ram_logs.h).
#include "debug/dirty_ram_logs.h"

#include "debug/debug_server.h"
#include "runtime/core/links/host_frame.h"

// Defines the three records and their counters, and lets dirty_ram_log_marker overwrite the
// instruction record.
PSX_DEFINE DirtyRamInsnRecord g_dirty_ram_insn_log = {};
PSX_DEFINE uint64_t g_dirty_ram_insn_log_seq = 0;
PSX_DEFINE DirtyRamFlowRecord g_dirty_ram_flow_log = {};
PSX_DEFINE uint64_t g_dirty_ram_flow_log_seq = 0;
PSX_DEFINE DirtyRamBlockRecord g_dirty_ram_block_log = {};
PSX_DEFINE uint64_t g_dirty_ram_block_log_seq = 0;

void dirty_ram_log_marker(uint32_t kind, uint32_t value, uint32_t tag) {
  if (g_insn_log_frozen) return;
  DirtyRamInsnRecord& r = g_dirty_ram_insn_log;
  r = DirtyRamInsnRecord{};
  // The counter ends one past the stored seq, so a counter of 0 means nothing was logged.
  r.seq = g_dirty_ram_insn_log_seq++;
  r.pc = kind;
  r.insn = value;
  r.frame = uint32_t(psx_core::host_frame_count());
  // Only the low eight bits of the difference are kept: tag 58 gives 2, tag 55 gives 255.
  r.transferred = uint8_t(tag - 56);
}
