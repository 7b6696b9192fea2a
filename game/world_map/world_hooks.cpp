// The shared world hook state (see world_hooks.h). The code watch rows are
// the guest routines (and their tables) the horizon and effects builds
// depend on; a write into any of them makes pending work of that element
// stale. Game data of the one build, kept here only.
#include "game/world_map/world_hooks.h"

#include <cstring>
#include <initializer_list>

#include "game/world_map/decorations/decorations.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_hooks.h"
#include "game/world_map/terrain/terrain_shadow.h"

namespace {

// With the segment bits masked off, 0x80073B04, 0xA0073B04 and 0x00073B04 all name the same guest
// code.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

struct CodeRow {
  uint32_t address;
  uint32_t length;
};

// Lengths are in bytes and the end is exclusive: 0x80073B04 with 812 covers up to, but not
// including, 0x80073E30.
constexpr CodeRow kHorizonCode[] = {
    {0x80071B50u, 24},  {0x800739B8u, 332}, {0x80073B04u, 812}, {0x8009A300u, 64},
    {0x80043A1Cu, 84},  {0x80043BFCu, 40},  {0x800453ACu, 60},  {0x8004931Cu, 352},
    {0x80049EFCu, 48},  {0x80049F8Cu, 32},  {0x8004A73Cu, 120}, {0x8004A92Cu, 104},
};

// Checked independently of the horizon rows, so one write can touch both lists. A 20-byte write at
// 0x80049EEC reaches the end of the 0x80049DCC row here and the start of the horizon's 0x80049EFC
// row.
constexpr CodeRow kEffectsCode[] = {
    {0x80071A90u, 32},  {0x8008901Cu, 268}, {0x80089748u, 1328}, {0x80089C78u, 1616}, {0x80093534u, 168},
    {0x80049DCCu, 292}, {0x8004B18Cu, 408}, {0x8009AFF0u, 80},   {0x8009B040u, 320},
};

// A last_reason of 0 means that none was recorded, so each letter must be non-zero.
constexpr uint32_t kReasonHorizonBoundary = 'b';
constexpr uint32_t kReasonHorizonCode = 'c';
constexpr uint32_t kReasonEffectsBoundary = 'h';
constexpr uint32_t kReasonEffectsCode = 'i';

// Kept in one struct so that a reset can zero it with a single assignment.
struct HookState {
  WorldHorizonHookState horizon;
  WorldEffectsHookState effects;
  uint32_t terrain_temporal_coverage;
};
HookState g_hooks{};

// Half-open overlap test. For the row at 0x80071B50, a 4-byte write at 0x80071B4C ends exactly at
// the row and misses, while a 5-byte write hits.
template <unsigned N>
bool touches(const CodeRow (&rows)[N], uint32_t address, uint32_t length) {
  // The sum is taken in 64 bits because a masked address plus a large length can exceed 32 bits
  // and would wrap.
  const uint64_t p = address & kLow29;
  const uint64_t end = p + length;
  for (const CodeRow& r : rows) {
    const uint64_t row = r.address & kLow29;
    if (end > row && p < row + r.length) return true;
  }
  return false;
}

}  // namespace

bool od_render_world_simple_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  // The length test is needed because a zero length strictly inside a row would still pass the
  // overlap test.
  const bool horizon = length != 0 && touches(kHorizonCode, address, length);
  const bool effects = length != 0 && touches(kEffectsCode, address, length);
  const uint8_t touched = horizon || effects;
  if (out) {
    std::memset(out, 0, sizeof *out);
    // These bytes only say that something was touched; which element it was is found in the mask
    // alone.
    for (int b : {0, 1, 2, 8, 9, 10, 11}) out->flags[b] = touched;
    out->mask = (horizon ? OD_WORLD_FAMILY_HORIZON : 0u) | (effects ? OD_WORLD_FAMILY_EFFECTS : 0u);
  }
  // The answer does not depend on out, so a null out makes this a plain test.
  return touched;
}

void od_render_world_simple_register_code_watches(MutationWatchCallback callback) {
  if (!callback) return;
  for (const CodeRow& r : kHorizonCode) callback(r.address & kLow29, r.length);
  for (const CodeRow& r : kEffectsCode) callback(r.address & kLow29, r.length);
}

// The block is static and is cleared by assignment in place, so the pointer stays valid across
// clears and resets, though the contents change under its holder.
WorldHorizonHookState* od_render_world_horizon_hook_state() { return &g_hooks.horizon; }
WorldEffectsHookState* od_render_world_effects_hook_state() { return &g_hooks.effects; }

void od_render_world_horizon_clear(bool boundary, uint32_t reason) {
  WorldHorizonHookState& h = g_hooks.horizon;
  // With nothing pending, blocked and last_reason stay as they are, even at a boundary.
  if (!h.counters.pending) return;
  const WorldHorizonSnapshot kept = h.counters;
  // Assigning a fresh struct drops the whole working area, including fields added later; only the
  // counters are carried over.
  h = WorldHorizonHookState{};
  h.counters = kept;
  h.counters.pending = 0;
  if (!boundary) return;
  h.counters.blocked = 1;
  // If a code change recorded 'c' and new work is later dropped at a scene boundary, the reason
  // remains 'c'.
  if (h.counters.last_reason == 0) h.counters.last_reason = reason;
}

