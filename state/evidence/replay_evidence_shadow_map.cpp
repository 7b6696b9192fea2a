// The owners' records under the replay evidence's names. A name the owner
// keeps no count for stays as the caller zeroed it.
#include "state/evidence/replay_evidence_shadow_map.h"

#include <cstring>

namespace input_replay {

namespace {

void map_payload(const WorldAttributeDifference& in, OdRenderAuthPayloadMismatch* out) {
  out->field_bits = in.flags;
  out->packet_address = in.packet_address;
  out->descriptor_address = in.zero;
  out->expected_material_word = in.expected_colour;
  out->actual_material_word = in.guest_colour;
  for (int k = 0; k < 4; ++k) {
    out->expected_uv[k] = in.expected_uv[k];
    out->actual_uv[k] = in.guest_uv[k];
  }
  out->expected_tpage = in.expected_page;
  out->actual_tpage = in.guest_page;
  out->expected_clut = in.expected_clut;
  out->actual_clut = in.guest_clut;
}

// A matrix stored as its eight packed words: nine rotation halves, then the
// translation from word 5.
void unpack_rotation(const uint32_t* words, int16_t out[9]) { std::memcpy(out, words, 9 * sizeof(int16_t)); }
void unpack_translation(const uint32_t* words, int32_t out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = int32_t(words[5 + k]);
}

}  // namespace

void map_shadow_record(const FieldCharacterFamilyCounters& in, OdRenderAuthProducerFamilySnapshot* out) {
  out->geometry_count = in.records_consumed;
  out->candidate_count = in.candidates_built;
  out->match_count = in.compare_matches;
  out->mismatch_count = in.compare_mismatches;
  out->last_ot_bucket = uint32_t(in.last_ordering_index);
  out->last_runtime_result = uint32_t(in.last_result);
  out->last_compare_result = uint32_t(in.last_detailed_result);
  out->first_mismatch_word = uint32_t(in.last_mismatch_word);
  out->first_mismatch_byte = uint32_t(in.last_mismatch_code);
  out->blocker = in.reject_reason;
  out->enabled = in.family_enabled;
  out->blocked = in.rejected;
}

void map_shadow_record(const FieldCharacterSourceLog& in, OdRenderAuthSourceSnapshot* out) {
  out->source_event_count = in.event_count;
  out->source_blocker = in.first_failure;
  out->source_context_bits = in.last_authorization_flags;
  out->source_blocked = in.blocked;
  out->source_overflowed = in.event_overflow;
}

void map_shadow_record(const FieldCharacterShadowSnapshot& in, OdRenderAuthSourceCollectorSnapshot* out) {
  out->collector_phase = in.state;
  out->collector_blocker = in.reason;
  out->access_count = in.accesses_used;
  out->site_count = in.scopes_used;
}

void map_shadow_record(const FieldCharacterGeometrySnapshot& in, OdRenderAuthFt4GeometrySnapshot* out) {
  out->completed_count = in.pushes;
  out->queued_count = in.ring_count;
  out->pending = in.pending_armed;
  out->blocked = in.failed;
  out->overflowed = in.overflow;
}

void map_shadow_record(const WorldHorizonSnapshot& in, OdRenderAuthWorldHorizonSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_cutover_quads;
  out->begins = in.shadow_begins;
  out->completions = in.compares;
  out->accepted = in.drawn_compares;
  out->primitives = in.quads_compared;
  out->matches = in.frames_matched;
  out->mismatches = in.frames_differing;
  out->source_capture_failures = in.capture_failures;
  out->source_reads = in.reads;
  out->source_read_bytes = in.bytes_read;
  out->payload_mismatches = in.attribute_difference_frames;
  out->geometry_mismatches = in.position_difference_frames;
  out->tag_mismatches = in.link_difference_frames;
  out->ot_mismatches = in.ordering_difference_frames;
  out->texture_window_mismatches = in.mode_word_change_frames;
  out->last_ot_bucket = in.pending_ordering_index;
  out->first_mismatch_packet = uint32_t(in.first_difference_address);
  out->first_geometry_mismatch_invocation = in.first_position_compare;
  out->first_geometry_mismatch_quad = in.first_position_difference[0];
  out->first_geometry_mismatch_vertex = in.first_position_difference[1];
  out->first_geometry_expected_xy = in.first_position_difference[2];
  out->first_geometry_actual_xy = in.first_position_difference[3];
  map_payload(in.first_attribute_difference, &out->first_payload_mismatch);
  out->blocker = in.last_reason;
  out->pending = in.pending;
  out->blocked = in.blocked;
}

void map_shadow_record(const WorldEffectsSnapshot& in, OdRenderAuthWorldEffectsSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_quads;
  out->begins = in.shadow_begins;
  out->completions = in.compares;
  out->active_sources = in.effect_records;
  out->primitives = in.guest_packets;
  out->candidates = in.native_packets;
  out->matches = in.packets_matched;
  out->mismatches = in.packets_differing;
  out->invocation_matches = in.frames_matched;
  out->invocation_mismatches = in.frames_differing;
  out->source_capture_failures = in.capture_failures;
  out->source_reads = in.reads;
  out->source_read_bytes = in.bytes_read;
  out->count_mismatches = in.count_difference_frames;
  out->geometry_mismatches = in.position_difference_packets;
  out->payload_mismatches = in.attribute_difference_packets;
  out->tag_mismatches = in.tag_difference_packets;
  out->ot_mismatches = in.ordering_differences;
  out->last_primitive_count = in.last_guest_count;
  out->last_candidate_count = in.last_drawn_count;
  out->first_mismatch_packet = in.first_difference_address;
  out->first_mismatch_source = in.first_difference_slot;
  map_payload(in.first_attribute_difference, &out->first_payload_mismatch);
  out->blocker = in.last_reason;
  out->pending = in.pending;
  out->blocked = in.blocked;
}

// The terrain keeps its per-packet comparison as totals; its build's vertex
// consistency is the shared-vertex check of the last cutover (the mesh
// counters of a tiled build have no owner).
void map_shadow_record(const WorldTerrainWaterSnapshot& in, OdRenderAuthWorldTerrainWaterSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_primitives;
  out->begins = in.shadow_begins;
  out->completions = in.frames_compared;
  out->candidates = in.primitives_built;
  out->primitives = in.totals[OD_WORLD_TERRAIN_TOTAL_COMPARED];
  out->invocation_matches = in.frames_matched;
  out->invocation_mismatches = in.frames_differing;
  out->packet_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_DIFFERING];
  out->geometry_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_POSITIONS];
  out->payload_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_ATTRIBUTES];
  out->tag_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_TAGS];
  out->ot_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_NATIVE_ENTRY_DIFFERENCES];
  out->ot_link_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_OTHER_ENTRY_DIFFERENCES];
  out->count_mismatches = in.totals[OD_WORLD_TERRAIN_TOTAL_COUNT_FRAMES];
  out->capture_result = in.last_capture;
  out->build_result = in.last_build;
  out->caller_return = in.return_address;
  out->position_x = int32_t(in.camera_x);
  out->position_z = int32_t(in.camera_z);
  out->projection_distance = in.projection_distance;
  out->build_shared_duplicate_vertices = uint32_t(in.shared_vertices);
  out->build_shared_raster_conflicts = in.position_disagreements;
  out->blocker_detail = in.detail;
  out->blocker = int32_t(in.reason);
  out->pending = in.pending;
  out->blocked = in.blocked;
}

