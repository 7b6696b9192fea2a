// Native midpoint frames: the rate, the frame state and its recording (see
// gl_native_midpoint.h).
#include "render/gl/midpoint/gl_native_midpoint.h"

#include <string.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "render/gl/workload/semantic_fields.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

// One record of the recorded frame, the set being presented and the rate, shared by all the
// functions below. Draws and anchors open a frame on demand, record into the semantic workload and
// fill the midpoint targets; a seal closes the frame, and a cancel or reset abandons it. The start
// values belong together: 2 phases mean 1 midpoint and 30 x 2 = 60 presents a second.
GlNativeMidpointState g_glmid = [] {
  GlNativeMidpointState s{};
  s.phases = 2;
  s.midpoint_count = 1;
  s.target_fps = 60;
  return s;
}();

namespace {

// Step codes handed to gl_midpoint_gl_failed, which keeps the latest in last_gl_operation.
enum : uint32_t { kOpSeed = 1, kOpPhaseRaster = 4 };

// While this holds no new frame is opened, immediate draws go straight to gl_draw_semantic_record,
// and a reset drops the queued items without replaying them.
bool services() { return g_glr.native_services_active != 0; }
bool view_on() { return g_glslots.enabled != 0; }

// Frame interpolation active or still holding frames.
bool interpolation_busy() {
  // Held history counts as busy even after interpolation has gone inactive; the semantic draw
  // entries answer 6 in either case.
  int32_t active = 0, history = 0;
  gl_renderer_interpolation_diag(&active, nullptr, &history, nullptr, nullptr, nullptr);
  return active || history > 0;
}

// A null or unkeyed draw gives the zeroed key with valid 0, so a cancel that has no draw to blame
// can still be noted.
GpuSemanticDrawKey key_of(const GpuSemanticDraw* d) {
  GpuSemanticDrawKey k{};
  if (d && d->interpolation_identity_set) {
    k.scene = d->interpolation_scene;
    k.producer = d->interpolation_id;
    k.primitive = d->interpolation_index;
    k.valid = 1;
  }
  return k;
}

// FNV-1a over a draw's 64-bit words (then its last bytes), folded into a
// running digest: a step a word, since a byte at a time made the digests
// of a frame's draws and phase copies cost as much as drawing them.
uint64_t digest(uint64_t h, const GpuSemanticDraw& d) {
  // A digest of 0 means not started and is replaced by the seed constant, which is why
  // clear_frame_tallies can simply zero the array. The draw's raw bytes are hashed in order, so
  // the result depends on the struct's layout as well as on the order of the draws.
  const auto* p = reinterpret_cast<const uint8_t*>(&d);
  if (!h) h = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= sizeof d; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < sizeof d; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Target 0 comes with the raster, so the start is raised to 1. The loop runs to the end of the
// target range whatever the current count is, which also takes in a target that failed halfway
// through its creation.
void release_targets_from(int first) {
  for (int i = first < 1 ? 1 : first; i < kGlPhaseTargets; ++i) {
    gl_phase_target_release(i);
    for (int s = 0; s < kGlWideSlots; ++s) gl_native_target_release(s, i);
  }
}

// Midpoint targets (and the slots' phase layers) old .. count - 1; on a
// failure whatever this call made is deleted again.
bool create_targets(int old_count, int count) {
  // Growing from 1 midpoint to 3 creates targets 1 and 2. If target 2 fails, both are released and
  // target 0 stays, so the caller can keep its old rate. Phase layers are made just for the slots
  // that have a framebuffer by now.
  const int s = g_glr.scale, first = old_count < 1 ? 1 : old_count;
  for (int i = first; i < count && i < kGlPhaseTargets; ++i) {
    bool ok = gl_phase_target_create(i, 1024 * s, 512 * s) != 0;
    for (int slot = 0; ok && slot < kGlWideSlots; ++slot)
      if (g_glslots.slot[slot].fbo) ok = gl_native_target_ensure(slot, i) != 0;
    if (!ok) {
      release_targets_from(first);
      return false;
    }
  }
  return true;
}

void clear_frame_tallies() {
  GlNativeMidpointState& m = g_glmid;
  memset(m.frame_draws, 0, sizeof m.frame_draws);
  memset(m.frame_digest, 0, sizeof m.frame_digest);
}

// These are the fields that queued triangles take from the state at their flush rather than carry
// themselves, so a difference here means the queue must be drawn before the state is put back.
bool flush_state_differs(const DrawStateSnapshot& a, const DrawStateSnapshot& b) {
  return a.area_left != b.area_left || a.area_top != b.area_top || a.area_right != b.area_right ||
         a.area_bottom != b.area_bottom || a.mask_check != b.mask_check;
}

// Draws into midpoint target i with the transaction's route, which keeps
// the CPU copy, the wide targets and the coherence records out of it. The
// triangles wait in the target's own batch lane: the targets are read only
// after a flush of every lane (the seeding, the presents, any VRAM read),
// so one draw call a target carries a run of keyed draws, where a flush
// around every copy drew each draw twice over.
int draw_into(int i, const GpuSemanticDraw* draw) {
  // Target i uses lane i + 1, so there must be more lanes than targets, which the caller asserts.
  // The status is held until the lane is left, because a failed draw must not leave later draws
  // queued for this target.
  gl_batch_enter_lane(i + 1, g_glraster.phase_fbo[i]);
  const int status = gl_draw_semantic_record(draw, 1, 0);
  gl_batch_leave_lane();
  return status;
}

// The native view column of a draw: its base x.
int draw_base_x(const GpuSemanticDraw* d) {
  // A polygon counts from its left edge when that lies inside the drawing area, else from the
  // area's left. With a width of 320, a left edge of 700 in an area of 640..959 gives column 2 and
  // base x 640. A line, or a polygon without an extent, keeps x 0.
  int x = 0;
  int lo, hi;
  if (d->kind == GPU_SEMANTIC_POLYGON && sd_x_extent(*d, &lo, &hi))
    x = lo > d->draw_left && hi >= d->draw_left && lo <= d->draw_right ? lo : d->draw_left;
  const int w = g_glr.nw_source_width > 0 ? g_glr.nw_source_width : 320;
  // Integer division truncates toward zero, so negative x is rounded down by hand: x = -1 with w =
  // 320 gives column -1, whose base -320 wraps to 704 in the 1024 VRAM columns.
  const int q = x >= 0 ? x / w : -((-x + w - 1) / w);
  return (w * q) & 1023;
}

// Opens a frame when none is open; true when one is open afterwards.
bool ensure_frame() { return g_glmid.frame_open || gl_renderer_native_midpoint_begin(); }

// The kept identity of this frame's keyed draw.
void note_identity(const GpuSemanticDraw* d, int base_x, int slot) {
  // Entries past kGlMidpointIdentities are dropped silently; the draw itself is not affected.
  GlNativeMidpointState& m = g_glmid;
  if (!m.frame_open || !d->interpolation_identity_set) return;
  int32_t& n = m.identity_count[m.identity_half];
  if (n >= kGlMidpointIdentities) return;
  m.identities[m.identity_half][n++] = GlMidpointIdentity{key_of(d), base_x, slot};
}

void tally(const GpuSemanticDraw* draw, const GpuSemanticDraw* phases, int count) {
  GlNativeMidpointState& m = g_glmid;
  // Entry 15 is the current frame and the phases stop below it, so a phase copy can't be counted
  // as the ordinary draw.
  ++m.frame_draws[15];
  m.frame_digest[15] = digest(m.frame_digest[15], *draw);
  for (int i = 0; i < count && i < 15; ++i) {
    ++m.frame_draws[i];
    m.frame_digest[i] = digest(m.frame_digest[i], phases[i]);
  }
}

}  // namespace

bool gl_midpoint_gl_failed(uint32_t operation) {
  // The queue is emptied, not just sampled, so that an old error is not blamed on the next step
  // checked. Of several errors the last is kept and the count rises by one. An error left over
  // from earlier GL work is put down to this operation.
  uint32_t error = GL_NO_ERROR, e;
  while ((e = g_gl.GetError()) != GL_NO_ERROR) error = e;
  if (error == GL_NO_ERROR) return false;
  GlNativeMidpointDiagnostics& d = g_glmid.diag;
  ++d.gl_error_count;
  d.last_gl_error = error;
  d.last_gl_operation = operation;
  return true;
}

// ---- Rate -------------------------------------------------------------------

int gl_renderer_set_native_interpolation_fps(int fps) {
  if (fps == 0) fps = 60;
  if (fps < 30 || fps > 240) return 0;
  GlNativeMidpointState& m = g_glmid;
  // The rate is rounded up to a multiple of 30: 144 gives (144 + 29) / 30 = 5 phases, so 4
  // midpoints and 150 presents a second. 30 gives 1 phase and no midpoint. Rates that round to the
  // phase count already in use change nothing.
  const int phases = (fps + 29) / 30, count = phases - 1;
  if (phases == m.phases) return 1;
  // The reset comes before the targets change, since an open frame, a pending set and the queued
  // items were all made for the old phase count.
  if (!services()) gl_native_midpoint_reset(3);
  // Without a context or raster just the numbers are stored. If creation fails, the function
  // returns before storing them, so the old rate stays in force, though the frame has already been
  // reset.
  if (gl_context_current_or_detached() && g_glraster.vram_fbo) {
    if (count > m.midpoint_count && !create_targets(m.midpoint_count, count)) return 0;
    if (count < m.midpoint_count) release_targets_from(count < 1 ? 1 : count);
  }
  m.phases = phases;
  m.midpoint_count = count;
  m.target_fps = fps;
  // Never below 1, because target 0 exists even when no midpoint is in use.
  g_glr.phase_count = count < 1 ? 1 : count;
  return 1;
}

int gl_renderer_native_interpolation_fps(void) { return 30 * g_glmid.phases; }
int gl_renderer_native_interpolation_target_fps(void) { return g_glmid.target_fps; }

// ---- Frame ------------------------------------------------------------------

int gl_renderer_native_midpoint_begin(void) {
  GlNativeMidpointState& m = g_glmid;
  // Returning the flag makes a repeated call harmless: 1 while a frame is open, 0 when opening is
  // barred. At one phase there are no midpoints, so no frame opens at all.
  if (m.midpoint_count == 0 || services() || m.suspended || m.cancelled || m.frame_open) return m.frame_open;
  const GlRaster& r = g_glraster;
  if (!r.phase_fbo[0] || !gl_context_current_or_detached()) return 0;
  GlPendingItems& p = g_glpending;
  // Items still queued from a set whose phases are done are replayed before the new frame can add
  // its own; if that fails, no frame opens.
  if (p.pending_phases_done && gl_replay_pending_items()) return 0;
  // Batches and uploads must reach the VRAM target before it is copied as the seed, or the
  // midpoints would start from an older picture.
  gl_flush_batches();
  gl_upload_flush();
  if (gpu_semantic_workload_begin() != 0) return 0;
  clear_frame_tallies();
  // Empties the half that is not being written; note_identity appends to the other one.
  m.identity_count[m.identity_half ^ 1] = 0;
  m.frame_open = m.frame_valid = 1;
  m.previous_usable = gpu_semantic_workload_previous_frame_usable();
  ++m.diag.begun;
  if (view_on() && !gpu_ws_present_native_43()) {
    // With the native view shown wide, the phases are carried by the queued items and the slots'
    // layers, so the midpoint targets are not seeded. The cleared flag also keeps
    // gl_draw_semantic_immediate from drawing into them.
    m.canonical_seeded = 0;
  } else {
    m.canonical_seeded = 1;
    // A half-presented set still needs the pictures in these targets, so they are not overwritten;
    // the draws of this frame skip them for the same reason.
    if (!m.pending) {
      const int w = 1024 * g_glr.scale, h = 512 * g_glr.scale;
      // The scissor clips framebuffer blits too, so leaving it on could seed just part of each
      // target.
      g_gl.Disable(GL_SCISSOR_TEST);
      g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.vram_fbo);
      for (int i = 0; i < m.midpoint_count && i < kGlPhaseTargets; ++i) {
        if (!r.phase_fbo[i]) {
          m.frame_valid = 0;
          break;
        }
        g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.phase_fbo[i]);
        g_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      }
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      if (gl_midpoint_gl_failed(kOpSeed) || !m.frame_valid) {
        gl_workload_reset();
        return m.frame_open;
      }
    }
  }
  // The layers start from the slot's picture, unless they still hold a
  // phase set the native view has not finished showing.
  if (m.frame_open && !m.pending && !gl_native_view_phase_set_showing())
    for (int s = 0; s < kGlWideSlots; ++s)
      if (g_glslots.slot[s].fbo) gl_wide_target_copy_layers(s);
  return m.frame_open;
}

