// The native midpoint frames' presents: once per VBlank the recorded frame
// is sealed, the game's cadence decides whether its in-between pictures
// are shown, and floor(phases / 2) pictures are presented, paced across
// the VBlank: the first half of a new frame's midpoints at the VBlank that
// brought it, the rest and the current snapshot at the next one (the
// pending set).
#include <SDL3/SDL.h>

#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"

namespace {

// Present codes of the presentation records.
enum : uint8_t {
  // These values go into last_present_code and into each record's present_code, so renumbering one
  // changes what stored records mean. kCodeMidpoints also gates the vertex counters in
  // present_one.
  kCodeMidpoints = 1,
  kCodePendingNoCandidate = 2,
  kCodeSuspended = 3,
  kCodeNoFrame = 4,
  kCodeEmpty = 5,
  kCodeFailed = 6,
  kCodeStatic = 7,
  kCodeNoDuplicate = 8,
  kCodeUnusableAfterDuplicate = 9,
  kCodeUnusable = 10,
  kCodeUnseeded = 11,
  kCodePendingCandidate = 12,
};

constexpr uint32_t kOpPresentSeed = 9;

// The SDL calls sit behind plain functions so that s_clock can be swapped as a whole and the
// pacing run on another time source.
uint64_t sdl_now() { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency() { return SDL_GetPerformanceFrequency(); }
void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }
GlMidpointClock s_clock{sdl_now, sdl_frequency, sdl_sleep};

// While this is true, an invalid frame and a pending mismatch skip their resets. The resets after
// a failed seal, discard or blit happen regardless.
bool services() { return g_glr.native_services_active != 0; }

// Seals the frame recorded since the last present; true when its
// midpoints are to be shown.
bool seal_at_present(uint8_t* code) {
  GlNativeMidpointState& m = g_glmid;
  GlNativeMidpointDiagnostics& d = m.diag;
  // Without an open frame there is nothing to seal, and after_duplicate keeps its value, so this
  // VBlank does not count as a duplicate.
  if (!m.frame_open) {
    *code = m.suspended ? kCodeSuspended : kCodeNoFrame;
    return false;
  }
  if (!m.frame_valid) {
    if (!services()) gl_workload_reset_for_reason(1, 0, nullptr, nullptr);
    *code = kCodeFailed;
    return false;
  }
  // Entry 15 counts the draws of the current picture; the entries below it belong to the phases.
  // Zero means the game presented without drawing, so the frame is discarded instead of sealed and
  // the next drawn frame is marked as following a duplicate.
  if (m.frame_draws[15] == 0) {
    if (gpu_semantic_workload_discard_current() == 0) {
      m.frame_open = m.frame_valid = 0;
      m.previous_usable = gpu_semantic_workload_previous_frame_usable();
    } else {
      gl_workload_reset_for_reason(1, 0, nullptr, nullptr);
    }
    ++d.duplicate_empty_frames;
    m.after_duplicate = 1;
    *code = kCodeEmpty;
    return false;
  }
  if (gpu_semantic_workload_seal() != 0) {
    gl_workload_reset_for_reason(1, 0, nullptr, nullptr);
    *code = kCodeFailed;
    return false;
  }
  m.frame_open = 0;
  ++d.sealed;
  m.previous_usable = gpu_semantic_workload_previous_frame_usable();
  GpuSemanticWorkloadDiagnostics w;
  gpu_semantic_workload_diagnostics(&w);
  m.last_eligibility = w.last_eligibility;
  auto& e = d.eligibility_frames;
  switch (w.last_eligibility) {
    case kSealEligible: ++e.complete; break;
    case kSealPartialCountMismatch: ++e.partial_count_mismatch; break;
    case kSealPartialIncompleteMatch: ++e.partial_incomplete_match; break;
    case kSealNoPrevious: ++e.no_previous; break;
    case kSealOverflow: ++e.overflow; break;
    case kSealCountMismatch: ++e.count_mismatch; break;
    case kSealIncompleteMatch: ++e.incomplete_match; break;
    case kSealStatic: ++e.static_frames; break;
    default: break;
  }
  // A static frame is sealed, unlike an empty one, but it counts as a duplicate for the cadence
  // all the same.
  if (w.last_eligibility == kSealStatic) {
    ++d.duplicate_static_frames;
    m.after_duplicate = 1;
    *code = kCodeStatic;
    return false;
  }
  // The flag is read before it is cleared because each drawn, non-static frame uses it up. Drawn,
  // empty, drawn lets the second drawn frame show midpoints if it is usable; a game that draws a
  // new picture at every VBlank never sets the flag and gets its current picture.
  const bool usable = m.previous_usable != 0, after = m.after_duplicate != 0;
  m.after_duplicate = 0;
  if (usable && after) {
    ++d.midpoint_candidates;
    *code = kCodeMidpoints;
    return true;
  }
  if (usable) ++d.eligible_without_duplicate_frames, *code = kCodeNoDuplicate;
  else if (after) ++d.ineligible_after_duplicate_frames, *code = kCodeUnusableAfterDuplicate;
  else ++d.ineligible_without_duplicate_frames, *code = kCodeUnusable;
  return false;
}

}  // namespace

