// The native render section of the replay evidence report: the render
// modes, the native stream, the UI ordering-table adapter, the bridge's
// fallbacks and the presentation gate.
#include "state/evidence/replay_evidence.h"

namespace input_replay {

namespace {

// Reports how frames were drawn and presented by copying counters into nested JSON, and holds the
// test for a purely native run. write_native_render_section opens the outer object and calls
// write_stream and write_ui_ot inside it; write_stream in turn places the hotspot list. Numeric
// reason codes become text through two tables indexed by the code, so the order of the names has
// to match the code values. native_claim_holds stands apart: it reads a stream snapshot and
// returns a verdict, while the section prints the claim it finds in its records.
constexpr const char* kFallbackReasonNames[18] = {
    "none",          "forced_original",    "invalid_argument",     "scene_reset",
    "nested_producer", "active_producer",  "wrong_state",          "stale_handle",
    "invalid_provenance", "slot_capacity", "counter_exhausted",    "wrong_thread",
    "invalid_packet_address", "duplicate_packet_address", "duplicate_primitive_index", "binding_capacity",
    "presentation_gate", "backend_failure",
};

// Indexed by gate code: 1 gives requested_original and 3 gives history_not_empty. A new code needs
// a name at its own index and a higher bound in gate_reason_name, or it is reported as unknown.
constexpr const char* kGateReasonNames[4] = {"none", "requested_original", "opengl_required", "history_not_empty"};

// Opens an object without a key, which is valid JSON only while an array is open; write_hotspots
// calls it inside payload_writers.
void write_writer(EvidenceJson& j, const GuestRenderNativeWriter& w) {
  j.begin_object();
  j.u64("pc", w.pc);
  j.u64("function", w.function);
  j.u64("return_address", w.return_address);
  j.end_object();
}

// Must run while the stream object is open. The array is written even if no hotspot qualifies, so
// a reader finds the key with an empty list.
void write_hotspots(EvidenceJson& j, const GuestRenderNativeStreamSnapshot& s) {
  j.begin_array("native_unbound_source_hotspots");
  for (const GuestRenderNativeHotspot& h : s.hotspots) {
    // Entries with a zero count are left out, so positions in the report are not positions in
    // s.hotspots. With counts 4, 0 and 2 the report has two entries, and its second is the third
    // hotspot.
    if (h.count == 0) continue;
    j.begin_object();
    j.u64("opcode", h.opcode);
    j.u64("source_region_start", h.source_region_start);
    // This size is a literal and not a field of the hotspot, so it has to stay in step with the
    // way source_region_start is formed.
    j.u64("source_region_size", 4096);
    j.u64("representative_source", h.representative_source);
    j.u64("packet_pc", h.packet_pc);
    j.u64("packet_function", h.packet_function);
    j.u64("packet_return_address", h.packet_return_address);
    j.u64("first_frame", h.first_frame);
    j.u64("last_frame", h.last_frame);
    j.u64("writer_pc", h.writer_pc);
    j.u64("writer_function", h.writer_function);
    j.u64("writer_return_address", h.writer_return_address);
    j.u64("next_word_writer_pc", h.next_word_writer_pc);
    j.u64("next_word_writer_function", h.next_word_writer_function);
    j.u64("next_word_writer_return_address", h.next_word_writer_return_address);
    j.begin_array("payload_writers");
    for (const GuestRenderNativeWriter& w : h.payload_writers) write_writer(j, w);
    j.end_array();
    j.u64("count", h.count);
    j.u64("error", h.error);
    j.end_object();
  }
  j.end_array();
}

// Takes the whole records because native_claim lies beside the snapshot and not in it. r.stream is
// dereferenced at once, so the caller must have set it to a snapshot that stays alive during the
// call.
void write_stream(EvidenceJson& j, const NativeRenderRecords& r) {
  const GuestRenderNativeStreamSnapshot& s = *r.stream;
  j.begin_object("stream");
  j.boolean("enabled", s.enabled);
  // This is a current level, not a running total. native_claim_holds expects it to equal
  // total_staged less total_consumed less total_superseded, the last of which is written much
  // further down.
  j.u64("staged_count", s.staged_count);
  j.u64("total_staged", s.total_staged);
  j.u64("total_consumed", s.total_consumed);
  j.u64("total_not_found", s.total_not_found);
  j.u64("total_original_draws", s.total_original_draws);
  // Read the first and last opcodes together with total_original_draws: when that total is 0 there
  // is no draw for them to describe.
  j.u64("first_original_draw_opcode", s.first_original_draw_opcode);
  j.u64("last_original_draw_opcode", s.last_original_draw_opcode);
  j.u64("total_parser_replay_commands", s.total_parser_replay_commands);
  j.u64("total_parser_replay_draws", s.total_parser_replay_draws);
  j.u64("total_native_line_segments", s.total_native_line_segments);
  j.u64("total_shared_fmv_frames", s.total_shared_fmv_frames);
  j.u64("total_shared_fmv_pixels", s.total_shared_fmv_pixels);
  j.u64("last_shared_fmv_width", s.last_shared_fmv_width);
  j.u64("last_shared_fmv_height", s.last_shared_fmv_height);
  j.boolean("last_shared_fmv_depth24", s.last_shared_fmv_depth24);
  j.u64("total_independent_fmv_frames", s.total_independent_fmv_frames);
  j.u64("total_independent_fmv_pixels", s.total_independent_fmv_pixels);
  j.u64("last_independent_fmv_width", s.last_independent_fmv_width);
  j.u64("last_independent_fmv_height", s.last_independent_fmv_height);
  j.boolean("last_independent_fmv_depth24", s.last_independent_fmv_depth24);
  j.u64("total_ui_ot_adapter_calls", s.total_ui_ot_adapter_calls);
  j.u64("total_guest_gp0_commands", s.total_guest_gp0_commands);
  j.u64("total_shared_vram_presents", s.total_shared_vram_presents);
  j.u64("total_native_lists", s.total_native_lists);
  // native_claim_holds requires this total to be the sum of the bound, state and unbound packets
  // written next to it.
  j.u64("total_native_packets", s.total_native_packets);
  j.u64("total_native_bound_packets", s.total_native_bound_packets);
  j.u64("total_native_state_packets", s.total_native_state_packets);
  j.u64("total_native_unbound_packets", s.total_native_unbound_packets);
  j.u64("total_native_producer_bound_draws", s.total_native_producer_bound_draws);
  j.u64("total_native_packet_derived_draws", s.total_native_packet_derived_draws);
  j.u64("total_native_unsupported_packets", s.total_native_unsupported_packets);
  j.u64("first_native_unsupported_opcode", s.first_native_unsupported_opcode);
  j.u64("last_native_unsupported_opcode", s.last_native_unsupported_opcode);
  j.u64("first_native_unbound_opcode", s.first_native_unbound_opcode);
  j.u64("last_native_unbound_opcode", s.last_native_unbound_opcode);
  j.u64("first_native_unbound_source", s.first_native_unbound_source);
  j.u64("first_native_unsupported_source", s.first_native_unsupported_source);
  j.u64("first_native_unbound_pc", s.first_native_unbound_pc);
  j.u64("first_native_unbound_function", s.first_native_unbound_function);
  j.u64("first_native_unsupported_pc", s.first_native_unsupported_pc);
  j.u64("first_native_unsupported_function", s.first_native_unsupported_function);
  j.u64("first_native_unbound_return_address", s.first_native_unbound_return_address);
  j.u64("first_native_unsupported_return_address", s.first_native_unsupported_return_address);
  j.u64("total_independent_vram_presents", s.total_independent_vram_presents);
  // Without r.native_claim the answer is hybrid, whatever the counters hold. With it, a single
  // packet-derived draw is enough to turn independent into packet-faithful: 0 such draws give
  // independent, 1 gives packet-faithful.
  j.string("native_claim", !r.native_claim ? "hybrid"
                                            : s.total_native_packet_derived_draws != 0 ? "packet-faithful"
                                                                                       : "independent");
  // A fixed label that does not depend on the counters.
  j.string("native_coverage_contract", "eligible-3d-producer");
  // 256 entries cover each value of an 8-bit opcode, so the index is the opcode itself and zero
  // entries are kept: element 44 belongs to opcode 0x2C. The length is passed by hand, so the
  // arrays must hold at least that many elements.
  j.u64_array("native_opcode_counts", s.native_opcode_counts, 256);
  j.u64_array("native_state_opcode_counts", s.native_state_opcode_counts, 256);
  j.u64_array("native_unbound_opcode_counts", s.native_unbound_opcode_counts, 256);
  j.u64_array("native_producer_bound_opcode_counts", s.native_producer_bound_opcode_counts, 256);
  j.u64_array("native_packet_derived_opcode_counts", s.native_packet_derived_opcode_counts, 256);
  j.u64_array("native_gte_bound_opcode_counts", s.native_gte_bound_opcode_counts, 256);
  j.u64_array("native_gte_zero_opcode_counts", s.native_gte_zero_opcode_counts, 256);
  j.u64_array("native_gte_partial_opcode_counts", s.native_gte_partial_opcode_counts, 256);
  j.u64_array("native_gte_nonprojective_opcode_counts", s.native_gte_nonprojective_opcode_counts, 256);
  j.u64_array("native_unsupported_opcode_counts", s.native_unsupported_opcode_counts, 256);
  // The five tables from here on hold an address for each opcode, not a count. Whether an entry
  // was filled is better judged by the unbound or unsupported count at the same index.
  j.u64_array("native_unbound_source_by_opcode", s.native_unbound_source_by_opcode, 256);
  j.u64_array("native_unbound_pc_by_opcode", s.native_unbound_pc_by_opcode, 256);
  j.u64_array("native_unsupported_pc_by_opcode", s.native_unsupported_pc_by_opcode, 256);
  j.u64_array("native_unbound_return_address_by_opcode", s.native_unbound_return_address_by_opcode, 256);
  j.u64_array("native_unsupported_return_address_by_opcode", s.native_unsupported_return_address_by_opcode, 256);
  j.begin_object("last_native_state");
  j.u64("sequence", s.last_native_state.sequence);
  j.u64("command_word", s.last_native_state.command_word);
  j.u64("source_word_address", s.last_native_state.source_word_address);
  j.u64("draw_mode", s.last_native_state.draw_mode);
  j.u64("draw_area_left", s.last_native_state.draw_area_left);
  j.u64("draw_area_top", s.last_native_state.draw_area_top);
  j.u64("draw_area_right", s.last_native_state.draw_area_right);
  j.u64("draw_area_bottom", s.last_native_state.draw_area_bottom);
  // Draw offsets can be negative, hence the signed writer; written as unsigned, an offset of -8
  // would show up as a huge number.
  j.s64("draw_offset_x", s.last_native_state.draw_offset_x);
  j.s64("draw_offset_y", s.last_native_state.draw_offset_y);
  j.u64("texture_window_mask_x", s.last_native_state.texture_window_mask_x);
  j.u64("texture_window_mask_y", s.last_native_state.texture_window_mask_y);
  j.u64("texture_window_offset_x", s.last_native_state.texture_window_offset_x);
  j.u64("texture_window_offset_y", s.last_native_state.texture_window_offset_y);
  j.u64("dither", s.last_native_state.dither);
  j.u64("draw_to_display", s.last_native_state.draw_to_display);
  j.u64("texture_disable", s.last_native_state.texture_disable);
  j.u64("mask_set", s.last_native_state.mask_set);
  j.u64("mask_check", s.last_native_state.mask_check);
  j.end_object();
  write_hotspots(j, s);
  j.u64("total_visual_states", s.total_visual_states);
  j.u64("total_superseded", s.total_superseded);
  j.u64("stage_failure_count", s.stage_failure_count);
  j.u64("first_stage_failure_command_id", s.first_stage_failure_command_id);
  // The visual id is a pair: the sequence is reported with its scene epoch so that the two are
  // read together.
  j.begin_object("first_stage_failure_visual_id");
  j.u64("scene_epoch", s.first_stage_failure_visual_id.scene_epoch);
  j.u64("state_sequence", s.first_stage_failure_visual_id.state_sequence);
  j.end_object();
  j.u64("first_stage_failure_status", s.first_stage_failure_status);
  j.u64("last_command_id", s.last_command_id);
  j.u64("last_unbound_reserve_command_id", s.last_unbound_reserve_command_id);
  j.u64("last_unbound_reserve_candidate_count", s.last_unbound_reserve_candidate_count);
  j.u64("last_unbound_reserve_active_count", s.last_unbound_reserve_active_count);
  j.u64("last_unbound_reserve_available_count", s.last_unbound_reserve_available_count);
  j.u64("last_unbound_reserve_miss_failure_mask", s.last_unbound_reserve_miss_failure_mask);
  j.u64("first_unbound_reserve_command_id", s.first_unbound_reserve_command_id);
  j.u64("first_unbound_reserve_candidate_count", s.first_unbound_reserve_candidate_count);
  j.u64("first_unbound_reserve_active_count", s.first_unbound_reserve_active_count);
  j.u64("first_unbound_reserve_available_count", s.first_unbound_reserve_available_count);
  j.u64("first_unbound_reserve_miss_failure_mask", s.first_unbound_reserve_miss_failure_mask);
  j.u64("last_status", s.last_status);
  j.u64("last_stage_status", s.last_stage_status);
  j.u64("last_consume_status", s.last_consume_status);
  j.end_object();
}

// Copies the adapter's own record. native_claim_holds reads none of these values; its test for UI
// work rests on total_ui_ot_adapter_calls in the stream. The two flags at the end are compared
// with 0 so that they come out as JSON booleans.
void write_ui_ot(EvidenceJson& j, const OdRenderAuthUiOtSnapshot& u) {
  j.begin_object("ui_ot");
  j.u64("prepare_count", u.prepare_count);
  j.u64("completed_count", u.completed_count);
  j.u64("node_count", u.node_count);
  j.u64("candidate_count", u.candidate_count);
  j.u64("prebound_count", u.prebound_count);
  j.u64("staged_count", u.staged_count);
  j.u64("blocked_count", u.blocked_count);
  j.u64("last_start_address", u.last_start_address);
  j.u64("last_node_count", u.last_node_count);
  j.u64("last_candidate_count", u.last_candidate_count);
  j.u64("last_prebound_count", u.last_prebound_count);
  j.u64("last_staged_count", u.last_staged_count);
  j.u64("last_ot_digest", u.last_ot_digest);
  j.u64("last_packet_digest", u.last_packet_digest);
  j.u64("last_semantic_digest", u.last_semantic_digest);
  j.u64("last_environment_digest", u.last_environment_digest);
  j.u64("last_vram_serial", u.last_vram_serial);
  j.boolean("pending", u.pending != 0);
  j.boolean("blocked", u.blocked != 0);
  j.end_object();
}

}  // namespace

// Maps a fallback code to fixed text the caller must not free: 0 gives none, 17 gives
// backend_failure, and 18 or more gives unknown. The code is unsigned, so a negative value
// converted on the way in becomes large and also ends as unknown. The bound has to grow with the
// table.
const char* fallback_reason_name(uint32_t code) { return code < 18 ? kFallbackReasonNames[code] : "unknown"; }

// Works as fallback_reason_name does, with four names: code 2 gives opengl_required and 4 gives
// unknown.
const char* gate_reason_name(uint32_t code) { return code < 4 ? kGateReasonNames[code] : "unknown"; }

// Returns true only if each test below passes; the order matters where a comparison protects a
// later subtraction. A run with no lists or no packets fails at once, so a stream that did nothing
// cannot earn the claim through its zero counters.
bool native_claim_holds(const GuestRenderNativeStreamSnapshot& s) {
  if (s.total_native_lists == 0 || s.total_native_packets == 0) return false;
  // The three kinds must account for the total exactly: 100 packets may be 10 state, 85 bound and
  // 5 unbound. Unbound packets do not break the claim by themselves, but unsupported ones do, in
  // the next test.
  if (s.total_native_packets !=
      s.total_native_state_packets + s.total_native_bound_packets + s.total_native_unbound_packets)
    return false;
  if (s.total_native_unsupported_packets != 0) return false;
  // Staged commands must be consumed, superseded or still waiting: 10 staged, 6 consumed and 3
  // superseded leave a staged_count of 1. The comparisons come first because the subtractions are
  // meant for unsigned values: with 11 consumed out of 10, the test stops before the difference
  // could wrap to a huge number.
  if (s.total_consumed > s.total_staged || s.total_superseded > s.total_staged - s.total_consumed ||
      s.staged_count != s.total_staged - s.total_consumed - s.total_superseded)
    return false;
  // The OR of these counters is nonzero as soon as one of them is, so a single use of a shared or
  // guest path ends the claim.
  if (s.total_not_found | s.total_parser_replay_commands | s.total_ui_ot_adapter_calls | s.total_guest_gp0_commands |
      s.total_shared_vram_presents | s.total_shared_fmv_frames)
    return false;
  // Something must have reached the screen, either as an independent VRAM present or as
  // independent video. A video frame count alone is not enough: the pixel total and the last width
  // and height must be nonzero too.
  const bool presented = s.total_independent_vram_presents != 0 ||
                         (s.total_independent_fmv_frames != 0 && s.total_independent_fmv_pixels != 0 &&
                          s.last_independent_fmv_width != 0 && s.last_independent_fmv_height != 0);
  // One original draw or one stage failure is enough to refuse the claim, and the stream must
  // still be enabled when the snapshot is taken.
  return presented && s.enabled && s.total_original_draws == 0 && s.stage_failure_count == 0;
}

// Writes under one key in the object the caller has open. r.stream must be set, since write_stream
// uses it without a fallback.
void write_native_render_section(EvidenceJson& j, const NativeRenderRecords& r) {
  j.begin_object("native_render");
  j.string("requested_render_mode", render_mode_name(r.requested));
  j.string("effective_render_mode", render_mode_name(r.effective));
  j.u64("transaction_count", r.mode.transaction_count);
  j.u64("substitution_count", r.mode.substitution_count);
  write_stream(j, r);
  write_ui_ot(j, r.ui_ot);
  // The cumulative count, the scene's baseline and the delta are copied as given; nothing here
  // recomputes one from another, so keeping them consistent is up to the code that fills the
  // bridge record.
  j.u64("cumulative_fallback_count", r.bridge.fallback_count);
  j.u64("scene_fallback_count_baseline", r.bridge.scene_fallback_count_baseline);
  j.u64("scene_fallback_count_delta", r.bridge.scene_fallback_count_delta);
  j.string("scene_fallback_reason", fallback_reason_name(r.bridge.scene_fallback_reason));
  j.string("last_fallback_reason", fallback_reason_name(r.bridge.last_fallback_reason));
  j.boolean("fallback_count_overflowed", r.bridge.fallback_count_overflowed != 0);
  j.begin_object("presentation_history");
  // Requested and effective values are written in pairs, so a mode that was asked for but not in
  // effect shows as true followed by false, with the gate reason below them.
  j.boolean("interpolation_requested", r.mode.interpolation_requested != 0);
  j.boolean("interpolation_effective", r.mode.interpolation_effective != 0);
  j.boolean("smooth_requested", r.mode.smooth_requested != 0);
  j.boolean("smooth_effective", r.mode.smooth_effective != 0);
  j.u64("history_count", r.mode.history_count);
  j.boolean("quiesced", r.mode.quiesced != 0);
  j.string("gate_reason", gate_reason_name(r.mode.gate_reason));
  j.end_object();
  j.end_object();
}

}  // namespace input_replay
