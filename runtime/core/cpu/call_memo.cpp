// The call memo (see call_memo.h).
#include "runtime/core/cpu/call_memo.h"

#include <string.h>

PSX_DEFINE PsxCallMemoSlot g_psx_call_memo[PSX_CALL_MEMO_SLOTS] = {};
PSX_DEFINE uint32_t g_psx_call_memo_epoch = 1;

void psx_call_memo_forget(void) {
  // When the count wraps, old slots could carry the new epoch: empty them.
  if (++g_psx_call_memo_epoch == 0) {
    memset(g_psx_call_memo, 0, sizeof g_psx_call_memo);
    g_psx_call_memo_epoch = 1;
  }
}

void psx_call_memo_note(uint32_t pc, PsxGuestFn fn, uint32_t label) {
  if (!pc || !fn) return;
  PsxCallMemoSlot& s = g_psx_call_memo[(pc >> 2) & (PSX_CALL_MEMO_SLOTS - 1)];
  s.pc = pc;
  s.epoch = g_psx_call_memo_epoch;
  s.label = label;
  s.fn = fn;
}