// Finds where the buffer being drawn starts along one axis. The drawing offset is tried first,
// then the start of the drawing area, and either must lie at least half a picture from the shown
// origin to count as another buffer. With size 240, limit 512, shown 0, offset 0 and area 256 to
// 495, the offset is too close and 256 is returned. If neither qualifies, the shown origin stays.
int gl_native_midpoint_pick_origin(int size, int limit, int shown, int offset, int area0, int area1) {
  if (size < 1 || size > limit) return shown;
  const int half = size / 2;
  if (offset >= 0 && offset <= limit - size && abs(offset - shown) >= half && offset <= area1 && offset + size > area0)
    return offset;
  if (area0 >= 0 && area0 <= limit - size && abs(area0 - shown) >= half) return area0;
  return shown;
}

void gl_native_midpoint_wait_slot(void) {
  GlNativeMidpointState& m = g_glmid;
  // Up to two phases give one picture per VBlank, so there is nothing to space out. Clearing the
  // slot makes a later, higher phase count start a fresh schedule.
  if (m.phases <= 2) {
    m.next_slot = 0;
    return;
  }
  // Four phases give 120 slots a second, which is two pictures for each VBlank at 60 Hz.
  const uint64_t period = s_clock.frequency() / (uint64_t)(30 * m.phases);
  uint64_t now = s_clock.now();
  // A schedule four or more periods behind restarts at the present time. A smaller delay is made
  // up by the following slots, which then pass without waiting.
  if (!m.next_slot || now >= m.next_slot + 4 * period) m.next_slot = now;
  const uint64_t ms = s_clock.frequency() / 1000;
  // Sleeping can overrun, so it stops at least a millisecond early and the loop below spins for
  // the rest: 5.4 ms left sleeps 4. The test of ms also keeps a clock slower than 1000 ticks a
  // second from dividing by zero.
  while (now < m.next_slot && ms && (m.next_slot - now) >= 2 * ms) {
    s_clock.sleep_ms((uint32_t)((m.next_slot - now) / ms - 1));
    now = s_clock.now();
  }
  while (s_clock.now() < m.next_slot) {
  }
  // The next slot is counted from this slot, not from the current time, so small delays do not add
  // up.
  m.next_slot += period;
}

