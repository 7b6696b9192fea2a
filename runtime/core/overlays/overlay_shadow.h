// Shadow compare of compiled overlay shards against the interpreter (diff
// mode) and the loader's read-only diagnostics: in diff mode a candidate's
// dispatch runs on the interpreter for real while the native function runs
// on a copy of the CPU context with the interpreter's loads replayed and its
// stores compared (load_store_shadow.h), until the
// candidate passed 32 comparisons; any difference is recorded and takes
// the candidate out of native execution for the run. The guest always
// continues from the interpreter's result.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Divergence kinds.
enum {
  OVERLAY_DIFF_PENDING_PC = 1,
  OVERLAY_DIFF_GPR = 2,
  OVERLAY_DIFF_HI = 3,
  OVERLAY_DIFF_LO = 4,
  OVERLAY_DIFF_COP0 = 5,
  OVERLAY_DIFF_GTE_DATA = 6,
  OVERLAY_DIFF_GTE_CTRL = 7,
  OVERLAY_DIFF_READY_MULDIV = 8,
  OVERLAY_DIFF_READY_GTE = 9,
  OVERLAY_DIFF_LD_COUNT = 10,
  OVERLAY_DIFF_LD_CURSOR = 11,
  OVERLAY_DIFF_LD_LAST = 12,
  OVERLAY_DIFF_LD_PENDING = 13,
  OVERLAY_DIFF_LD_DELAY = 14,
  OVERLAY_DIFF_CYCLES = 15,
  OVERLAY_DIFF_REPLAY = 16,
  OVERLAY_DIFF_THREAD_SWITCH = 18,
};

PSX_API void overlay_loader_set_diff_mode(int on);
PSX_API int overlay_loader_get_diff_mode(void);
PSX_API void overlay_loader_set_diff_addr(uint32_t address);

// Called by the thread-switch paths: 1 when a native replay is running (it
// is made to unwind).
PSX_API int overlay_loader_shadow_native_thread_switch_bail(void);
PSX_API void overlay_loader_shadow_escape_fixup(uint64_t epoch);
PSX_API void overlay_loader_shadow_scheduler_escape_fixup(void);

PSX_API void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* captured_entry);
// The kind, register index and the two values of the last divergence record
// of an entry (0 when there is none).
PSX_API int overlay_loader_shadow_last_record(uint32_t entry, int32_t* kind, int32_t* index, uint32_t* native_value,
                                              uint32_t* interp_value);
PSX_API int32_t overlay_loader_dump_shadow(char* out, int32_t size);
PSX_API int32_t overlay_loader_dump_shadow_detail(char* out, int32_t size);

PSX_API uint32_t overlay_regs_crc(const void* ctx);
PSX_API uint32_t overlay_loader_write_fp_file(const char* path);
