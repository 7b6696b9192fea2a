// The call memo: a direct-mapped memo from a guest PC to the compiled
// main-executable entry that the dispatcher loop's routing and the fallback
// chain's checks (the text guard, dirty pages, the identity gate) last
// allowed for it, so that a call or return to compiled code skips asking
// them again. It only keeps answers given at the current epoch, and only
// for code whose pages carry no evidence of change at all (no dirty bit, no
// modified or diverged text bit), whose answer therefore follows from the
// page bits and the guard's set-up alone: every place that sets such a bit,
// clears them, arms, disarms or blesses the guard, or replaces code in RAM
// wholesale moves the epoch (psx_call_memo_forget), which forgets every
// entry. What each call must still do (the function trace, the interrupt
// check at the entry, the VSync-query HLE, the native-mod veto) it does.
//
// Guest thread only. Valid C and C++: the generated glue includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/export.h"

typedef struct PsxCallMemoSlot {
  uint32_t pc;     // the guest PC as dispatched
  uint32_t epoch;  // g_psx_call_memo_epoch when noted; any other value: empty
  uint32_t label;  // pending_pc for the call (0 = the function's entry)
  uint32_t unused;
  PsxGuestFn fn;
} PsxCallMemoSlot;

#define PSX_CALL_MEMO_SLOTS 1024

PSX_DATA PsxCallMemoSlot g_psx_call_memo[PSX_CALL_MEMO_SLOTS];
PSX_DATA uint32_t g_psx_call_memo_epoch;  // starts at 1, so zeroed slots are empty

// Every remembered answer may have changed. The epoch it moves also stamps
// the interpreter's page grants (what the dirty and modified-text bitmaps
// said): forgetting less than everything here would leave those stale.
PSX_API void psx_call_memo_forget(void);
// The compiled main executable ran pc through fn (label in pending_pc),
// after every check allowed it.
PSX_API void psx_call_memo_note(uint32_t pc, PsxGuestFn fn, uint32_t label);

static inline const PsxCallMemoSlot* psx_call_memo_find(uint32_t pc) {
  const PsxCallMemoSlot* s = &g_psx_call_memo[(pc >> 2) & (PSX_CALL_MEMO_SLOTS - 1)];
  return s->pc == pc && s->epoch == g_psx_call_memo_epoch ? s : 0;
}
