// The diagnostics readers of the native GPU services (see
// native_runtime_diag.h): code names, the compiler and pipeline records
// filled from the compile, present and capture counters, and motion
// rejects.
#include <SDL3/SDL.h>
#include <string.h>

#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/native_view/gl_retired_failures.h"

#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_pipeline_diag.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

// Turns numeric codes into fixed texts and copies the services' counters into flat records for
// outside readers. Each record is cleared first and stays zero when the services mutex does not
// exist. The fields are then copied under that mutex, though compile counters and source
// comparisons are fetched beforehand and may be slightly older than the rest. Reject and failure
// events are copied into the caller's array up to its capacity.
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

// The position is the code, so entries cannot be reordered. The length is repeated in the lookup's
// range test; raising only the numbers would leave null pointers at the end of the table.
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

// Its 19 entries match NATIVE_TEMPORAL_STATUSES, which sizes the per-status counters; the two have
// to grow together.
constexpr const char* kTemporalStatusNames[19] = {
    "not_applicable", "source_state_required", "discrete_display", "no_recipe",   "replay_failed",
    "replay_mismatch", "ready",                "duplicate",        "no_history",  "binding_incomplete",
    "pose_incompatible", "clip_required",      "projection_invalid", "allocation", "static_pose",
    "smoothing_disabled", "source_cadence",    "deadline_expired", "whole_only",
};

}  // namespace

// Always returns static text, never null, so the result can be printed directly and must not be
// freed.
const char* gl_renderer_native_compile_blocker_name(uint32_t code) {
  return code < 28 ? kCompileBlockerNames[code] : "unknown Native semantic compiler blocker";
}

const char* gl_renderer_native_present_blocker_name(uint32_t code) {
  return code < 11 ? kPresentBlockerNames[code] : "unknown Native presenter blocker";
}

const char* gl_renderer_native_temporal_status_name(uint32_t status) {
  return status < 19 ? kTemporalStatusNames[status] : "unknown";
}

// Mixes two scopes: the last_compiled fields describe the latest compile call even if it failed,
// whereas the last_endpoint fields describe the latest published native commit.
void gl_renderer_native_compiler_diagnostics(GlNativeCompilerDiagnostics* out) {
  if (!out) return;
  *out = GlNativeCompilerDiagnostics{};
  if (!g_nsv.mutex) return;
  // This call locks and releases the same mutex before it is taken again below. A compile that
  // finishes in between shows in the later fields but not in these.
  const NativeCompileCounters c = native_compile_counters();
  SDL_LockMutex(g_nsv.mutex);
  out->capture_acceptances = g_native_pipeline.source_accepted;
  out->capture_rejections = g_native_pipeline.source_rejected;
  out->compiler_failures = c.failures;
  out->compiled_endpoints = c.endpoints;
  out->renderer_applied_native_work = c.native_compiles;
  out->last_compiled_epoch = c.last.identity.epoch;
  out->last_compiled_sequence = c.last.identity.source_sequence;
  out->last_compile_consumed_motion_resources = c.last.motion_resources;
  out->last_compile_consumed_operations = c.last.operations;
  // last_native is also updated by commits published without an endpoint, so these fields may
  // describe one of those despite their names.
  out->last_endpoint_temporal_status = c.last_native.temporal_status;
  out->last_endpoint_phase_count = c.last_native.phase_count;
  out->last_endpoint_interval_vblanks = c.last_native.vblank_distance;
  out->last_endpoint_interval_ns = c.last_native.interval_ns;
  out->last_endpoint_epoch = c.last_native.identity.epoch;
  out->last_endpoint_source_sequence = c.last_native.identity.source_sequence;
  out->worker = g_nsv.worker_counters;
  // pending has to be tested and followed under the lock; 0 stands for no pending work.
  out->pending_stage = g_nsv.pending ? g_nsv.pending->stage : 0;
  SDL_UnlockMutex(g_nsv.mutex);
}

