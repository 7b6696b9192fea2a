// Native GPU and presentation diagnostics: the native depth test and view,
// the row waves and the midpoint frames of the OpenGL renderer, and the
// native presentation pipeline from the sealed source frame to the swapped
// endpoint with its failure-flags word; each formatted from the owners'
// diagnostics records (cleared before the owner fills them; an owner
// without a counter reports 0).
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "debug/commands/commands.h"
#include "debug/commands/json_members.h"
#include "debug/commands/native_json.h"
#include "debug/commands/owner_record.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/presentation/presenter.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/movie_publisher.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"
#include "host/run/native/native_present.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/native_gpu/diagnostics/native_guest_reference.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/native_gpu/native_settings.h"

namespace {

using ull = unsigned long long;

// Turns the renderer's and the presentation owners' counters into JSON replies for the debugger.
// The short commands copy a record and print it, and the midpoint command builds its reply through
// DebugJsonMembers. The pipeline command first gathers every owner's record into one
// PipelineRecords, derives the failure flags from the counters, adds what the trace ring shows,
// and then writes the members and the event lists into a fixed block. That order matters, because
// the flags are printed near the start of the reply. Names and array positions form the reply's
// layout, so members without a source are still written, as zeros.
const char* reset_reason_name(uint32_t reason) {
  static const char* const kNames[] = {"explicit",
                                       "initialize",
                                       "scale-change",
                                       "fps-change",
                                       "blank-present",
                                       "invalidate-present",
                                       "suspension-change",
                                       "view-free",
                                       "pending-canonical-mismatch",
                                       "pending-view-mismatch",
                                       "frontend-headless",
                                       "frontend-debug-turbo",
                                       "frontend-turbo-skip",
                                       "frontend-load-skip",
                                       "frontend-fmv-skip",
                                       "frontend-netplay-skip",
                                       "frontend-depth24-hold",
                                       "frontend-non-native-wide",
                                       "frontend-transaction",
                                       "frontend-non-native-stream",
                                       "frontend-cpu-present"};
  return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "explicit";
}

// The code is the index into the table, so the order of the names is fixed by the codes. A code of
// 9 or more falls back to the name of code 0.
const char* eligibility_name(uint32_t code) {
  static const char* const kNames[] = {"unknown",        "eligible",         "no-previous",
                                       "overflow",       "count-mismatch",   "incomplete-match",
                                       "static",         "partial-count-mismatch", "partial-incomplete-match"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

// Code 0 and codes above 2 both read as none.
const char* cancel_reason_name(uint32_t reason) {
  return reason == 1 ? "generic" : reason == 2 ? "workload-record" : "none";
}

// The seven reset reasons the reply breaks out, by their codes.
void reset_reasons(DebugJsonMembers& m, const uint64_t* counts) {
  // The indexes match the positions in reset_reason_name's table: 6 is suspension-change, 17
  // frontend-non-native-wide, 20 frontend-cpu-present. counts must therefore hold at least 21
  // entries, and a change to the table's order has to be repeated here.
  m.u("suspension_change", counts[6]);
  m.u("pending_canonical_mismatch", counts[8]);
  m.u("pending_view_mismatch", counts[9]);
  m.u("frontend_transaction", counts[18]);
  m.u("frontend_non_native_wide", counts[17]);
  m.u("frontend_non_native_stream", counts[19]);
  m.u("frontend_cpu_present", counts[20]);
}

}  // namespace

void debug_cmd_native_depth_diag(int32_t id, const char* line) {
  // An absent argument yields -1, which leaves that setting alone, so a plain request just
  // reports. For set, 0 turns the test off and a positive number turns it on; view is passed on as
  // the number given.
  const int32_t set = debug_arg_int(line, "set", -1), view = debug_arg_int(line, "view", -1);
  if (set >= 0) gl_renderer_set_native_depth_test(set != 0);
  if (view >= 0) gl_renderer_set_native_depth_view(view);
  // The compiler keeps no depth counters of its own: they report 0.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"option\":%s,\"captured\":false,\"view\":%d,\"draws\":{\"none\":0,\"test\":0,"
      "\"test_write\":0},\"fragments\":{\"tested\":0,\"rejected\":0,\"written\":0,\"reset\":0},\"gpu\":{"
      "\"tested_triangles\":0,\"samples_passed\":0,\"samples_enabled\":false,\"barriers\":0,\"skipped_barriers\":0}}",
      id, gl_renderer_native_depth_test() ? "true" : "false", gl_renderer_native_depth_view());
}

void debug_cmd_native_wave_diag(int32_t id, const char*) {
  // Starts as zeros, so a field the renderer does not fill is printed as 0.
  GlNativeWaveDiag w{};
  gl_renderer_native_wave_diag(&w);
  // The renderer's capture of the background tiles and the slots' column
  // refill: captures started, rows built, captures thrown away for a column
  // change or a refused tile, refills that found the band's strip or not.
  // The copy counters it has no source for, and the last copy, report 0; a
  // built capture serves both display pages.
  const char* valid = w.complete ? "true" : "false";
  // The arguments follow the format by position, so a member added to the text needs its argument
  // at the same place. Two totals are summed here rather than read: 90 refill hits and 10 misses
  // give matching 100, ready 90 and partial 10, and the margin clears total is the sum of its two
  // entries. valid is passed twice because one capture stands for both pages.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"semantics\":%llu,\"starts\":%llu,\"completed\":%llu,\"resets\":{\"target\":%llu,"
      "\"row\":%llu,\"invalid_row\":%llu},\"copies\":{\"matching\":%llu,\"ready\":%llu,\"partial\":%llu,"
      "\"apply_successes\":0,\"apply_failures\":0,\"ready_by_page\":[0,0],\"partial_by_page\":[0,0]},"
      "\"margin_clears\":{\"total\":%llu,\"by_page\":[%llu,%llu]},\"presents\":{\"total\":%llu,\"by_page\":[%llu,"
      "%llu],\"with_wave_by_page\":[%llu,%llu]},\"wave_valid_by_page\":[%s,%s],\"last_copy\":{\"dst_y\":0,"
      "\"packets\":0,\"rows\":0},\"last_present_y\":%d,\"current\":{\"packets\":%d,\"rows\":%d,\"base_x\":%d,"
      "\"slot\":%d,\"recording\":%s,\"ready\":%s}}",
      id, ull(w.wave_tiles), ull(w.wave_captures), ull(w.wave_builds), ull(w.wave_column_changes),
      ull(w.wave_reserved), ull(w.wave_rejections), ull(w.refill_hits + w.refill_misses), ull(w.refill_hits),
      ull(w.refill_misses), ull(w.margin_clears_at_row[0] + w.margin_clears_at_row[1]),
      ull(w.margin_clears_at_row[0]), ull(w.margin_clears_at_row[1]), ull(w.calls), ull(w.presents_by_page[0]),
      ull(w.presents_by_page[1]), ull(w.presents_with_wave_by_page[0]), ull(w.presents_with_wave_by_page[1]), valid,
      valid, w.last_present_y, w.tile_count, w.complete_rows, w.base_x, w.slot, w.capturing ? "true" : "false",
      w.complete ? "true" : "false");
}

