// Native midpoint frames: in the game's native render mode the renderer
// raises a 30-frame-a-second scene to 30 x phases presents a second by
// drawing in-between pictures from the frame's semantic draws. Each draw is
// recorded in the semantic workload, matched to the previous frame's draw,
// interpolated to each phase and rasterised into one midpoint target per
// phase, while the ordinary draw goes into the VRAM target.
//
// The rate (phases 1..8, initially 2) decides how many midpoint targets
// exist (phases - 1; target 0 comes with the raster, 1..14 from here). A
// frame begins lazily (first semantic draw) or at the end of a present; a
// failed record or GL operation cancels it until the next present; resets
// drop everything, counted by reason.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "render/gl/workload/semantic_workload.h"
#include "runtime/core/export.h"
#include "runtime/gpu/render/gr_backend.h"

constexpr int kGlMidpointResetReasons = 21;
constexpr int kGlMidpointIdentities = 4096;

// Filled by gl_renderer_native_midpoint_diag; the names are the debug
// server's keys.
struct GlNativeMidpointDiagnostics {
  uint32_t target_fps;   // 30 x phases
  uint32_t phase_count;  // midpoint targets in use
  uint64_t begun, sealed, midpoint_presents, current_presents, midpoint_candidates, duplicate_empty_frames,
      duplicate_static_frames, eligible_without_duplicate_frames, ineligible_after_duplicate_frames,
      ineligible_without_duplicate_frames, candidate_pending_current, candidate_canonical_disabled,
      candidate_view_unseeded;
  struct {
    uint64_t complete, partial_count_mismatch, partial_incomplete_match, no_previous, overflow, count_mismatch,
        incomplete_match, static_frames;
  } eligibility_frames;
  uint64_t deferred_current_frames, deferred_current_flushes;
  uint64_t host_queue_flush_reasons[9];
  struct {
    uint64_t total, with_previous, with_pending;
    uint32_t last;
    uint64_t reasons[kGlMidpointResetReasons], with_previous_reasons[kGlMidpointResetReasons];
  } resets;
  uint64_t pending_slot_mismatches, pending_x_mismatches, pending_y_mismatches, pending_width_mismatches,
      pending_height_mismatches, pending_first_y_presents;
  uint32_t last_mismatch[10];
  uint64_t cancelled;
  struct {
    uint64_t generic, workload_record;
  } cancel_reasons;
  struct {
    uint32_t reason, status;
    uint64_t workload_current;
    GpuSemanticDrawKey identity;
  } last_cancel;
  // From the workload at each fill.
  uint64_t workload_epoch, recorded;
  uint64_t temporal_candidates, temporal_recorded, temporal_queued, temporal_failures, temporal_poisoned,
      temporal_poisoned_frames, temporal_max_current;
  struct {
    uint64_t current;
    uint32_t status, producer, primitive;
  } first_temporal_failure;
  uint64_t presented_midpoint_matched_vertices, presented_midpoint_position_changed_vertices,
      presented_midpoint_distinct_vertices, presented_midpoint_collapsed_vertices,
      presented_midpoint_formula_failures, presented_midpoint_position_delta_fixed;
  uint64_t nonsemantic_uploads, nonsemantic_fills, nonsemantic_margin_clears, nonsemantic_copies;
  uint64_t gl_error_count;
  uint32_t last_gl_error, last_gl_operation;
  uint32_t frame_open, frame_valid, suspended, previous_usable;
  // Totals of the retired semantic draws and the workload's motion as the
  // replay evidence prints them; zero until their owners count them.
  struct {
    uint64_t retired_candidates;
    uint64_t retired_inserted;
    uint64_t retired_history_misses;
    uint64_t retired_capacity_misses;
    uint64_t retired_phase_failures;
    uint64_t retired_ineligible_missing_anchors;
    uint64_t retired_ineligible_producer_absent;
    uint64_t winding_component_snaps;
    uint64_t winding_phase_only_rejects;
    uint64_t retired_producer_history_recoveries;
    uint64_t retired_world_model_candidates;
    uint64_t retired_world_model_inserted;
    uint64_t retired_world_model_history_misses;
    uint64_t retired_world_model_history_recoveries;
    uint64_t retired_world_model_producer_context_recoveries;
    uint64_t retired_world_model_class_context_recoveries;
    uint64_t retired_terrain_unmatched;
    uint64_t retired_terrain_eligible;
    uint64_t retired_terrain_missing_current_geometry;
    uint64_t retired_terrain_missing_anchors;
    uint64_t retired_terrain_scene_mismatches;
    uint64_t retired_terrain_position_mode_mismatches;
    uint64_t retired_terrain_material_position_mismatches;
    uint64_t retired_terrain_anchor_overflows;
    uint64_t retired_terrain_candidates;
    uint64_t retired_terrain_inserted;
    uint64_t retired_terrain_history_misses;
    uint64_t retired_terrain_history_recoveries;
    uint32_t first_retired_terrain_missing_primitive;
    uint32_t first_retired_terrain_missing_group;
    uint32_t first_retired_terrain_missing_vertex;
    uint32_t last_retired_phase_failure_producer;
    uint32_t last_retired_phase_failure_primitive;
    uint32_t last_retired_history_miss_producer;
    uint32_t last_retired_history_miss_primitive;
    uint64_t workload_total_matched;
    uint64_t workload_total_snapped;
    uint64_t workload_total_ambiguous;
    uint64_t workload_total_moved;
    uint64_t workload_total_unkeyed;
    uint64_t workload_total_source_geometry_matches;
    uint64_t workload_total_matched_vertices;
    uint64_t workload_total_position_changed_vertices;
    uint64_t workload_total_position_delta_fixed;
    uint64_t workload_max_semantic_position_delta_fixed;
    uint64_t workload_max_semantic_identity_scene;
    uint32_t workload_max_semantic_identity_producer;
    uint32_t workload_max_semantic_identity_primitive;
    uint8_t workload_max_semantic_identity_valid;
    uint64_t workload_total_unkeyed_moved_matches;
    uint64_t workload_total_unkeyed_motion_over_32px;
    uint64_t workload_total_unkeyed_motion_over_64px;
    uint64_t workload_total_unkeyed_motion_over_128px;
    uint64_t workload_total_unkeyed_motion_over_192px;
    uint64_t workload_total_unkeyed_motion_over_240px;
    uint64_t workload_max_keyed_semantic_position_delta_fixed;
    uint64_t workload_max_keyed_semantic_identity_scene;
    uint32_t workload_max_keyed_semantic_identity_producer;
    uint32_t workload_max_keyed_semantic_identity_primitive;
    uint64_t workload_total_keyed_moved_matches;
    uint64_t workload_total_keyed_motion_over_32px;
    uint64_t workload_total_keyed_motion_over_64px;
    uint64_t workload_total_keyed_motion_over_128px;
    uint64_t workload_total_keyed_motion_over_192px;
    uint64_t workload_total_keyed_motion_over_240px;
    uint64_t workload_total_midpoint_collapsed_vertices;
    uint64_t workload_total_midpoint_formula_failures;
    uint64_t workload_total_projective_phase_vertices;
    uint64_t temporal_candidates_visible;
    uint64_t temporal_candidate_duplicates;
    uint64_t temporal_candidate_identity_collisions;
    uint64_t last_cancel_commands_existing;
    uint64_t last_cancel_commands_current;
  } workload_totals;
};