int gl_renderer_native_midpoint_seal(void) {
  GlNativeMidpointState& m = g_glmid;
  // An open frame without work is left open, not sealed empty, so later draws can still join it.
  if (!m.frame_open || !m.frame_valid || !gpu_semantic_workload_current_frame_has_work()) return 0;
  if (gpu_semantic_workload_seal() != 0) {
    gl_workload_reset_for_reason(1, 0, nullptr, nullptr);
    return 0;
  }
  // Just the open flag drops; frame_valid stays set for the sealed frame.
  m.frame_open = 0;
  ++m.diag.sealed;
  return 1;
}

void gl_renderer_native_midpoint_cancel(void) { gl_workload_reset_for_reason(1, 0, nullptr, nullptr); }

void gl_native_midpoint_note_cancel(int reason, int status, const GpuSemanticDraw* draw) {
  GlNativeMidpointState& m = g_glmid;
  // The first cancel of a live frame is counted and latched, and the latch stops draws from
  // reopening a frame. Later cancels keep the first one's details. A cancel with no frame open or
  // valid does not latch, so it can't block the next frame.
  if (!m.cancelled && (m.frame_open || m.frame_valid)) {
    m.cancelled = 1;
    GlNativeMidpointDiagnostics& d = m.diag;
    ++d.cancelled;
    if (reason == 2) ++d.cancel_reasons.workload_record;
    else ++d.cancel_reasons.generic;
    d.last_cancel.reason = reason == 2 ? 2 : 1;
    d.last_cancel.status = (uint32_t)status;
    d.last_cancel.workload_current = gpu_semantic_workload_current_count();
    d.last_cancel.identity = key_of(draw);
  }
  m.frame_open = m.frame_valid = m.previous_usable = 0;
}

