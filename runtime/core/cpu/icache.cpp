// The instruction cache cost model (see icache.h). A miss ends any overlap
// with an outstanding load (the scoreboard entry under the cursor is
// cleared) and charges its refill through the clock's add operation, so
// device time moves exactly as it does for executed instructions.
//
// During a load/store replay the fetches of the recording run are repeated:
// only the shadow's replay (state 2) runs the model, on the tags snapshot
// taken when the recording began. Guest thread only.
#include "runtime/core/cpu/icache.h"

#include <string.h>

#include "runtime/core/util/env_switch.h"
#include "runtime/core/guest_inline.h"

PSX_DEFINE uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS] = {};
PSX_DEFINE int32_t g_psx_icache_active = -1;

namespace {

constexpr uint32_t kInvalid = 1;
constexpr uint32_t kInvalidBit = 2;
constexpr uint32_t kUncachedAbove = 0x9FFFFFFF;
constexpr uint32_t kUncachedCost = 4;
constexpr uint32_t kLineRefillCost = 7;  // from word 0; one less per later word

enum ShadowState { kShadowIdle, kShadowRecording, kShadowReplaying };

struct IcacheShadow {
  int state;
  uint32_t snapshot[PSX_ICACHE_WORDS];
  uint32_t backup[PSX_ICACHE_WORDS];
};
IcacheShadow s_shadow;

}  // namespace

void psx_icache_reset(void) {
  g_psx_icache_active = psx_env_switch_default_on("PSX_ICACHE");
  for (uint32_t& tag : g_psx_icache_tv) tag = kInvalid;
}

int psx_icache_enabled(void) {
  if (g_psx_icache_active < 0) g_psx_icache_active = psx_env_switch_default_on("PSX_ICACHE");
  return g_psx_icache_active;
}

void psx_icache_fetch(PsxCpuContext* ctx, uint32_t pc) {
  uint32_t slot = (pc >> 2) & (PSX_ICACHE_WORDS - 1);
  if (g_psx_icache_tv[slot] == pc) return;  // a hit does nothing, whatever the mode
  if (g_ls_replay_active && s_shadow.state != kShadowReplaying) return;
  if (!psx_icache_enabled()) return;
  ctx->ld_count[ctx->ld_cursor] = 0;
  ctx->ld_cursor = 0;
  if (pc > kUncachedAbove) {
    psx_cyc_commit(kUncachedCost);
    return;
  }
  uint32_t base = pc & ~0xFu, first = slot & ~3u, w = (pc >> 2) & 3;
  for (uint32_t k = 0; k < 4; ++k) g_psx_icache_tv[first + k] = base + 4 * k + (k < w ? kInvalidBit : 0);
  psx_cyc_commit(kLineRefillCost - w);
}

int psx_icache_tags_valid(const uint32_t* tags) {
  for (uint32_t slot = 0; slot < PSX_ICACHE_WORDS; ++slot) {
    const uint32_t tag = tags[slot];
    if (tag <= kInvalid) continue;
    if (tag > kUncachedAbove || (tag & 1) || ((tag >> 2) & (PSX_ICACHE_WORDS - 1)) != slot) return 0;
  }
  return 1;
}

void psx_icache_fetch_miss(PsxCpuContext* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }
void psx_icache_fetch_fn(PsxCpuContext* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }

int psx_icache_shadow_record_begin(void) {
  if (s_shadow.state != kShadowIdle) return 0;
  memcpy(s_shadow.snapshot, g_psx_icache_tv, sizeof s_shadow.snapshot);
  s_shadow.state = kShadowRecording;
  return 1;
}

int psx_icache_shadow_replay_begin(void) {
  if (s_shadow.state != kShadowRecording) return 0;
  memcpy(s_shadow.backup, g_psx_icache_tv, sizeof s_shadow.backup);
  memcpy(g_psx_icache_tv, s_shadow.snapshot, sizeof s_shadow.snapshot);
  s_shadow.state = kShadowReplaying;
  return 1;
}

// Ending a replay and abandoning the shadow both bring the live tags back.
void psx_icache_shadow_abort(void) {
  if (s_shadow.state == kShadowReplaying) memcpy(g_psx_icache_tv, s_shadow.backup, sizeof s_shadow.backup);
  s_shadow.state = kShadowIdle;
}

void psx_icache_shadow_replay_end(void) { psx_icache_shadow_abort(); }