// One keyed draw of a frame with the native view column it went to.
struct GlMidpointIdentity {
  GpuSemanticDrawKey key;
  int32_t base_x, slot;
};

struct GlNativeMidpointState {
  int32_t phases, midpoint_count, target_fps;
  int32_t frame_open, frame_valid, suspended, previous_usable, cancelled, canonical_seeded, after_duplicate;
  int32_t pending, pending_start;  // a midpoint set is half presented; the next phase to present
  // The pending set's display rectangle: x, the display y it was formed at
  // (first) and the origin y its pictures use (second), the size and the
  // native view slot (-1 none).
  int32_t pending_x, pending_y, pending_y2, pending_w, pending_h, pending_slot;
  // After a display flip the VRAM target is shown at held_y while the
  // display y stays old_y.
  int32_t hold_active, hold_old_y, hold_y;
  uint64_t next_slot;  // pacing: the next present's counter time, 0 unset
  // Per phase (0..14) and the current frame (15): draws and running digests
  // of the frame being recorded and of the pending set.
  uint64_t frame_draws[16], frame_digest[16], pending_draws[16], pending_digest[16];
  uint32_t last_eligibility, last_present_code;
  // Keyed identities of the frame, alternating per frame (the native view
  // reads the other half).
  int32_t identity_half, identity_count[2];
  GlMidpointIdentity identities[2][kGlMidpointIdentities];
  GlNativeMidpointDiagnostics diag;  // the counters; the rest is filled on read
};

