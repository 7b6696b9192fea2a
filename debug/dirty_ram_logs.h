// The interpreter's three single-record logs that the debug server keeps:
// the newest logged instruction, control flow and dirty-block dispatch, each
// with its sequence counter. Only dirty_ram_log_marker writes (markers into
// the instruction log, unless the log is frozen); nothing in this system
// calls it. Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct DirtyRamInsnRecord {
  uint64_t seq;
  uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1,
      current_tcb, task_ptr, task_mode, task_submode, frame;
  uint8_t transferred;
} DirtyRamInsnRecord;

typedef struct DirtyRamFlowRecord {
  uint64_t seq;
  uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowRecord;

typedef struct DirtyRamBlockRecord {
  uint64_t seq;
  uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockRecord;

PSX_DATA DirtyRamInsnRecord g_dirty_ram_insn_log;
PSX_DATA uint64_t g_dirty_ram_insn_log_seq;
PSX_DATA DirtyRamFlowRecord g_dirty_ram_flow_log;
PSX_DATA uint64_t g_dirty_ram_flow_log_seq;
PSX_DATA DirtyRamBlockRecord g_dirty_ram_block_log;
PSX_DATA uint64_t g_dirty_ram_block_log_seq;

// A marker in the instruction log: the record zeroed under the next
// sequence number, with kind as its pc, value as its insn, the host frame
// and (tag - 56) as its transferred byte; nothing while the log is frozen.
PSX_API void dirty_ram_log_marker(uint32_t kind, uint32_t value, uint32_t tag);
