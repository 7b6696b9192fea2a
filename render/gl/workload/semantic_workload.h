// The semantic workload recorder: a copy of every semantic draw of the frame
// being drawn and of the frame before it, with the interpolation anchors the
// native layer hands over. Each new draw is matched to its previous-frame
// counterpart (by identity when it is keyed, by content otherwise) so that
// in-between frames can redraw it at any phase between the two geometries.
// At the end of a guest frame the recording is sealed and classified as
// usable or not for interpolation.
//
// Statuses: 0 success, 1 bad arguments, 2 wrong state (not recording, or
// nothing in view), 3 capacity, 4 not found, 5 poisoned frame.
//
// All storage is static; nothing is allocated while recording. Main thread
// only, no locks.
#pragma once

#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/native/gpu_semantic_anchor.h"

constexpr int kSemanticFrameDraws = 4096;
constexpr int kSemanticFrameAnchors = 32768;
constexpr int kSemanticPhasePlanes = 15;

// Match and fallback codes.
enum GpuSemanticMatchCode : uint32_t {
  kSemanticUnknown = 0,
  kSemanticIdentity = 1,
  kSemanticRetrospective = 2,
  kSemanticSourceGeometry = 3,
  kSemanticNoPrevious = 4,
  kSemanticNotFound = 5,
  kSemanticAmbiguous = 6,
  kSemanticAlreadyUsed = 7,
  kSemanticIncompatible = 8,
  kSemanticUnkeyed = 9,
};

// Seal codes.
enum GpuSemanticSealCode : uint32_t {
  kSealEligible = 1,
  kSealNoPrevious = 2,
  kSealOverflow = 3,
  kSealCountMismatch = 4,
  kSealIncompleteMatch = 5,
  kSealStatic = 6,
  kSealPartialCountMismatch = 7,
  kSealPartialIncompleteMatch = 8,
};

struct GpuSemanticDrawKey {
  uint64_t scene;
  uint32_t producer;
  uint32_t primitive;
  uint8_t valid;
};

struct GpuSemanticMatchInfo {
  uint32_t match;
  uint32_t fallback;
  uint32_t kind;
  uint64_t current_index;
  uint64_t previous_index;
  uint8_t snapped_phases;
  uint8_t has_previous;
};

struct GpuSemanticIdentityRecord {
  uint64_t scene;
  uint32_t producer;
  uint32_t primitive;
  uint8_t valid;
};

struct GpuSemanticKeyedIdentity {
  uint64_t scene;
  uint32_t producer;
  uint32_t primitive;
};

struct GpuSemanticSealRecord {
  uint64_t previous, current, previous_interpolable, current_interpolable, previous_unkeyed, current_unkeyed;
  uint64_t matched, snapped, ambiguous, moved, exact_matches, exact_semitransparent_matches;
  uint64_t previous_unmatched, previous_unmatched_keyed, previous_unmatched_projective;
};

struct GpuSemanticWorkloadDiagnostics {
  uint64_t workload_epoch;
  uint64_t sealed_frames;
  uint64_t recorded;
  uint64_t overflowed_records;
  uint64_t total_matched, total_snapped, total_ambiguous, total_moved, total_unkeyed, total_exact_matches,
      total_exact_semitransparent_matches;
  uint64_t total_anchored;
  uint64_t total_matched_vertices, total_position_changed_vertices, total_position_delta_fixed;
  uint64_t max_position_delta_fixed;
  GpuSemanticIdentityRecord max_position_identity;
  uint64_t total_unkeyed_moved_matches, total_unkeyed_motion_over_32px, total_unkeyed_motion_over_64px,
      total_unkeyed_motion_over_128px, total_unkeyed_motion_over_192px, total_unkeyed_motion_over_240px;
  uint64_t max_keyed_position_delta_fixed;
  GpuSemanticKeyedIdentity max_keyed_identity;
  uint64_t total_keyed_moved_matches, total_keyed_motion_over_32px, total_keyed_motion_over_64px,
      total_keyed_motion_over_128px, total_keyed_motion_over_192px, total_keyed_motion_over_240px;
  uint64_t total_midpoint_distinct_vertices, total_midpoint_collapsed_vertices, total_midpoint_formula_failures,
      total_projective_input_vertices, total_projective_valid_input_vertices, total_projective_phase_vertices;
  uint64_t total_previous_unmatched, total_previous_unmatched_keyed, total_previous_unmatched_projective,
      total_retrospective_semitransparent_rejected;
  uint64_t eligible_frames, rejected_no_previous_frames, rejected_overflow_frames, rejected_count_mismatch_frames,
      rejected_incomplete_match_frames, rejected_static_frames, partial_count_mismatch_frames,
      partial_incomplete_match_frames;
  // Per frame.
  uint64_t current, previous, current_interpolable, previous_interpolable, matched, snapped, ambiguous, moved,
      unkeyed, exact_matches, exact_semitransparent_matches, anchored, matched_vertices, position_changed_vertices,
      position_delta_fixed, midpoint_distinct_vertices, midpoint_collapsed_vertices, midpoint_formula_failures,
      retrospective_candidates, retrospective_budget_exhausted, retrospective_semitransparent_rejected;
  GpuSemanticSealRecord last_seal;
  uint32_t last_eligibility;
  uint8_t recording;
  uint8_t current_overflowed;
  uint8_t last_seal_previous_overflowed;
  uint8_t last_seal_current_overflowed;
  uint8_t previous_usable;
};

