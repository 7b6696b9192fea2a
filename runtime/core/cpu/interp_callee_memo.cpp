// The interpreter's callee memo (see interp_callee_memo.h).
#include "runtime/core/cpu/interp_callee_memo.h"

#include <string.h>

#include "runtime/core/links/glue_links.h"

PSX_DEFINE InterpCalleeSlot g_interp_callee_memo[INTERP_CALLEE_SLOTS] = {};

int interp_callee_memo_may_note(uint32_t target, uint64_t blocked_before) {
  return dirty_ram_text_native_blocked() == blocked_before && !glue::overlay_known(target) &&
         glue::overlay_call_declines_early(target) && !dirty_ram_interp_reentry_counted(target);
}

void interp_callee_memo_note(uint32_t target) {
  // Targets 256 bytes apart share a slot, the newer replacing the older: 0x80010000 and 0x80010100
  // both land in slot 0.
  InterpCalleeSlot& s = g_interp_callee_memo[(target >> 2) & (INTERP_CALLEE_SLOTS - 1)];
  // A later change to one of these three counters makes the entry stale without touching the
  // table.
  s = {target, g_dirty_ram_code_gen, g_psx_call_memo_epoch, g_dirty_declined_gen};
}

// Target 0 matches no real call, so cleared slots miss even while the counters are zero too.
void interp_callee_memo_clear(void) { memset(g_interp_callee_memo, 0, sizeof g_interp_callee_memo); }

int interp_callee_memo_live(uint32_t target) { return glue::overlay_call_declines_early(target); }
