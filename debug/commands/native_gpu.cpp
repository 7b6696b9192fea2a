// Native GPU and presentation diagnostics: the native depth test and view,
// the wave path and the midpoint frames of the OpenGL renderer, each
// formatted from the owner's diagnostics record (cleared before the owner
// fills it; an owner without a counter reports 0).
#include <string.h>

#include <initializer_list>

#include "debug/commands/commands.h"
#include "debug/commands/json_members.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "render/gl/gl_native_midpoint.h"
#include "render/gl/gl_native_settings.h"
#include "render/native_gpu/native_settings.h"

namespace {

using ull = unsigned long long;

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

const char* eligibility_name(uint32_t code) {
  static const char* const kNames[] = {"unknown",        "eligible",         "no-previous",
                                       "overflow",       "count-mismatch",   "incomplete-match",
                                       "static",         "partial-count-mismatch", "partial-incomplete-match"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

const char* cancel_reason_name(uint32_t reason) {
  return reason == 1 ? "generic" : reason == 2 ? "workload-record" : "none";
}

// The seven reset reasons the reply breaks out, by their codes.
void reset_reasons(DebugJsonMembers& m, const uint64_t* counts) {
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
  // The renderer has no wave path: every counter is 0 and nothing is valid.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"semantics\":0,\"starts\":0,\"completed\":0,\"resets\":{\"target\":0,\"row\":0,"
      "\"invalid_row\":0},\"copies\":{\"matching\":0,\"ready\":0,\"partial\":0,\"apply_successes\":0,"
      "\"apply_failures\":0,\"ready_by_page\":[0,0],\"partial_by_page\":[0,0]},\"margin_clears\":{\"total\":0,"
      "\"by_page\":[0,0]},\"presents\":{\"total\":0,\"by_page\":[0,0],\"with_wave_by_page\":[0,0]},"
      "\"wave_valid_by_page\":[false,false],\"last_copy\":{\"dst_y\":0,\"packets\":0,\"rows\":0},\"last_present_y\":0,"
      "\"current\":{\"packets\":0,\"rows\":0,\"base_x\":0,\"slot\":0,\"recording\":false,\"ready\":false}}",
      id);
}

void debug_cmd_native_midpoint_diag(int32_t id, const char*) {
  GlNativeMidpointDiagnostics* d = new GlNativeMidpointDiagnostics{};
  gl_renderer_native_midpoint_diag(d);
  const auto& w = d->workload_totals;
  DebugTextBlock text(16384);
  if (!text.text) {
    delete d;
    return debug_reply_error(id, "alloc failed");
  }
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
  m.array("host_queue_flush_reasons", d->host_queue_flush_reasons, 9);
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
  m.u("current", d->temporal_max_current);
  m.u("workload_epoch", d->workload_epoch);
  m.u("total_matched", w.workload_total_matched);
  m.u("total_snapped", w.workload_total_snapped);
  m.u("total_ambiguous", w.workload_total_ambiguous);
  m.u("total_moved", w.workload_total_moved);
  m.u("total_unkeyed", w.workload_total_unkeyed);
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
  m.text("last_eligibility", eligibility_name(g_glmid.last_eligibility));
  // The workload keeps no per-seal or per-frame match record: those read 0.
  m.object("last_seal", [&](DebugJsonMembers& o) {
    for (const char* name : {"previous", "current", "previous_unkeyed", "current_unkeyed", "matched", "snapped",
                             "ambiguous", "moved", "exact_matches", "exact_semitransparent_matches",
                             "previous_unmatched", "previous_unmatched_keyed", "previous_unmatched_projective",
                             "previous_overflowed", "current_overflowed"})
      o.u(name, 0);
  });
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
  m.u("retrospective_candidates", w.retired_candidates);
  m.u("retrospective_budget_exhausted", w.retired_capacity_misses);
  m.u("retrospective_semitransparent_rejected", 0);
  m.u("nonsemantic_uploads", d->nonsemantic_uploads);
  m.u("nonsemantic_fills", d->nonsemantic_fills);
  m.u("nonsemantic_margin_clears", d->nonsemantic_margin_clears);
  m.u("nonsemantic_copies", d->nonsemantic_copies);
  m.u("gl_error_count", d->gl_error_count);
  m.sep();
  text.add("\"last_gl_error\":\"0x%04X\"", d->last_gl_error);
  m.u("last_gl_operation", d->last_gl_operation);
  m.u("frame_open", d->frame_open);
  m.u("frame_valid", d->frame_valid);
  m.u("suspended", d->suspended);
  m.u("previous_usable", d->previous_usable);
  text.add("}");
  delete d;
  debug_server_send_line(text.text);
}