void map_shadow_record(const WorldEntityShadowsSnapshot& in, OdRenderAuthWorldEntityShadowsSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_linked;
  out->begins = in.begins;
  out->completions = in.finishes;
  out->candidates = in.records;
  out->primitives = in.linked;
  out->invocation_matches = in.finishes_matched;
  out->invocation_mismatches = in.finishes_differing;
  out->packet_mismatches = in.records_differing;
  out->geometry_mismatches = in.xy_differences;
  out->payload_mismatches = in.static_differences;
  out->tag_mismatches = in.tag_differences;
  out->ot_mismatches = in.ordering_differences;
  out->cursor_mismatches = in.end_pointer_differences;
  out->capture_result = uint32_t(in.capture_result);
  out->build_result = uint32_t(in.build_result);
  // The routine's frame is expected where its entry opened it.
  out->expected_finish_sp = in.begin_frame;
  out->actual_finish_sp = in.finish_sp;
  out->expected_saved_return = in.expected_return;
  out->actual_saved_return = in.observed_return;
  out->last_mismatch_bits = in.flags;
  out->first_mismatch_address = in.first_address;
  out->first_mismatch_source = in.first_entity;
  out->first_expected_word = in.first_expected;
  out->first_actual_word = in.first_observed;
  out->transform_observations = in.transforms;
  out->transform_mismatches = in.transform_differences;
  out->diagnostic_type = int16_t(in.kind);
  out->pending_x = in.x;
  out->pending_z = in.z;
  out->terrain_chunk = in.cell;
  out->terrain_cell = in.anchor;
  const uint8_t heights[5] = {in.h00, in.flags_byte, in.h10, in.h01, in.h11};
  std::memcpy(out->terrain_heights, heights, sizeof heights);
  unpack_rotation(in.expected_local, out->expected_local_rotation);
  unpack_rotation(in.observed_local, out->actual_local_rotation);
  for (int k = 0; k < 3; ++k) {
    out->expected_position[k] = in.expected_offset[k];
    out->actual_position[k] = in.observed_offset[k];
  }
  unpack_rotation(in.expected_composed, out->expected_transform_rotation);
  unpack_rotation(in.observed_composed, out->actual_transform_rotation);
  unpack_translation(in.expected_composed, out->expected_transform_translation);
  unpack_translation(in.observed_composed, out->actual_transform_translation);
  out->blocker = int32_t(in.reason);
  out->pending = in.active;
  out->blocked = in.blocked;
}