namespace {

struct Shown {
  uint32_t fbo, texture;
  int phase;  // 1.. for a midpoint target, 0 the current picture
  int x, y;   // source origin (VRAM pixels)
  bool snapshot;
};

// One present of a source rectangle with its record; false when the swap
// was refused.
bool present_one(const Shown& s, int w, int h, int antialias, int fit, uint8_t code, bool from_pending,
                 bool hash_due, int dx, int dy) {
  GlNativeMidpointState& m = g_glmid;
  // The wait comes before any drawing, so the slot times the start of the picture's work and not
  // the swap itself.
  gl_native_midpoint_wait_slot();
  int W, H;
  gl_window_size(&W, &H);
  int px, py, pw, ph;
  (fit ? gl_fit_present_viewport : gl_fit_display_aspect)(W, H, &px, &py, &pw, &ph);
  gl_begin_window_picture(px, py, pw, ph, W, H);
  gl_draw_post_pass(0, (int)s.texture, 1024, 512, s.x, s.y, w, h, antialias, px, py, pw, ph, 1, 1);
  const bool midpoint = s.phase > 0;
  const uint64_t record =
      gl_present_probe_note(midpoint ? kPresNativeMidpoint : kPresNativeCurrent, s.x, s.y, w, h, px, py, pw, ph);
  if (GlPresEvent* e = gl_present_record(record)) {
    e->phase = (uint8_t)s.phase;
    e->phase_count = midpoint ? (uint8_t)m.phases : 0;
    e->present_code = code;
    e->eligibility_code = (uint8_t)m.last_eligibility;
    // Phase p keeps its count and digest in entry p - 1, and the current picture uses entry 15. A
    // pending picture must read the saved arrays, because the frame arrays may already describe a
    // later frame.
    const int entry = midpoint ? s.phase - 1 : 15;
    const uint64_t* draws = from_pending ? m.pending_draws : m.frame_draws;
    const uint64_t* digests = from_pending ? m.pending_digest : m.frame_digest;
    e->phase_digest_valid = draws[entry] != 0;
    e->phase_digest = digests[entry];
    e->native_x = (int16_t)dx, e->native_y = (int16_t)dy, e->native_w = (int16_t)w, e->native_h = (int16_t)h;
  }
  gl_hold_capture_window(0, W, H);
  gl_present_menu_pre_swap();
  // The hashes are taken before the swap, as the window's back buffer is undefined after it.
  // Source rectangles are in VRAM pixels and need the render scale; the window rectangle does not.
  if (hash_due) {
    const int sc = g_glr.scale;
    gl_present_hash_note(record, s.fbo, 0, 0, 1024 * sc, 512 * sc, 3);
    gl_present_hash_note(record, s.fbo, s.x * sc, s.y * sc, w * sc, h * sc, 2);
    gl_present_hash_note(record, s.fbo, s.x * sc, s.y * sc, w * sc, h * sc, 1);
    gl_present_hash_note(record, 0, px, py, pw, ph, 0);
  }
  // A refused swap leaves the record without its completion and the counters unchanged, and the
  // false result ends the caller's loop.
  if (!gl_swap_window_owned(0)) return false;
  gl_present_completed(record, midpoint ? 6 : 5, s.x, s.y, w, h);
  GlNativeMidpointDiagnostics& d = m.diag;
  if (midpoint) ++d.midpoint_presents;
  else ++d.current_presents;
  // Only the middle phase adds these totals, phase 2 of 4 for example, so a frame is counted once
  // however many pictures it gets. An odd phase count has no such phase and adds nothing. The code
  // test keeps pending presents out, when the workload may describe a newer frame.
  if (midpoint && code == kCodeMidpoints && s.phase * 2 == m.phases) {
    GpuSemanticWorkloadDiagnostics w;
    gpu_semantic_workload_diagnostics(&w);
    d.presented_midpoint_matched_vertices += w.matched_vertices;
    d.presented_midpoint_position_changed_vertices += w.position_changed_vertices;
    d.presented_midpoint_distinct_vertices += w.midpoint_distinct_vertices;
    d.presented_midpoint_collapsed_vertices += w.midpoint_collapsed_vertices;
    d.presented_midpoint_formula_failures += w.midpoint_formula_failures;
    d.presented_midpoint_position_delta_fixed += w.position_delta_fixed;
  }
  return true;
}

// The pending set formed: the VRAM target copied into target 0 (the
// current snapshot) and the frame's digests kept. False on a GL error.
bool form_pending(int start, int x, int y, int origin_y, int w, int h) {
  GlNativeMidpointState& m = g_glmid;
  const GlRaster& r = g_glraster;
  const int sw = 1024 * g_glr.scale, sh = 512 * g_glr.scale;
  // The scissor test also clips blits, so it has to be off for the whole VRAM target to be copied.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r.vram_fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, r.phase_fbo[0]);
  // Target 0 held phase 1, which is no longer needed: the pending set starts at a later target.
  // Both rectangles have the same size, so the copy is exact.
  g_gl.BlitFramebuffer(0, 0, sw, sh, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl_midpoint_gl_failed(kOpPresentSeed)) {
    gl_workload_reset_for_reason(1, 0, nullptr, nullptr);
    return false;
  }
  // The counts and digests are copied because the frame arrays are used again by the frame
  // recorded next.
  for (int i = 0; i < 16; ++i) m.pending_draws[i] = m.frame_draws[i], m.pending_digest[i] = m.frame_digest[i];
  m.pending = 1;
  m.pending_start = start;
  // pending_y is the address the game displayed when the set was formed, and pending_y2 is the
  // origin of the buffer its pictures are read from.
  m.pending_x = x, m.pending_y = y, m.pending_y2 = origin_y, m.pending_w = w, m.pending_h = h;
  m.pending_slot = -1;
  return true;
}

}  // namespace

