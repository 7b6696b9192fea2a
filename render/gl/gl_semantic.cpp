// Pending native-wide items (see gl_semantic.h): the queue, the replay and
// the resets.
#include "render/gl/gl_semantic.h"

#include "render/gl/gl_batch.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_wide_slots.h"

GlPendingItems g_glpending;

int gl_replay_pending_items(void) {
  GlPendingItems& p = g_glpending;
  if (g_glr.native_services_active || p.replay_active || p.pending_items == 0) return 0;
  p.replay_active = 1;
  gl_flush_batches();
  // Base forms, with the phases unless the last present drew them.
  for (int i = 0; i < p.pending_items; ++i) {
    const GlPendingItem& item = p.items[i];
    gl_wide_slot_clear_margins(item.slot, item.y, item.h, item.color, item.layered && !p.pending_phases_done);
  }
  p.pending_items = 0;
  p.pending_phases_done = 0;
  p.replay_active = 0;
  return 0;
}

int gl_replay_pending_for(int reason) {
  GlPendingItems& p = g_glpending;
  if ((p.pending_items > 0 || p.pending_phases_done) && reason > 0 && reason <= kReplaySettle)
    ++p.replays_by_reason[reason];
  return gl_replay_pending_items();
}

int gl_pending_append_margin_clear(int key, int slot, int y, int h, uint16_t color, int layered) {
  GlPendingItems& p = g_glpending;
  if (p.pending_items >= kGlPendingItemCapacity) return 3;
  p.items[p.pending_items++] = GlPendingItem{key, slot, y, h, color, layered ? 1 : 0};
  return 0;
}

void gl_workload_reset(void) {
  // A later replay draws only the items' base forms; the semantic workload
  // and the midpoint frame state have nothing more to reset yet.
  GlPendingItems& p = g_glpending;
  for (int i = 0; i < p.pending_items; ++i) p.items[i].layered = 0;
  ++p.workload_resets;
}

void gl_native_midpoint_reset(int reason) {
  GlPendingItems& p = g_glpending;
  ++p.midpoint_resets;
  ++p.midpoint_resets_by_reason[reason >= 0 && reason <= 20 ? reason : 0];
  p.last_reset_reason = reason;
  if (!g_glr.native_services_active && g_glr.raster_ready && g_glr.cpu_vram && gl_context_current())
    gl_replay_pending_items();
  p.pending_items = 0;
  p.replay_active = 0;
  p.pending_phases_done = 0;
}