extern GlNativeMidpointState g_glmid;

// Drains the GL error queue: true when it held an error, which is counted in
// the midpoint diagnostics with the operation (a present or record step) it
// ended.
bool gl_midpoint_gl_failed(uint32_t operation);

// 1 when set or unchanged; 0 for a rate outside 30..240 (0 means 60) or a
// midpoint target that cannot be created.
PSX_API int gl_renderer_set_native_interpolation_fps(int fps);
PSX_API int gl_renderer_native_interpolation_fps(void);  // 30 x phases
PSX_API int gl_renderer_native_interpolation_target_fps(void);

// 1 when a frame is open afterwards.
PSX_API int gl_renderer_native_midpoint_begin(void);
// Seals an open, valid frame with draws: 1; else 0 (a failing seal cancels).
PSX_API int gl_renderer_native_midpoint_seal(void);
PSX_API void gl_renderer_native_midpoint_cancel(void);
PSX_API void gl_renderer_native_midpoint_reset(void);
// Reasons 0..20; anything else counts as 0.
PSX_API void gl_renderer_native_midpoint_reset_for_reason(int reason);
PSX_API void gl_renderer_native_midpoint_set_suspended(int suspended);
PSX_API void gl_renderer_native_midpoint_diag(GlNativeMidpointDiagnostics* out);

// Once per VBlank in the native stream: seals the recorded frame and
// presents floor(phases / 2) pictures (midpoints, the current snapshot or
// the VRAM target). 0 when nothing can be presented at all.
PSX_API int gl_renderer_present_native_midpoint(int x, int y, int w, int h, int antialias, int fit);

// The native view's take of the recorded frame at its present: the frame
// is sealed as the midpoint present seals it (its present code kept in
// last_present_code); 1 when its midpoints are to be shown. While a phase
// set continues, no open frame is an empty duplicate.
int gl_native_midpoint_take_frame(int continuing);

// One axis of the origin pick of a frame with draws: the drawing offset,
// else the drawing area's start, when it lies far enough (half the display
// size) from the displayed origin and the display fits there; else the
// displayed origin.
int gl_native_midpoint_pick_origin(int size, int limit, int shown, int offset, int area0, int area1);

// Test hook: the pacing clock (null restores SDL's counter and sleep).
struct GlMidpointClock {
  uint64_t (*now)(void);
  uint64_t (*frequency)(void);
  void (*sleep_ms)(uint32_t ms);
};
void gl_native_midpoint_set_clock(const GlMidpointClock* clock);
// Waits on that clock for the next present slot (one every frequency /
// (30 x phases) ticks); returns at once at 2 phases or fewer.
void gl_native_midpoint_wait_slot(void);

// The cancel bookkeeping of a workload reset (reason 1 generic, 2 a
// refused record, with its status and draw).
void gl_native_midpoint_note_cancel(int reason, int status, const GpuSemanticDraw* draw);

// Depth key of a draw copy under a temporal candidate's test; false when
// the copy fails it.
bool gl_temporal_candidate_test(const GpuSemanticDraw* copy, const GlSemanticTemporalCandidate* c, int32_t* key);

// Table slots 29-31.
int gl_draw_semantic_immediate(const GpuSemanticDraw* draw);
int gl_draw_semantic_temporal_candidate(const GpuSemanticDraw* draw, const GlSemanticTemporalCandidate* temporal);
int gl_renderer_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count);