void debug_cmd_native_midpoint_diag(int32_t id, const char*) {
  // Held on the heap and zeroed before the renderer fills it. w and e below are references into
  // this record, so it may be deleted only after the last member has been written; the allocation
  // failure path deletes it too.
  GlNativeMidpointDiagnostics* d = new GlNativeMidpointDiagnostics{};
  gl_renderer_native_midpoint_diag(d);
  const auto& w = d->workload_totals;
  DebugTextBlock text(16384);
  if (!text.text) {
    delete d;
    return debug_reply_error(id, "alloc failed");
  }
  // The text ends in a comma by design: m starts with first set and puts none before its own first
  // member. Dropping the comma here, or adding a member by hand before m, would break the JSON.
  text.add("{\"id\":%d,\"ok\":true,", id);
  DebugJsonMembers m{text};
  m.u("target_fps", d->target_fps);
  m.u("phase_count", d->phase_count);
  m.u("begun", d->begun);
  m.u("sealed", d->sealed);
  m.u("midpoint_presents", d->midpoint_presents);
  m.u("current_presents", d->current_presents);
  m.u("midpoint_candidates", d->midpoint_candidates);
  m.u("duplicate_empty_frames", d->duplicate_empty_frames);
  m.u("duplicate_static_frames", d->duplicate_static_frames);
  m.u("eligible_without_duplicate_frames", d->eligible_without_duplicate_frames);
  m.u("ineligible_after_duplicate_frames", d->ineligible_after_duplicate_frames);
  m.u("ineligible_without_duplicate_frames", d->ineligible_without_duplicate_frames);
  m.u("candidate_pending_current", d->candidate_pending_current);
  m.u("candidate_canonical_disabled", d->candidate_canonical_disabled);
  m.u("candidate_view_unseeded", d->candidate_view_unseeded);
  // These counts are sent twice, grouped in the object below and again further down as flat
  // members, where complete appears as eligible_frames. Both come from the same reference, so they
  // agree within a reply.
  const auto& e = d->eligibility_frames;
  m.object("eligibility_frames", [&](DebugJsonMembers& o) {
    o.u("complete", e.complete);
    o.u("partial_count_mismatch", e.partial_count_mismatch);
    o.u("partial_incomplete_match", e.partial_incomplete_match);
    o.u("no_previous", e.no_previous);
    o.u("overflow", e.overflow);
    o.u("count_mismatch", e.count_mismatch);
    o.u("incomplete_match", e.incomplete_match);
    o.u("static", e.static_frames);
  });
  m.u("deferred_current_frames", d->deferred_current_frames);
  m.u("deferred_current_flushes", d->deferred_current_flushes);
  // The length is fixed here, not taken from the record: it must not exceed the size of the source
  // array.
  m.array("host_queue_flush_reasons", d->host_queue_flush_reasons, 9);
  // object gives its callback a fresh DebugJsonMembers, so commas inside start anew and the outer
  // object keeps its own comma state. Callbacks must add through their parameter; using m inside
  // would put a comma before the first inner member.
  m.object("resets", [&](DebugJsonMembers& o) {
    o.u("total", d->resets.total);
    o.u("with_previous", d->resets.with_previous);
    o.u("with_pending", d->resets.with_pending);
    o.text("last", reset_reason_name(d->resets.last));
    o.object("reasons", [&](DebugJsonMembers& r) { reset_reasons(r, d->resets.reasons); });
    o.object("with_previous_reasons", [&](DebugJsonMembers& r) { reset_reasons(r, d->resets.with_previous_reasons); });
  });
  m.u("cancelled", d->cancelled);
  m.object("cancel_reasons", [&](DebugJsonMembers& o) {
    o.u("generic", d->cancel_reasons.generic);
    o.u("workload_record", d->cancel_reasons.workload_record);
  });
  m.object("last_cancel", [&](DebugJsonMembers& o) {
    o.text("reason", cancel_reason_name(d->last_cancel.reason));
    o.u("status", d->last_cancel.status);
    o.u("workload_current", d->last_cancel.workload_current);
    o.object("identity", [&](DebugJsonMembers& i) {
      i.flag("valid", d->last_cancel.identity.valid);
      i.u("scene", d->last_cancel.identity.scene);
      i.u("producer", d->last_cancel.identity.producer);
      i.u("primitive", d->last_cancel.identity.primitive);
    });
  });
  m.u("recorded", d->recorded);
  // The plain name current carries the record's temporal_max_current, not a count taken at the
  // time of the request.
  m.u("current", d->temporal_max_current);
  m.u("workload_epoch", d->workload_epoch);
  m.u("total_matched", w.workload_total_matched);
  m.u("total_snapped", w.workload_total_snapped);
  m.u("total_ambiguous", w.workload_total_ambiguous);
  m.u("total_moved", w.workload_total_moved);
  m.u("total_unkeyed", w.workload_total_unkeyed);
  // Filled from the source geometry matches, which is the count behind the exact matches of the
  // reply.
  m.u("total_exact_matches", w.workload_total_source_geometry_matches);
  m.u("total_exact_semitransparent_matches", 0);
  m.u("total_matched_vertices", w.workload_total_matched_vertices);
  m.u("total_position_changed_vertices", w.workload_total_position_changed_vertices);
  m.u("total_position_delta_fixed", w.workload_total_position_delta_fixed);
  m.u("max_position_delta_fixed", w.workload_max_semantic_position_delta_fixed);
  m.object("max_position_identity", [&](DebugJsonMembers& i) {
    i.flag("valid", w.workload_max_semantic_identity_valid);
    i.u("scene", w.workload_max_semantic_identity_scene);
    i.u("producer", w.workload_max_semantic_identity_producer);
    i.u("primitive", w.workload_max_semantic_identity_primitive);
  });
  m.u("total_keyed_moved_matches", w.workload_total_keyed_moved_matches);
  m.u("total_keyed_motion_over_32px", w.workload_total_keyed_motion_over_32px);
  m.u("total_keyed_motion_over_64px", w.workload_total_keyed_motion_over_64px);
  m.u("total_keyed_motion_over_128px", w.workload_total_keyed_motion_over_128px);
  m.u("total_keyed_motion_over_192px", w.workload_total_keyed_motion_over_192px);
  m.u("total_keyed_motion_over_240px", w.workload_total_keyed_motion_over_240px);
  m.u("max_keyed_position_delta_fixed", w.workload_max_keyed_semantic_position_delta_fixed);
  // Unlike max_position_identity above, this object has no valid flag, so zeros here do not tell
  // by themselves whether an identity was recorded.
  m.object("max_keyed_identity", [&](DebugJsonMembers& i) {
    i.u("scene", w.workload_max_keyed_semantic_identity_scene);
    i.u("producer", w.workload_max_keyed_semantic_identity_producer);
    i.u("primitive", w.workload_max_keyed_semantic_identity_primitive);
  });
  m.u("total_midpoint_distinct_vertices", 0);
  m.u("total_midpoint_collapsed_vertices", w.workload_total_midpoint_collapsed_vertices);
  m.u("total_midpoint_formula_failures", w.workload_total_midpoint_formula_failures);
  m.u("total_projective_input_vertices", 0);
  m.u("total_projective_valid_input_vertices", 0);
  m.u("total_projective_phase_vertices", w.workload_total_projective_phase_vertices);
  // Members with no counter behind them are still sent as 0, which keeps the set of names in the
  // reply constant.
  for (const char* name : {"total_previous_unmatched", "total_previous_unmatched_keyed",
                           "total_previous_unmatched_projective", "total_retrospective_semitransparent_rejected"})
    m.u(name, 0);
  m.u("eligible_frames", e.complete);
  m.u("rejected_no_previous_frames", e.no_previous);
  m.u("rejected_overflow_frames", e.overflow);
  m.u("rejected_count_mismatch_frames", e.count_mismatch);
  m.u("rejected_incomplete_match_frames", e.incomplete_match);
  m.u("rejected_static_frames", e.static_frames);
  m.u("partial_count_mismatch_frames", e.partial_count_mismatch);
  m.u("partial_incomplete_match_frames", e.partial_incomplete_match);
  // Read straight from the global g_glmid, not from the copy in d, so it shows the state at this
  // moment rather than at the time the record was filled.
  m.text("last_eligibility", eligibility_name(g_glmid.last_eligibility));
  // The workload keeps no per-seal or per-frame match record: those read 0.
  m.object("last_seal", [&](DebugJsonMembers& o) {
    for (const char* name : {"previous", "current", "previous_unkeyed", "current_unkeyed", "matched", "snapped",
                             "ambiguous", "moved", "exact_matches", "exact_semitransparent_matches",
                             "previous_unmatched", "previous_unmatched_keyed", "previous_unmatched_projective",
                             "previous_overflowed", "current_overflowed"})
      o.u(name, 0);
  });
  // The flat counterparts of last_seal. current is left out of this list because it was already
  // written above; listing it again would put the same name twice into one object.
  for (const char* name : {"previous", "matched", "snapped", "ambiguous", "moved", "unkeyed", "exact_matches",
                           "exact_semitransparent_matches", "matched_vertices", "position_changed_vertices",
                           "position_delta_fixed", "midpoint_distinct_vertices", "midpoint_collapsed_vertices",
                           "midpoint_formula_failures"})
    m.u(name, 0);
  m.u("presented_midpoint_matched_vertices", d->presented_midpoint_matched_vertices);
  m.u("presented_midpoint_position_changed_vertices", d->presented_midpoint_position_changed_vertices);
  m.u("presented_midpoint_distinct_vertices", d->presented_midpoint_distinct_vertices);
  m.u("presented_midpoint_collapsed_vertices", d->presented_midpoint_collapsed_vertices);
  m.u("presented_midpoint_formula_failures", d->presented_midpoint_formula_failures);
  m.u("presented_midpoint_position_delta_fixed", d->presented_midpoint_position_delta_fixed);
  // The retrospective names map to the workload's retired counters: candidates to
  // retired_candidates, budget_exhausted to retired_capacity_misses.
  m.u("retrospective_candidates", w.retired_candidates);
  m.u("retrospective_budget_exhausted", w.retired_capacity_misses);
  m.u("retrospective_semitransparent_rejected", 0);
  m.u("nonsemantic_uploads", d->nonsemantic_uploads);
  m.u("nonsemantic_fills", d->nonsemantic_fills);
  m.u("nonsemantic_margin_clears", d->nonsemantic_margin_clears);
  m.u("nonsemantic_copies", d->nonsemantic_copies);
  m.u("gl_error_count", d->gl_error_count);
  // Written by hand because hex32 pads to eight digits and this member uses four: error 0x502 is
  // printed as 0x0502. sep is called first so that the comma is written and the state stays right
  // for the next member.
  m.sep();
  text.add("\"last_gl_error\":\"0x%04X\"", d->last_gl_error);
  m.u("last_gl_operation", d->last_gl_operation);
  m.u("frame_open", d->frame_open);
  m.u("frame_valid", d->frame_valid);
  m.u("suspended", d->suspended);
  m.u("previous_usable", d->previous_usable);
  text.add("}");
  // Nothing below reads d, w or e; the finished reply lives in the text block, so the record can
  // go before the send.
  delete d;
  debug_server_send_line(text.text);
}

