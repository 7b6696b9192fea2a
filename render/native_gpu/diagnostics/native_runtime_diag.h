// The native GPU services' runtime diagnostics that the replay evidence,
// the debug server and the menus read: the names of blocker and status
// codes, the native compiler's and the native pipeline's counters, motion
// rejects, and the native commits retired with a failure. The records are
// zeroed, then filled under the services mutex while the services exist;
// counters without a keeper stay zero. Any thread, but the retired-failure
// readers (main thread).
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The "native-gpu" worker's counters, changed under the services mutex:
// its own events, then the sums of the counters of the items it submitted.
typedef struct GlNativeWorkerCounters {
  uint64_t submitted, collections, cancels;
  uint64_t fence_polls, fence_not_ready;
  uint64_t latency_ns, latency_max_ns;  // submission to a signalled fence
  // GPU timestamps of timed items: the span from the first portion's start
  // to the draws done (waits for later portions included), the read-back,
  // and the longest whole span.
  uint64_t gpu_timed, gpu_span_ns, gpu_readback_ns, gpu_max_ns;
  uint64_t readback_bytes;
  uint64_t step_ns, step_executing_ns, step_fence_ns, step_max_ns;
  uint64_t occlusion_samples;
  uint64_t primitive_draws, op_draws, vram_uploads, target_copies;
  uint64_t barriers, feedback_copies, skipped_barriers, depth_tested_draws;
  uint64_t filter_draws[4];  // scene class filtered, not, other class filtered, not
  uint64_t ops, bytes;
  uint64_t retired_compile_jobs;  // look-ahead jobs dropped when the worker stopped
} GlNativeWorkerCounters;

typedef struct GlNativeCompilerDiagnostics {
  uint64_t capture_acceptances;
  uint64_t capture_rejections;
  uint64_t compiler_failures;
  uint64_t compiled_endpoints;
  uint64_t renderer_applied_native_work;
  uint64_t last_compiled_epoch;
  uint64_t last_compiled_sequence;
  uint32_t last_compile_consumed_motion_resources;
  uint32_t last_compile_consumed_operations;
  uint64_t evaluations;
  uint64_t projected_draws;
  uint32_t last_endpoint_temporal_status;
  uint32_t last_endpoint_phase_count;
  uint32_t last_endpoint_interval_vblanks;
  uint64_t last_endpoint_interval_ns;
  uint64_t last_endpoint_epoch;
  uint64_t last_endpoint_source_sequence;
  uint32_t recipe_validation_performed;
  uint32_t recipe_canonical_match;
  uint32_t recipe_view_match;
  uint64_t view_logical_draws;
  uint64_t view_physical_raster_passes;
  uint32_t view_targets;
  uint32_t view_domains;
  uint64_t expired_phase_generations;
  uint64_t whole_only_phase_generations;
  uint32_t legacy_owner_active;
  uint64_t canonical_draws;
  uint64_t canonical_fills;
  uint64_t canonical_copies;
  uint64_t skipped_view_draws;
  uint64_t skipped_temporal_candidates;
  uint64_t skipped_anchor_vertices;
  uint64_t legacy_host_raster_passes;
  uint32_t pending_host_draws;
  uint32_t legacy_view_surfaces;
  uint32_t configured_view_width;
  GlNativeWorkerCounters worker;
  uint32_t pending_stage;  // of the current work item, 0 without one
} GlNativeCompilerDiagnostics;
PSX_API void gl_renderer_native_compiler_diagnostics(GlNativeCompilerDiagnostics* out);

