// The baseline, native midpoint and retired failure sections of the replay
// evidence report.
#include "state/evidence/replay_evidence.h"

namespace input_replay {

namespace {

// The scan is capped at the latest 8192 records: a total of 10000 starts at sequence 1808 and
// marks the history truncated, while a total of exactly 8192 starts at 0 and does not.
constexpr uint64_t kHistoryRecords = 8192;
// Interval width in frames. It divides the frame number when records are bucketed and is also
// printed in the report, so that a reader can tell how the intervals were cut.
constexpr uint32_t kIntervalFrames = 120;
// Longest span, inclusive, for both the rate window and the peak window; a record exactly 10000 ms
// back still counts.
constexpr uint32_t kRateWindowMs = 10000;
// A peak window must span at least this much, so that a short burst at the start of the history
// cannot pass for a sustained rate.
constexpr uint32_t kPeakMinimumMs = 9000;
// Of the record kinds, only these two are counted. Others are skipped, though one of them may
// still supply the reference time.
constexpr uint8_t kPresentCurrent = 5;
constexpr uint8_t kPresentMidpoint = 6;

// Indexed directly by reason code, so the order of the names is part of the report's meaning.
// Entries 1 to 15 are also the keys of reason_counts; entry 0 shares its name with codes outside
// the table.
constexpr const char* kRetiredReasonNames[16] = {
    "unknown",
    "missing_anchor",
    "scene_mismatch",
    "position_mode_mismatch",
    "material_position_mismatch",
    "anchor_overflow",
    "history_miss",
    "capacity",
    "phase",
    "midpoint_zero_area",
    "midpoint_extent_collapse",
    "midpoint_winding_flip",
    "front_order_displacement",
    "midpoint_vertex_conflict",
    "midpoint_fixed_zero_area",
    "midpoint_fixed_winding_flip",
};

// The midpoint reset reasons printed, with their reason codes.
struct ResetReason {
  // Key printed in the report.
  const char* name;
  // Index into the counts array passed to write_reset_reasons, not a position in this table.
  int code;
};
// Only these seven reasons are printed by name, so their sum can be below reset_total. The highest
// code is 20, so a counts array used with this table needs at least 21 elements. Row order sets
// only the order of the keys, which is why 18 can stand before 17.
constexpr ResetReason kResetReasons[7] = {
    {"suspension_change", 6},         {"pending_canonical_mismatch", 8}, {"pending_view_mismatch", 9},
    {"frontend_transaction", 18},     {"frontend_non_native_wide", 17},  {"frontend_non_native_stream", 19},
    {"frontend_cpu_present", 20},
};

// The little that the peak search needs from a record, kept so that the second pass does not have
// to call the reader again.
struct KeptPresent {
  uint32_t time;
  bool midpoint;
};

// Looks each count up by its code, so counts must be the full array indexed by reason. It is used
// for two arrays, which gives both objects the same keys and lets them be compared key by key.
void write_reset_reasons(EvidenceJson& j, const char* key, const uint64_t* counts) {
  j.begin_object(key);
  for (const ResetReason& r : kResetReasons) j.u64(r.name, counts[r.code]);
  j.end_object();
}

// Takes five consecutive words in the order slot, x, y, width, height. The words are stored
// unsigned but carry signed values, so 0xFFFFFFFF prints as -1.
void write_rect(EvidenceJson& j, const char* key, const uint32_t* words) {
  j.begin_object(key);
  j.s64("slot", int32_t(words[0]));
  j.s64("x", int32_t(words[1]));
  j.s64("y", int32_t(words[2]));
  j.s64("width", int32_t(words[3]));
  j.s64("height", int32_t(words[4]));
  j.end_object();
}

}  // namespace

// Accepts any code: 0 and everything from 16 up give "unknown". The event writer prints the
// numeric code beside the name, which keeps such cases apart.
const char* retired_failure_reason_name(uint32_t reason) {
  return reason < 16 ? kRetiredReasonNames[reason] : "unknown";
}

// Works in two passes. The first reads the records from oldest to newest, fills the frame
// intervals and counts the presents of the last ten seconds; the second slides a window over the
// kept presents to find the peak. Both rely on the records being in time order.
PresentationHistoryStats presentation_history_stats(uint64_t total, PresentationRecordReader get) {
  PresentationHistoryStats stats;
  // Without this, total - 1 below would wrap to the largest sequence number.
  if (total == 0) return stats;
  const uint64_t start = total >= kHistoryRecords ? total - kHistoryRecords : 0;
  stats.truncated = start != 0;
  GlPresEvent record{};
  // With no latest record there is no reference time, so the result is a fresh empty one;
  // returning stats here could leave truncated set with no data behind it.
  if (!get(total - 1, &record)) return PresentationHistoryStats{};
  // Taken from the last record whatever its kind, so the rate window ends there even if the last
  // present came earlier.
  const uint32_t reference = record.time_ms;

  std::vector<KeptPresent> kept;
  uint32_t window_start = 0;
  for (uint64_t i = start; i < total; ++i) {
    // Cleared before each read, so that no field of the previous record can linger in this one.
    record = GlPresEvent{};
    // An unreadable record is passed over and the scan goes on; only the latest record is
    // indispensable.
    if (!get(i, &record)) continue;
    if (record.kind != kPresentCurrent && record.kind != kPresentMidpoint) continue;
    const bool midpoint = record.kind == kPresentMidpoint;
    // Buckets follow the absolute frame number: frame 250 falls in interval 2, which covers frames
    // 240 to 359. A history that begins at frame 1200 leaves intervals 0 to 9 empty, and the
    // writer skips them.
    const size_t index = record.frame / kIntervalFrames;
    if (stats.intervals.size() <= index) stats.intervals.resize(index + 1);
    // Bound only after the resize, which may move the elements and would leave an earlier
    // reference dangling.
    PresentationInterval& interval = stats.intervals[index];
    // Two zero counts mark an interval not yet used; a first_frame or first_time of 0 could not,
    // since 0 is a valid value. The test has to come before the increment below, or the first
    // present would never set the start.
    if (interval.midpoint_presents + interval.current_presents == 0) {
      interval.first_frame = interval.last_frame = record.frame;
      interval.first_time = interval.last_time = record.time_ms;
    } else {
      interval.last_frame = record.frame;
      interval.last_time = record.time_ms;
    }
    // The conditional yields the chosen counter itself, not a copy, so the increment lands in the
    // interval.
    ++(midpoint ? interval.midpoint_presents : interval.current_presents);
    // The bounds match the array sizes, 14 and 9. A present with a larger code is still counted as
    // a present, so the sum of decision_counts or eligibility_counts can be below the number of
    // presents.
    if (record.present_code <= 13) ++interval.decision_counts[record.present_code];
    if (record.eligibility_code <= 8) ++interval.eligibility_counts[record.eligibility_code];
    kept.push_back({record.time_ms, midpoint});
    // Unsigned subtraction keeps the age right when the millisecond clock wraps: a reference of
    // 500 and a time of 4294966796 give 1000. A time later than the reference gives a huge age and
    // is left out of the rate.
    if (uint32_t(reference - record.time_ms) <= kRateWindowMs) {
      ++(midpoint ? stats.rate_midpoint_presents : stats.rate_current_presents);
      // Zero stands for no start yet, so the first present inside the window, which is the oldest,
      // sets it.
      if (window_start == 0) window_start = record.time_ms;
    }
  }
  // The length actually covered, not a fixed ten seconds: with a reference of 50000 and the oldest
  // present in the window at 40250, it is 9750. A rate must be computed from this value.
  stats.rate_window_ms = window_start != 0 ? reference - window_start : 0;

  // The densest window of at least nine and at most ten seconds.
  size_t first = 0;
  // Throughout the search these hold the counts for the kept presents from first through i, so
  // that no window has to be recounted.
  uint64_t midpoints = 0, currents = 0;
  // Each present enters the window once and leaves it at most once, so the search takes linear
  // time.
  for (size_t i = 0; i < kept.size(); ++i) {
    ++(kept[i].midpoint ? midpoints : currents);
    // Drops presents from the old end until the window spans at most ten seconds. With times 0,
    // 500, 9200 and 10300, the last one pushes out 0, since 10300 is too long, and keeps 500, for
    // a length of 9800. The unsigned difference also holds across a clock wrap.
    while (first < i && uint32_t(kept[i].time - kept[first].time) > kRateWindowMs) {
      // The counter must drop before first moves on, because the kind is read from the present
      // that is leaving.
      --(kept[first].midpoint ? midpoints : currents);
      ++first;
    }
    const uint32_t length = kept[i].time - kept[first].time;
    // The strict comparison keeps the earliest of equal peaks and ignores windows without midpoint
    // presents. The peak fields therefore all stay zero when the history spans less than nine
    // seconds or holds no midpoint present.
    if (length >= kPeakMinimumMs && midpoints > stats.peak_midpoint_presents) {
      stats.peak_window_ms = length;
      stats.peak_midpoint_presents = midpoints;
      // The current presents of that same window, not a maximum of their own.
      stats.peak_current_presents = currents;
    }
  }
  return stats;
}

// Derives stored and reason_counts from events. It neither sets total and overflow, which the
// caller must supply, nor clears reason_counts, so it has to run once on a fresh tally; a second
// run would double the counts.
void tally_retired_failures(RetiredFailureTally* tally) {
  tally->stored = tally->events.size();
  // A reason above 15 has no counter. Its event still counts in stored and is still printed in the
  // event list.
  for (const GlRetiredFailureEvent& e : tally->events)
    if (e.reason <= 15) ++tally->reason_counts[e.reason];
}

// Writes the whole section whether or not a baseline was requested; a reader tells the cases apart
// by requested, enabled and complete. The integer flags are compared with zero so that they print
// as JSON booleans.
void write_baseline_section(EvidenceJson& j, bool requested, const NativeRenderBaselineState& b) {
  j.begin_object("baseline");
  j.boolean("requested", requested);
  j.u64("schema_version", b.schema_version);
  j.boolean("enabled", b.enabled != 0);
  j.boolean("complete", b.complete != 0);
  j.boolean("overflow", b.overflow != 0);
  j.boolean("invalid_ot", b.invalid_ot != 0);
  j.boolean("cyclic_ot", b.cyclic_ot != 0);
  j.u64("reason", b.reason);
  j.u64("field_completeness_mask", b.field_completeness_mask);
  j.u64("required_field_mask", b.required_field_mask);
  j.u64("visual_scene_epoch", b.visual_scene_epoch);
  j.u64("visual_state_sequence", b.visual_state_sequence);
  j.u64("requested_render_mode", b.requested_render_mode);
  j.u64("effective_render_mode", b.effective_render_mode);
  j.u64("fallback_reason", b.fallback_reason);
  j.u64("fallback_count", b.fallback_count);
  j.u64("producer_count", b.producer_count);
  j.u64("producer_binding_count", b.producer_binding_count);
  j.u64("interpreter_calls", b.interpreter_calls);
  j.u64("native_calls", b.native_calls);
  j.u64("gte_total_count", b.gte_total_count);
  j.u64("gte_inside_producer_count", b.gte_inside_producer_count);
  j.u64("gte_outside_producer_count", b.gte_outside_producer_count);
  // The length is given by hand and has to follow the size of gte_tier_counts.
  j.u64_array("gte_tier_counts", b.gte_tier_counts, 4);
  j.u64("gte_overflow_reason", b.gte_overflow_reason);
  j.boolean("gte_blocked", b.gte_blocked != 0);
  j.u64("ot_lists", b.ot_lists);
  j.u64("ot_nodes", b.ot_nodes);
  j.u64("ot_words", b.ot_words);
  j.digest("ot_digest", b.ot_digest);
  j.digest("topology_digest", b.topology_digest);
  j.u64("material_samples", b.material_samples);
  j.digest("material_digest", b.material_digest);
  j.u64("gp0_writes", b.gp0_writes);
  j.u64("gp1_writes", b.gp1_writes);
  j.u64("vram_mutations", b.vram_mutations);
  j.u64("global_vram_mutation_serial", b.global_vram_mutation_serial);
  j.boolean("global_vram_serial_overflowed", b.global_vram_serial_overflowed != 0);
  j.digest("vram_digest", b.vram_digest);
  j.digest("gpu_digest", b.gpu_digest);
  j.u64("display_samples", b.display_samples);
  j.digest("display15_digest", b.display15_digest);
  j.digest("display_digest", b.display_digest);
  j.u64("host_framebuffer_samples", b.host_framebuffer_samples);
  j.digest("host_framebuffer_digest", b.host_framebuffer_digest);
  j.u64("vblank_delta", b.vblank_delta);
  j.u64("guest_cycle_delta", b.guest_cycle_delta);
  j.u64("cycles_per_vblank", b.cycles_per_vblank);
  j.digest("cycle_digest", b.cycle_digest);
  j.u64("audio_frames", b.audio_frames);
  j.u64("audio_events", b.audio_events);
  j.digest("audio_digest", b.audio_digest);
  j.digest("game_digest", b.game_digest);
  j.digest("camera_actor_digest", b.camera_actor_digest);
  j.digest("normalized_digest", b.normalized_digest);
  j.end_object();
}

// Joins two sources: the diagnostics counters in d, and the history computed from at most the last
// 8192 presentation records. The present counts of the two therefore need not agree, above all
// when the history is marked truncated.
void write_midpoint_section(EvidenceJson& j, const GlNativeMidpointDiagnostics& d,
                            const PresentationHistoryStats& history) {
  j.begin_object("native_midpoint");
  j.u64("target_fps", d.target_fps);
  j.u64("phase_count", d.phase_count);
  j.u64("midpoint_presents", d.midpoint_presents);
  j.u64("current_presents", d.current_presents);
  j.u64("eligibility_no_previous", d.eligibility_frames.no_previous);
  // Each window length is printed with its counts, because the windows vary in length: 540
  // midpoint presents in 9000 ms make 60 per second.
  j.u64("rate_window_ms", history.rate_window_ms);
  j.u64("rate_midpoint_presents", history.rate_midpoint_presents);
  j.u64("rate_current_presents", history.rate_current_presents);
  j.u64("peak_window_ms", history.peak_window_ms);
  j.u64("peak_midpoint_presents", history.peak_midpoint_presents);
  j.u64("peak_current_presents", history.peak_current_presents);
  j.u64("presentation_interval_frames", kIntervalFrames);
  j.boolean("presentation_history_truncated", history.truncated);
  j.begin_array("presentation_intervals");
  for (const PresentationInterval& interval : history.intervals) {
    // Skips the gaps left by indexing on the absolute frame number, so neighbouring entries in the
    // array may not be neighbouring intervals. Readers should go by first_frame.
    if (interval.midpoint_presents + interval.current_presents == 0) continue;
    j.begin_object();
    // The first and last frames that had a counted present, not the borders of the interval.
    j.u64("first_frame", interval.first_frame);
    j.u64("last_frame", interval.last_frame);
    // Time from the first to the last present in the interval, right across a clock wrap. A single
    // present gives 0, so a reader must not divide by it unchecked.
    j.u64("window_ms", uint32_t(interval.last_time - interval.first_time));
    j.u64("midpoint_presents", interval.midpoint_presents);
    j.u64("current_presents", interval.current_presents);
    // The lengths 14 and 9 repeat the array sizes in PresentationInterval and must change with
    // them.
    j.u64_array("decision_counts", interval.decision_counts, 14);
    j.u64_array("eligibility_counts", interval.eligibility_counts, 9);
    j.end_object();
  }
  j.end_array();
  j.u64("retired_candidates", d.workload_totals.retired_candidates);
  j.u64("retired_inserted", d.workload_totals.retired_inserted);
  j.u64("retired_history_misses", d.workload_totals.retired_history_misses);
  j.u64("retired_capacity_misses", d.workload_totals.retired_capacity_misses);
  j.u64("retired_phase_failures", d.workload_totals.retired_phase_failures);
  j.u64("retired_ineligible_missing_anchors", d.workload_totals.retired_ineligible_missing_anchors);
  j.u64("retired_ineligible_producer_absent", d.workload_totals.retired_ineligible_producer_absent);
  j.u64("winding_component_snaps", d.workload_totals.winding_component_snaps);
  j.u64("winding_phase_only_rejects", d.workload_totals.winding_phase_only_rejects);
  j.u64("retired_producer_history_recoveries", d.workload_totals.retired_producer_history_recoveries);
  j.u64("retired_world_model_candidates", d.workload_totals.retired_world_model_candidates);
  j.u64("retired_world_model_inserted", d.workload_totals.retired_world_model_inserted);
  j.u64("retired_world_model_history_misses", d.workload_totals.retired_world_model_history_misses);
  j.u64("retired_world_model_history_recoveries", d.workload_totals.retired_world_model_history_recoveries);
  j.u64("retired_world_model_producer_context_recoveries",
        d.workload_totals.retired_world_model_producer_context_recoveries);
  j.u64("retired_world_model_class_context_recoveries", d.workload_totals.retired_world_model_class_context_recoveries);
  j.u64("retired_terrain_unmatched", d.workload_totals.retired_terrain_unmatched);
  j.u64("retired_terrain_eligible", d.workload_totals.retired_terrain_eligible);
  j.u64("retired_terrain_missing_current_geometry", d.workload_totals.retired_terrain_missing_current_geometry);
  j.u64("retired_terrain_missing_anchors", d.workload_totals.retired_terrain_missing_anchors);
  j.u64("retired_terrain_scene_mismatches", d.workload_totals.retired_terrain_scene_mismatches);
  j.u64("retired_terrain_position_mode_mismatches", d.workload_totals.retired_terrain_position_mode_mismatches);
  j.u64("retired_terrain_material_position_mismatches", d.workload_totals.retired_terrain_material_position_mismatches);
  j.u64("retired_terrain_anchor_overflows", d.workload_totals.retired_terrain_anchor_overflows);
  j.u64("retired_terrain_candidates", d.workload_totals.retired_terrain_candidates);
  j.u64("retired_terrain_inserted", d.workload_totals.retired_terrain_inserted);
  j.u64("retired_terrain_history_misses", d.workload_totals.retired_terrain_history_misses);
  j.u64("retired_terrain_history_recoveries", d.workload_totals.retired_terrain_history_recoveries);
  j.u64("first_retired_terrain_missing_primitive", d.workload_totals.first_retired_terrain_missing_primitive);
  j.u64("first_retired_terrain_missing_group", d.workload_totals.first_retired_terrain_missing_group);
  j.u64("first_retired_terrain_missing_vertex", d.workload_totals.first_retired_terrain_missing_vertex);
  j.u64("last_retired_phase_failure_producer", d.workload_totals.last_retired_phase_failure_producer);
  j.u64("last_retired_phase_failure_primitive", d.workload_totals.last_retired_phase_failure_primitive);
  j.u64("last_retired_history_miss_producer", d.workload_totals.last_retired_history_miss_producer);
  j.u64("last_retired_history_miss_primitive", d.workload_totals.last_retired_history_miss_primitive);
  j.u64("workload_total_matched", d.workload_totals.workload_total_matched);
  j.u64("workload_total_snapped", d.workload_totals.workload_total_snapped);
  j.u64("workload_total_ambiguous", d.workload_totals.workload_total_ambiguous);
  j.u64("workload_total_moved", d.workload_totals.workload_total_moved);
  j.u64("workload_total_unkeyed", d.workload_totals.workload_total_unkeyed);
  j.u64("workload_total_source_geometry_matches", d.workload_totals.workload_total_source_geometry_matches);
  j.u64("workload_total_matched_vertices", d.workload_totals.workload_total_matched_vertices);
  j.u64("workload_total_position_changed_vertices", d.workload_totals.workload_total_position_changed_vertices);
  j.u64("workload_total_position_delta_fixed", d.workload_totals.workload_total_position_delta_fixed);
  j.u64("workload_max_semantic_position_delta_fixed", d.workload_totals.workload_max_semantic_position_delta_fixed);
  j.u64("workload_max_semantic_identity_scene", d.workload_totals.workload_max_semantic_identity_scene);
  j.u64("workload_max_semantic_identity_producer", d.workload_totals.workload_max_semantic_identity_producer);
  j.u64("workload_max_semantic_identity_primitive", d.workload_totals.workload_max_semantic_identity_primitive);
  // The scene, producer and primitive above are printed even when this is false, so a reader has
  // to check it before using them.
  j.boolean("workload_max_semantic_identity_valid", d.workload_totals.workload_max_semantic_identity_valid);
  j.u64("workload_total_unkeyed_moved_matches", d.workload_totals.workload_total_unkeyed_moved_matches);
  j.u64("workload_total_unkeyed_motion_over_32px", d.workload_totals.workload_total_unkeyed_motion_over_32px);
  j.u64("workload_total_unkeyed_motion_over_64px", d.workload_totals.workload_total_unkeyed_motion_over_64px);
  j.u64("workload_total_unkeyed_motion_over_128px", d.workload_totals.workload_total_unkeyed_motion_over_128px);
  j.u64("workload_total_unkeyed_motion_over_192px", d.workload_totals.workload_total_unkeyed_motion_over_192px);
  j.u64("workload_total_unkeyed_motion_over_240px", d.workload_totals.workload_total_unkeyed_motion_over_240px);
  j.u64("workload_max_keyed_semantic_position_delta_fixed",
        d.workload_totals.workload_max_keyed_semantic_position_delta_fixed);
  j.u64("workload_max_keyed_semantic_identity_scene", d.workload_totals.workload_max_keyed_semantic_identity_scene);
  j.u64("workload_max_keyed_semantic_identity_producer",
        d.workload_totals.workload_max_keyed_semantic_identity_producer);
  j.u64("workload_max_keyed_semantic_identity_primitive",
        d.workload_totals.workload_max_keyed_semantic_identity_primitive);
  j.u64("workload_total_keyed_moved_matches", d.workload_totals.workload_total_keyed_moved_matches);
  j.u64("workload_total_keyed_motion_over_32px", d.workload_totals.workload_total_keyed_motion_over_32px);
  j.u64("workload_total_keyed_motion_over_64px", d.workload_totals.workload_total_keyed_motion_over_64px);
  j.u64("workload_total_keyed_motion_over_128px", d.workload_totals.workload_total_keyed_motion_over_128px);
  j.u64("workload_total_keyed_motion_over_192px", d.workload_totals.workload_total_keyed_motion_over_192px);
  j.u64("workload_total_keyed_motion_over_240px", d.workload_totals.workload_total_keyed_motion_over_240px);
  // These two come from d itself, unlike the workload totals around them.
  j.u64("presented_midpoint_position_changed_vertices", d.presented_midpoint_position_changed_vertices);
  j.u64("presented_midpoint_position_delta_fixed", d.presented_midpoint_position_delta_fixed);
  j.u64("workload_total_midpoint_collapsed_vertices", d.workload_totals.workload_total_midpoint_collapsed_vertices);
  j.u64("workload_total_midpoint_formula_failures", d.workload_totals.workload_total_midpoint_formula_failures);
  j.u64("workload_total_projective_phase_vertices", d.workload_totals.workload_total_projective_phase_vertices);
  j.u64("temporal_candidates", d.temporal_candidates);
  // Several temporal keys differ from the fields behind them, here temporal_recorded, and below
  // temporal_failures and temporal_max_current. Renaming a field must leave the report's key as it
  // is.
  j.u64("temporal_candidates_recorded", d.temporal_recorded);
  j.u64("temporal_candidates_visible", d.workload_totals.temporal_candidates_visible);
  j.u64("temporal_candidate_record_failures", d.temporal_failures);
  j.u64("temporal_candidate_duplicates", d.workload_totals.temporal_candidate_duplicates);
  j.u64("temporal_candidate_identity_collisions", d.workload_totals.temporal_candidate_identity_collisions);
  j.u64("temporal_candidate_peak_workload", d.temporal_max_current);
  // Written even when nothing has failed, so that the report keeps the same shape;
  // temporal_candidate_record_failures shows whether there was a failure.
  j.begin_object("temporal_candidate_first_failure");
  j.u64("status", d.first_temporal_failure.status);
  j.u64("workload_count", d.first_temporal_failure.current);
  j.u64("producer", d.first_temporal_failure.producer);
  j.u64("primitive", d.first_temporal_failure.primitive);
  j.end_object();
  j.u64("cancelled_frames", d.cancelled);
  j.begin_object("cancel_reasons");
  j.u64("generic", d.cancel_reasons.generic);
  j.u64("workload_record", d.cancel_reasons.workload_record);
  j.end_object();
  j.u64("last_cancel_status", d.last_cancel.status);
  j.u64("last_cancel_workload_current", d.last_cancel.workload_current);
  j.begin_object("last_cancel_identity");
  // As with the workload identity, the three values after this flag are printed whatever it says.
  j.boolean("valid", d.last_cancel.identity.valid != 0);
  j.u64("scene", d.last_cancel.identity.scene);
  j.u64("producer", d.last_cancel.identity.producer);
  j.u64("primitive", d.last_cancel.identity.primitive);
  j.end_object();
  j.begin_object("last_cancel_commands");
  // These two are read from the workload totals, not from last_cancel like the status and identity
  // before them.
  j.u64("existing", d.workload_totals.last_cancel_commands_existing);
  j.u64("current", d.workload_totals.last_cancel_commands_current);
  j.end_object();
  j.u64("gl_error_count", d.gl_error_count);
  j.u64("reset_total", d.resets.total);
  j.u64("reset_with_previous", d.resets.with_previous);
  j.u64("reset_with_pending", d.resets.with_pending);
  // The raw code, so a reason outside the named table can still be seen here. For a named one, 8
  // corresponds to pending_canonical_mismatch.
  j.u64("last_reset_reason", d.resets.last);
  write_reset_reasons(j, "reset_reasons", d.resets.reasons);
  write_reset_reasons(j, "reset_with_previous_reasons", d.resets.with_previous_reasons);
  // The first five counts follow the same order as the parts of the rectangles printed below.
  j.begin_object("pending_mismatch_counts");
  j.u64("slot", d.pending_slot_mismatches);
  j.u64("x", d.pending_x_mismatches);
  j.u64("y", d.pending_y_mismatches);
  j.u64("width", d.pending_width_mismatches);
  j.u64("height", d.pending_height_mismatches);
  j.u64("accepted_vertical_lag", d.pending_first_y_presents);
  j.end_object();
  // last_mismatch holds two rectangles back to back: words 0 to 4 are the pending one and words 5
  // to 9 the presented one.
  write_rect(j, "last_pending_rect", d.last_mismatch);
  write_rect(j, "last_present_rect", d.last_mismatch + 5);
  j.end_object();
}

// Expects a tally that has been through tally_retired_failures; otherwise stored and reason_counts
// would not match the events listed.
void write_retired_failures_section(EvidenceJson& j, const RetiredFailureTally& t) {
  j.begin_object("retired_failures");
  j.u64("total", t.total);
  j.u64("stored", t.stored);
  j.u64("telemetry_overflow", t.overflow);
  j.begin_object("reason_counts");
  // Starts at 1 to leave out the unknown reason, and prints zero counts too, so the keys are the
  // same in every report. Events with reason 0 or above 15 make the sum smaller than stored.
  for (uint32_t reason = 1; reason <= 15; ++reason) j.u64(kRetiredReasonNames[reason], t.reason_counts[reason]);
  j.end_object();
  j.begin_array("events");
  // Events keep the order in which the reader copied them; nothing is sorted or merged here.
  for (const GlRetiredFailureEvent& e : t.events) {
    j.begin_object();
    j.u64("frame", e.frame);
    j.string("reason", retired_failure_reason_name(e.reason));
    j.u64("reason_id", e.reason);
    j.u64("scene", e.scene);
    j.u64("producer", e.producer);
    j.u64("primitive", e.primitive);
    j.u64("group", e.group);
    j.u64("vertex", e.vertex);
    j.u64("previous_order", e.previous_order);
    j.u64("auxiliary", e.auxiliary);
    // From here on the values are written as signed, since coordinates and distances can be
    // negative; the identifiers above are unsigned.
    j.s64("value_a", e.value_a);
    j.s64("value_b", e.value_b);
    j.s64("surface_width", e.surface_width);
    j.s64("base_x", e.base_x);
    j.s64("slot", e.slot);
    j.s64("current_edge_distance", e.current_edge_distance);
    j.s64("midpoint_edge_distance", e.midpoint_edge_distance);
    // Each of the six arrays has three elements, and the length is passed by hand.
    j.s64_array("current_x", e.current_x, 3);
    j.s64_array("current_y", e.current_y, 3);
    j.s64_array("midpoint_x", e.midpoint_x, 3);
    j.s64_array("midpoint_y", e.midpoint_y, 3);
    j.s64_array("current_z", e.current_z, 3);
    j.s64_array("midpoint_z", e.midpoint_z, 3);
    j.end_object();
  }
  j.end_array();
  j.end_object();
}

}  // namespace input_replay