int gl_native_midpoint_take_frame(int continuing) {
  GlNativeMidpointState& m = g_glmid;
  // Nothing drawn since a frame whose phases are still being shown (the
  // next frame begins once they are): the empty duplicate of a 30 fps
  // scene.
  if (continuing && !m.frame_open && !m.suspended) {
    ++m.diag.duplicate_empty_frames;
    m.after_duplicate = 1;
    m.last_present_code = kCodeEmpty;
    return 0;
  }
  uint8_t code = 0;
  // Sealing happens even when midpoint_count is 0, so the workload and the cadence move on
  // although the caller is told there is nothing to show.
  const bool candidate = seal_at_present(&code);
  g_glmid.last_present_code = code;
  return candidate && g_glmid.midpoint_count > 0;
}

void gl_native_midpoint_set_clock(const GlMidpointClock* clock) {
  // The clock is copied, so the caller's structure need not outlive the call. Null brings back the
  // SDL clock.
  s_clock = clock ? *clock : GlMidpointClock{sdl_now, sdl_frequency, sdl_sleep};
}

int gl_renderer_present_native_midpoint(int x, int y, int w, int h, int antialias, int fit) {
  GlNativeMidpointState& m = g_glmid;
  GlNativeMidpointDiagnostics& d = m.diag;
  const GlRaster& r = g_glraster;
  if (!g_glctx.context || !g_glr.raster_ready || !r.vram_fbo || !r.phase_fbo[0]) return 0;
  // Queued draws and uploads have to reach the targets before the frame is sealed and its pictures
  // are read.
  gl_flush_batches();
  gl_upload_flush();
  uint8_t code = 0;
  bool had_pending = false, show_new = false;
  if (m.pending) {
    // The game may still display the old address at the second VBlank. Both addresses are
    // accepted, and the pending pictures are read from pending_y2 either way.
    const bool first_y = y == m.pending_y && y != m.pending_y2;
    const bool same = m.pending_slot < 0 && x == m.pending_x && w == m.pending_w && h == m.pending_h &&
                      (y == m.pending_y2 || y == m.pending_y);
    if (!same) {
      if (m.pending_slot >= 0) ++d.pending_slot_mismatches;
      if (x != m.pending_x) ++d.pending_x_mismatches;
      if (y != m.pending_y2) ++d.pending_y_mismatches;
      if (w != m.pending_w) ++d.pending_width_mismatches;
      if (h != m.pending_h) ++d.pending_height_mismatches;
      const uint32_t last[10] = {(uint32_t)m.pending_slot, (uint32_t)m.pending_x, (uint32_t)m.pending_y2,
                                 (uint32_t)m.pending_w,    (uint32_t)m.pending_h, 0xFFFFFFFFu,
                                 (uint32_t)x,              (uint32_t)y,           (uint32_t)w,
                                 (uint32_t)h};
      for (int i = 0; i < 10; ++i) d.last_mismatch[i] = last[i];
      if (!services()) gl_native_midpoint_reset(8);
      // With the set dropped, had_pending stays false and this present goes on as an ordinary one,
      // sealing the frame below.
      m.pending = 0;
    } else {
      if (first_y) ++d.pending_first_y_presents;
      had_pending = true;
      // The new frame is sealed now, but this VBlank belongs to the older set. Even a candidate
      // shows none of its midpoints here; its current picture becomes the next pending set.
      if (seal_at_present(&code)) {
        if (m.canonical_seeded) ++d.candidate_pending_current, code = kCodePendingCandidate;
        else ++d.candidate_canonical_disabled, code = kCodePendingNoCandidate;
      } else {
        code = kCodePendingNoCandidate;
      }
    }
  }
  if (!had_pending) {
    show_new = seal_at_present(&code);
    if (show_new && !m.canonical_seeded) {
      ++d.candidate_canonical_disabled;
      code = kCodeUnseeded;
      show_new = false;
    }
  }
  const bool has_draws = m.frame_draws[15] != 0;
  // The origin of the buffer being drawn places the new midpoints.
  int ox = x, oy = y;
  if (has_draws) {
    ox = gl_native_midpoint_pick_origin(w, 1024, x, g_glr.offset_x, g_glr.area_left, g_glr.area_right);
    oy = gl_native_midpoint_pick_origin(h, 512, y, g_glr.offset_y, g_glr.area_top, g_glr.area_bottom);
  }
  // Integer division gives 2 for both four and five phases, and the floor of 1 keeps a single
  // phase presenting. While suspended, the current picture is swapped once instead of half times.
  const int half = m.phases / 2 > 0 ? m.phases / 2 : 1;
  const int shows = m.phases == 1 || m.suspended ? 1 : half;
  int vram_y = y;
  // The previous present already showed the newer buffer while the game's address was still the
  // old one. Following that address now would step back a picture, so hold_y replaces it until the
  // address changes.
  if (!had_pending && m.hold_active) {
    if (y == m.hold_old_y) vram_y = m.hold_y;
    else m.hold_active = 0;
  }
  bool ok = true;
  int shown = 0;
  if (had_pending) {
    // With four phases and three midpoints, the first VBlank showed phases 1 and 2. This loop
    // shows phase 3 from target 2, and the next one fills the remaining place with the snapshot.
    for (int i = m.pending_start; ok && shown < half && i < m.midpoint_count; ++i, ++shown)
      ok = present_one({r.phase_fbo[i], r.phase_texture[i], i + 1, m.pending_x, m.pending_y2, false}, w, h,
                       antialias, fit, code, true, true, x, y);
    for (int k = 0; ok && shown < half; ++k, ++shown)
      ok = present_one({r.phase_fbo[0], r.phase_texture[0], 0, m.pending_x, m.pending_y2, true}, w, h, antialias,
                       fit, code, true, shown == half - 1, x, y);
  } else if (show_new) {
    // The midpoints come from the buffer being drawn, at ox and oy, while the game still displays
    // x and y.
    for (int i = 0; ok && i < half; ++i)
      ok = present_one({r.phase_fbo[i], r.phase_texture[i], i + 1, ox, oy, false}, w, h, antialias, fit, code,
                       false, true, x, y);
  } else {
    for (int i = 0; ok && i < shows; ++i)
      ok = present_one({r.vram_fbo, r.vram_texture, 0, x, vram_y, false}, w, h, antialias, fit, code, false, i == 0,
                       x, y);
  }
  m.last_present_code = code;
  // Finish.
  gl_coh_log(kCohPresent, x, y, x + w - 1, y + h - 1);
  if (had_pending) {
    if (y == m.pending_y && y != m.pending_y2) {
      m.hold_active = 1;
      m.hold_old_y = y;
      m.hold_y = m.pending_y2;
    } else {
      m.hold_active = 0;
    }
  }
  // This is cleared before a new set is formed, because form_pending leaves the flag alone when it
  // fails.
  m.pending = 0;
  // A new frame keeps its remaining midpoints, starting at half. A frame sealed behind a pending
  // set starts at midpoint_count, so the next VBlank shows only its snapshot.
  if (show_new) form_pending(half, ox, y, oy, w, h);
  else if (had_pending && has_draws) form_pending(m.midpoint_count, ox, y, oy, w, h);
  gl_raster_rebuild();
  m.cancelled = 0;
  if (!m.suspended && !g_glpending.pending_phases_done) gl_renderer_native_midpoint_begin();
  (void)ok;  // a refused swap still counts as presented: the host must not fall back
  return 1;
}