void map_shadow_record(const WorldDecorationsSnapshot& in, OdRenderAuthWorldDecorationsSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_trees;
  out->outer_begins = in.outer_begins;
  out->outer_finishes = in.outer_finishes;
  out->helper_begins = in.group_begins;
  out->helper_finishes = in.group_finishes;
  out->candidates = in.trees_captured;
  out->primitives = in.trees_compared;
  out->matches = in.outer_clean;
  out->mismatches = in.outer_differing;
  out->helper_matches = in.group_clean;
  out->helper_mismatches = in.group_differing;
  out->payload_mismatches = in.trees_word_differing;
  out->geometry_mismatches = in.trees_xy_differing;
  out->tag_mismatches = in.tag_differences;
  out->ot_mismatches = in.entries_differing;
  out->first_mismatch_kind = in.first_kind;
  out->first_mismatch_word = in.first_word;
  out->first_expected_word = in.first_expected;
  out->first_actual_word = in.first_observed;
  out->blocker = int32_t(in.reason);
  out->pending = in.outer_active || in.group_active;
  out->blocked = in.blocked;
}

// The evidence keeps no count of anchor candidates for the clouds' shadow
// pass (its build makes records only), so `candidates` stays zero.
void map_shadow_record(const WorldCloudsShadowSnapshot& n, OdRenderAuthWorldCloudsSnapshot* out) {
  OdRenderAuthWorldCloudsSnapshot& o = *out;
  o.native_cutovers = n.native_cutovers;
  o.native_primitives = n.native_primitives;
  o.begins = n.begins;
  o.completions = n.comparisons;
  o.primitives = n.predicted_records;
  o.invocation_matches = n.matched;
  o.invocation_mismatches = n.mismatched;
  o.packet_mismatches = n.records_differing + n.beyond_differences;
  o.geometry_mismatches = n.position_differences;
  o.payload_mismatches = n.attribute_differences;
  o.tag_mismatches = n.tag_differences;
  o.ot_mismatches = n.ordering_differences;
  o.position_mismatches = n.position_entry_differences;
  o.unexpected_packet_writes = n.beyond_differences;
  o.cursor_mismatches = n.pointer_differences;
  o.scratch_emitted_mismatches = n.packet_counter_differences;
  o.scratch_attempt_mismatches = n.quad_counter_differences;
  o.expected_cursor = n.predicted_pointer;
  o.actual_cursor = n.guest_pointer;
  const CloudsBuildSummary& b = n.summary;
  o.clouds_entered = b.considered;
  o.clouds_world_culled = b.outside_wedge;
  o.clouds_anchor_culled = b.anchor_errors;
  o.quad_attempts = b.quads_attempted;
  o.quad_projection_culled = b.quad_errors;
  o.quad_screen_culled = b.quads_off_screen;
  o.first_world_source = b.first_visible;
  o.first_world_x = b.first_relative_x;
  o.first_world_z = b.first_relative_z;
  o.first_anchor_flags = b.first_flags;
  o.first_anchor_tx = b.first_view[0];
  o.first_anchor_ty = b.first_view[1];
  o.first_anchor_tz = b.first_view[2];
  o.anchor_observations = n.anchors;
  o.anchor_mismatches = n.anchor_differences;
  o.diagnostic_anchor_source = n.anchor_s3;
  o.expected_anchor_flags = n.predicted_flags;
  o.actual_anchor_flags = n.guest_flags;
  for (int i = 0; i < 3; ++i) {
    o.expected_anchor_translation[i] = n.predicted_view[i];
    o.actual_anchor_translation[i] = int32_t(n.guest_view[i]);
  }
  if (n.packet_recorded) {
    o.first_packet_index = n.packet_slot;
    o.first_packet_address = n.packet_address;
    o.first_packet_source = n.packet_cloud;
    o.first_packet_lod = int32_t(n.packet_level);
    o.first_packet_lod_quad = n.packet_sub_index;
    o.first_packet_word_mask = n.packet_mask;
    o.first_packet_expected_material = n.predicted_words[1];
    o.first_packet_actual_material = n.guest_words[1];
    // Words 3, 5, 7 and 9 carry a corner's UV in their low half; the first
    // two carry the CLUT and the texture page above it.
    for (int k = 0; k < 4; ++k) {
      o.first_packet_expected_uv[k] = uint16_t(n.predicted_words[3 + 2 * k]);
      o.first_packet_actual_uv[k] = uint16_t(n.guest_words[3 + 2 * k]);
    }
    o.first_packet_expected_clut = uint16_t(n.predicted_words[3] >> 16);
    o.first_packet_actual_clut = uint16_t(n.guest_words[3] >> 16);
    o.first_packet_expected_tpage = uint16_t(n.predicted_words[5] >> 16);
    o.first_packet_actual_tpage = uint16_t(n.guest_words[5] >> 16);
  }
  if (n.entry_recorded) {
    o.first_ot_bucket = n.entry_index;
    o.first_ot_expected = n.entry_predicted;
    o.first_ot_actual = n.entry_guest;
  }
  o.blocker = int32_t(n.reason);
  o.pending = n.open;
  o.blocked = n.disabled;
}