// The last draw whose midpoint interpolation changed it.
struct GpuSemanticMotion {
  uint64_t epoch;
  uint64_t frame;
  uint64_t record;
  uint32_t match;
  uint32_t fallback;
  uint64_t current_index;
  uint64_t previous_index;
  uint64_t changed_vertices;
  uint64_t position_delta;
  GpuSemanticDraw previous;
  GpuSemanticDraw current;
  GpuSemanticDraw interpolated;
  uint8_t valid;
  uint8_t has_previous;
};

struct GpuSemanticRetiredDiagnostics {
  uint64_t candidates, reprojectable, unanchored_objects, missing_anchors, alt_mismatch, state_mismatch,
      geometry_failures, anchors_overflowed;
  uint32_t missing_primitive, missing_anchor_a, missing_anchor_b;
};

struct GpuSemanticRetiredIssue {
  uint64_t scene;
  uint32_t producer;
  uint32_t primitive;
  uint32_t anchor_a;
  uint32_t anchor_b;
  uint32_t previous_index;
  uint32_t code;  // 1 no anchor, 3 second-position mismatch, 4 other drawing state, 5 anchors overflowed
};

// Recording.
void gpu_semantic_workload_reset(void);
int gpu_semantic_workload_begin(void);
int gpu_semantic_workload_record_anchors(const GpuSemanticAnchor* anchors, uint64_t count);
int gpu_semantic_workload_record(const GpuSemanticDraw* draw, GpuSemanticDraw* out);
int gpu_semantic_workload_record_endpoint(const GpuSemanticDraw* draw);
int gpu_semantic_workload_record_phases(const GpuSemanticDraw* draw, int phases, GpuSemanticDraw* out, int count);
int gpu_semantic_workload_record_temporal_phases(const GpuSemanticDraw* draw, int phases, GpuSemanticDraw* out,
                                                 int count);
int gpu_semantic_workload_mark_last_temporal_history_only(void);
int gpu_semantic_workload_seal(void);
int gpu_semantic_workload_discard_current(void);

// Queries on the frame in view: the frame being recorded while recording,
// else the last sealed frame.
bool gpu_semantic_workload_current_frame_has_work(void);
uint64_t gpu_semantic_workload_current_count(void);
uint8_t gpu_semantic_workload_previous_frame_usable(void);
int gpu_semantic_workload_previous_order(const GpuSemanticDrawKey* key, uint64_t* out);
int gpu_semantic_workload_match_info(const GpuSemanticDrawKey* key, GpuSemanticMatchInfo* out);
int gpu_semantic_workload_last_match_info(GpuSemanticMatchInfo* out);
int gpu_semantic_workload_current(const GpuSemanticDrawKey* key, GpuSemanticDraw* out);
int gpu_semantic_workload_previous(const GpuSemanticDrawKey* key, GpuSemanticDraw* out);
void gpu_semantic_workload_diagnostics(GpuSemanticWorkloadDiagnostics* out);
// Draw n of the frame in view: its record, its kind (1 drawn, 2 temporal,
// 3 history only), its previous-frame order and counterpart (null without a
// match). 4 past the end, 2 with no frame in view.
struct GpuSemanticViewDraw {
  const GpuSemanticDraw* draw;
  const GpuSemanticDraw* previous;
  uint64_t previous_order;
  uint8_t kind;
};
int gpu_semantic_workload_view_draw(uint64_t n, GpuSemanticViewDraw* out);

// Interpolation of the sealed frame.
int gpu_semantic_workload_interpolated(uint64_t index, GpuSemanticDraw* out);
int gpu_semantic_workload_interpolated_phase(uint64_t index, int a, int b, GpuSemanticDraw* out);
int gpu_semantic_workload_last_motion(GpuSemanticMotion* out);

// Retired draws: previous-frame draws of objects still on screen that the
// sealed frame has no counterpart for, re-projected toward their anchors.
uint64_t gpu_semantic_workload_retired_count(void);
int gpu_semantic_workload_retired(uint64_t n, GpuSemanticDraw* out, uint64_t* out_index);
int gpu_semantic_workload_retired_phases(uint64_t n, int phases, GpuSemanticDraw* out, int count,
                                         uint64_t* out_index);
uint64_t gpu_semantic_workload_retired_issues(GpuSemanticRetiredIssue* out, uint64_t capacity);
void gpu_semantic_workload_retired_diagnostics(uint32_t producer, GpuSemanticRetiredDiagnostics* out);

// The perspective quotient of the GTE: h / sz in 1.16 fixed point, limited
// to 0x1FFFF (also when h >= 2 sz).
uint32_t gpu_semantic_gte_divide(uint32_t h, uint32_t sz);