typedef struct GlNativePipelineDiagnostics {
  // Sealed sources checked against their headers: attempted, accepted, rejected.
  uint64_t capture_attempts, captures_accepted, capture_failures;
  // The presents' staged-image uploads: started, succeeded, failed.
  uint64_t upload_starts, upload_successes, upload_failures;
  // Presents: attempted, succeeded, failed, discarded before their swap.
  uint64_t present_attempts, present_successes, compose_failures, compose_retired_before_swap;
  uint64_t swap_attempts, swap_successes, swap_failures;
  // The presents' source digests read back by the renderer's hash drain
  // against the digest each present expected: compared, matched, differing.
  uint64_t source_digests_compared, source_digests_matched, source_pixel_mismatches;
  // Guest reference captures: attempted, captured, failed; captured sources
  // given the pending reference picture, those without one, and reference
  // pictures dropped before use.
  uint64_t guest_reference_attempts, guest_reference_captures, guest_reference_capture_failures;
  uint64_t guest_reference_paired_sources, guest_reference_missing_sources, guest_reference_dropped_sources;
  // Visual-truth comparisons: compared, matched, differing.
  uint64_t visual_truth_compared, visual_truth_matched, guest_reference_mismatches;
  // The last commit published, presented or captured: its source word and
  // the publication's two further words, the endpoint handle published or
  // presented and the services generation of that result, and the
  // presentation record of the last successful present.
  uint64_t last_source_word, last_publication_words[2];
  uint64_t last_endpoint, last_services_generation;
  uint64_t last_present_record;
  // The last source digest comparison: its record, digest and expected digest.
  uint64_t source_digest_record, source_digest, source_digest_expected;
  // The last visual-truth comparison: its reference's sequence, the guest's
  // and the native digest, and the differing pixels.
  uint64_t visual_truth_sequence, visual_truth_guest_digest, visual_truth_native_digest, visual_truth_differences;
  // The identity of the last commit published, presented or captured.
  uint64_t last_presented_epoch, last_source_sequence, last_vblank, last_cycle, last_scene_generation;
  // The last source digest comparison's endpoint identity and its match.
  uint64_t source_digest_identity[4], source_digest_match;
  // The identity of the source the last visual-truth comparison paired.
  uint64_t visual_truth_epoch, visual_truth_source_sequence, visual_truth_vblank, visual_truth_cycle,
      visual_truth_scene_generation;
  uint32_t present_mismatch_flags;
  uint32_t last_blocker;  // of present or swap (an accepted capture sets 0)
  uint32_t last_width, last_height, last_format;
  uint32_t visual_truth_flags, visual_truth_matched_last;
  uint32_t pending_present;  // a present waits for its swap
} GlNativePipelineDiagnostics;
PSX_API void gl_renderer_native_pipeline_diagnostics(GlNativePipelineDiagnostics* out);

// Codes 0..18; "unknown" for any other.
PSX_API const char* gl_renderer_native_temporal_status_name(uint32_t status);
// Codes 0..27 of the compile path, 0..10 of present and swap; any other
// gives "unknown Native semantic compiler blocker" or "unknown Native
// presenter blocker".
PSX_API const char* gl_renderer_native_compile_blocker_name(uint32_t code);
PSX_API const char* gl_renderer_native_present_blocker_name(uint32_t code);

// One motion reject: its number among all rejects, the reason and three
// words of detail.
typedef struct GlNativeMotionReject {
  uint64_t number;
  const char* reason;
  uint64_t words[3];
} GlNativeMotionReject;
// The last min(total, 32) rejects oldest first, at most capacity; the
// total of all rejects goes to *total. The count copied.
PSX_API uint64_t gl_renderer_native_motion_rejects(GlNativeMotionReject* out, uint64_t capacity, uint64_t* total);

// A native commit retired with a failure; reasons 1..15.
typedef struct GlRetiredFailureEvent {
  uint64_t frame;
  uint64_t scene;
  uint32_t reason;
  uint32_t producer;
  uint32_t primitive;
  uint32_t group;
  uint32_t vertex;
  uint32_t previous_order;
  uint32_t auxiliary;
  int64_t value_a;
  int64_t value_b;
  int32_t current_x[3], current_y[3];
  int32_t midpoint_x[3], midpoint_y[3];
  int32_t current_z[3], midpoint_z[3];
  int32_t current_edge_distance;
  int32_t midpoint_edge_distance;
  int32_t surface_width;
  int32_t base_x;
  int32_t slot;
} GlRetiredFailureEvent;

// Events ever recorded, and those dropped because the store was full.
PSX_API uint64_t gl_renderer_retired_failure_event_total(void);
PSX_API uint64_t gl_renderer_retired_failure_event_overflow(void);
// Copies the retained events (at most 131,072), oldest first, up to
// capacity; how many.
PSX_API uint64_t gl_renderer_retired_failure_events(GlRetiredFailureEvent* out, uint64_t capacity);