void od_render_world_effects_clear(bool boundary, uint32_t reason) {
  WorldEffectsHookState& e = g_hooks.effects;
  const bool pending = e.counters.pending != 0;
  // Held primitives count as work to drop even when nothing is pending.
  if (!pending && e.native_primitive_count == 0) return;
  const WorldEffectsSnapshot kept = e.counters;
  e = WorldEffectsHookState{};
  e.counters = kept;
  e.counters.pending = 0;
  // Dropping held primitives alone neither blocks nor records a reason; that takes pending work.
  if (!boundary || !pending) return;
  e.counters.blocked = 1;
  if (e.counters.last_reason == 0) e.counters.last_reason = reason;
}

void od_render_world_simple_invalidate_semantic_shadows() {
  od_world_terrain_water_shadow_lifecycle_invalidate();
  od_world_entity_shadows_shadow_lifecycle_invalidate();
  od_world_decorations_shadow_lifecycle_invalidate();
  od_world_minimap_shadow_invalidate();
}

// Leaves the builder-side shadows alone, unlike the scene boundary event below, which also
// invalidates them.
void od_render_world_simple_scene_boundary() {
  od_render_world_horizon_clear(true, kReasonHorizonBoundary);
  od_render_world_effects_clear(true, kReasonEffectsBoundary);
}

void od_render_world_simple_reset() {
  // Coverage is a setting that the terrain builder was told as well, so it is saved across the
  // zeroing and the getter keeps reporting the last value set. The counters, blocked and
  // last_reason do not survive here.
  const uint32_t coverage = g_hooks.terrain_temporal_coverage;
  g_hooks = HookState{};
  g_hooks.terrain_temporal_coverage = coverage;
  od_render_world_terrain_water_hook_reset();
  od_world_terrain_water_shadow_reset();
  od_world_entity_shadows_shadow_reset();
  od_world_decorations_shadow_reset();
  od_world_minimap_shadow_reset();
}

namespace {

// A code write that is not for every range: by the family bits it carries.
void code_write(uint32_t families) {
  // Horizon is tested first, then particles, then effects. Mask 0x420 clears the horizon with 'c'
  // and the effects without a reason; 0x440 clears the horizon without a reason and the effects
  // with 'i'; 0x400 clears both without a reason.
  if (families & OD_WORLD_FAMILY_HORIZON) {
    od_render_world_horizon_clear(true, kReasonHorizonCode);
    if (families & OD_WORLD_FAMILY_EFFECTS) od_render_world_effects_clear(true, kReasonEffectsCode);
    else if (families & OD_WORLD_FAMILY_PARTICLES) od_render_world_effects_clear(false, 0);
  } else if (families & OD_WORLD_FAMILY_PARTICLES) {
    od_render_world_horizon_clear(false, 0);
    if (families & OD_WORLD_FAMILY_EFFECTS) od_render_world_effects_clear(true, kReasonEffectsCode);
    else od_render_world_effects_clear(false, 0);
  } else if (families & OD_WORLD_FAMILY_EFFECTS) {
    od_render_world_effects_clear(true, kReasonEffectsCode);
  } else if (!(families & OD_WORLD_FAMILY_SKY)) {
    // With none of the four family bits set nothing changes. Sky alone falls through and only
    // invalidates the shadows.
    return;
  }
  od_render_world_simple_invalidate_semantic_shadows();
}

}  // namespace

void od_render_world_simple_handle_invalidation(const od_render_invalidation_event* event,
                                                const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    // Drops pending work without blocking and keeps the counters, whereas the reset event zeroes
    // them.
    case OD_INVALIDATION_COLD_RESET:
      od_render_world_horizon_clear(false, 0);
      od_render_world_effects_clear(false, 0);
      od_render_world_simple_invalidate_semantic_shadows();
      return;
    case OD_INVALIDATION_SCENE_BOUNDARY:
      od_render_world_horizon_clear(true, kReasonHorizonBoundary);
      od_render_world_effects_clear(true, kReasonEffectsBoundary);
      od_render_world_simple_invalidate_semantic_shadows();
      return;
    case OD_INVALIDATION_GUEST_WRITE:
      // When this flag is set the write counts for every range, so the family bits are not
      // consulted.
      if (event->flags[7]) {
        od_render_world_horizon_clear(true, kReasonHorizonCode);
        od_render_world_effects_clear(true, kReasonEffectsCode);
        od_render_world_simple_invalidate_semantic_shadows();
      } else {
        code_write(event->classification);
      }
      return;
    // The one handled kind that leaves the builder-side shadows as they are.
    case OD_INVALIDATION_LOADER_MISMATCH:
      od_render_world_horizon_clear(false, 0);
      od_render_world_effects_clear(false, 0);
      return;
    case OD_INVALIDATION_RESET: od_render_world_simple_reset(); return;
    default: return;
  }
}

void od_render_world_simple_set_terrain_temporal_coverage(uint32_t coverage) {
  // The raw value is kept for the getter while the terrain gets only on or off: 2 is stored as 2
  // and passed on as true.
  g_hooks.terrain_temporal_coverage = coverage;
  od_world_terrain_water_set_temporal_coverage(coverage != 0);
}

uint32_t od_render_world_simple_terrain_temporal_coverage() { return g_hooks.terrain_temporal_coverage; }

void od_render_world_horizon_snapshot(WorldHorizonSnapshot* out) {
  if (out) *out = g_hooks.horizon.counters;
}

void od_render_world_effects_snapshot(WorldEffectsSnapshot* out) {
  if (out) *out = g_hooks.effects.counters;
}
