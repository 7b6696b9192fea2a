// The instruction watches' state (see insn_watches.h).
#include "runtime/core/trace/insn_watches.h"

// Holds the watch state shared by the interpreter's inline hook and the debug server, and names
// the general registers.
PSX_DEFINE uint32_t g_insn_freeze_addr = 0;
// With 1 the first counted offer freezes the log. The hook tests for equality, so a count already
// past this number does not trigger.
PSX_DEFINE uint32_t g_insn_freeze_nth = 1;
PSX_DEFINE uint32_t g_insn_freeze_count = 0;
PSX_DEFINE PsxFreezeSnapshot g_freeze_snap = {};
PSX_DEFINE PsxRaLoadWatch g_ra_load_watch = {};
PSX_DEFINE PsxS3SmearWatch g_s3_smear_watch = {};
PSX_DEFINE uint32_t g_insn_gate_lo = 0;
PSX_DEFINE uint32_t g_insn_gate_hi = 0;

const char* psx_gpr_name(uint32_t index) {
  static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                         "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                         "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  return index < 32 ? kNames[index] : "";
}