void gl_native_midpoint_reset(int reason) {
  GlNativeMidpointState& m = g_glmid;
  const int r = reason >= 0 && reason < kGlMidpointResetReasons ? reason : 0;
  auto& rs = m.diag.resets;
  // The tallies come first because they read previous_usable and pending, which are cleared
  // further down.
  ++rs.total;
  ++rs.reasons[r];
  if (m.previous_usable) ++rs.with_previous, ++rs.with_previous_reasons[r];
  if (m.pending) ++rs.with_pending;
  rs.last = (uint32_t)r;
  GlPendingItems& p = g_glpending;
  // The queue must be replayed before its count is zeroed, or the drawing it still holds would be
  // lost. If the context, raster or CPU copy is not there, the items are dropped undrawn.
  if (!services() && g_glr.raster_ready && g_glr.cpu_vram && gl_context_current_or_detached())
    gl_replay_pending_items();
  p.pending_items = 0;
  p.replay_active = 0;
  p.pending_phases_done = 0;
  gl_native_view_forget_phase_set();
  gl_native_parity_clear();
  m.identity_count[0] = m.identity_count[1] = 0;
  m.pending = m.pending_start = 0;
  m.pending_x = m.pending_y = m.pending_y2 = m.pending_w = m.pending_h = 0;
  m.hold_active = m.hold_old_y = m.hold_y = 0;
  m.next_slot = 0;
  m.pending_slot = -1;
  clear_frame_tallies();
  memset(m.pending_draws, 0, sizeof m.pending_draws);
  memset(m.pending_digest, 0, sizeof m.pending_digest);
  // Clearing the cancel latch lets the next draw open a frame again. The rate, the suspended flag
  // and the diagnostic counters survive a reset.
  m.after_duplicate = m.canonical_seeded = m.cancelled = 0;
  gpu_semantic_workload_reset();
  m.frame_open = m.frame_valid = m.previous_usable = 0;
}

