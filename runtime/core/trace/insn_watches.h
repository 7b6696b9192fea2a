// One-shot instruction watches of the interpreter that the debug server
// arms and reports: the instruction freeze (the nth offer of an address to
// the overlay loader freezes the instruction log), the freeze snapshot, the
// return-address load watch, the s3 smear watch and the instruction gate.
// Only the freeze counter and the frozen flag are driven by the
// interpreter; the snapshots and the gate keep what the debug commands set.
// Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct PsxFreezeSnapshot {
  int32_t valid;
  uint32_t pc, insn, tcb;
  uint32_t regs[32];
  uint32_t on_target;  // the freeze-on-target address
} PsxFreezeSnapshot;

typedef struct PsxRaLoadWatch {
  uint32_t value;  // the watched value
  int32_t valid;
  uint32_t load_pc, insn, before_ra, src_addr;
  uint32_t regs[32];
} PsxRaLoadWatch;

typedef struct PsxS3SmearWatch {
  uint32_t lo, hi, excl;
  int32_t valid;
  uint32_t pc, insn, s3_old, s3_new, call_target, frame;
} PsxS3SmearWatch;

PSX_DATA uint32_t g_insn_freeze_addr;  // physical (29-bit); 0 = none
PSX_DATA uint32_t g_insn_freeze_nth;
PSX_DATA uint32_t g_insn_freeze_count;
PSX_DATA PsxFreezeSnapshot g_freeze_snap;
PSX_DATA PsxRaLoadWatch g_ra_load_watch;
PSX_DATA PsxS3SmearWatch g_s3_smear_watch;
PSX_DATA uint32_t g_insn_gate_lo;
PSX_DATA uint32_t g_insn_gate_hi;
PSX_DATA int32_t g_insn_log_frozen;  // the debug server's instruction-log freeze

// The fallback chain's offer of phys to the overlay loader: counts offers
// of the freeze address and freezes the instruction log at the nth.
static inline void insn_freeze_note_offer(uint32_t phys) {
  if (__builtin_expect(g_insn_freeze_addr != 0 && phys == g_insn_freeze_addr, 0)) {
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
  }
}

// The MIPS names of the 32 general registers ("zero", "at", ... "ra").
PSX_API const char* psx_gpr_name(uint32_t index);
