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
  uint64_t capture_failures;
  uint64_t upload_failures;
  uint64_t compose_failures;
  uint64_t swap_failures;
  uint64_t compose_retired_before_swap;
  uint64_t swap_successes;
  uint64_t source_pixel_mismatches;
  uint64_t guest_reference_capture_failures;
  uint64_t guest_reference_missing_sources;
  uint64_t guest_reference_dropped_sources;
  uint64_t guest_reference_mismatches;
  uint64_t last_presented_epoch;
  uint32_t pending_present;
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