void gl_renderer_native_midpoint_reset(void) { gl_native_midpoint_reset(0); }
void gl_renderer_native_midpoint_reset_for_reason(int reason) { gl_native_midpoint_reset(reason); }

void gl_renderer_native_midpoint_set_suspended(int suspended) {
  const int32_t on = suspended ? 1 : 0;
  // Repeating the current setting must not reset, as that would throw away the frame being
  // recorded. A real change resets in both directions, before the flag is stored.
  if (on == g_glmid.suspended) return;
  gl_native_midpoint_reset(6);
  g_glmid.suspended = on;
}

// ---- Semantic draws ---------------------------------------------------------

int gl_draw_semantic_immediate(const GpuSemanticDraw* draw) {
  if (!gl_context_current_or_detached()) return 9;
  if (interpolation_busy()) return 6;
  if (!draw) return 3;
  GlNativeMidpointState& m = g_glmid;
  // The result is ignored on purpose of the flow below: with no frame open, the draw still goes to
  // the VRAM target and simply gets no phase copies.
  if (!services() && !m.suspended && !m.cancelled) ensure_frame();
  gl_upload_flush();
  // The flushes the phase raster left queued decide stencil_valid.
  if (draw->check_mask && gl_batch_side_lanes_pending()) gl_flush_batches();
  // The mask check tests the stencil, so a stale one has to be brought up to date before this
  // draw: the queued items are replayed first, then the stencil is rebuilt from what they drew.
  if (draw->check_mask && !g_glr.stencil_valid) {
    if (gl_replay_pending_for(kReplayMaskCheck)) return 8;
    if (g_glr.raster_ready) gl_rebuild_mask_stencil();
  }
  // No settle per primitive: whatever reads the drawing (a textured draw of
  // a page GL drew into, a guest read, a copy, a present) packs and flushes
  // for itself, and the next packet's stream barrier reports a GL error.
  if (services()) return gl_draw_semantic_record(draw, 1, 0);
  GpuSemanticDraw phases[kGlPendingPhases];
  const int count = m.midpoint_count < kGlPendingPhases ? m.midpoint_count : kGlPendingPhases;
  bool recorded = false;
  uint8_t snapped = 0;
  if (m.frame_open && count > 0) {
    // The phases are recorded before anything is drawn. A refusal costs the frame its midpoints,
    // but the ordinary draw below still happens.
    const int status = gpu_semantic_workload_record_phases(draw, m.phases, phases, count);
    if (status) {
      gl_workload_reset_for_reason(2, status, draw, nullptr);
    } else {
      recorded = true;
      GpuSemanticMatchInfo info{};
      if (gpu_semantic_workload_last_match_info(&info) == 0) snapped = info.snapped_phases;
      tally(draw, phases, count);
    }
  }
  int base_x = 0, slot = -1;
  if (view_on()) {
    // The slot is settled before drawing, so a failure here returns 8 with nothing drawn for this
    // primitive.
    base_x = draw_base_x(draw);
    slot = gl_wide_slot_ensure(base_x);
    if (slot < 0) {
      gl_workload_reset();
      return 8;
    }
  }
  // Without a settle per primitive: it would flush GL after every triangle
  // and replay (and so empty) the items this frame's earlier draws queued.
  if (int status = gl_draw_semantic_record(draw, 1, 0)) {
    gl_workload_reset_for_reason(1, status, draw, nullptr);
    return status;
  }
  // The copies need a seeded target that no pending set is still showing, and phases that were
  // really recorded for this draw; otherwise the array holds nothing usable.
  if (m.frame_open && m.frame_valid && recorded && !m.pending && m.canonical_seeded) {
    static_assert(kGlPhaseTargets < kGlBatchLanes, "a batch lane for every midpoint target");
    for (int i = 0; i < count; ++i) {
      // A phase copy may change the drawing area or other draw state. Saving and restoring around
      // each copy keeps that from leaking into the next phase or the next ordinary draw.
      DrawStateSnapshot saved, after;
      gl_draw_state_save(&saved);
      const int status = draw_into(i, &phases[i]);
      // Queued triangles take the drawing area and the mask check of their
      // flush: a copy that changed either is drawn before they go back.
      gl_draw_state_save(&after);
      if (flush_state_differs(saved, after)) gl_flush_batches();
      gl_draw_state_restore(&saved);
      if (status || gl_midpoint_gl_failed(kOpPhaseRaster)) {
        gl_workload_reset_for_reason(1, status, draw, nullptr);
        break;
      }
    }
  }
  if (!view_on()) return 0;
  gl_wave_capture_offer(draw, recorded ? phases : nullptr, count, base_x, slot);
  note_identity(draw, base_x, slot);
  // Tested only now because the phase raster above may have cancelled the frame; the item is then
  // queued with the current draw alone.
  const bool with_phases = m.frame_valid && recorded && !m.pending;
  const int status = gl_native_midpoint_append_item(draw, with_phases ? phases : nullptr, with_phases ? count : 0,
                                                    base_x, slot, snapped, nullptr);
  if (status) gl_workload_reset_for_reason(1, status, draw, nullptr);
  return status;
}

