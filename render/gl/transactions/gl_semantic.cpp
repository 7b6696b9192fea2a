// Pending native-wide items (see gl_semantic.h): the queue, the replay and
// the resets.
#include "render/gl/transactions/gl_semantic.h"

#include <cstdlib>
#include <cstring>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "render/gl/workload/semantic_workload.h"

GlPendingItems g_glpending;

namespace {

// Stage of the GL error check after a drawn pass of the items.
constexpr uint32_t kOpItemPass = 5;

// The batches flushed and the GL error queue read after a pass: any error
// is counted (the last kept) and fails the pass.
bool drawn_with_gl_error() {
  gl_flush_batches();
  return gl_midpoint_gl_failed(kOpItemPass);
}

// Draws every pending item's base form, then (unless the last present drew
// them or a phase set is still being shown) each phase; the first failing
// status, else 0.
int replay_items(GlPendingItems& p) {
  // A half presented phase set still owns the layers: the items' phases
  // are left out rather than drawn over pictures not shown yet.
  const bool base_only = p.pending_phases_done || gl_native_view_phase_set_showing();
  for (int i = 0; i < p.pending_items; ++i) {
    const GlPendingItem& item = p.items[i];
    if (item.kind == kPendingMarginClear) {
      gl_wide_slot_clear_margins(item.slot, item.y, item.h, item.color, item.layered && !base_only);
    } else if (int status = gl_native_view_draw_item(i, -1)) {
      return status;
    }
  }
  if (drawn_with_gl_error()) return 8;
  if (base_only) {
    ++p.phase_replays_skipped;
    return 0;
  }
  return gl_native_draw_pending_phases();
}

}  // namespace

int gl_native_draw_pending_phases(void) {
  GlPendingItems& p = g_glpending;
  const int phases = g_glr.phase_count < kGlPendingPhases ? g_glr.phase_count : kGlPendingPhases;
  // Whoever draws the phases first makes their geometry crack-free: an
  // earlier replay in the frame as much as the native view's present.
  if (g_glmid.midpoint_count > 0) {
    if (gl_native_phase_fixup(p.pending_items, phases, &g_glnview.fixup) != 0) return 8;
    if (gl_native_check_phase_geometry(p.pending_items) != 0) return 8;
  }
  gl_native_item_log_write(p.pending_items);
  for (int phase = 0; phase < phases; ++phase) {
    // With several phases each candidate takes its place by its depth in
    // the phase (with one, the present ordered the list already).
    int n = p.pending_items;
    const int32_t* order = phases > 1 ? gl_native_phase_draw_order(p.pending_items, phase, &n) : nullptr;
    for (int k = 0; k < n; ++k) {
      const int i = order ? order[k] : k;
      if (p.items[i].kind == kPendingDraw && p.items[i].layered)
        if (int status = gl_native_view_draw_item(i, phase)) return status;
    }
    if (drawn_with_gl_error()) return 8;
  }
  return 0;
}

