// The render authority's hooks: the warm hook of generated code, the FT4
// bypass, and the interpreter's cold path with its per-instruction flag
// cache.
#include "game/authority/routing/exact_routes.h"
#include "game/authority/observation/hook_observation.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/render_authority.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/proofs/runtime_variant.h"

namespace {

// The route flags that depend only on the instruction (bits 3 to 5), cached
// by pc and word; bits 0 to 2 follow the authorization and are never cached.
// The hook route kinds of an entry and a call at the instruction come from
// the fixed route tables, so the entry keeps them too.
struct ColdFlagEntry {
  uint32_t pc;
  uint32_t word;
  uint32_t flags;
  uint8_t valid;
  uint8_t entry_route;
  uint8_t call_route;
};
constexpr uint32_t kColdCacheEntries = 4096;
ColdFlagEntry s_cold_cache[kColdCacheEntries];

bool cold_on() { return g_psx_od_render_auth_cold_enabled != 0; }

// The cold path is on and the pc lies in code the authority trusts.
bool gated_open(uint32_t pc) { return cold_on() && od_render_auth_pc_authorized(pc); }

bool observe_hook(PsxCpuContext* ctx, uint32_t source, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b) {
  const uint32_t return_address = ctx ? ctx->gpr[31] : 0;
  if (od_render_runtime_composition_observe_auth_hook(ctx, source, kind, pc, word_a, word_b)) return true;
  od_render_auth_observe_proof_hook(source, kind, pc, word_a, word_b, return_address);
  return false;
}

}  // namespace

// The switch itself is the interpreter's byte; turning the path on or off
// here keeps the hooks linked wherever the switch can be set.
void od_render_auth_set_cold_switch(bool on) {
  g_psx_od_render_auth_cold_enabled = on ? 1 : 0;
  od_render_auth_cold_quiet_renew();
}

// The serial of what the verdicts rest on; an active variant makes hooks
// relevant anywhere in its code (or everywhere while it arms), so it only
// suspends them: they hold again once it ends.
static uint32_t s_quiet_serial;

void od_render_auth_cold_quiet_refresh() {
  g_psx_od_render_auth_cold_quiet_gen = cold_on() && !od_render_runtime_variant_active() ? s_quiet_serial : 0;
}

void od_render_auth_cold_quiet_renew() {
  if (++s_quiet_serial == 0) s_quiet_serial = 1;
  od_render_auth_cold_quiet_refresh();
}

// What the flags could ever hold, authorization and scene aside: any route
// of the three hook kinds, a source site, the three cached route bits, or a
// variant's arming call.
bool psx_od_render_auth_cold_instruction_quiet(uint32_t pc, uint32_t word) {
  if (od_render_runtime_composition_cutover_pc_relevant(pc) || od_render_runtime_composition_cutover_post_pc_relevant(pc) ||
      od_render_runtime_composition_overlay_relevant(pc, word))
    return false;
  for (uint32_t kind = 0; kind < 3; ++kind)
    if (od_render_runtime_composition_hook_route_kind(kind, pc, word)) return false;
  return !od_render_runtime_composition_source_pc_relevant(pc) && !od_render_runtime_variant_arms_at(pc);
}

void psx_od_render_auth_cold_enable(int on) {
  od_render_auth_set_cold_switch(on != 0);
  if (on) return;
  od_render_runtime_composition_disable();
  const od_render_invalidation_event notice{};
  od_render_runtime_composition_handle_invalidation(&notice);
}

int psx_od_render_auth_cold_enabled(void) { return g_psx_od_render_auth_cold_enabled; }

bool psx_od_render_auth_warm_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b) {
  return observe_hook(ctx, 2, kind, pc, word_a, word_b);
}

void psx_od_render_auth_cold_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t word_a, uint32_t word_b) {
  if (!cold_on()) return;
  od_render_instrumentation_record_cold_hook();
  observe_hook(ctx, 1, kind, pc, word_a, word_b);
}

bool psx_od_render_auth_native_ft4_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t word) {
  return od_render_runtime_composition_observe_dispatch(ctx, pc, word);
}

// Relevance of a hook whose route kind is known.
static bool relevant_for_route(uint32_t route, uint32_t kind, uint32_t pc) {
  if (route == 4) return true;
  if ((route == 1 || route == 2 || (route == 3 && od_render_auth_state().scene_active)) &&
      od_render_auth_pc_authorized(pc))
    return true;
  return od_render_runtime_variant_hook_relevant(kind, pc);
}

bool psx_od_render_auth_cold_hook_relevant(uint32_t kind, uint32_t pc, uint32_t word) {
  const uint32_t route = od_render_runtime_composition_hook_route_kind(kind, pc, word);
  if (!cold_on()) return false;
  return relevant_for_route(route, kind, pc);
}

uint32_t psx_od_render_auth_cold_instruction_flags(uint32_t pc, uint32_t word) {
  if (!cold_on()) return 0;
  ColdFlagEntry& e = s_cold_cache[(pc >> 2) & (kColdCacheEntries - 1)];
  if (!e.valid || e.pc != pc || e.word != word) {
    uint32_t flags = 0;
    if (od_render_runtime_composition_cutover_pc_relevant(pc)) flags |= PSX_OD_AUTH_COLD_CUTOVER;
    if (od_render_runtime_composition_cutover_post_pc_relevant(pc)) flags |= PSX_OD_AUTH_COLD_POST;
    if (od_render_runtime_composition_overlay_relevant(pc, word)) flags |= PSX_OD_AUTH_COLD_OVERLAY;
    const bool jal = (word >> 26) == 3;
    e = ColdFlagEntry{pc, word, flags, 1, uint8_t(od_render_runtime_composition_hook_route_kind(0, pc, word)),
                      uint8_t(jal ? od_render_runtime_composition_hook_route_kind(1, pc, word) : 0)};
  }
  uint32_t flags = e.flags;
  if (relevant_for_route(e.entry_route, 0, pc)) flags |= PSX_OD_AUTH_COLD_ENTRY;
  if ((word >> 26) == 3 && relevant_for_route(e.call_route, 1, pc)) flags |= PSX_OD_AUTH_COLD_CALL;
  // The site test first: it is cheaper than the candidates' authorization.
  if (od_render_runtime_composition_source_pc_relevant(pc) && gated_open(pc)) flags |= PSX_OD_AUTH_COLD_SOURCE;
  return flags;
}

bool psx_od_render_auth_source_site_lookup(uint32_t pc, uint32_t word, void* out) {
  if (!gated_open(pc)) return false;
  return od_render_runtime_composition_source_site_lookup(pc, word, static_cast<RuntimeVariantSiteMatch*>(out));
}

bool psx_od_render_auth_cold_source_pc_relevant(uint32_t pc) {
  return gated_open(pc) && od_render_runtime_composition_source_pc_relevant(pc);
}

bool psx_od_render_auth_cold_source_observe(uint32_t pc, uint32_t word, uint32_t phase, uint32_t kind) {
  return psx_od_render_auth_cold_source_observe_cpu(nullptr, pc, word, phase, kind);
}

bool psx_od_render_auth_cold_source_observe_cpu(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t phase,
                                                uint32_t kind) {
  if (!cold_on()) return false;
  return od_render_runtime_composition_source_observe(ctx, 1, phase, pc, word, kind);
}