bool gl_temporal_candidate_test(const GpuSemanticDraw* d, const GlSemanticTemporalCandidate* c, int32_t* key) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  int64_t lo = INT64_MAX, hi = INT64_MIN, sum = 0, last = 0, n = 0;
  int32_t max_sz = 0;
  // Checks one vertex against flags 1 (projective with sz of at least 1) and 8 (has some depth),
  // and gathers the bounds and depths used further down. One refused vertex fails the whole draw.
  auto visit = [&](const GpuSemanticVertex& v) {
    x0 = v.x < x0 ? v.x : x0, x1 = v.x > x1 ? v.x : x1;
    y0 = v.y < y0 ? v.y : y0, y1 = v.y > y1 ? v.y : y1;
    const bool projective = sv_projective(v);
    const int32_t sz = (int32_t)sv_sz(v);
    if ((c->flags & 1) && !(projective && sz >= 1)) return false;
    if ((c->flags & 8) && !sv_has_depth(v) && !projective) return false;
    // The vertex's own depth wins, then its projected sz, then 0.
    const int64_t depth = sv_has_depth(v) ? (int64_t)sv_depth(v) : projective ? (int64_t)sz : 0;
    if (projective && sz > max_sz) max_sz = sz;
    lo = depth < lo ? depth : lo, hi = depth > hi ? depth : hi;
    sum += depth, last = depth, ++n;
    return true;
  };
  const bool polygon = d->kind == GPU_SEMANTIC_POLYGON;
  if (polygon) {
    for (int t = 0; t < d->triangle_count && t < 2; ++t)
      for (const GpuSemanticVertex& v : d->triangles[t].v)
        if (!visit(v)) return false;
  } else {
    for (int l = 0; l < d->line_count && l < 2; ++l)
      for (const GpuSemanticVertex& v : d->lines[l].v)
        if (!visit(v)) return false;
  }
  // No vertex visited means the bounds are still at their extremes and the mean below would divide
  // by zero.
  if (!n) return false;
  // Flag 2 asks for overlap with the candidate's rectangle, whose right and bottom are exclusive:
  // a draw that ends at c->x0 passes, one that starts at c->x1 does not.
  if ((c->flags & 2) && !(x0 < c->x1 && x1 >= c->x0 && y0 < c->y1 && y1 >= c->y0)) return false;
  if (c->flags & 4) {
    if (!polygon || d->triangle_count < 1) return false;
    const GpuSemanticVertex* v = d->triangles[0].v;
    // The alternative positions count only if all three vertices have them, since an area from
    // mixed positions would mean nothing.
    const bool alt = sv_has_alt(v[0]) && sv_has_alt(v[1]) && sv_has_alt(v[2]);
    auto px = [&](int i) { return (int64_t)(alt ? sv_alt_x(v[i]) : v[i].x); };
    auto py = [&](int i) { return (int64_t)(alt ? sv_alt_y(v[i]) : v[i].y); };
    // Twice the signed area, in 64 bits. (0,0), (10,0), (0,10) gives 100, which passes winding 1
    // and fails winding 2. Zero area fails both; other winding values accept either sign.
    const int64_t area = (px(1) - px(0)) * (py(2) - py(0)) - (py(1) - py(0)) * (px(2) - px(0));
    if (c->winding == 1 ? area <= 0 : c->winding == 2 ? area >= 0 : false) return false;
  }
  if (!(c->flags & 8)) {
    // Without flag 8 the key is the largest sz over 16, capped at 239: 1000 gives 62 and 4000
    // gives 239.
    const int32_t k = max_sz >> 4;
    *key = k > 239 ? 239 : k;
    return true;
  }
  int64_t value;
  switch (c->depth_mode) {
    case 0: return false;
    case 1: value = lo; break;
    case 3: value = sum / n; break;
    case 4: value = last; break;
    default: value = hi; break;
  }
  // The range excludes depth_max. The key here is shifted but not capped: a depth of 1000 with a
  // shift of 2 gives 250.
  if (value < c->depth_min || value >= c->depth_max) return false;
  *key = (int32_t)((uint32_t)value >> (c->depth_shift & 31));
  return true;
}