int gl_replay_pending_items(void) {
  GlPendingItems& p = g_glpending;
  if (g_glr.native_services_active || p.replay_active || p.pending_items == 0) return 0;
  p.replay_active = 1;
  gl_flush_batches();
  // The draws leave the list here: the next frame's merge finds them (a
  // drawn phase set was noted by its present).
  if (!p.pending_phases_done) gl_native_store_parity(p.pending_items);
  if (int status = replay_items(p)) {
    p.replay_active = 0;
    if (!g_glr.native_services_active) gl_workload_reset();
    return status;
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
  GlPendingItem& item = p.items[p.pending_items++];
  item = GlPendingItem{};
  item.kind = kPendingMarginClear;
  item.key = key, item.slot = slot, item.y = y, item.h = h, item.color = color;
  item.layered = layered ? 1 : 0;
  return 0;
}

int gl_native_midpoint_append_item(const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count,
                                   int base_x, int slot, uint8_t snapped_phases, const GlPendingTemporal* temporal) {
  GlPendingItems& p = g_glpending;
  if (!draw || phase_count < 0 || (phase_count > 0 && !phases)) return 3;
  if (p.pending_items >= kGlPendingItemCapacity) return 3;
  if (!p.draws) {
    p.draws = static_cast<GpuSemanticDraw*>(
        std::calloc((size_t)kGlPendingItemCapacity * kGlPendingDrawStride, sizeof(GpuSemanticDraw)));
    if (!p.draws) return 8;
  }
  const int index = p.pending_items++;
  GlPendingItem& item = p.items[index];
  item = GlPendingItem{};
  item.kind = kPendingDraw;
  item.slot = slot;
  item.base_x = base_x;
  item.layered = 1;
  item.phases_valid = phase_count > 0;
  item.snapped_phases = snapped_phases;
  if (temporal) {
    item.temporal = 1;
    item.phase_mask = temporal->phase_mask;
    item.placed = temporal->placed;
    for (int i = 0; i < kGlPendingPhases; ++i) item.depth_keys[i] = temporal->depth_keys[i];
  }
  GpuSemanticDraw* out = &p.draws[(size_t)index * kGlPendingDrawStride];
  out[0] = *draw;
  const int count = phase_count < kGlPendingPhases ? phase_count : kGlPendingPhases;
  for (int i = 0; i < kGlPendingPhases; ++i) out[1 + i] = i < count ? phases[i] : *draw;
  return 0;
}

void gl_native_pending_move(int from, int to) {
  GlPendingItems& p = g_glpending;
  if (from == to || from < 0 || to < 0 || from >= p.pending_items || to >= p.pending_items || !p.draws) return;
  const GlPendingItem item = p.items[from];
  GpuSemanticDraw copies[kGlPendingDrawStride];
  GpuSemanticDraw* draws = p.draws;
  memcpy(copies, &draws[(size_t)from * kGlPendingDrawStride], sizeof copies);
  // The items between close the gap left behind and open one at `to`.
  const int dst = from < to ? from : to + 1, src = from < to ? from + 1 : to;
  const size_t n = size_t(from < to ? to - from : from - to);
  memmove(&p.items[dst], &p.items[src], sizeof(GlPendingItem) * n);
  memmove(&draws[(size_t)dst * kGlPendingDrawStride], &draws[(size_t)src * kGlPendingDrawStride],
          sizeof(GpuSemanticDraw) * kGlPendingDrawStride * n);
  p.items[to] = item;
  memcpy(&draws[(size_t)to * kGlPendingDrawStride], copies, sizeof copies);
}

int gl_native_pending_insert(int at, const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int phase_count,
                             int base_x, int slot, const GlPendingTemporal* temporal) {
  GlPendingItems& p = g_glpending;
  if (at < 0 || at > p.pending_items) return 3;
  if (int status = gl_native_midpoint_append_item(draw, phases, phase_count, base_x, slot, 0, temporal)) return status;
  gl_native_pending_move(p.pending_items - 1, at);
  return 0;
}

int gl_native_view_draw_item(int index, int phase) {
  GlPendingItems& p = g_glpending;
  if (index < 0 || index >= p.pending_items || !p.draws || phase >= kGlPendingPhases) return 3;
  const GlPendingItem& item = p.items[index];
  // A temporal candidate exists for the phases only, and only for those
  // its mask keeps (the fix-up drops the ones where it turns over).
  if (item.temporal && (phase < 0 || !(item.phase_mask >> phase & 1))) return 0;
  const GpuSemanticDraw& draw = p.draws[(size_t)index * kGlPendingDrawStride + (phase < 0 ? 0 : 1 + phase)];
  // A phase copy lies between two frames: its positions are fractional
  // (floored when drawn).
  const int fractions = gl_semantic_accept_phase_fractions(phase >= 0);
  const int valid = gl_semantic_validate(&draw);
  gl_semantic_accept_phase_fractions(fractions);
  if (valid) return valid;
  // The surface of the item's slot (the base form) or its phase layer.
  if (item.slot < 0 || item.slot >= kGlWideSlots || !g_glslots.enabled) return 0;
  const GlWideSlot& s = g_glslots.slot[item.slot];
  // Phase p draws into layer p (layer 0 is the phase-0 target).
  if (phase >= kGlSlotLayers) return 0;
  const uint32_t fbo = phase < 0 ? s.fbo : s.layer[phase].fbo;
  if (!fbo) return 0;
  GlRendererState& r = g_glr;
  const int32_t active = r.nw_active;
  const uint32_t framebuffer = r.nw_framebuffer;
  const GlNativeSurface saved{r.nw_origin_x, r.nw_mode, r.nw_offset, r.nw_full};
  const GlNativeSurface surface = gl_native_surface_for(&draw, item.base_x);
  gl_flush_batches();
  r.nw_active = 1;
  r.nw_framebuffer = fbo;
  r.nw_origin_x = surface.origin_x;
  r.nw_mode = surface.mode;
  r.nw_offset = surface.offset;
  r.nw_full = surface.full;
  gl_semantic_accept_phase_fractions(phase >= 0);
  const int status = gl_draw_semantic_record(&draw, 1, 1);
  gl_flush_batches();
  gl_semantic_accept_phase_fractions(fractions);
  r.nw_active = active;
  r.nw_framebuffer = framebuffer;
  r.nw_origin_x = saved.origin_x;
  r.nw_mode = saved.mode;
  r.nw_offset = saved.offset;
  r.nw_full = saved.full;
  return status;
}

void gl_workload_reset_for_reason(int reason, int detail, const GpuSemanticDraw* record, const void*) {
  // A later replay draws only the items' base forms.
  GlPendingItems& p = g_glpending;
  for (int i = 0; i < p.pending_items; ++i) {
    p.items[i].layered = 0;
    p.items[i].phases_valid = 0;
  }
  gl_native_midpoint_note_cancel(reason, detail, record);
  ++p.workload_resets;
  ++p.workload_resets_by_reason[reason >= 0 && reason <= 20 ? reason : 0];
  gpu_semantic_workload_reset();
}

void gl_workload_reset(void) { gl_workload_reset_for_reason(1, 0, nullptr, nullptr); }