// ---- The native presentation pipeline ---------------------------------------
// The native core, the presentation host and the render authority come with
// the game: weak references, and zeros without them.
#pragma weak od_render_semantic_presentation_diagnostics
#pragma weak od_render_semantic_compositor_diagnostics
#pragma weak od_render_surface_graph_snapshot
#pragma weak od_render_resource_repository_diagnostics
#pragma weak od_render_vram_journal_snapshot
#pragma weak od_render_vram_resources_snapshot
#pragma weak od_render_movie_publisher_diagnostics
#pragma weak od_render_presentation_trace_total
#pragma weak od_render_presentation_trace_get
#pragma weak psx_native_render_presentation_host_snapshot

namespace {

// Position is bit number: entry 0 names bit 0 of failure_flags, entry 20 names bit 20.
// counter_flags sets bits by these numbers, and the list is sent with the reply so that a client
// can decode the word. reserved keeps bit 7 occupied so that the later names stay aligned. A new
// name belongs at the end, and the count passed to names must grow with it.
constexpr const char* kFailureFlagNames[] = {
    "endpoint_validation", "core_compile", "core_compose", "native_compile", "native_compose", "swap",
    "pixel_upload", "reserved", "compositor", "surface_graph", "resources", "vram", "movie", "host",
    "retired_before_swap", "coalesced_or_dropped", "presentation_feedback_discarded", "pixel_evidence_dropped",
    "core_swap_count_mismatch", "capture_rejected", "guest_reference"};
// Thirteen names, the same length as the endpoint_mismatches array of the timeline. The count is
// repeated as a literal at both uses, so the three have to change together.
constexpr const char* kEndpointMismatchNames[] = {
    "callback", "compile_fence", "handle", "presentation_epoch", "source_sequence", "guest_vblank", "guest_cycle",
    "scene_generation", "semantic_digest", "width", "height", "format", "backend_generation"};
// Twenty names, sent once near the start of the reply so that trace flags can be read by name.
constexpr const char* kTraceFlagNames[] = {
    "published", "source_coalesced", "compile_started", "compile_callback_ok", "endpoint_validated",
    "compile_failed", "compile_superseded", "batch_coalesced", "compile_fence_pending", "compile_fence_failed",
    "compose_started", "compose_succeeded", "compose_failed", "retired_before_swap", "swap_authorized",
    "swap_callback_returned", "completion_fence_pending", "completion_fence_failed", "stale", "invalidated"};
constexpr const char* kGuestReferenceMismatchNames[] = {"missing", "width", "height", "depth24", "pixels"};

// Sizes both the copied trace records and the index list of failures, and sets how far back the
// trace pass looks.
constexpr uint32_t kTraceRing = 1024;
constexpr size_t kPipelineBlock = 65536;
// A list stops taking records once the text is longer than this. Of the 65536 byte block that
// leaves at least 1025 bytes for a trace or presentation record that is about to be added, and
// 2049 for a guest reference.
constexpr size_t kListLimit = 64511, kGuestListLimit = 63487;

// One zeroed heap block holding every snapshot the pipeline reply draws on. Gathering first and
// formatting afterwards lets the flags, the gaps and the members use the same values. It is
// allocated with calloc and released with free, so no constructor or destructor runs: its members
// must be valid as plain zeroed memory.
struct PipelineRecords {
  PresentationDiagnostics timeline;
  SemanticCompositorDiagnostics compositor;
  SurfaceGraphSnapshot graph;
  RepositoryDiagnostics repository;
  VramJournalSnapshot journal;
  VramResourcesSnapshot vram;
  MoviePublisherDiagnostics movie;
  PsxPresentationHostSnapshot host;
  GlNativeCompilerDiagnostics compiler;
  GlNativePipelineDiagnostics pipeline;
  GlPresentationDiagnostics gl;
  int32_t host_available;
  PresentationTraceEvent traces[kTraceRing];
  uint64_t trace_total, trace_first;
};

// Difference of two stage counters that stops at zero. 12 and 9 give 3; 9 and 12 give 0, where a
// plain unsigned subtraction would wrap to a huge number when the later stage is ahead.
uint64_t gap(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Writes its own leading comma, so it can only follow an existing member and must not be mixed
// with a DebugJsonMembers that is about to write its first one. n is trusted to match the list's
// length.
void names(DebugTextBlock& t, const char* member, const char* const* list, size_t n) {
  t.add(",\"%s\":[", member);
  for (size_t i = 0; i < n; ++i) t.add(i ? ",\"%s\"" : "\"%s\"", list[i]);
  t.add("]");
}

// Decides which trace records enter the failure list. The flags in kFailed count in any case, even
// when a swap followed.
bool is_failure_trace(uint64_t f) {
  constexpr uint64_t kFailed = OD_TRACE_SOURCE_COALESCED | OD_TRACE_COMPILE_FAILED | OD_TRACE_COMPILE_SUPERSEDED |
                               OD_TRACE_BATCH_COALESCED | OD_TRACE_COMPILE_FENCE_FAILED | OD_TRACE_COMPOSE_FAILED |
                               OD_TRACE_RETIRED_BEFORE_SWAP | OD_TRACE_COMPLETION_FENCE_FAILED;
  if (f & kFailed) return true;
  // Stale or invalidated alone is a failure only while the swap callback has not returned: a
  // record that was swapped and became stale afterwards is ordinary, one that became stale before
  // is not.
  return (f & (OD_TRACE_STALE | OD_TRACE_INVALIDATED)) && !(f & OD_TRACE_SWAP_CALLBACK_RETURNED);
}

// The failure-flags word from the owners' counters, before the trace pass.
uint32_t counter_flags(const PipelineRecords& r) {
  const PresentationDiagnostics& p = r.timeline;
  const GlNativePipelineDiagnostics& n = r.pipeline;
  // Starts clear and only gains bits. Timeline compose failures together with pipeline swap
  // failures set bits 2 and 5, so the word reads 4 + 32 = 36.
  uint32_t f = 0;
  // bit is a position in kFailureFlagNames. The shift is done on an unsigned 1, and a false
  // condition adds nothing, so the order of the calls below does not matter.
  auto set = [&f](int bit, bool on) { f |= on ? 1u << bit : 0; };
  set(0, p.endpoint_validation_failures != 0);
  set(1, p.compile_failures != 0);
  set(2, p.compose_failures != 0);
  set(3, r.compiler.compiler_failures != 0);
  set(4, n.compose_failures != 0);
  set(5, n.swap_failures != 0);
  set(6, n.upload_failures != 0);
  set(8, r.compositor.prepared_rejected != 0 || r.compositor.last_reason != 0);
  set(9, r.graph.rejections != 0);
  set(10, r.repository.stale_accesses || r.repository.over_releases || r.repository.reference_failures);
  set(11, r.journal.generation_conflicts || r.journal.incomplete_completions || r.vram.failures);
  set(12, r.movie.cancelled_frames || r.movie.discontinuities);
  set(13, r.host_available && r.host.state == 3);
  set(14, n.compose_retired_before_swap != 0);
  set(15, p.source_coalesces || p.batch_coalesces || p.dropped_phases || p.batch_drops);
  set(16, r.gl.feedback_discarded != 0);
  set(17, r.gl.hash[0][2] != 0 || r.gl.hash[1][2] != 0);
  set(18, n.swap_successes != p.core_presented_callbacks);
  set(19, n.capture_failures != 0);
  set(20, n.guest_reference_capture_failures || n.guest_reference_missing_sources ||
              n.guest_reference_dropped_sources || n.guest_reference_mismatches);
  // Not yet the final word: the trace pass of the pipeline command may still add bits 14 and 15,
  // since the ring can show a retired or dropped frame as well.
  return f;
}

void receipt(DebugJsonMembers& m, const char* name, const PresentationStageRecord& s) {
  // The member is formatted in a single call instead of through object, so the comma has to be
  // requested here. The text then goes to the block that m refers to, and m's state is correct for
  // the next receipt.
  m.sep();
  m.t.add("\"%s\":{\"valid\":%s,\"identity\":{\"epoch\":%llu,\"source\":%llu,\"vblank\":%llu,\"cycle\":%llu,"
          "\"scene\":%u},\"semantic_digest\":\"0x%llX\",\"endpoint_handle\":\"0x%llX\",\"backend_generation\":%llu,"
          "\"width\":%u,\"height\":%u,\"format\":%u}",
          name, s.valid ? "true" : "false", ull(s.epoch), ull(s.source_sequence), ull(s.guest_vblank),
          ull(s.guest_cycle), s.scene_generation, ull(s.semantic_digest), ull(s.endpoint_handle),
          ull(s.backend_generation), s.width, s.height, s.format);
}

void zero_array(DebugJsonMembers& m, const char* name, int n) {
  // Sixteen zeros bound n: a longer array would read past the end. The longest request in this
  // code is 9.
  const uint64_t none[16] = {};
  m.array(name, none, n);
}

// Appends one presentation record as an array element. first suppresses the comma, so the caller
// passes true for the first element it writes. The arguments are matched to the format by
// position: identity is the four identity values followed by the scene, source_rect is src_x to
// src_h, letterbox is vp_x to vp_h, and swap is attempted, failed and nanoseconds.
void pres_event(DebugTextBlock& t, uint64_t seq, const GlPresEvent& e, bool first) {
  const GlPresNativeEndpoint& p = e.endpoint;
  t.add("%s{\"sequence\":%llu,\"host_frame\":%u,\"time_ms\":%u,\"path\":%u,\"identity\":[%llu,%llu,%llu,%llu,%llu],"
        "\"semantic_digest\":\"0x%llX\",\"record_audit_digest\":\"0x%llX\",\"endpoint_pixel_digest\":\"0x%llX\","
        "\"endpoint\":[%u,%u,%u],\"source_rect\":[%d,%d,%d,%d],\"letterbox\":[%d,%d,%d,%d],\"upload\":[%u,%llu],"
        "\"compose_succeeded\":%u,\"retired_before_swap\":%u,\"swap\":[%u,%u,%llu],\"source_hash\":{\"valid\":%s,"
        "\"value\":\"0x%llX\",\"comparison_valid\":%s,\"matches_endpoint\":%s},\"framebuffer_hash\":{\"valid\":%s,"
        "\"value\":\"0x%llX\"},\"feedback\":%u,\"presentation_time_ns\":%llu,\"refresh_sequence\":%llu,"
        "\"refresh_ns\":%llu,\"gl_error\":%u}",
        first ? "" : ",", ull(seq), e.frame, e.time_ms, e.native_path, ull(p.identity[0]), ull(p.identity[1]),
        ull(p.identity[2]), ull(p.identity[3]), ull(p.scene), ull(p.endpoint_key), ull(e.phase_digest),
        ull(p.expected_source_hash), p.handle, p.generation, p.format, e.src_x, e.src_y, e.src_w, e.src_h, e.vp_x,
        e.vp_y, e.vp_w, e.vp_h, p.uploaded, ull(p.upload_ns), p.result, p.discarded, p.swap_attempted, p.swap_failed,
        ull(p.swap_ns), e.source_hash_valid ? "true" : "false", ull(e.source_hash),
        e.source_compared ? "true" : "false", e.source_match ? "true" : "false", e.present_hash_valid ? "true" : "false",
        ull(e.present_hash), e.native_flags, ull(p.compose_ns), ull(e.native_sequence), 0ull, e.gl_error);
}

}  // namespace

void debug_cmd_native_pipeline_diag(int32_t id, const char* line) {
  // Limits the lists at the end of the reply, not the counters. It is held to 0 to 16: 0 gives
  // empty lists, and the upper bound matches the picked array below, which has no other guard on
  // its size.
  int32_t count = debug_arg_int(line, "count", 8);
  if (count < 0) count = 0;
  if (count > 16) count = 16;
  PipelineRecords* r = static_cast<PipelineRecords*>(calloc(1, sizeof(PipelineRecords)));
  DebugTextBlock text(kPipelineBlock);
  // One exit serves both failures, since free accepts a null pointer. From here on r must be freed
  // on each way out.
  if (!r || !text.text) {
    free(r);
    return debug_reply_error(id, "alloc failed");
  }
  // The owners' functions are weak, so their addresses may be null; they are handed to
  // debug_owner_fill rather than called here. A record nobody fills keeps its zeros from calloc.
  debug_owner_fill(od_render_semantic_presentation_diagnostics, &r->timeline);
  debug_owner_fill(od_render_semantic_compositor_diagnostics, &r->compositor);
  debug_owner_fill(od_render_surface_graph_snapshot, &r->graph);
  debug_owner_fill(od_render_resource_repository_diagnostics, &r->repository);
  debug_owner_fill(od_render_vram_journal_snapshot, &r->journal);
  debug_owner_fill(od_render_vram_resources_snapshot, &r->vram);
  debug_owner_fill(od_render_movie_publisher_diagnostics, &r->movie);
  // Tested directly because this owner's return value is needed: host_available tells a host that
  // reported state 0 from one that gave no snapshot. The host failure bit asks for both
  // availability and state 3.
  if (psx_native_render_presentation_host_snapshot)
    r->host_available = psx_native_render_presentation_host_snapshot(&r->host) != 0;
  gl_renderer_native_compiler_diagnostics(&r->compiler);
  gl_renderer_native_pipeline_diagnostics(&r->pipeline);
  gl_renderer_presentation_diagnostics(&r->gl);
  // Must come after the fills above, as it reads every counter from the copies, and before the
  // trace pass, which adds to the word.
  uint32_t flags = counter_flags(*r);

  // The trace pass over the ring's last records.
  r->trace_total = od_render_presentation_trace_total ? od_render_presentation_trace_total() : 0;
  // With 1500 records written the pass covers 476 to 1499; with 1000 it starts at 0.
  r->trace_first = r->trace_total > kTraceRing ? r->trace_total - kTraceRing : 0;
  // Number of records actually copied, and the next free slot in traces. It can end below the
  // range scanned when some sequences are not returned.
  uint32_t held = 0;
  // Holds slots in traces, not sequence numbers, so that the failure list can print the copied
  // records without asking the ring again.
  uint32_t failures[kTraceRing];
  size_t failure_count = 0;
  for (uint64_t seq = r->trace_first; seq < r->trace_total; ++seq) {
    // The record is read straight into the next free slot. On a failed read held does not advance,
    // so the following record reuses the slot and traces stays without holes, oldest first.
    PresentationTraceEvent& e = r->traces[held];
    if (!od_render_presentation_trace_get || !od_render_presentation_trace_get(seq, &e)) continue;
    const uint64_t f = e.flags;
    // These bits may already stand from the counters; setting them again changes nothing. The
    // trace pass can only add evidence, never clear a flag.
    if (f & (OD_TRACE_SOURCE_COALESCED | OD_TRACE_BATCH_COALESCED)) flags |= 1u << 15;
    if (f & OD_TRACE_RETIRED_BEFORE_SWAP) flags |= 1u << 14;
    if (is_failure_trace(f)) {
      // A failed record whose swap callback never returned did not reach the screen by that path,
      // so it also raises coalesced_or_dropped. A completion fence failure after a returned swap
      // enters the failure list without raising this bit here.
      if (!(f & OD_TRACE_SWAP_CALLBACK_RETURNED)) flags |= 1u << 15;
      // Taken before held advances, so it names the slot just filled. Since each record is entered
      // at most once, the list cannot outgrow the ring.
      failures[failure_count++] = held;
    }
    ++held;
  }

  const PresentationDiagnostics& p = r->timeline;
  const GlNativePipelineDiagnostics& n = r->pipeline;
  const GlNativeCompilerDiagnostics& c = r->compiler;
  // No trailing comma here, because names starts each list with one. The flags are final at this
  // point; nothing later in the reply can change them.
  text.add("{\"id\":%d,\"ok\":true,\"revision\":3,\"failure_flags\":%u", id, flags);
  // The literal counts must equal the table lengths: a smaller one drops names, a larger one reads
  // past the table.
  names(text, "failure_flag_names", kFailureFlagNames, 21);
  names(text, "endpoint_mismatch_names", kEndpointMismatchNames, 13);
  names(text, "trace_flag_names", kTraceFlagNames, 20);
  names(text, "guest_reference_mismatch_names", kGuestReferenceMismatchNames, 5);
  // Supplies the comma that m will not write before its first member, timeline.
  text.add(",");
  DebugJsonMembers m{text};
  m.object("timeline", [&](DebugJsonMembers& o) {
    o.u("epoch", p.epoch);
    o.u("source_sequence", p.source_sequence);
    o.u("guest_vblank", p.guest_vblank);
    o.u("guest_cycle", p.guest_cycle);
    o.u("scene_generation", p.scene_generation);
    o.u("boundaries", p.boundaries);
    o.u("missed_boundaries", p.missed_boundaries);
    o.u("duplicate_boundaries", p.duplicate_boundaries);
    o.u("published", p.published);
    o.u("holds", p.holds);
    o.u("rejected", p.rejected);
    o.u("stale_commits", p.stale_commits);
    o.u("stale_batches", p.stale_batches);
    o.u("source_coalesces", p.source_coalesces);
    o.u("batch_coalesces", p.batch_coalesces);
    o.u("worker_backpressure", p.worker_backpressure);
    o.u("source_drops", p.source_drops);
    o.u("batch_drops", p.batch_drops);
    o.u("dropped_phases", p.dropped_phases);
    o.u("compile_attempts", p.compile_attempts);
    o.u("validated_endpoints", p.validated_endpoints);
    o.u("endpoint_validation_failures", p.endpoint_validation_failures);
    o.u("last_endpoint_mismatch_mask", p.last_endpoint_mismatch_mask);
    o.array("endpoint_mismatches", p.endpoint_mismatches, 13);
    o.u("compose_attempts", p.compose_attempts);
    o.u("composed", p.composed);
    o.u("compose_failures", p.compose_failures);
    o.u("swap_authorizations", p.swap_authorizations);
    o.u("core_presented_callbacks", p.core_presented_callbacks);
    // Losses between neighbouring stages, from publication to feedback. The last two gaps compare
    // counters of different owners, the timeline with the GL pipeline and the pipeline with the GL
    // feedback. For example, 100 published and 97 validated show 3.
    o.object("stage_count_gaps", [&](DebugJsonMembers& g) {
      g.u("published_to_validated", gap(p.published, p.validated_endpoints));
      g.u("validated_to_composed", gap(p.validated_endpoints, p.composed));
      g.u("composed_to_swap_authorized", gap(p.composed, p.swap_authorizations));
      g.u("swap_authorized_to_completed", gap(p.swap_authorizations, n.swap_successes));
      g.u("swap_completed_to_feedback", gap(n.swap_successes, r->gl.feedback_requested + r->gl.feedback_presented));
    });
    o.object("queues", [&](DebugJsonMembers& q) {
      q.u("source", p.source_queue_count);
      q.u("batch", p.slots_in_use);
      q.u("retirement", p.retirement_count);
    });
    o.object("selection", [&](DebugJsonMembers& s) {
      s.u("presented_endpoints", p.composed);
      s.u("presented_holds", p.presented_holds);
      s.u("visual_only_updates", p.visual_only_updates);
      s.u("guard_empties", p.guard_empties);
      s.u("due_wholes", p.due_wholes);
      s.u("phases", p.phases);
      // Written as a signed number, since an unsigned print would turn a negative remainder into a
      // huge one.
      s.i("last_remaining_ms", p.last_remaining_ms);
      s.u("duplicates", p.duplicates);
      // Nanoseconds to microseconds, rounded down: 2999 becomes 2.
      s.u("visual_lag_us", p.visual_lag_ns / 1000);
    });
    o.u("publication_open", p.publication_open);
    o.u("epoch_terminal", p.epoch_terminal);
    o.u("source_pending", p.source_pending);
    o.u("batch_pending", p.batch_pending);
    // The same record layout for five stages, so a frame can be followed by comparing identity and
    // digest from one receipt to the next.
    o.object("receipts", [&](DebugJsonMembers& s) {
      receipt(s, "published", p.published_record);
      receipt(s, "compile_source", p.compile_source);
      receipt(s, "compile_endpoint", p.compile_endpoint);
      receipt(s, "composed", p.composed_record);
      receipt(s, "swap_authorized", p.swap_authorized);
    });
  });
  // When the host gave no snapshot, available is 0 and the state below it means nothing. The
  // remaining members have no source and keep their place as zeros.
  m.object("host", [&](DebugJsonMembers& o) {
    o.u("available", r->host_available);
    o.i("state", r->host.state);
    for (const char* name : {"worker_running", "presenter_running", "notifications", "invalidations"}) o.u(name, 0);
    zero_array(o, "worker", 7);
    zero_array(o, "presenter", 9);
    zero_array(o, "retirement", 2);
  });
  m.object("source_frame", [&](DebugJsonMembers& o) {
    o.u("epoch", 0);
    o.u("scene_generation", 0);
    zero_array(o, "records", 7);
    for (const char* name : {"active", "complete", "blocked"}) o.u(name, 0);
  });
  m.object("compositor", [&](DebugJsonMembers& o) {
    const SemanticCompositorDiagnostics& s = r->compositor;
    o.u("updates", s.operations);
    o.u("accepted", s.finished_accepted);
    // The position gives the meaning: compositions, rebuilt, empty, rejected, then finished
    // accepted and refused. The fourth entry is also one of the two triggers of failure flag 8.
    const uint64_t boundaries[6] = {s.prepared_compositions, s.prepared_rebuilt,   s.prepared_empty,
                                    s.prepared_rejected,     s.finished_accepted, s.finished_refused};
    o.array("boundaries", boundaries, 6);
    zero_array(o, "retained", 6);
    // Four values for nine places: the language sets the other five to zero, so the array call
    // below may write all nine.
    const uint64_t rebind[9] = {s.rebinds_requested, s.rebinds_applied, s.rebinds_not_applicable,
                                s.draw_references_rebound};
    o.array("mutation_rebind", rebind, 9);
    o.u("last_boundary", 0);
    o.u("last_result", s.last_reason);
    o.u("pending", s.boundary_open);
    o.u("prepared", s.building_open);
    o.u("has_retained", s.retained_present);
  });
  m.object("compiler", [&](DebugJsonMembers& o) {
    // evaluations opens both this array and the next, so rejections and compile results can each
    // be set against the same number of attempts.
    const uint64_t captures[2] = {c.evaluations, c.capture_rejections};
    const uint64_t compiles[3] = {c.evaluations, c.compiled_endpoints, c.compiler_failures};
    o.array("captures", captures, 2);
    o.array("compiles", compiles, 3);
    o.u("last_blocker", 0);
    // The blocker code is the constant 0, and the name below is looked up for that same 0, so the
    // pair always agrees.
    o.text("last_blocker_name", gl_renderer_native_compile_blocker_name(0));
    o.u("blocker_record", 0);
    zero_array(o, "blocker_resource", 2);
    zero_array(o, "digests", 3);
    for (const char* name : {"pixel_digest_valid", "all_records_consumed"}) o.u(name, 0);
    zero_array(o, "consumed", 7);
    zero_array(o, "rendered", 7);
    zero_array(o, "display", 4);
    for (const char* name : {"movie", "depth24", "discrete"}) o.u(name, 0);
    o.u("recipe_validation_performed", c.recipe_validation_performed);
    o.u("recipe_canonical_match", c.recipe_canonical_match);
    o.u("recipe_view_match", c.recipe_view_match);
    o.u("view_logical_draws", c.view_logical_draws);
    o.u("view_physical_raster_passes", c.view_physical_raster_passes);
    o.u("view_targets", c.view_targets);
    o.u("view_domains", c.view_domains);
    o.u("expired_phase_generations", c.expired_phase_generations);
    o.u("whole_only_phase_generations", c.whole_only_phase_generations);
    o.u("ready_phase_generations", 0);
    o.u("last_phase_count", c.last_endpoint_phase_count);
    o.u("last_temporal_status", c.last_endpoint_temporal_status);
    o.u("last_interval_vblanks", c.last_endpoint_interval_vblanks);
    // Numerator and denominator travel as two integers, which keeps the fraction exact. They come
    // from the timeline record, although they are shown among the compiler's members.
    const uint64_t alpha[2] = {p.last_alpha_numerator, p.last_alpha_denominator};
    o.array("last_swap_alpha", alpha, 2);
    o.object("legacy_owner", [&](DebugJsonMembers& l) {
      l.u("active", c.legacy_owner_active);
      l.u("canonical_draws", c.canonical_draws);
      l.u("canonical_fills", c.canonical_fills);
      l.u("canonical_copies", c.canonical_copies);
      l.u("skipped_view_draws", c.skipped_view_draws);
      l.u("skipped_temporal_candidates", c.skipped_temporal_candidates);
      l.u("skipped_anchor_vertices", c.skipped_anchor_vertices);
      l.u("legacy_host_raster_passes", c.legacy_host_raster_passes);
      l.u("pending_host_draws", c.pending_host_draws);
      l.u("legacy_view_surfaces", c.legacy_view_surfaces);
      l.u("configured_view_width", c.configured_view_width);
    });
  });
  m.object("transport", [&](DebugJsonMembers& o) {
    // In the transport arrays the zeros hold the places of counts that have no source, so a
    // failure count keeps its index: captures, uploads and swaps carry failures at 1, composes
    // carries failures at 1 and retirements at 2.
    const uint64_t captures[3] = {0, n.capture_failures, 0};
    const uint64_t uploads[3] = {0, n.upload_failures, 0};
    const uint64_t composes[4] = {0, n.compose_failures, n.compose_retired_before_swap, 0};
    const uint64_t swaps[3] = {n.swap_successes, n.swap_failures, 0};
    const uint64_t pixels[3] = {0, n.source_pixel_mismatches, 0};
    o.array("captures", captures, 3);
    o.array("uploads", uploads, 3);
    o.array("composes", composes, 4);
    o.array("swaps", swaps, 3);
    o.array("pixel_comparisons", pixels, 3);
    for (const char* name : {"last_pixel_comparison_valid", "last_pixel_match", "last_blocker"}) o.u(name, 0);
    o.text("last_blocker_name", gl_renderer_native_present_blocker_name(0));
    o.u("last_endpoint_mismatch_mask", 0);
    o.u("pending_present", n.pending_present);
    zero_array(o, "last_identity", 5);
    zero_array(o, "last_digests", 3);
    zero_array(o, "last_endpoint", 5);
    // Carries the pipeline's last presented epoch under the sequence name.
    o.u("last_present_sequence", n.last_presented_epoch);
    o.object("last_pixel_comparison", [&](DebugJsonMembers& l) {
      l.u("present_sequence", 0);
      zero_array(l, "identity", 5);
      l.u("endpoint_digest", 0);
      l.u("source_hash", 0);
    });
  });
  m.object("guest_reference", [&](DebugJsonMembers& o) {
    o.u("enabled", gl_renderer_native_guest_reference_enabled());
    // The capture total is asked from the renderer at this moment, while the failure count beside
    // it comes from the copied pipeline record, so the two may be a little apart in time.
    const uint64_t captures[3] = {gl_renderer_native_guest_reference_total(), n.guest_reference_capture_failures, 0};
    const uint64_t sources[3] = {0, n.guest_reference_missing_sources, n.guest_reference_dropped_sources};
    const uint64_t comparisons[3] = {0, n.guest_reference_mismatches, 0};
    o.array("captures", captures, 3);
    o.array("sources", sources, 3);
    o.array("comparisons", comparisons, 3);
    o.object("last", [&](DebugJsonMembers& l) {
      for (const char* name : {"valid", "matches_endpoint", "sequence"}) l.u(name, 0);
      zero_array(l, "identity", 5);
      for (const char* name : {"reference_digest", "endpoint_digest", "mismatch_mask", "mismatch_pixels"})
        l.u(name, 0);
    });
  });
  m.object("resources", [&](DebugJsonMembers& o) {
    const RepositoryDiagnostics& d = r->repository;
    // Fourteen values identified by index alone, so reordering them would change the reply
    // silently. Stale accesses, over-releases and reference failures, at 6, 7 and 13, are the ones
    // that raise failure flag 10.
    const uint64_t repository[14] = {d.staged_imports, d.commits,        d.cancellations,      d.publications,
                                     d.retirements,    d.entries_freed,  d.stale_accesses,     d.over_releases,
                                     d.identity_rows,  d.identity_collisions, d.entries_in_use, d.entries_with_uses,
                                     d.active_capabilities, d.reference_failures};
    const uint64_t graph[5] = {r->graph.nodes, r->graph.edges, r->graph.publications, r->graph.restored,
                               r->graph.rejections};
    const VramJournalSnapshot& j = r->journal;
    // Incomplete completions and generation conflicts, at 7 and 8, raise failure flag 11 together
    // with the failures at index 5 of vram_resources.
    const uint64_t journal[12] = {j.mutation_serial,   j.content_generation,     j.records_appended,
                                  j.readbacks,         j.movie_frames,           j.replacements,
                                  j.transfers_cancelled, j.incomplete_completions, j.generation_conflicts,
                                  j.written_texels,    j.authoritative_texels,   j.open_transfers};
    const VramResourcesSnapshot& v = r->vram;
    const uint64_t vram[9] = {v.scope,        v.last_mutation_generation, v.commits,
                              v.images_committed, v.cluts_committed,  v.failures,
                              v.carries_done, v.carries_failed,           v.resident_count};
    // The lengths repeat the sizes of the arrays declared above; adding a value means changing
    // both.
    o.array("repository", repository, 14);
    o.array("graph", graph, 5);
    o.array("vram_journal", journal, 12);
    o.array("vram_resources", vram, 9);
  });
  m.object("movie", [&](DebugJsonMembers& o) {
    const MoviePublisherDiagnostics& d = r->movie;
    for (const char* name : {"complete_frames", "frame_generation", "partial_publish_attempts"}) o.u(name, 0);
    o.u("cancelled_frames", d.cancelled_frames);
    o.u("held_frames", 0);
    o.u("discontinuities", d.discontinuities);
    for (const char* name : {"strip_mask", "frame_active", "complete_available"}) o.u(name, 0);
    // The discontinuity pending here is the observed one, paired with the observed reason below.
    // The counter discontinuities above is separate and is the one that feeds failure flag 12.
    o.u("discontinuity_pending", d.observed_discontinuity);
    o.u("discontinuity_reason", d.observed_reason);
  });
  // Nothing in this object has a source; its shape alone is kept, including the nested digests.
  m.object("baseline", [&](DebugJsonMembers& o) {
    for (const char* name : {"enabled", "complete", "overflow", "incomplete_reason"}) o.u(name, 0);
    zero_array(o, "field_masks", 2);
    zero_array(o, "render_mode", 4);
    zero_array(o, "execution", 4);
    o.u("display_samples", 0);
    o.u("host_framebuffer_samples", 0);
    o.object("digests", [&](DebugJsonMembers& d) {
      for (const char* name : {"ot", "topology", "material", "vram", "gpu", "display15", "host_framebuffer",
                               "normalized"})
        d.u(name, 0);
    });
  });
  m.object("gl", [&](DebugJsonMembers& o) {
    const GlPresentationDiagnostics& g = r->gl;
    o.u("hash_enabled", uint64_t(g.hash_enabled));
    // Each hash row has three entries, and a nonzero last entry in either row raises failure flag
    // 17.
    o.array("framebuffer_hash", g.hash[0], 3);
    o.array("source_hash", g.hash[1], 3);
    const uint64_t feedback[4] = {g.feedback_requested, g.feedback_presented, g.feedback_discarded,
                                  g.feedback_pending};
    o.array("feedback", feedback, 4);
    o.u("wayland", uint64_t(g.window_flags[0]));
    o.u("presentation_protocol", uint64_t(g.window_flags[1]));
  });

  // The lists.
  bool overflow = text.length > 65471;
  // From here on each section starts by closing the array that the previous one left open, so the
  // sections depend on each other's order. A section is entered only while overflow is false; once
  // it is set the rest are skipped and the text is left unfinished, which does no harm because the
  // error reply at the end is sent instead. The limit of 65471 keeps at least 65 bytes for the
  // opening text below.
  if (!overflow) {
    text.add(",\"trace_total\":%llu,\"trace_events\":[", ull(r->trace_total));
    // Start of the newest count records: 100 held and count 8 print slots 92 to 99, and fewer held
    // than count print from 0.
    const uint32_t from = held > uint32_t(count) ? held - uint32_t(count) : 0;
    // The length is tested before each record, so a nearly full block shortens the list instead of
    // failing the reply.
    for (uint32_t i = from; i < held && text.length <= kListLimit; ++i)
      debug_json_trace_record(text, r->traces[i], i == from);
    // The count covers every failure found in the ring, while the list holds at most count of
    // them. It starts from the oldest, unlike trace_events, which shows the newest.
    text.add("],\"retained_trace_failure_count\":%zu,\"trace_failure_events\":[", failure_count);
    for (size_t i = 0; i < failure_count && i < size_t(count) && text.length <= kListLimit; ++i)
      debug_json_trace_record(text, r->traces[failures[i]], i == 0);
  }
  const uint64_t pres_total = gl_renderer_pres_total();
  overflow = overflow || text.length > 65407;
  if (!overflow) {
    text.add("],\"event_total\":%llu,\"events\":[", ull(pres_total));
    // The newest count records that carry the event flag, listed oldest first.
    uint64_t picked[16];
    // Cannot exceed count, which was held to 16 above, so picked has room for every hit.
    int n_picked = 0;
    // Walks back from the newest record. The comparison comes before the decrement, so a total of
    // 10 visits 9 first, a total of 0 never enters, and the last pass is at 0. The distance test
    // stops the search after kGlPresRing sequences, even when fewer than count matched.
    for (uint64_t seq = pres_total; seq-- > 0 && n_picked < count && pres_total - seq <= kGlPresRing;) {
      GlPresEvent e;
      // A record that cannot be read, or that lacks the event flag, takes no place in picked, so
      // the search goes further back to make up the count.
      if (gl_renderer_pres_get(seq, &e) && e.native_event) picked[n_picked++] = seq;
    }
    // picked runs from newest to oldest, so it is read backwards. The element at n_picked - 1 is
    // the oldest and goes first, without a comma.
    for (int i = n_picked - 1; i >= 0 && text.length <= kListLimit; --i) {
      GlPresEvent e;
      // Only sequence numbers were kept, so the record is fetched again and its result tested
      // again.
      if (gl_renderer_pres_get(picked[i], &e)) pres_event(text, picked[i], e, i == n_picked - 1);
    }
  }
  const uint64_t ref_total = gl_renderer_native_guest_reference_total();
  const uint64_t fail_total = gl_renderer_native_guest_reference_failure_total();
  overflow = overflow || text.length > 65532;
  if (!overflow) {
    text.add("],\"guest_reference_total\":%llu,\"guest_reference_events\":[", ull(ref_total));
    // Newest count captures by sequence: a total of 20 with count 8 starts at 12.
    const uint64_t from = ref_total > uint64_t(count) ? ref_total - uint64_t(count) : 0;
    // One heap record serves both guest reference lists and is overwritten by each read; it is
    // deleted after the second.
    GlNativeGuestReference* g = new GlNativeGuestReference{};
    bool first = true;
    // first is cleared only when the read succeeded and the formatter returned true. A skipped
    // sequence therefore does not use up the comma-free first place.
    for (uint64_t seq = from; seq < ref_total && text.length <= kGuestListLimit; ++seq)
      if (gl_renderer_native_guest_reference_get(seq, g) && debug_json_guest_reference(text, seq, *g, first))
        first = false;
    // At most 16 failures are reported as retained: a total of 40 gives 16, a total of 5 gives 5.
    // The list itself is further limited by count.
    const uint64_t retained = fail_total < 16 ? fail_total : 16;
    text.add("],\"guest_reference_failure_total\":%llu,\"retained_guest_reference_failure_count\":%zu,"
             "\"guest_reference_failure_events\":[",
             ull(fail_total), size_t(retained));
    // A new array begins, so the comma state carried over from the previous list has to be reset.
    first = true;
    for (uint32_t i = 0; i < retained && i < uint32_t(count) && text.length <= kGuestListLimit; ++i) {
      uint64_t seq = 0;
      // Here i is a place among the retained failures, not a sequence number; the call hands back
      // the sequence, which is printed with the record.
      if (gl_renderer_native_guest_reference_failure_get(i, &seq, g) &&
          debug_json_guest_reference(text, seq, *g, first))
        first = false;
    }
    delete g;
    // The GPU work record of the native services has no keeper in this
    // build: its members read 0.
    text.add("],\"gpu\":{");
    // The object was opened by hand, since the text before it also closes the failure array, so it
    // needs a fresh comma state of its own.
    DebugJsonMembers gpu{text};
    for (const char* name :
         {"submitted", "completed", "applied", "cancelled", "geometry_draws", "transfer_draws", "commands",
          "captured_bytes", "readback_bytes"})
      gpu.u(name, 0);
    // Nested arrays have no helper, so the comma is requested by hand before the raw text, just as
    // for the GL error of the midpoint reply.
    gpu.sep();
    text.add("\"filter_draws\":[[0,0],[0,0]]");
    for (const char* name :
         {"service_ns", "submit_ns", "finish_ns", "service_max_ns", "hash_ns", "fence_polls", "fence_pending",
          "fence_latency_ns", "fence_latency_max_ns", "timed_work", "gpu_render_ns", "gpu_readback_ns", "gpu_max_ns",
          "word_uploads", "snapshot_commands", "destination_barriers", "destination_copies", "last_reference_digest",
          "prefetch_prepared", "prefetch_used", "prefetch_discarded", "prefetch_cpu_ns", "last_image_digest",
          "render_scale", "storage_width", "storage_height", "pending_state"})
      gpu.u(name, 0);
    zero_array(gpu, "last_image_identity", 5);
    // Two braces: the first closes gpu, the second the whole reply.
    text.add("}}");
  }
  // p, n and c refer into r, so this must stay behind the last section; what follows needs only
  // the text and the overflow mark.
  free(r);
  // The extra one counts the terminator. A length of 65535 means the block is full and the end may
  // be cut off, so an error is sent instead of JSON that a client could not parse.
  if (overflow || text.length + 1 >= kPipelineBlock)
    return debug_reply_error(id, "native_pipeline_diag response overflow");
  debug_server_send_line(text.text);
}