int gl_draw_semantic_temporal_candidate(const GpuSemanticDraw* draw, const GlSemanticTemporalCandidate* c) {
  if (!draw || !c) return 3;
  GlNativeMidpointState& m = g_glmid;
  GlNativeMidpointDiagnostics& d = m.diag;
  ++d.temporal_candidates;
  if (!gl_context_current_or_detached()) return 9;
  if (interpolation_busy()) return 6;
  if (services() || !view_on()) return 0;
  if (!ensure_frame()) return 4;
  if (!m.frame_valid) return 0;
  const GpuSemanticDrawKey key = key_of(draw);
  GpuSemanticDraw previous;
  int32_t unused = 0;
  // Phases are made when the flags are negative or when last frame's draw of the same key passes
  // the test too. Otherwise just the endpoint is recorded, which gives the next frame something to
  // match.
  const bool phased = c->flags < 0 || (gpu_semantic_workload_previous(&key, &previous) == 0 &&
                                       gl_temporal_candidate_test(&previous, c, &unused));
  GpuSemanticDraw phases[kGlPendingPhases];
  const int count = m.midpoint_count < kGlPendingPhases ? m.midpoint_count : kGlPendingPhases;
  // Counted on both sides of the record because a refused one may still have added to the
  // workload; status 5 with a higher count is tallied as such.
  const uint64_t before = gpu_semantic_workload_current_count();
  const int status = phased && count > 0 ? gpu_semantic_workload_record_temporal_phases(draw, m.phases, phases, count)
                                         : gpu_semantic_workload_record_endpoint(draw);
  const uint64_t after = gpu_semantic_workload_current_count();
  if (after > d.temporal_max_current) d.temporal_max_current = after;
  if (status) {
    // Just the first failure keeps its details. The caller still gets 0, as a lost candidate does
    // not fail the game's draw.
    if (!d.temporal_failures) d.first_temporal_failure = {after, (uint32_t)status, key.producer, key.primitive};
    ++d.temporal_failures;
    if (status == 5 && after > before) ++d.temporal_poisoned, ++d.temporal_poisoned_frames;
    return 0;
  }
  ++d.temporal_recorded;
  if (!phased || count == 0) return 0;
  GpuSemanticMatchInfo info{};
  const uint8_t snapped = gpu_semantic_workload_last_match_info(&info) == 0 ? info.snapped_phases : 0;
  GlPendingTemporal t{};
  for (int i = 0; i < count; ++i) {
    int32_t k = 0;
    // Lines keep no winding; polygons keep the current draw's.
    const bool keeps = draw->kind != GPU_SEMANTIC_POLYGON || i >= 8 || !(snapped & (1u << i));
    // Each copy is tested at its own interpolated position, so a draw can show in some phases and
    // not in others: if copies 0 and 2 pass, the mask is binary 101. Bit 8 and up don't exist in
    // snapped, hence the i >= 8 case.
    if (keeps && gl_temporal_candidate_test(&phases[i], c, &k)) {
      t.phase_mask |= 1u << i;
      t.depth_keys[i] = k;
    }
  }
  // With no phase to show, the record is kept as history for later matching and nothing is queued.
  if (!t.phase_mask) {
    if (gpu_semantic_workload_mark_last_temporal_history_only()) ++d.temporal_failures;
    return 0;
  }
  ++d.temporal_queued;
  const int base_x = draw_base_x(draw);
  const int slot = gl_wide_slot_ensure(base_x);
  if (slot < 0) return 8;
  return gl_native_midpoint_append_item(draw, phases, count, base_x, slot, snapped, &t);
}

