// Function trace: the per-dispatch hook of the BIOS dispatcher loops, the
// single place where the runtime sees every guest function entry. It feeds
// the mod runtime and text translation, keeps the recent-dispatch and
// stack-switch rings for crash reports, records armed function entries and
// decides when the game's own code has started.
//
// Guest thread only; crash reports and the debug server read the rings
// without locks.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/core/guest_inline.h"

#define PSX_DISPATCH_TAIL_ENTRIES 128
typedef struct DispatchTailEntry {
  uint64_t cycle;
  uint32_t pc;
  uint32_t ra;
  uint32_t sp;
} DispatchTailEntry;
// Entry n lives at n % 128; g_fntrace_dispatch_seq counts every dispatch.
PSX_DATA DispatchTailEntry g_fntrace_dispatch_ring[PSX_DISPATCH_TAIL_ENTRIES];
PSX_DATA uint64_t g_fntrace_dispatch_seq;

#define PSX_STACK_SWITCH_ENTRIES 512
typedef struct StackSwitchEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t prev_sp;
  uint32_t new_sp;
  uint32_t pc;
  uint32_t ra;
  uint32_t kernel_word;  // the word the pointer at 0x108 names (current TCB)
  uint32_t host_frame;
} StackSwitchEntry;
PSX_DATA StackSwitchEntry g_fntrace_stack_ring[PSX_STACK_SWITCH_ENTRIES];
PSX_DATA uint64_t g_fntrace_stack_seq;

// The latest armed function entry; g_fntrace_entry_seq counts them.
typedef struct FnTraceEntry {
  uint32_t host_frame;
  uint32_t pc;
  uint32_t ra;
  uint32_t a0, a1, a2, a3;
  uint32_t s3;
  uint32_t sp;
} FnTraceEntry;
PSX_DATA FnTraceEntry g_fntrace_entry;
PSX_DATA uint64_t g_fntrace_entry_seq;

#define PSX_FNTRACE_ARM_MAX 32

// Every PC a BIOS dispatcher loop takes up.
PSX_API void fntrace_record(PsxCpuContext* ctx, uint32_t pc);
// What the common path of fntrace_record compares, for the dispatcher
// loops' inline copy of it: `slow` is non-zero while a dispatch needs more
// than the ring write (the trace-all switch unread or on, targets armed, or
// the game's start still to be seen); the stack pointer and the flattened
// bail count of the last dispatch recorded.
typedef struct FntraceFast {
  int32_t slow;
  uint32_t last_sp;
  uint64_t last_bail_flattened;
} FntraceFast;
PSX_DATA FntraceFast g_fntrace_fast;
// The dispatch ring's entry for one dispatch: the write both the common
// path and the dispatcher loops' inline copy of it make.
static inline void fntrace_ring_write(uint32_t pc, uint32_t ra, uint32_t sp) {
  const uint64_t seq = g_fntrace_dispatch_seq++;
  DispatchTailEntry* e = &g_fntrace_dispatch_ring[seq % PSX_DISPATCH_TAIL_ENTRIES];
  e->cycle = psx_cycle_count_now();
  e->pc = pc;
  e->ra = ra;
  e->sp = sp;
}
// Dispatch rounds recorded so far (g_fntrace_dispatch_seq).
PSX_API uint64_t fntrace_dispatch_rounds(void);

// The game's entry address (physical after masking; size is not used); the
// game counts as not started until a dispatch reaches it or its unchanged
// compiled text.
PSX_API void fntrace_set_game_range(uint32_t entry, uint32_t size);
PSX_API int fntrace_is_game_started(void);
PSX_API void fntrace_mark_game_started(PsxCpuContext* ctx);
// The start test alone, for dispatch roads that bypass fntrace_record.
PSX_API void fntrace_maybe_mark_game_started(PsxCpuContext* ctx, uint32_t pc);
// Nonzero while a game entry is known and the game has not started, the
// only state in which the start test can mark anything (hot callers test it
// first).
PSX_DATA int32_t g_fntrace_game_start_pending;

// Arming: 0 clears the list and arm-all, 0xFFFFFFFF arms every entry, any
// other address is added unless present or the list is full.
PSX_API void fntrace_arm(uint32_t address);
PSX_API void fntrace_arm_clear(void);
PSX_API uint32_t fntrace_arm_count(void);
PSX_API uint32_t fntrace_arm_get(uint32_t index);  // 0 past the end
// Arms from a list in the named environment variable: addresses (0x hex, 0
// octal, decimal) or "all", separated by blanks, commas or semicolons.
PSX_API void fntrace_arm_from_env(const char* name);
// The function-entry record's sequence back to 0.
PSX_API void fntrace_clear(void);

// Time stamps for the parity traces.
PSX_API uint32_t parity_host_frame(void);
PSX_API uint64_t parity_host_cycle(void);
