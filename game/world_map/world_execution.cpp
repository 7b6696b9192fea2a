// The world map's execution tracker (see world_execution.h). A world frame
// starts at 0x80071A58 with its "lui v0, 0x800A"; after it every hook at
// one of the ten world routine entries with the expected word counts that
// site. A frame-start hook with another word ends counting until the next
// good frame start. Counters saturate at all ones.
#include "game/world_map/world_execution.h"

#include <cstring>

#include "game/world_map/world_clouds.h"

namespace {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kFrameStartPc = 0x00071A58u;
constexpr uint32_t kFrameStartWord = 0x3C02800Au;  // lui v0, 0x800A

struct SiteRow {
  uint32_t pc;
  uint32_t word;
  uint32_t index;
};

// WorldExecutionSiteTable: the world routines' entries.
constexpr SiteRow kSites[OD_WORLD_EXECUTION_SITES] = {
    {0x800983A0u, 0x27BDFF90u, 0},  // world drawing entry: addiu sp, sp, -112
    {0x800848F4u, 0x24020800u, 1},  // world models prepare
    {0x80085CDCu, 0x3C02800Au, 2},  // actor context
    {0x800747DCu, 0x3C02800Au, 3},  // entity shadows
    {0x80086798u, 0x3C02800Au, 4},  // clouds
    {0x80089C78u, 0x27BDFFB0u, 5},  // effects
    {0x8008615Cu, 0x27BDFFD8u, 6},  // decorations
    {0x80073B04u, 0x27BDFFC0u, 7},  // horizon
    {0x800737ECu, 0x27BDFFB8u, 8},  // sky
    {0x800740B8u, 0x27BDFFC8u, 9},  // minimap
};

struct Tracker {
  WorldExecutionSnapshot snapshot;
  bool in_world_frame;
};
Tracker g_tracker{};

void count(uint64_t& counter) {
  if (counter == UINT64_MAX) {
    g_tracker.snapshot.saturated = 1;
    return;
  }
  ++counter;
}

const SiteRow* site_row(uint32_t pc, uint32_t word) {
  const uint32_t p = pc & kLow29;
  for (const SiteRow& r : kSites)
    if ((r.pc & kLow29) == p && r.word == word) return &r;
  return nullptr;
}

}  // namespace

void od_render_world_execution_observe(bool active, uint32_t pc, uint32_t word) {
  if (!active) return;
  if ((pc & kLow29) == kFrameStartPc) {
    g_tracker.in_world_frame = word == kFrameStartWord;
    if (g_tracker.in_world_frame) count(g_tracker.snapshot.frames);
    return;
  }
  if (!g_tracker.in_world_frame) return;
  if (const SiteRow* r = site_row(pc, word)) {
    count(g_tracker.snapshot.site_counts[r->index]);
    g_tracker.snapshot.seen_mask |= 1u << r->index;
  }
}

bool od_render_world_execution_site_authorized(uint32_t pc, uint32_t word) {
  return od_render_world_clouds_pending_return_matches(pc, word) || site_row(pc, word) != nullptr;
}

void od_render_world_execution_snapshot(WorldExecutionSnapshot* out) {
  if (out) *out = g_tracker.snapshot;
}

void od_render_world_execution_reset() { g_tracker = Tracker{}; }

void od_render_world_execution_handle_invalidation(const od_render_invalidation_event* event,
                                                   const od_render_invalidation_fanout*) {
  if (event && event->kind == OD_INVALIDATION_RESET) od_render_world_execution_reset();
}