void map_shadow_record(const WorldMinimapSnapshot& in, OdRenderAuthWorldMinimapSnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_primitives;
  out->begins = in.begins;
  out->completions = in.finishes;
  out->primitives = in.elements_compared;
  out->invocation_matches = in.finishes_matched;
  out->invocation_mismatches = in.finishes_differing;
  out->payload_mismatches = in.elements_word_differing;
  out->tag_mismatches = in.link_differences;
  out->ot_mismatches = in.ordering_differences;
  out->scratch_mismatches = in.pad_differences;
  out->blocker = int32_t(in.first_reason);
  out->pending = in.active;
  out->blocked = in.blocked;
}

// A rejection keeps its stage and code; the models keep no anchor count
// with it.
void map_shadow_record(const WorldModelsSnapshot& in, OdRenderAuthWorldModelsSnapshot* out) {
  out->native_cutovers = in.commits;
  out->native_primitives = in.interpolated_primitives;
  out->native_failures = in.rejections;
  out->first_failure_stage = in.first.stage;
  out->first_failure_detail = in.first.code;
  out->last_failure_stage = in.last.stage;
  out->last_failure_detail = in.last.code;
  const WorldModelRepositorySnapshot& r = in.repository;
  out->packet_copy_begin_count = r.copy_begins;
  out->packet_copy_finish_count = r.copy_finishes;
  out->packet_copy_template_count = r.templates_copied;
  out->packet_copy_failure_detail = r.copy_stage;
  out->packet_copy_last_destination = r.copy_destination;
  out->packet_copy_last_source = r.copy_source;
  out->packet_copy_last_size = r.copy_length;
  out->packet_copy_range_count = r.completed_copies;
  out->first_missing_model_address = r.first_miss_header;
  out->first_missing_packet_base = r.first_miss_area;
  out->first_missing_packet_address = r.first_miss_packet;
  out->first_missing_copy_range_kind = r.first_miss_where;
  out->first_missing_copy_range_index = r.first_miss_copy;
}