int gl_renderer_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count) {
  // An empty set succeeds before the pointer is looked at, so null with a count of 0 is accepted.
  if (!count) return 0;
  if (!anchors) return 3;
  if (services()) return 0;
  GlNativeMidpointState& m = g_glmid;
  if (m.suspended || m.cancelled) return 0;
  if (!ensure_frame()) return 4;
  const int status = gpu_semantic_workload_record_anchors(anchors, count);
  if (!status) return 0;
  // A refused set cancels the frame like a refused draw record, so no midpoints are shown from
  // incomplete anchors.
  gl_workload_reset_for_reason(2, status, nullptr, nullptr);
  return status == 3 ? 6 : 3;  // 3: the anchor set overflowed
}

// ---- Diagnostics ------------------------------------------------------------

void gl_renderer_native_midpoint_diag(GlNativeMidpointDiagnostics* out) {
  if (!out) return;
  const GlNativeMidpointState& m = g_glmid;
  *out = m.diag;
  // Written after the copy of the counters, which would overwrite it. This is the rounded rate, so
  // a requested 144 reads 150 here.
  out->target_fps = (uint32_t)(30 * m.phases);
  out->phase_count = (uint32_t)m.midpoint_count;
  for (int i = 0; i < 9; ++i) out->host_queue_flush_reasons[i] = g_glpending.replays_by_reason[i];
  GpuSemanticWorkloadDiagnostics w;
  gpu_semantic_workload_diagnostics(&w);
  out->workload_epoch = w.workload_epoch;
  out->recorded = w.recorded;
  out->frame_open = (uint32_t)m.frame_open;
  out->frame_valid = (uint32_t)m.frame_valid;
  out->suspended = (uint32_t)m.suspended;
  out->previous_usable = (uint32_t)m.previous_usable;
}
