// The interpreter's callee memo: a direct-mapped table of call targets that
// the call road last sent on in the interpreter (no native mod hook, no
// compiled or overlay code took the call, the target's page is modified),
// each stamped with the code evidence the answer rests on: the dirty-RAM
// code generation, the call memo's epoch and the declined-page generation,
// as the page runner's grants are. While that evidence holds, no native mod
// hooks a function or a block and the overlay loader would still decline at
// once, the same call would be sent on again, so the page runner makes it
// in place. Only answers whose checks counted and recorded nothing are
// noted (see interp_callee_memo_may_note), so that a remembered call leaves
// the traces an asked one leaves, but for the static overlay dispatch's
// count of missed addresses.
//
// Guest thread only.
#pragma once

#include <stdint.h>

#include "mods/runtime/mod_runtime.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/export.h"

typedef struct InterpCalleeSlot {
  uint32_t target;  // 0: empty (no call target lies below 0x10000)
  uint32_t code_gen, memo_epoch, declined_gen;
} InterpCalleeSlot;

#define INTERP_CALLEE_SLOTS 64

PSX_DATA InterpCalleeSlot g_interp_callee_memo[INTERP_CALLEE_SLOTS];

// May the call road's answer for target be noted? The text guard's blocked
// count as it stood before the road asked (blocked_before): the guard
// declined without counting, no static overlay image covers target, the
// overlay loader declines at once and the re-entry note does not count it.
PSX_API int interp_callee_memo_may_note(uint32_t target, uint64_t blocked_before);
// The road sent a call to target on in the interpreter.
PSX_API void interp_callee_memo_note(uint32_t target);
PSX_API void interp_callee_memo_clear(void);
// The checks a remembered answer still asks each time: the overlay loader's
// quick decline (its set-up, native execution and entries change without
// moving the code evidence).
PSX_API int interp_callee_memo_live(uint32_t target);

// Zero when an answer for target is noted under the code evidence as it
// stands (the hot callers fold it into one test), and as a question.
static inline uint32_t interp_callee_memo_stamp_differs(uint32_t target) {
  const InterpCalleeSlot* s = &g_interp_callee_memo[(target >> 2) & (INTERP_CALLEE_SLOTS - 1)];
  return (s->target ^ target) | (s->code_gen ^ g_dirty_ram_code_gen) | (s->memo_epoch ^ g_psx_call_memo_epoch) |
         (s->declined_gen ^ g_dirty_declined_gen);
}
static inline int interp_callee_memo_stamped(uint32_t target) { return interp_callee_memo_stamp_differs(target) == 0; }

// Would the call road send a call to target on in the interpreter, as it
// did when the answer was noted? (The word at target is the caller's to
// test: the road refuses the two sentinel words.)
static inline int interp_callee_memo_holds(uint32_t target) {
  if ((interp_callee_memo_stamp_differs(target) | (uint32_t)g_mod_native_functions_hooked |
       (uint32_t)g_mod_native_blocks_hooked) != 0)
    return 0;
  return interp_callee_memo_live(target);
}