void map_shadow_record(const WorldActorSnapshot& in, OdRenderAuthWorldActorSpritesSnapshot* out) {
  out->native_cutovers = in.commits;
  out->native_primitives = in.primitives_staged;
}

void map_shadow_record(const WorldSkySnapshot& in, OdRenderAuthWorldSkySnapshot* out) {
  out->native_cutovers = in.native_cutovers;
  out->native_primitives = in.native_primitives;
}

// The tracker counts frames and sites; it checks no instruction words.
void map_shadow_record(const WorldExecutionSnapshot& in, OdRenderAuthWorldExecutionSnapshot* out) {
  out->full_dispatchers = in.frames;
  out->observed_mask = in.seen_mask;
  out->overflowed = in.saturated;
  for (int i = 0; i < OD_WORLD_EXECUTION_SITES; ++i) out->families[i] = in.site_counts[i];
}

void map_shadow_record(const FieldZoomTemplateContractSnapshot& in, OdRenderAuthZoomTemplateContractSnapshot* out) {
  out->generation = in.source_generation;
  out->producer_store_pc = in.template_pc;
  out->template_count = in.quads_per_set;
  out->buffer_count = in.sets;
  out->opcode = in.command;
  out->authenticated = in.contract_complete;
  const ZoomCounters& c = in.counters;
  out->initializer_begins = c.initializer_begins;
  out->initializer_commits = c.initializer_commits;
  out->initializer_2e = c.semi_transparent_commits;
  out->rgb_updates = c.colour_commits;
  out->invocations = c.entries;
  out->cutover_attempts = c.cutover_attempts;
  out->native_invocations = c.native_invocations;
  out->native_primitives = c.native_primitives;
  out->replay_invocations = c.replay_invocations;
  out->replay_primitives = c.replay_primitives;
  out->rejections = c.rejections;
  out->last_rejection_blocker = c.last_rejection;
}

// The adapter keeps no pending table between a prepare and its completion
// in its diagnostics, so `pending` stays zero; either failure blocks.
void map_shadow_record(const UiOtDiagnostics& in, OdRenderAuthUiOtSnapshot* out) {
  out->prepare_count = in.prepares;
  out->completed_count = in.completions;
  out->node_count = in.nodes;
  out->candidate_count = in.items;
  out->prebound_count = in.native_items;
  out->staged_count = in.staged;
  out->blocked_count = in.failures;
  out->last_start_address = in.last_table;
  out->last_node_count = in.last_nodes;
  out->last_candidate_count = in.last_items;
  out->last_prebound_count = in.last_native_items;
  out->last_staged_count = in.last_staged;
  out->last_ot_digest = in.walk_hash;
  out->last_packet_digest = in.command_hash;
  out->last_semantic_digest = in.item_hash;
  out->last_environment_digest = in.environment_hash;
  out->last_vram_serial = in.vram_serial;
  out->blocked = in.failed_prepare | in.failed_complete;
}

// A cutover whose object the initializer never registered is the
// lifecycle's source miss; it keeps no count of blocked sources.
void map_shadow_record(const ProjectedLifecycleCounters& in, OdRenderAuthProjectedLifecycleSnapshot* out) {
  out->initializer_begins = in.initializer_begins;
  out->initializer_registrations = in.initializer_results_matched;
  out->cutover_attempts = in.cutover_attempts;
  out->cutover_successes = in.cutovers_completed;
  out->cutover_rejections = in.rejects;
  out->last_rejection_blocker = in.last_reject_reason;
  out->native_primitives = in.primitives_written;
  out->source_misses = in.unknown_object_cutovers;
  out->pending_resets = in.pending_resets;
  out->disable_resets = in.disable_resets;
  out->code_write_resets = in.code_writes;
  out->loader_resets = in.loader_resets;
}

void map_shadow_record(const FieldPolylineDiagnostics& in, OdRenderAuthFieldPolylineSnapshot* out) {
  out->begins = in.routine_entries;
  out->invocations = in.captures;
  out->native_cutovers = in.cutover_calls;
  out->native_primitives = in.lines_staged;
  out->primitives = in.lines_checked;
  out->matches = in.lines_matching;
  out->mismatches = in.lines_differing;
  out->first_mismatch_packet = in.first_differing_packet;
  out->blocker = in.first_block_reason;
  out->pending = in.pending;
  out->blocked = in.blocked;
}

