// The diagnostics readers of the native GPU services (see
// native_runtime_diag.h): code names, the compiler and pipeline records
// filled from the compile, present and capture counters, and motion
// rejects.
#include <SDL3/SDL.h>
#include <string.h>

#include "render/gl/gl_retired_failures.h"

#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

constexpr const char* kCompileBlockerNames[28] = {
    "none",
    "SourceCommit header copy failed",
    "sealed SourceCommit header mismatch",
    "invalid semantic display descriptor",
    "SourceCommit pass copy failed",
    "SourceCommit draw copy failed",
    "SourceCommit resource copy failed",
    "retained immutable resource view unavailable",
    "retained resource digest mismatch",
    "SourceCommit surface-edge copy failed",
    "SourceCommit UI-node copy failed",
    "SourceCommit UI-glyph-run copy failed",
    "SourceCommit UI-glyph-placement copy failed",
    "target resource ref/view lacks immutable width, height, row pitch and pixel format",
    "texture resource ref/view lacks immutable width, height, row pitch, pixel format and VRAM origin",
    "UI resource ref/view lacks immutable atlas/image layout and pixel format",
    "surface edge lacks destination rectangle and immutable source/target layouts",
    "Movie resource bytes do not match the full-frame edge/display depth layout",
    "bounded endpoint slots exhausted",
    "main-thread presenter GL context unavailable",
    "software staging or main-thread endpoint upload failed",
    "bounded fence slots exhausted",
    "semantic record is invalid or references absent immutable data",
    "semantic pass dependency is absent or not yet complete",
    "UI node requires semantics not present in its immutable record",
    "no stored pass target contains the semantic display rectangle",
    "surface history is stale, discarded or incompatible with the resource",
    "native VRAM operation is invalid, unavailable or out of order",
};

constexpr const char* kPresentBlockerNames[11] = {
    "none",
    "invalid presenter argument",
    "compiled endpoint no longer matches retained endpoint",
    "endpoint staging pixels missing",
    "presenter GL context unavailable",
    "endpoint texture upload failed",
    "window drawable has invalid dimensions",
    "presenter draw or GL completion failed",
    "presenter completion fence unavailable",
    "swap GL context unavailable",
    "swap ownership or SDL swap failed",
};

constexpr const char* kTemporalStatusNames[19] = {
    "not_applicable", "source_state_required", "discrete_display", "no_recipe",   "replay_failed",
    "replay_mismatch", "ready",                "duplicate",        "no_history",  "binding_incomplete",
    "pose_incompatible", "clip_required",      "projection_invalid", "allocation", "static_pose",
    "smoothing_disabled", "source_cadence",    "deadline_expired", "whole_only",
};

}  // namespace

const char* gl_renderer_native_compile_blocker_name(uint32_t code) {
  return code < 28 ? kCompileBlockerNames[code] : "unknown Native semantic compiler blocker";
}

const char* gl_renderer_native_present_blocker_name(uint32_t code) {
  return code < 11 ? kPresentBlockerNames[code] : "unknown Native presenter blocker";
}

const char* gl_renderer_native_temporal_status_name(uint32_t status) {
  return status < 19 ? kTemporalStatusNames[status] : "unknown";
}

void gl_renderer_native_compiler_diagnostics(GlNativeCompilerDiagnostics* out) {
  if (!out) return;
  *out = GlNativeCompilerDiagnostics{};
  if (!g_nsv.mutex) return;
  const NativeCompileCounters c = native_compile_counters();
  SDL_LockMutex(g_nsv.mutex);
  out->capture_rejections = g_native_pipeline.source_rejected;
  out->compiler_failures = c.failures;
  out->compiled_endpoints = c.endpoints;
  out->renderer_applied_native_work = c.native_compiles;
  out->last_compiled_epoch = c.last.identity.epoch;
  out->last_compiled_sequence = c.last.identity.source_sequence;
  out->last_compile_consumed_motion_resources = c.last.motion_resources;
  out->last_compile_consumed_operations = c.last.operations;
  out->last_endpoint_temporal_status = c.last_native.temporal_status;
  out->last_endpoint_phase_count = c.last_native.phase_count;
  out->last_endpoint_interval_vblanks = c.last_native.vblank_distance;
  out->last_endpoint_interval_ns = c.last_native.interval_ns;
  out->last_endpoint_epoch = c.last_native.identity.epoch;
  out->last_endpoint_source_sequence = c.last_native.identity.source_sequence;
  out->worker = g_nsv.worker_counters;
  out->pending_stage = g_nsv.pending ? g_nsv.pending->stage : 0;
  SDL_UnlockMutex(g_nsv.mutex);
}

void gl_renderer_native_pipeline_diagnostics(GlNativePipelineDiagnostics* out) {
  if (!out) return;
  *out = GlNativePipelineDiagnostics{};
  if (!g_nsv.mutex) return;
  SDL_LockMutex(g_nsv.mutex);
  const NativePresentBook& b = g_nsv.book;
  const NativePipelineState& p = g_native_pipeline;
  out->capture_failures = p.source_rejected;
  out->upload_failures = b.upload_failures;
  out->compose_failures = b.failures;
  out->swap_failures = b.swap_failures;
  out->compose_retired_before_swap = b.discarded;
  out->swap_successes = b.swaps;
  out->source_pixel_mismatches = g_guest.mismatched;
  out->guest_reference_capture_failures = g_guest.capture_failures;
  out->guest_reference_missing_sources = g_guest.unpaired;
  out->guest_reference_dropped_sources = g_guest.dropped;
  out->guest_reference_mismatches = g_guest.mismatched;
  out->last_presented_epoch = p.last_identity[0];
  out->pending_present = b.pending_swap ? 1 : 0;
  SDL_UnlockMutex(g_nsv.mutex);
}

uint64_t gl_renderer_native_motion_rejects(GlNativeMotionReject* out, uint64_t capacity, uint64_t* total) {
  NativeMotionReject ring[NATIVE_MOTION_REJECT_RING];
  uint32_t count = 0;
  const uint64_t all = native_motion_rejects(ring, &count);
  if (total) *total = all;
  if (!out || capacity == 0) return 0;
  uint64_t n = 0;
  for (uint32_t i = 0; i < count && n < capacity; ++i, ++n) {
    const NativeMotionReject& r = ring[i];
    out[n] = GlNativeMotionReject{all - count + i, r.reason, {r.entity_id, r.sequence, r.detail}};
  }
  return n;
}

uint64_t gl_renderer_retired_failure_event_total(void) { return gl_retired_failure_total(); }

uint64_t gl_renderer_retired_failure_event_overflow(void) {
  uint64_t kept = 0;
  gl_retired_failure_store(&kept);
  return gl_retired_failure_total() - kept;
}

uint64_t gl_renderer_retired_failure_events(GlRetiredFailureEvent* out, uint64_t capacity) {
  uint64_t kept = 0;
  const GlRetiredFailureEvent* events = gl_retired_failure_store(&kept);
  if (!out || !events) return 0;
  const uint64_t n = kept < capacity ? kept : capacity;
  memcpy(out, events, n * sizeof(GlRetiredFailureEvent));
  return n;
}
