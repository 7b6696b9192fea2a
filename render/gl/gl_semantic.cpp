// Pending native-wide items (see gl_semantic.h): the replay and the resets.
// No item is ever queued yet, so a replay only guards and counts.
#include "render/gl/gl_semantic.h"

#include "render/gl/gl_batch.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_state.h"

GlPendingItems g_glpending;

int gl_replay_pending_items(void) {
  GlPendingItems& p = g_glpending;
  if (g_glr.native_services_active || p.replay_active || p.pending_items == 0) return 0;
  p.replay_active = 1;
  gl_flush_batches();
  // The items' base forms and phases would be drawn here.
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

void gl_workload_reset(void) {
  // Drops the phase copies of pending items; the semantic workload and the
  // midpoint frame state have nothing to reset yet.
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