// What the FT4 and FT3 sides count alike: their seams' packet comparisons,
// templates, guest passes, publications and first payload mismatch, and
// their replays.
namespace {
template <class Snapshot>
void map_seams(const ModelPipelineSeamCounters& n, const ModelPipelineReplayCounters& r, Snapshot* out) {
  out->invocations = n.seams;
  out->primitives = n.matched + n.packet_mismatches;
  out->matches = n.matched;
  out->mismatches = n.packet_mismatches;
  out->payload_mismatches = n.packet_mismatches;
  out->geometry_mismatches = n.screen_mismatches;
  out->tag_mismatches = n.tag_mismatches;
  out->ot_mismatches = n.ot_mismatches;
  out->cursor_mismatches = n.cursor_mismatches;
  out->counter_mismatches = n.pass_count_mismatches;
  out->template_hits = n.template_hits;
  out->template_misses = n.template_misses;
  out->guest_pass_observations = n.passes;
  out->guest_pass_projection_disagreements = n.unexpected_passes;
  out->replay_attempts = r.total;
  out->replay_resolved = r.resolved;
  out->replay_lookup_misses = r.not_found;
  out->replay_record_rejects = r.stale;
  out->replay_container_rejects = r.op3_refusals;
  out->replay_lifecycle_rejects = r.ticket_refusals;
  out->replay_translate_rejects = r.translation_failures;
  out->publish_invocations = n.consistent_models;
  out->publish_sources = n.sources_committed;
  out->framing_rejected_invocations = n.inconsistent_models;
  out->first_mismatch_packet = n.first_mismatch_packet;
  out->prepare_failure_detail = n.last_capture_failure;
  out->first_payload_mismatch.field_bits = n.first_mismatch_mask;
  out->first_payload_mismatch.packet_address = n.first_mismatch_packet;
  out->first_payload_mismatch.expected_material_word = n.first_mismatch_expected;
  out->first_payload_mismatch.actual_material_word = n.first_mismatch_found;
}
}  // namespace

// The model pipeline counts its FT4 side by begins, seams and finished
// groups. Each guest packet of a finished group is compared once, so its
// packets are the matched ones and those whose payload differed; the other
// kinds of difference (screen words, link, OT entry, cursor, pass count) are
// counted beside them. The seam at the main route PC is the average-depth
// pass, any other the farthest-depth one. A group the routine advanced as
// predicted publishes its sources; one it did not is a framing reject. The
// first mismatch the pipeline keeps is a payload one (its packet, mask and
// command words; no UVs, page or CLUT); it keeps no last primitive, group,
// target, attribute or material word count.
void map_shadow_record(const ModelPipelineFt4Snapshot& in, OdRenderAuthModelFt4Snapshot* out) {
  const ModelBeginCounters& b = in.begin;
  const ModelPipelineSeamCounters& n = in.seams;
  const ModelPipelineReplayCounters& r = in.raw_replay;
  map_seams(n, r, out);
  out->dispatch_begins = b.begins;
  out->dispatch_caller_rejects = b.unmatched_begins;
  out->dispatch_mode_rejects = b.rejected_draw_modes;
  out->average_seams = n.main_seams;
  out->farthest_seams = n.other_seams;
  out->seams_without_context = n.inactive_seams;
  out->native_cutovers = b.direct_builds;
  out->native_primitives = b.primitives_staged;
  out->template_captures = b.ft4_templates;
  out->first_mismatch_primitive = n.first_mismatch_index;
  out->last_model_address = b.last_header;
  out->last_topology_base = b.last_primitive_stream;
  out->last_material_base = b.last_material_stream;
  out->last_dispatch_caller = b.last_ra;
  out->last_dispatch_mode = b.last_a3;
  out->last_seam_pc = n.last_route_pc;
  out->blocker = b.first_abort_reason;
  out->pending = in.live;
  out->blocked = b.aborted;
}