// Fills the record from three places: the source comparison, the present book with the pipeline
// state, and the guest reference store. The last two are read in one locked stretch and so agree
// with each other.
void gl_renderer_native_pipeline_diagnostics(GlNativePipelineDiagnostics* out) {
  if (!out) return;
  *out = GlNativePipelineDiagnostics{};
  if (!g_nsv.mutex) return;
  // The hash drain's comparisons under their own lock, taken first.
  GlSourceComparison cmp{};
  gl_present_source_comparison(&cmp);
  out->source_digests_compared = cmp.compared;
  out->source_digests_matched = cmp.matched;
  out->source_pixel_mismatches = cmp.mismatched;
  out->source_digest_record = cmp.record;
  out->source_digest = cmp.digest;
  out->source_digest_expected = cmp.expected;
  for (int i = 0; i < 4; ++i) out->source_digest_identity[i] = cmp.identity[i];
  out->source_digest_match = uint64_t(cmp.match);
  SDL_LockMutex(g_nsv.mutex);
  const NativePresentBook& b = g_nsv.book;
  const NativePipelineState& p = g_native_pipeline;
  out->capture_attempts = p.source_attempts;
  out->captures_accepted = p.source_accepted;
  out->capture_failures = p.source_rejected;
  out->upload_starts = b.uploads;
  out->upload_successes = b.upload_successes;
  out->upload_failures = b.upload_failures;
  out->present_attempts = b.attempts;
  out->present_successes = b.presents;
  out->compose_failures = b.failures;
  out->compose_retired_before_swap = b.discarded;
  out->swap_attempts = b.swap_attempts;
  out->swap_successes = b.swaps;
  out->swap_failures = b.swap_failures;
  const NativeGuestStore& g = g_guest;
  out->guest_reference_attempts = g.attempts;
  out->guest_reference_captures = g.captured;
  out->guest_reference_capture_failures = g.capture_failures;
  out->guest_reference_paired_sources = g.paired;
  out->guest_reference_missing_sources = g.unpaired;
  out->guest_reference_dropped_sources = g.dropped;
  out->visual_truth_compared = g.compared;
  out->visual_truth_matched = g.matched;
  out->guest_reference_mismatches = g.mismatched;
  // The three stored words are split here: the first goes out alone and the other two become the
  // publication words.
  out->last_source_word = p.last_source_word[0];
  out->last_publication_words[0] = p.last_source_word[1];
  out->last_publication_words[1] = p.last_source_word[2];
  out->last_endpoint = p.last_endpoint;
  out->last_services_generation = p.last_generation;
  out->last_present_record = p.last_present_record;
  out->visual_truth_sequence = g.last_sequence;
  out->visual_truth_guest_digest = g.last_guest_digest;
  out->visual_truth_native_digest = g.last_native_digest;
  out->visual_truth_differences = g.last_differences;
  // last_identity is positional: epoch, source sequence, vblank, cycle. Whoever fills it must keep
  // this order.
  out->last_presented_epoch = p.last_identity[0];
  out->last_source_sequence = p.last_identity[1];
  out->last_vblank = p.last_identity[2];
  out->last_cycle = p.last_identity[3];
  out->last_scene_generation = p.last_scene_generation;
  // The reference the last comparison used, while the ring still holds it.
  if (g.compared) {
    const NativeGuestSlot& r = g.ring[g.last_sequence % NATIVE_GUEST_RING];
    // Sequences that differ by a multiple of NATIVE_GUEST_RING share a slot, so a newer reference
    // may have replaced this one. Without the sequence test its epoch and vblank would be reported
    // beside the older comparison's digests.
    if (r.sequence == g.last_sequence && r.record.valid) {
      out->visual_truth_epoch = r.record.epoch;
      out->visual_truth_source_sequence = r.record.source_sequence;
      out->visual_truth_vblank = r.record.guest_vblank;
      out->visual_truth_cycle = r.record.guest_cycle;
      // Passing through 32 bits first keeps the upper half zero: -1 comes out as 4,294,967,295 and
      // not as a full 64-bit pattern.
      out->visual_truth_scene_generation = uint64_t(uint32_t(r.record.scene_generation));
    }
  }
  out->present_mismatch_flags = b.mismatch;
  out->last_blocker = b.last_blocker;
  out->last_width = p.last_width, out->last_height = p.last_height, out->last_format = p.last_format;
  out->visual_truth_flags = g.last_flags;
  out->visual_truth_matched_last = g.last_matched;
  out->pending_present = b.pending_swap ? 1 : 0;
  SDL_UnlockMutex(g_nsv.mutex);
}

// Copies the recent rejects, numbering each by its place among all those ever counted, and returns
// how many were written. A reader can compare the numbers between calls to skip what it has
// already seen.
uint64_t gl_renderer_native_motion_rejects(GlNativeMotionReject* out, uint64_t capacity, uint64_t* total) {
  NativeMotionReject ring[NATIVE_MOTION_REJECT_RING];
  uint32_t count = 0;
  const uint64_t all = native_motion_rejects(ring, &count);
  // Written before the output is tested, so a caller can pass a null out or zero capacity just to
  // learn the total.
  if (total) *total = all;
  if (!out || capacity == 0) return 0;
  uint64_t n = 0;
  for (uint32_t i = 0; i < count && n < capacity; ++i, ++n) {
    const NativeMotionReject& r = ring[i];
    // With 100 rejects in all and 64 kept, the entries are numbered 36 to 99. A smaller capacity
    // cuts off the highest numbers.
    out[n] = GlNativeMotionReject{all - count + i, r.reason, {r.entity_id, r.sequence, r.detail}};
  }
  return n;
}

uint64_t gl_renderer_retired_failure_event_total(void) { return gl_retired_failure_total(); }

uint64_t gl_renderer_retired_failure_event_overflow(void) {
  uint64_t kept = 0;
  // kept is fetched before the total, so an event recorded in between raises the difference and
  // does not make it wrap. A total of 70 with 64 kept gives 6.
  gl_retired_failure_store(&kept);
  return gl_retired_failure_total() - kept;
}

// Copies from the front of the store, so a capacity below the kept count loses the tail. The
// return value is the number copied, and 0 when out is null or there is no store.
uint64_t gl_renderer_retired_failure_events(GlRetiredFailureEvent* out, uint64_t capacity) {
  uint64_t kept = 0;
  const GlRetiredFailureEvent* events = gl_retired_failure_store(&kept);
  if (!out || !events) return 0;
  const uint64_t n = kept < capacity ? kept : capacity;
  memcpy(out, events, n * sizeof(GlRetiredFailureEvent));
  return n;
}
