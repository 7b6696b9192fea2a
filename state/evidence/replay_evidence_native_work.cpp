// The native work runtime health section of the replay evidence report: the
// end-of-file drain, the accounting relations of the semantic presentation,
// compiler, pipeline and resource repository counters, and the verdict on
// the native pipeline's health.
#include <string.h>

#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "state/evidence/replay_evidence.h"
#include "state/replay/replay_internal.h"

// Offered by the host in native render mode; absent without it.
extern "C" int32_t psx_native_render_service_wait(void* argument) __attribute__((weak));

namespace input_replay {

namespace {

// Decides whether the native pipeline came through a replay healthy, and writes the verdict with
// the counters behind it. gather_native_work comes first: it drains outstanding work if the replay
// reached its end, then takes two presentation snapshots around the compiler, pipeline and
// repository ones. write_native_work_section hands those records to derive, which turns them into
// flags, and prints health, status and reason from the flags. Comparing the two snapshots shows
// whether the pipeline moved in between, and so whether a presentation mismatch counts as broken
// accounting. The drain reaches the pipeline through function pointers, for which the live_
// functions are supplied.
constexpr const char* kInvalidationReasonNames[6] = {"reset",           "restore",          "rollback",
                                                     "disc_change",     "artifact_change",  "scene_change"};

// The name becomes a JSON key under errors, so it must be unique in the table. Only the pointer is
// kept, so it has to refer to text that outlives the pair, as a literal does.
struct ErrorPair {
  const char* name;
  uint64_t value;
};

// Holds what derive concludes, so that the writer only has to format it. The flags start as false,
// which means a test that has not been made counts as not met. blocked outranks pending wherever
// both are set.
struct Derived {
  bool stable = false, supported = false, executed = false;
  bool source_valid = false, presentation_valid = false, accounting_broken = false;
  uint64_t stale_not_invalidated = 0;
  ErrorPair errors[27] = {};
  const ErrorPair* first_error = nullptr;
  bool pending = false, blocked = false;
  bool traversal = false, checkpoint = false, terminal = false;
};

// A file with another schema number can neither require the drain nor pass the traversal test,
// since both go through whole_trace.
bool full_schema(const ReplayState& replay) { return replay.file.schema == 2 || replay.file.schema == 3; }

// The replay ran its whole trace: active, a v2 or v3 file, no actions left,
// a declared length equal to the states loaded and latched, no latch failure.
bool whole_trace(const ReplayState& replay) {
  // The length declared in the file. Zero is refused, because an empty trace with an index of 0
  // would otherwise match it. With 600 declared, 600 states loaded and 600 latched pass, while a
  // replay that stopped at 599 fails.
  const uint64_t declared = replay.file.vblank_budget;
  return replay.active && full_schema(replay) && replay.action_index >= replay.file.actions.size() &&
         declared != 0 && declared == replay.file.trace.size() && declared == replay.trace_index &&
         replay.latch_failure == 0;
}

// Lists the conditions that end the drain as failed. It is narrower than the error table in
// derive: missed boundaries or source drops, for example, do not stop the drain but still block
// the verdict later. The counters are cumulative, so a failure from before the drain ends it on
// the first pass.
bool drain_fails(const NativeWorkServices& services, const SemanticPresentationView& p,
                 const GlNativePipelineDiagnostics& g) {
  return services.fatal_halted() || !p.publication_open || p.epoch_exhausted || p.lane_blocked ||
         p.core_compile_failures || p.core_fence_failures || p.endpoint_validation_failures ||
         p.core_compose_failures || p.retirement_capacity_failures || g.capture_failures || g.upload_failures ||
         g.compose_failures || g.swap_failures;
}

// Works from the records alone and changes none of them. The accounting results come before the
// error table, which contains one of them, and pending and blocked follow because they depend on
// both.
Derived derive(const NativeWorkRecords& r, const ReplayState& replay, const ReplayEnd& end, const char* backend) {
  Derived d;
  const SemanticPresentationView& a = r.first;
  const SemanticPresentationView& p = r.second;
  const GlNativeCompilerDiagnostics& c = r.compiler;
  const GlNativePipelineDiagnostics& g = r.pipeline;
  // Both snapshots must be idle and agree on epoch and progress. If anything moved between them,
  // the compiler and pipeline counters read in between may belong to different moments and cannot
  // be balanced exactly.
  d.stable = !a.worker_busy && a.queued_pending == 0 && !p.worker_busy && p.queued_pending == 0 &&
             a.current_epoch == p.current_epoch && a.published == p.published && a.acked == p.acked &&
             a.presented_endpoints_next == p.presented_endpoints_next;
  // The null test protects strcmp when no backend name is given. A pipeline that has closed
  // publication or used up its epochs counts as unsupported too, even on OpenGL.
  d.supported = backend && strcmp(backend, "opengl") == 0 && p.publication_open && !p.epoch_exhausted;
  // Nonzero counters are not enough: the last published, authorized, acknowledged and presented
  // records must belong to the current epoch. With the epoch at 5 and the last acknowledgement
  // from epoch 4, native work counts as not observed.
  d.executed = c.renderer_applied_native_work != 0 && p.acked != 0 && p.last_published.valid &&
               p.last_swap_authorized.valid && p.last_acked.valid && p.last_published.epoch == p.current_epoch &&
               p.last_swap_authorized.epoch == p.current_epoch && p.last_acked.epoch == p.current_epoch &&
               g.last_presented_epoch == p.current_epoch && g.swap_successes != 0;

  const uint64_t ap = c.renderer_applied_native_work, pb = p.published, ak = p.acked;
  const uint64_t ci = p.cancelled_by_invalidation, sc = p.stale_commits, qp = p.queued_pending;
  // Published work must be acknowledged, cancelled or still queued: 10 published, 7 acknowledged
  // and 2 cancelled leave exactly 1 queued. The values are unsigned, so the comparisons come first
  // to keep pb - ak - ci from wrapping.
  d.source_valid = sc >= ci && ak <= pb && pb - ak >= ci && qp == pb - ak - ci;
  // The renderer may have applied more than was acknowledged, but by no more than the cancelled
  // count: 8 applied against 7 acknowledged is fine with 2 cancelled. The compiler's last result
  // must be the last acknowledged one. Swaps that showed no new endpoint must be holds, so 12
  // swaps and 7 endpoints need 5 holds.
  d.presentation_valid = ap >= ak && ap - ak <= ci && c.last_compiled_epoch == p.last_acked.epoch &&
                         c.last_compiled_sequence == p.last_acked.sequence &&
                         g.swap_successes >= p.presented_endpoints &&
                         p.presented_holds == g.swap_successes - p.presented_endpoints;
  // Stale commits beyond those explained by invalidation: 5 stale and 3 cancelled give 2. If fewer
  // are stale than cancelled the result is 0 and not a wrapped value, and source_valid is false in
  // that case.
  d.stale_not_invalidated = sc >= ci ? sc - ci : 0;
  // A mismatch counts as broken only when the snapshots are stable; otherwise it may just be work
  // caught halfway.
  d.accounting_broken = d.stable && !d.presentation_valid;

  // The size 27 also appears in Derived::errors and in the loop below, so adding a row means
  // changing all three. Rows are written to the report in this order. Stale commits enter as the
  // corrected figure, so work cancelled by an invalidation is no error, and batch capacity drops
  // are left out and reported elsewhere.
  const ErrorPair errors[27] = {
      {"rejected_commits", p.rejected_commits},
      {"stale_commits_not_invalidated", d.stale_not_invalidated},
      {"missed_boundaries", p.missed_boundaries},
      {"duplicate_boundaries", p.duplicate_boundaries},
      {"source_capacity_drops", p.source_capacity_drops},
      {"source_coalesces", p.source_coalesces},
      {"core_compile_failures", p.core_compile_failures},
      {"core_fence_failures", p.core_fence_failures},
      {"endpoint_validation_failures", p.endpoint_validation_failures},
      {"core_compose_failures", p.core_compose_failures},
      {"retirement_capacity_failures", p.retirement_capacity_failures},
      {"lifecycle_rejections", p.lifecycle_rejections},
      {"worker_serialization_rejections", p.worker_serialization_rejections},
      {"capture_rejections", c.capture_rejections},
      {"compiler_failures", c.compiler_failures},
      {"capture_failures", g.capture_failures},
      {"upload_failures", g.upload_failures},
      {"compose_failures", g.compose_failures},
      {"swap_failures", g.swap_failures},
      {"source_pixel_mismatches", g.source_pixel_mismatches},
      {"guest_reference_capture_failures", g.guest_reference_capture_failures},
      {"guest_reference_missing_sources", g.guest_reference_missing_sources},
      {"guest_reference_dropped_sources", g.guest_reference_dropped_sources},
      {"guest_reference_mismatches", g.guest_reference_mismatches},
      {"resource_reference_failures", r.repository.reference_failures},
      {"resource_ownership_violations", r.repository.ownership_violations},
      {"resource_identity_collisions", r.repository.identity_collisions},
  };
  // Zero rows are copied as well, so the report shows each key; one nonzero row is enough to block
  // the run.
  for (int i = 0; i < 27; ++i) {
    d.errors[i] = errors[i];
    if (!d.first_error && errors[i].value != 0) d.first_error = &d.errors[i];
  }

  // Visible outstanding work comes first and makes the run pending. With none left, a stable pair
  // is pending only if a required drain did not complete, and an unstable pair is pending because
  // its idleness cannot be confirmed.
  if (r.work.builder_pending || r.work.sealed_pending || p.queue_non_empty || p.worker_busy)
    d.pending = true;
  else if (p.pending_batches || p.pending_retirements || g.pending_present)
    d.pending = true;
  else if (d.stable)
    d.pending = r.drain.required && !r.drain.complete;
  else
    d.pending = true;

  // Covers the state of the pipeline only. Whether the replay itself ran properly is judged by the
  // three flags that follow, which the status adds later.
  d.blocked = !d.supported || !d.executed || r.fatal_halted || p.lane_blocked || !d.source_valid || d.first_error ||
              r.drain.failed || d.accounting_broken;

  const uint64_t declared = replay.file.vblank_budget;
  const ReplayCounters& n = replay.observed.counters;
  // The two latch counters must match the declared length exactly, while the others only have to
  // reach it. For 600 declared vblanks, 601 vblank latches fail but 900 mapping reads pass.
  d.traversal = whole_trace(replay) && n.vblank_latches == declared && n.trace_state_latches == declared &&
                n.provider_updates >= declared && n.capture_samples >= declared && n.mapping_reads >= declared &&
                n.sio_applies >= declared;
  const uint16_t wanted = replay.file.checkpoint_equals;
  // A file without a checkpoint passes. Otherwise it must have been seen at a nonzero vblank no
  // later than the replay's progress, and the snapshot kept from that moment must be valid and
  // show the wanted field.
  d.checkpoint = !replay.file.checkpoint_present ||
                 (replay.checkpoint_seen && replay.checkpoint_seen_vblank != 0 &&
                  replay.checkpoint_seen_vblank <= replay.trace_index && replay.checkpoint_snapshot.context_valid &&
                  replay.checkpoint_snapshot.field_id == wanted);
  const Snapshot& context = replay.observed.last_snapshot;
  // Looks at where the replay ended, not at the moment the checkpoint was met: the last snapshot
  // and end.observed must both equal the wanted field. A replay that met its checkpoint and then
  // moved on to another field fails here.
  d.terminal = end.stop_ok && (!replay.file.checkpoint_present ||
                               (context.context_valid && context.field_id == wanted && wanted == end.observed));
  return d;
}

// The first match wins, so the order sets which cause is named: a halted run that also has error
// counters reports fatal_halted. With drain results from run_eof_drain, the last string is reached
// exactly when the status is PASS.
const char* runtime_reason(const Derived& d, const NativeWorkRecords& r) {
  if (!d.supported) return "runtime_unavailable";
  if (r.fatal_halted) return "fatal_halted";
  if (r.second.lane_blocked) return "source_lane_blocked";
  if (d.first_error) return "pipeline_errors";
  if (d.accounting_broken || !d.source_valid) return "counter_accounting";
  if (!d.executed) return "native_work_not_observed";
  if (!d.terminal || !d.traversal || !d.checkpoint) return "replay_incomplete_or_invalid";
  if (r.drain.failed) return "eof_drain_failed";
  if (r.drain.wait_unavailable) return "eof_host_service_unavailable";
  if (d.pending) return "work_pending_at_snapshot";
  return "completed_without_runtime_errors";
}

// Writes into the native_work object that is still open. The values come from the compiler record
// except for the last four, which come from the presentation view. The alpha stays a numerator and
// a denominator, so no rounding enters the report.
void write_motion(EvidenceJson& j, const GlNativeCompilerDiagnostics& c, const SemanticPresentationView& p) {
  j.begin_object("motion");
  j.u64("last_compile_consumed_motion_resources", c.last_compile_consumed_motion_resources);
  j.u64("last_compile_consumed_operations", c.last_compile_consumed_operations);
  j.u64("evaluations", c.evaluations);
  j.u64("projected_draws", c.projected_draws);
  j.string("last_endpoint_temporal_status", gl_renderer_native_temporal_status_name(c.last_endpoint_temporal_status));
  j.u64("last_endpoint_phase_count", c.last_endpoint_phase_count);
  j.u64("last_endpoint_interval_vblanks", c.last_endpoint_interval_vblanks);
  j.u64("last_endpoint_interval_ns", c.last_endpoint_interval_ns);
  j.u64("last_endpoint_epoch", c.last_endpoint_epoch);
  j.u64("last_endpoint_source_sequence", c.last_endpoint_source_sequence);
  j.boolean("recipe_validation_performed", c.recipe_validation_performed != 0);
  j.boolean("recipe_canonical_match", c.recipe_canonical_match != 0);
  j.boolean("recipe_view_match", c.recipe_view_match != 0);
  j.u64("view_logical_draws", c.view_logical_draws);
  j.u64("view_physical_raster_passes", c.view_physical_raster_passes);
  j.u64("view_targets", c.view_targets);
  j.u64("view_domains", c.view_domains);
  j.u64("expired_phase_generations", c.expired_phase_generations);
  j.u64("whole_only_phase_generations", c.whole_only_phase_generations);
  j.begin_object("legacy_owner");
  j.boolean("active", c.legacy_owner_active != 0);
  j.u64("canonical_draws", c.canonical_draws);
  j.u64("canonical_fills", c.canonical_fills);
  j.u64("canonical_copies", c.canonical_copies);
  j.u64("skipped_view_draws", c.skipped_view_draws);
  j.u64("skipped_temporal_candidates", c.skipped_temporal_candidates);
  j.u64("skipped_anchor_vertices", c.skipped_anchor_vertices);
  j.u64("legacy_host_raster_passes", c.legacy_host_raster_passes);
  j.u64("pending_host_draws", c.pending_host_draws);
  j.u64("legacy_view_surfaces", c.legacy_view_surfaces);
  j.u64("configured_view_width", c.configured_view_width);
  j.end_object();
  j.u64("last_swap_authorized_epoch", p.last_swap_authorized.epoch);
  j.u64("last_swap_authorized_source_sequence", p.last_swap_authorized.sequence);
  j.u64("last_swap_authorized_alpha_numerator", p.last_swap_authorized_alpha_numerator);
  j.u64("last_swap_authorized_alpha_denominator", p.last_swap_authorized_alpha_denominator);
  j.end_object();
}

}  // namespace

// A replay that stopped badly or did not finish its trace skips the drain. drain.required then
// stays false and cannot make the run pending.
bool eof_drain_required(const ReplayState& replay, bool stop_ok) { return stop_ok && whole_trace(replay); }

// Polls the pipeline and ends in one of three ways, each with its own flag: complete, failed or
// wait_unavailable. The first pass checks, waits and requests the drain; later passes only check
// and wait.
EofDrain run_eof_drain(const NativeWorkServices& services) {
  EofDrain result;
  result.required = true;
  for (bool first = true;; first = false) {
    SemanticPresentationView presentation;
    GlNativePipelineDiagnostics pipeline{};
    services.fill(&presentation, &pipeline);
    // Failure is tested before completion, so a pipeline that is idle but has failed is not
    // reported as complete.
    if (drain_fails(services, presentation, pipeline)) {
      result.failed = true;
      return result;
    }
    // The first pass cannot complete even if the pipeline looks idle, because the drain has not
    // been requested yet and buffered work may not have reached the queue.
    if (!first && !presentation.worker_busy && presentation.queued_pending == 0 && presentation.pending_batches == 0 &&
        presentation.pending_retirements == 0 && pipeline.pending_present == 0) {
      result.complete = true;
      return result;
    }
    // Each pass gives the host a turn before looking again. If the host cannot provide it, the
    // loop stops here, since nothing else in it would let pending presents finish.
    if (!services.wait_for_host()) {
      result.wait_unavailable = true;
      return result;
    }
    // The drain is requested once, on the first pass. The halt state is read again because the
    // wait may have run host code, and the cycle count is taken only at this moment so that it is
    // current.
    if (first && (services.fatal_halted() || !services.drain(services.guest_cycles()))) {
      result.failed = true;
      return result;
    }
  }
}

// The status and reason go directly into the object the caller has open, the rest under
// native_work. Printed presentation values come from the second snapshot, the later one; the first
// serves only the stability test.
void write_native_work_section(EvidenceJson& j, const NativeWorkRecords& r, const ReplayState& replay,
                               const ReplayEnd& end, const char* backend) {
  const Derived d = derive(r, replay, end, backend);
  const SemanticPresentationView& p = r.second;
  const GlNativeCompilerDiagnostics& c = r.compiler;
  const GlNativePipelineDiagnostics& g = r.pipeline;
  const char* health = d.blocked ? "blocked" : d.pending ? "pending" : "healthy";
  const char* status = "BLOCKED";
  // Health speaks of the pipeline, while the status also needs the replay to be valid. A healthy
  // pipeline with a missed checkpoint therefore gives health healthy and status BLOCKED.
  if (!d.blocked && d.terminal && d.traversal && d.checkpoint) status = d.pending ? "PENDING" : "PASS";
  j.string("runtime_status", status);
  j.string("runtime_reason", runtime_reason(d, r));

  j.begin_object("native_work");
  j.string("pipeline_kind", "native-work");
  j.string("scope", "runtime-health-not-authorization-or-pixel-equivalence");
  j.string("counter_scope", "cumulative-not-replay-deltas");
  j.boolean("supported", d.supported);
  j.boolean("executed", d.executed);
  j.string("health", health);
  j.boolean("fatal_halted", r.fatal_halted);
  j.boolean("snapshot_stable", d.stable);

  j.begin_object("eof_drain");
  j.boolean("required", r.drain.required);
  j.boolean("complete", r.drain.complete);
  j.boolean("failed", r.drain.failed);
  j.boolean("wait_unavailable", r.drain.wait_unavailable);
  j.end_object();

  j.begin_object("replay");
  j.boolean("traversal_valid", d.traversal);
  j.boolean("checkpoint_valid", d.checkpoint);
  j.boolean("terminal_valid", d.terminal);
  j.end_object();

  j.begin_object("source");
  j.u64("published", p.published);
  j.u64("acked", p.acked);
  j.u64("applied_without_endpoint", p.applied_without_endpoint);
  j.u64("renderer_applied_native_work", c.renderer_applied_native_work);
  j.u64("cancelled_by_invalidation", p.cancelled_by_invalidation);
  j.u64("queued_pending", p.queued_pending);
  j.u64("buffered_operations", r.work.buffered_operations);
  j.u64("buffered_uploads", r.work.buffered_uploads);
  j.boolean("builder_pending", r.work.builder_pending);
  j.boolean("sealed_pending", r.work.sealed_pending);
  j.boolean("worker_busy", p.worker_busy);
  j.boolean("lane_blocked", p.lane_blocked);
  j.boolean("accounting_valid", d.source_valid);
  j.u64("queue_would_block", p.queue_would_block);
  j.u64("compile_would_block", p.compile_would_block);
  j.u64("last_published_epoch", p.last_published.epoch);
  j.u64("last_published_sequence", p.last_published.sequence);
  j.u64("last_acked_epoch", p.last_acked.epoch);
  j.u64("last_acked_sequence", p.last_acked.sequence);
  j.end_object();

  j.begin_object("presentation");
  j.u64("compiled_endpoints", c.compiled_endpoints);
  j.u64("validated_endpoints", p.validated_endpoints);
  j.u64("presented_endpoints", p.presented_endpoints);
  j.u64("presented_holds", p.presented_holds);
  j.u64("swap_successes", g.swap_successes);
  j.u64("pending_batches", p.pending_batches);
  j.u64("live_batches_including_retained", p.live_batches_including_retained);
  j.boolean("retained_endpoint", p.retained_endpoint);
  j.u64("pending_retirements", p.pending_retirements);
  j.boolean("pending_present", g.pending_present != 0);
  // The presentation balance is meaningful only for a stable pair, so an unstable one writes null,
  // meaning undecided, and not false. The source balance above is written in both cases.
  if (d.stable)
    j.boolean("accounting_valid", d.presentation_valid);
  else
    j.null("accounting_valid");
  j.end_object();

  j.begin_object("drops");
  j.u64("source_capacity", p.source_capacity_drops);
  j.u64("batch_capacity", p.batch_capacity_drops);
  j.u64("source_coalesces", p.source_coalesces);
  j.u64("batch_coalesces", p.batch_coalesces);
  j.u64("superseded_endpoints", p.superseded_endpoints);
  j.u64("dropped_phases", p.dropped_phases);
  j.u64("compose_retired_before_swap", g.compose_retired_before_swap);
  j.end_object();

  j.begin_object("scheduling");
  // The same counter as batch_capacity under drops, repeated with a label on how to read it. It is
  // absent from the error table, so it does not block a run.
  j.u64("batch_capacity_drops", p.batch_capacity_drops);
  j.string("batch_capacity_drop_semantics", "superseded-complete-endpoints-after-source-ack");
  j.end_object();

  j.begin_object("lifecycle");
  j.u64("invalidations", p.invalidations);
  // The six counts are matched to the names in the next array by position. The copy loop in
  // view_presentation uses the same length, so a new reason must be added in each of these places.
  j.u64_array("invalidations_by_reason", p.invalidations_by_reason, 6);
  j.string_array("invalidation_reason_names", kInvalidationReasonNames, 6);
  j.u64("stale_commits", p.stale_commits);
  j.u64("stale_batches", p.stale_batches);
  j.u64("resource_invalidations", r.repository.invalidations);
  j.u64("resource_import_cancellations", r.repository.import_cancellations);
  j.u64("resource_stale_accesses", r.repository.stale_accesses);
  j.string("resource_stale_access_semantics", "mixed-api-rejections-including-retirement-and-availability-probes");
  j.end_object();

  j.begin_object("errors");
  for (const ErrorPair& e : d.errors) j.u64(e.name, e.value);
  j.end_object();

  write_motion(j, c, r.second);
  j.end_object();
}

namespace {

// The presentation state's record under the names the report reads.
void view_presentation(const PresentationDiagnostics& d, SemanticPresentationView* v) {
  // Turns a stage record into the report's identity: source_sequence becomes sequence and the
  // integer flag becomes a bool.
  auto identity = [](const PresentationStageRecord& r) {
    return SemanticPresentationView::Identity{r.epoch, r.source_sequence, r.valid != 0};
  };
  *v = SemanticPresentationView{};
  v->current_epoch = d.epoch;
  v->published = d.published;
  // The report's acked is the state's compiled count, and last_acked below is taken from
  // compiled_record. Both must keep the same source, because derive compares them with the
  // compiler's own counters.
  v->acked = d.compiled;
  v->applied_without_endpoint = d.visual_only_updates;
  v->cancelled_by_invalidation = d.invalidated_sources;
  v->presented_holds = d.presented_holds;
  v->presented_endpoints = d.core_presented_callbacks;
  // This value is not printed; it serves the stability test, which compares it between the two
  // snapshots.
  v->presented_endpoints_next = d.repeat_requests;
  v->validated_endpoints = d.validated_endpoints;
  v->queue_would_block = d.queue_full_rejections;
  v->compile_would_block = d.worker_backpressure;
  v->stale_commits = d.stale_commits;
  v->stale_batches = d.stale_batches;
  v->invalidations = d.invalidations;
  for (int i = 0; i < 6; ++i) v->invalidations_by_reason[i] = d.invalidations_by_reason[i];
  v->rejected_commits = d.rejected;
  v->superseded_endpoints = d.superseded_batches;
  v->missed_boundaries = d.missed_boundaries;
  v->duplicate_boundaries = d.duplicate_boundaries;
  v->source_capacity_drops = d.source_drops;
  v->batch_capacity_drops = d.batch_drops;
  v->source_coalesces = d.source_coalesces;
  v->batch_coalesces = d.batch_coalesces;
  v->dropped_phases = d.dropped_phases;
  v->core_compile_failures = d.compile_failures;
  v->core_fence_failures = d.fence_failures;
  v->endpoint_validation_failures = d.endpoint_validation_failures;
  v->core_compose_failures = d.compose_failures;
  v->retirement_capacity_failures = d.retirement_overflows;
  v->lifecycle_rejections = d.lifecycle_rejections;
  v->worker_serialization_rejections = d.worker_reentries;
  v->queued_pending = d.source_queue_count;
  v->live_batches_including_retained = d.slots_in_use;
  v->pending_batches = d.batch_pending;
  v->pending_retirements = d.retirement_count;
  v->last_published = identity(d.published_record);
  v->last_swap_authorized = identity(d.swap_authorized);
  v->last_acked = identity(d.compiled_record);
  v->last_swap_authorized_alpha_numerator = d.last_alpha_numerator;
  v->last_swap_authorized_alpha_denominator = d.last_alpha_denominator;
  // queue_non_empty and queued_pending come from different source fields. derive uses the first
  // for pending and the second for the source balance, so they are not interchangeable.
  v->queue_non_empty = d.source_pending != 0;
  v->lane_blocked = d.publication_blocked != 0;
  v->worker_busy = d.worker_active != 0;
  v->retained_endpoint = d.slots_not_current != 0;
  v->publication_open = d.publication_open != 0;
  v->epoch_exhausted = d.epoch_terminal != 0;
}

// Starts from a zeroed record, then translates it. The drain and both snapshots go through here,
// so they read the presentation state under the same mapping.
void take_presentation(SemanticPresentationView* out) {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  view_presentation(d, out);
}

bool live_fatal_halted() { return psx_fatal_halted() != 0; }

// Clears the pipeline record before filling it, so nothing from an earlier poll is left in it.
void live_fill(SemanticPresentationView* presentation, GlNativePipelineDiagnostics* pipeline) {
  take_presentation(presentation);
  *pipeline = GlNativePipelineDiagnostics{};
  gl_renderer_native_pipeline_diagnostics(pipeline);
}

// The host's presentation service, when the host that offers it is linked.
bool live_wait_for_host() {
  // The symbol is weak, so its address is null when no host defines it; that test must come before
  // the call. A missing host and a zero result both return false, which the drain reports as
  // wait_unavailable.
  return psx_native_render_service_wait && psx_native_render_service_wait(nullptr) != 0;
}

bool live_drain(uint64_t guest_cycles) { return od_render_native_work_drain(guest_cycles) != 0; }

uint64_t live_guest_cycles() { return psx_get_cycle_count(); }

}  // namespace

// Clears the output first, so when native work is not enabled the caller gets zeroed records and
// *installed set to false. It has to check that flag before treating the records as measurements.
void gather_native_work(const ReplayState& replay, bool stop_ok, bool* installed, NativeWorkRecords* out) {
  *out = NativeWorkRecords{};
  *installed = od_render_native_work_enabled() != 0;
  if (!*installed) return;
  // The drain has to run before the snapshots, so that they show the pipeline after it and not the
  // work it was still clearing.
  if (eof_drain_required(replay, stop_ok)) {
    const NativeWorkServices live = {live_fatal_halted, live_fill, live_wait_for_host, live_drain,
                                     live_guest_cycles};
    out->drain = run_eof_drain(live);
  }
  NativeWorkSnapshot work{};
  od_render_native_work_snapshot(&work);
  out->work.buffered_operations = work.operation_count;
  out->work.buffered_uploads = work.upload_count;
  out->work.builder_pending = work.open != 0;
  out->work.sealed_pending = work.sealed_pending != 0;
  // The compiler, pipeline and repository records are read between the two presentation snapshots.
  // Moving one of these reads outside the pair would leave the stability test saying nothing about
  // it.
  take_presentation(&out->first);
  gl_renderer_native_compiler_diagnostics(&out->compiler);
  gl_renderer_native_pipeline_diagnostics(&out->pipeline);
  RepositoryDiagnostics repository{};
  od_render_resource_repository_diagnostics(&repository);
  out->repository.import_cancellations = repository.cancellations;
  out->repository.ownership_violations = repository.over_releases;
  out->repository.identity_collisions = repository.identity_collisions;
  // The repository's retirements are reported as resource invalidations, as its cancellations and
  // over-releases above also change name on the way.
  out->repository.invalidations = repository.retirements;
  out->repository.stale_accesses = repository.stale_accesses;
  out->repository.reference_failures = repository.reference_failures;
  take_presentation(&out->second);
  // Read last, so a halt that happens while the records are being collected still blocks the
  // verdict.
  out->fatal_halted = psx_fatal_halted() != 0;
}

}  // namespace input_replay