// The FT3 side is compared as the FT4 side is (one packet once: matched or
// its payload differed); a colour that differs is counted apart, and a
// change of the projection between seams is the handler's projection
// mismatch. The pipeline stages no FT3 cutover of its own and keeps one
// count for both kinds of lookup miss (not found, no source), nor a last
// group or target count.
void map_shadow_record(const ModelPipelineFt3Snapshot& in, OdRenderAuthModelFt3Snapshot* out) {
  const ModelPipelineSeamCounters& n = in.seams;
  const ModelPipelineReplayCounters& r = in.replay;
  map_seams(n, r, out);
  out->template_captures = in.templates;
  out->raw_color_differences = n.colour_differences;
  out->handler_projection_mismatches = n.projection_changes;
  out->last_handler_projection_mismatch_mask = n.last_projection_change;
  out->last_replay_lookup_miss_source = r.last_not_found_packet;
  out->source_count = in.source_count;
  out->blocker = in.first_close_reason;
  out->pending = in.live;
  out->blocked = in.aborted;
}

// A sprite's part is projected once and its material compared once:
// consistent or not; a consistent material over corners that differ is the
// geometry mismatch. The sprites the pipeline committed are its cutovers and
// their items its native primitives, stored as resident sources; the
// modulated replay is the resident replay. The field sprite family's record
// fills the field builder's names; it keeps its first difference's bits
// (0 command, 1 CLUT, 2 page, 3 + k corner XY, 7 + k corner UV) as they are.
void map_shadow_record(const ModelPipelineSpriteSnapshot& in, OdRenderAuthSpriteFt4Snapshot* out) {
  const ModelPipelineSpriteCounters& s = in.sprites;
  const ModelPipelineReplayCounters& r = in.modulated_replay;
  const FieldSpriteDiagnostics& f = in.field_sprite;
  out->callers = s.begins;
  out->empty_callers = s.empty;
  out->native_cutovers = s.sprites;
  out->native_primitives = s.items;
  out->resident_publish_sources = s.items;
  out->resident_replay_attempts = r.total;
  out->resident_replay_resolved = r.resolved;
  out->resident_replay_lookup_misses = r.not_found;
  out->resident_replay_record_rejects = r.stale;
  out->resident_replay_container_rejects = r.op3_refusals;
  out->resident_replay_lifecycle_rejects = r.ticket_refusals;
  out->resident_replay_translate_rejects = r.translation_failures;
  out->projections = s.consistent_materials + s.inconsistent_materials;
  out->matches = s.consistent_materials;
  out->mismatches = s.inconsistent_materials;
  out->payload_mismatches = s.inconsistent_materials;
  out->geometry_mismatches = s.packet_inconsistent;
  out->last_caller = s.last_ra;
  out->last_sprite_address = s.last_object;
  out->last_primitive_count = s.last_part_count;
  out->first_mismatch_packet = s.first_mismatch_packet;
  out->first_payload_mismatch.packet_address = s.first_mismatch_packet;
  out->blocker = s.first_abort_reason;
  out->blocker_detail = s.detail;
  out->context_active = s.active;
  out->blocked = s.aborted;

  out->field_builder_begins = f.entries;
  out->field_builder_native_cutovers = f.cutover_calls;
  out->field_builder_native_primitives = f.primitives_staged;
  out->field_builder_template_captures = f.templates_stored;
  out->field_builder_template_updates = f.templates_replaced;
  out->field_builder_template_invalidations = f.templates_removed;
  out->field_builder_template_count = f.published_templates;
  out->field_builder_dma_replay_primitives = f.resolves;
  out->field_builder_primitives = f.templates_checked;
  out->field_builder_matches = f.templates_matched;
  out->field_builder_mismatches = f.templates_differed;
  out->field_builder_active_scenes = f.entries_scene_open;
  out->last_field_builder_caller = f.latest_return_address;
  for (int k = 0; k < 4; ++k) {
    out->field_builder_caller_candidates[k] = f.caller_addresses[k];
    out->field_builder_caller_counts[k] = f.caller_counts[k];
  }
  const FieldSpriteDifference& d = f.first_difference;
  out->field_builder_first_mismatch_packet = uint32_t(d.packet_address);
  out->field_builder_first_mismatch_descriptor = uint32_t(d.entry_address);
  out->field_builder_first_mismatch_caller = d.return_address;
  out->field_builder_first_mismatch_bits = d.bits;
  for (int k = 0; k < 4; ++k) {
    out->field_builder_expected_xy[k] = d.expected_xy[k];
    out->field_builder_actual_xy[k] = d.guest_xy[k];
    out->field_builder_expected_uv[k] = d.expected_uv[k];
    out->field_builder_actual_uv[k] = d.guest_uv[k];
  }
  out->field_builder_expected_tpage = d.expected_tpage;
  out->field_builder_actual_tpage = d.guest_tpage;
  out->field_builder_expected_clut = d.expected_clut;
  out->field_builder_actual_clut = d.guest_clut;
  out->field_builder_actual_command = d.guest_command;
  out->field_builder_blocker = f.first_block_reason;
  out->field_builder_min_packet = f.lowest_packet;
  out->field_builder_max_packet = f.highest_packet;
  out->field_builder_blocked = f.blocked;
}

