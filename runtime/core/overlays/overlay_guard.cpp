// What native overlay code shares with the memory bus and the guest core:
// the candidate table, the stack of native calls in progress with the
// self-modification guard over their code, the code-write generation, the
// translated-image match memo and the loader's last message. Kept apart from
// the dispatch so that the bus links without the generated glue.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/overlays/overlay_loader_state.h"

PSX_DEFINE PsxFlushCyclesFn g_overlay_flush_pending_cycles = nullptr;

OverlayLoaderState g_ovl;
OverlayCandidate g_ovl_cand[OVL_CAND_CAP];
int32_t g_ovl_cand_count;
PsxFlushCyclesFn g_ovl_owner_flush[OVL_OWNER_CAP];
int32_t g_ovl_owner_count;
PSX_DEFINE int32_t g_call_unit_depth = 0;

int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

int32_t g_ovl_active[OVL_ACTIVE_CAP];
int32_t g_ovl_active_count;
uint8_t g_ovl_page_active[OVL_RAM_PAGES];
uint32_t g_ovl_inprogress;
uint32_t g_ovl_write_gen = 1;
int g_ovl_neg_stale;
OverlayStaticMemo g_ovl_static[OVL_STATIC_MEMO_SLOTS];

namespace {

char s_last_msg[256];

}  // namespace

void overlay_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
  va_end(ap);
}

const char* overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_log_clear(void) { s_last_msg[0] = 0; }

int32_t overlay_active_innermost(void) { return g_ovl_active_count ? g_ovl_active[g_ovl_active_count - 1] : -1; }

uint32_t overlay_loader_get_inprogress(void) { return g_ovl_inprogress; }
uint32_t overlay_loader_native_inprogress(void) { return g_ovl_inprogress; }

// ---- Store side ------------------------------------------------------------------------

void overlay_loader_note_code_write(void) { if (++g_ovl_write_gen == 0) {
    g_ovl_write_gen = 1;
    g_ovl_neg_stale = 1;
  }; }

void overlay_loader_active_write_check(uint32_t address, uint32_t length) {
  const uint32_t a = address & 0x1FFFFFFFu;
  if (a >= 0x800000 || !g_ovl_page_active[a >> 12]) return;
  const uint64_t end = uint64_t(a) + length;
  for (int32_t i = 0; i < g_ovl_active_count; ++i) {
    OverlayCandidate& c = g_ovl_cand[g_ovl_active[i]];
    if (c.state == 2) continue;
    bool hit = false;
    for (int32_t k = 0; k < c.range_count && !hit; ++k)
      hit = a < uint64_t(c.range_start[k]) + c.range_len[k] && end > c.range_start[k];
    if (!hit) continue;
    if (c.state == 0 && g_ovl.c.registered > 0) --g_ovl.c.registered;
    c.state = 2;
    ++g_ovl.c.blacklistings;
    g_ovl.c.last_write_address = a;
    g_ovl.c.last_write_pc = g_debug_last_store_pc;
    g_ovl.c.last_write_length = length;
    overlay_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, a);
  }
}

void overlay_loader_resync_validation_after_restore(void) {
  for (int32_t i = 0; i < g_ovl_cand_count; ++i)
    g_ovl_cand[i].validated_gen = int32_t(uint32_t(g_ovl_cand[i].validated_gen) - 0x80000000u);
  memset(g_ovl_static, 0, sizeof g_ovl_static);
}

void (*g_ovl_rearm_hook)(void) = nullptr;

void overlay_loader_rearm_after_reset(void) {
  for (uint32_t i = 0; i < OVL_STATIC_MEMO_SLOTS; ++i) g_ovl_static[i] = OverlayStaticMemo{};
  if (g_ovl_rearm_hook) g_ovl_rearm_hook();
}