// The overlay FT4 family keeps its counters in the evidence's own order, one
// for one. Its sites: the entries and returns of the guest's quad routine,
// the calls from the watched call sites, the callers' epilogues (their
// finishes), the three call-site groups (rectangle helpers, static quads,
// the dynamic-UV projected materials) and the site word mismatches (the
// rejected sites). The family's material group is the projected set: it
// counts glyphs with the projected materials (both are kind-3 entries, which
// the evidence does not tell apart), and its projected geometry calls that
// found no entry are the missing materials, whose callers (the word at
// sp+100) are the missing outers. The 0x2E set is the family's kinds 6 to
// 10 (the projected 2e materials, their geometries and their cutovers; the
// class-10 field sprites count there); the family counts the two sets apart.
// The field set: publishes and initialised packets, the class-4 publishes
// (the sprite's base packet), the other classes' (the offset one, v0 +
// 2240), the brightness stores applied and the cutovers of every other
// kind. The substitution blocker is the latest failure code.
void map_shadow_record(const OverlayFt4Diagnostics& in, OdRenderAuthOverlayFt4Snapshot* out) {
  out->producer_entries = in.routine_entries;
  out->producer_returns = in.routine_returns;
  out->caller_calls = in.watched_calls;
  out->caller_finishes = in.other_site_hits;
  out->rectangle_helpers = in.group_calls[0];
  out->static_quads = in.group_calls[1];
  out->dynamic_uv_templates = in.group_calls[2];
  out->rejected_sites = in.site_word_mismatches;
  out->direct_templates = in.digits_captured;
  out->direct_add_prims = in.digits_add_prim_hits;
  out->direct_native = in.digits_staged;
  out->direct_stage_failures = in.digits_staging_failures;
  out->rectangle_templates = in.rectangles_captured;
  out->rectangle_add_prims = in.rectangles_add_prim_hits;
  out->rectangle_native = in.rectangles_staged;
  out->rectangle_stage_failures = in.rectangles_staging_failures;
  out->projected_materials = in.materials_captured;
  out->projected_geometry = in.materials_geometries_applied;
  out->projected_add_prims = in.materials_add_prim_hits;
  out->projected_native = in.materials_staged;
  out->projected_stage_failures = in.materials_staging_failures;
  out->projected_missing_materials = in.geometry_calls_without_entry;
  out->projected_missing_outer_overflow = in.callers_without_slot;
  const uint32_t callers = in.distinct_callers < 16 ? in.distinct_callers : 16;
  out->projected_missing_outer_count = callers;
  for (uint32_t i = 0; i < callers; ++i)
    out->projected_missing_outers[i] = {in.caller_addresses[i], in.caller_counts[i]};
  out->projected_2e_materials = in.materials_2e_captured;
  out->projected_2e_geometry = in.geometries_2e_applied;
  out->projected_2e_add_prims = in.projected_add_prim_hits;
  out->projected_2e_native = in.projected_staged;
  out->projected_2e_stage_failures = in.projected_staging_failures;
  out->field_source_templates = in.publishes_and_initialized;
  out->field_base_templates = in.class4_publishes;
  out->field_offset_templates = in.other_publishes;
  out->field_materials = in.field_materials_applied;
  out->field_add_prims = in.other_add_prim_hits;
  out->field_native = in.other_staged;
  out->field_stage_failures = in.other_staging_failures;
  out->last_pc = in.last_site_pc;
  out->last_packet = in.last_add_prim_packet;
  out->last_ot = in.last_add_prim_ot;
  out->substitution_blocker = in.latest_failure;
}

}  // namespace input_replay
