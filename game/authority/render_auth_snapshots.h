// What the evidence reports print of the render authority's native
// producers: the render mode with its presentation gate, the field and
// world-map producers run in shadow, the field character producer family and
// the UI ordering-table adapter. The evidence writer fills these records
// from the owners' own records, which the facade hands out
// (render_authority_diagnostics.h); a producer that has not run leaves its
// record zeroed. Counters are cumulative over the process.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The first packet on which a shadow producer's payload differed from the
// guest's own.
typedef struct OdRenderAuthPayloadMismatch {
  // Stays zero until a mismatch is recorded. Read it together with payload_mismatches in the
  // record that holds it: zeros alone cannot tell a run without mismatches from a first mismatch
  // whose values are zero.
  uint32_t field_bits;
  uint32_t packet_address;
  uint32_t descriptor_address;
  uint32_t expected_material_word;
  uint32_t actual_material_word;
  // One halfword per corner. In a PlayStation packet u is the low byte and v the high byte, so
  // 0x2010 means u 16 and v 32.
  uint16_t expected_uv[4];
  uint16_t actual_uv[4];
  uint16_t expected_tpage;
  uint16_t actual_tpage;
  uint16_t expected_clut;
  uint16_t actual_clut;
} OdRenderAuthPayloadMismatch;

// Render modes: 0 original, 1 shadow, 2 native. Gate reasons: 0 none,
// 1 requested original, 2 OpenGL required, 3 history not empty.
typedef struct OdRenderAuthModeSnapshot {
  // Requested and effective stand side by side so that a refused mode shows: requested 2,
  // effective 0 and gate_reason 2 reads as native mode refused for want of OpenGL.
  uint32_t requested_render_mode;
  uint32_t effective_render_mode;
  // Interpolation and smoothing are reported as such pairs too; to learn what is in force, read
  // the effective byte and not the requested one.
  uint8_t interpolation_requested;
  uint8_t interpolation_effective;
  uint8_t smooth_requested;
  uint8_t smooth_effective;
  uint8_t quiesced;
  // The number to look at when gate_reason is 3, history not empty.
  uint32_t history_count;
  uint32_t gate_reason;
  uint64_t transaction_count;
  uint64_t substitution_count;
} OdRenderAuthModeSnapshot;
// The record is plain data with no size or version field. The caller and the function must
// therefore be built from the same definition, and a changed field order means rebuilding both.
PSX_API void psx_od_render_auth_mode_snapshot(OdRenderAuthModeSnapshot* out);

// The 64-bit counts run over the whole process, while the 32-bit last_ counts describe a single
// pass. Do not add the two kinds together, and mind the different widths when printing.
typedef struct OdRenderAuthUiOtSnapshot {
  uint64_t prepare_count;
  uint64_t completed_count;
  uint64_t node_count;
  uint64_t candidate_count;
  uint64_t prebound_count;
  uint64_t staged_count;
  uint64_t blocked_count;
  uint32_t last_start_address;
  uint32_t last_node_count;
  uint32_t last_candidate_count;
  uint32_t last_prebound_count;
  uint32_t last_staged_count;
  // The digests are kept apart, so a change between two reports can be pinned to the ordering
  // table, the packets, their semantics or the environment.
  uint64_t last_ot_digest;
  uint64_t last_packet_digest;
  uint64_t last_semantic_digest;
  uint64_t last_environment_digest;
  uint64_t last_vram_serial;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthUiOtSnapshot;

// The field character producer family (semi-transparent textured quads).
typedef struct OdRenderAuthProducerFamilySnapshot {
  uint64_t geometry_count;
  uint64_t candidate_count;
  uint64_t match_count;
  uint64_t mismatch_count;
  uint32_t last_ot_bucket;
  uint32_t last_runtime_result;
  uint32_t last_compare_result;
  // A mismatch in word 0, byte 0 looks the same as none at all, so check mismatch_count before
  // using this position.
  uint32_t first_mismatch_word;
  uint32_t first_mismatch_byte;
  uint32_t blocker;
  // Two separate bytes, so a family can report itself enabled and blocked at once.
  uint8_t enabled;
  uint8_t blocked;
} OdRenderAuthProducerFamilySnapshot;

typedef struct OdRenderAuthSourceSnapshot {
  uint32_t source_event_count;
  uint32_t source_blocker;
  uint32_t source_context_bits;
  uint8_t source_blocked;
  uint8_t source_overflowed;
} OdRenderAuthSourceSnapshot;

// Phase and blocker are bare numbers without an enumeration in this header, so a report can print
// them but not name them.
typedef struct OdRenderAuthSourceCollectorSnapshot {
  uint32_t collector_phase;
  uint32_t collector_blocker;
  uint64_t access_count;
  uint64_t site_count;
} OdRenderAuthSourceCollectorSnapshot;

// queued_count is a level that can fall again, while completed_count only grows, so subtracting
// two reports gives a rate for the latter alone.
typedef struct OdRenderAuthFt4GeometrySnapshot {
  uint64_t completed_count;
  uint32_t queued_count;
  uint8_t pending;
  uint8_t blocked;
  uint8_t overflowed;
} OdRenderAuthFt4GeometrySnapshot;

// A caller of the projected overlay producer that was missing its outer
// frame, with how often.
typedef struct OdRenderAuthMissingOuter {
  // The 64-bit count after a 32-bit address leaves four padding bytes on common ABIs, so clear the
  // whole record before comparing or hashing it as bytes.
  uint32_t return_address;
  uint64_t count;
} OdRenderAuthMissingOuter;

// ---- shadow and native producers of the field and world-map scenes ----

typedef struct OdRenderAuthZoomTemplateContractSnapshot {
  uint64_t generation;
  uint32_t producer_store_pc;
  uint32_t template_count;
  uint32_t buffer_count;
  uint8_t opcode;
  uint8_t authenticated;
  uint64_t initializer_begins;
  uint64_t initializer_commits;
  uint64_t initializer_2e;
  uint64_t rgb_updates;
  uint64_t invocations;
  // Attempts have no matching success counter in this record; set them against native_invocations
  // and rejections to see how they ended.
  uint64_t cutover_attempts;
  uint64_t native_invocations;
  uint64_t native_primitives;
  uint64_t replay_invocations;
  uint64_t replay_primitives;
  uint64_t rejections;
  uint32_t last_rejection_blocker;
} OdRenderAuthZoomTemplateContractSnapshot;

// psx_od_render_auth_overlay_ft4_snapshot writes nothing into this record, so the caller must zero
// it beforehand. The report then shows zeros throughout, the same as for a producer that has not
// run.
typedef struct OdRenderAuthOverlayFt4Snapshot {
  uint64_t producer_entries;
  uint64_t producer_returns;
  uint64_t caller_calls;
  uint64_t caller_finishes;
  uint64_t rectangle_helpers;
  uint64_t static_quads;
  uint64_t dynamic_uv_templates;
  uint64_t rejected_sites;
  // The direct, rectangle, projected and field groups each go from templates or materials through
  // add_prims to native and stage_failures. A drop between neighbouring counters shows the step at
  // which primitives were lost.
  uint64_t direct_templates;
  uint64_t direct_add_prims;
  uint64_t direct_native;
  uint64_t direct_stage_failures;
  uint64_t rectangle_templates;
  uint64_t rectangle_add_prims;
  uint64_t rectangle_native;
  uint64_t rectangle_stage_failures;
  uint64_t projected_materials;
  uint64_t projected_geometry;
  uint64_t projected_add_prims;
  uint64_t projected_native;
  uint64_t projected_stage_failures;
  uint64_t projected_missing_materials;
  // Needed beside the count because the list holds at most 16 callers: with a count of 16 and a
  // nonzero overflow, the list is incomplete.
  uint32_t projected_missing_outer_overflow;
  uint32_t projected_missing_outer_count;  // entries in use, at most 16
  // Read only the first projected_missing_outer_count entries; the rest are zero fill and not
  // callers at address 0.
  OdRenderAuthMissingOuter projected_missing_outers[16];
  // A second set of the five counters from projected_materials to projected_stage_failures, kept
  // under its own prefix. It has no missing-material counter of its own.
  uint64_t projected_2e_materials;
  uint64_t projected_2e_geometry;
  uint64_t projected_2e_add_prims;
  uint64_t projected_2e_native;
  uint64_t projected_2e_stage_failures;
  uint64_t field_source_templates;
  uint64_t field_base_templates;
  uint64_t field_offset_templates;
  uint64_t field_materials;
  uint64_t field_add_prims;
  uint64_t field_native;
  uint64_t field_stage_failures;
  uint32_t last_pc;
  uint32_t last_packet;
  uint32_t last_ot;
  uint32_t substitution_blocker;
} OdRenderAuthOverlayFt4Snapshot;

typedef struct OdRenderAuthProjectedLifecycleSnapshot {
  uint64_t initializer_begins;
  uint64_t initializer_registrations;
  uint64_t cutover_attempts;
  uint64_t cutover_successes;
  uint64_t cutover_rejections;
  uint32_t last_rejection_blocker;
  uint64_t native_primitives;
  uint64_t source_misses;
  uint64_t source_blocked;
  // Resets are counted by cause, so state dropped because code was overwritten can be told from a
  // loader's reset or from the producer being disabled.
  uint64_t pending_resets;
  uint64_t disable_resets;
  uint64_t code_write_resets;
  uint64_t loader_resets;
} OdRenderAuthProjectedLifecycleSnapshot;

// Three views of one producer share this record: the comparison with the guest's packets, the
// template lookups and the outcome of replays. A fault in one view need not show in the others.
typedef struct OdRenderAuthModelFt4Snapshot {
  uint64_t dispatch_begins;
  uint64_t dispatch_caller_rejects;
  uint64_t dispatch_mode_rejects;
  uint64_t average_seams;
  uint64_t farthest_seams;
  uint64_t seams_without_context;
  uint64_t invocations;
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t primitives;
  uint64_t matches;
  uint64_t mismatches;
  // Mismatches are also counted by kind. Take the total from mismatches and do not add these up,
  // since nothing in the record keeps one packet from counting under several kinds.
  uint64_t payload_mismatches;
  uint64_t geometry_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t cursor_mismatches;
  uint64_t counter_mismatches;
  uint64_t template_captures;
  uint64_t template_hits;
  uint64_t template_misses;
  uint64_t guest_pass_observations;
  uint64_t guest_pass_projection_disagreements;
  // Unresolved replays are split by the stage that refused them: lookup, record, container,
  // lifecycle or translation. When replay_resolved stays at 0, the largest of these counters shows
  // where to start.
  uint64_t replay_attempts;
  uint64_t replay_resolved;
  uint64_t replay_lookup_misses;
  uint64_t replay_record_rejects;
  uint64_t replay_container_rejects;
  uint64_t replay_lifecycle_rejects;
  uint64_t replay_translate_rejects;
  uint64_t publish_invocations;
  uint64_t publish_sources;
  uint64_t validation_rejected_sources;
  uint64_t framing_rejected_invocations;
  // This is an index, so 0 is a valid first primitive; it is a finding only once mismatches is
  // nonzero.
  uint32_t first_mismatch_primitive;
  uint32_t first_mismatch_packet;
  uint32_t last_model_address;
  uint32_t last_topology_base;
  uint32_t last_material_base;
  uint32_t last_attribute_address;
  uint32_t last_material_word;
  uint32_t last_group_count;
  uint32_t last_target_count;
  uint32_t last_dispatch_caller;
  uint32_t last_dispatch_mode;
  uint32_t last_seam_pc;
  uint32_t prepare_failure_detail;
  OdRenderAuthPayloadMismatch first_payload_mismatch;
  uint32_t blocker;
  uint8_t pending;
  uint8_t blocked;
  uint32_t last_primitive_count;
} OdRenderAuthModelFt4Snapshot;

// Close to the FT4 record but not interchangeable with it: the dispatch and seam counters are
// absent, others are added and the order differs, so neither can be copied over the other as
// bytes.
typedef struct OdRenderAuthModelFt3Snapshot {
  uint64_t invocations;
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t primitives;
  uint64_t matches;
  uint64_t mismatches;
  uint64_t payload_mismatches;
  uint64_t geometry_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t cursor_mismatches;
  uint64_t counter_mismatches;
  uint64_t template_captures;
  uint64_t template_hits;
  uint64_t template_misses;
  uint64_t raw_color_differences;
  uint64_t handler_projection_mismatches;
  // Describes the latest case only; the counter above it holds the total.
  uint32_t last_handler_projection_mismatch_mask;
  uint64_t guest_pass_observations;
  uint64_t guest_pass_projection_disagreements;
  uint64_t replay_attempts;
  uint64_t replay_resolved;
  uint64_t replay_lookup_misses;
  // Invalid and absent lookups are reported beside the plain miss count, a distinction the FT4
  // record does not make.
  uint64_t replay_lookup_invalid;
  uint64_t replay_lookup_absent;
  uint64_t replay_record_rejects;
  uint64_t replay_container_rejects;
  uint64_t replay_lifecycle_rejects;
  uint64_t replay_translate_rejects;
  uint64_t publish_invocations;
  uint64_t publish_sources;
  uint64_t validation_rejected_sources;
  uint64_t framing_rejected_invocations;
  uint32_t first_mismatch_packet;
  uint32_t last_replay_lookup_miss_source;
  uint32_t source_count;
  uint32_t last_group_count;
  uint32_t last_target_count;
  uint32_t prepare_failure_detail;
  // The type is shared with the four-cornered families, so its uv arrays have four entries
  // although an FT3 packet has three corners.
  OdRenderAuthPayloadMismatch first_payload_mismatch;
  uint32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthModelFt3Snapshot;

// Several paths share this record: direct cutovers, resident replays and the field builder, which
// has its own prefix, blocker and flags. Look for a stopped field builder in field_builder_blocked
// and not in blocked.
typedef struct OdRenderAuthSpriteFt4Snapshot {
  uint64_t callers;
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t direct_native_cutovers;
  uint64_t direct_native_primitives;
  uint64_t resident_publish_sources;
  uint64_t resident_replay_attempts;
  uint64_t resident_replay_resolved;
  uint64_t resident_replay_lookup_misses;
  uint64_t resident_replay_record_rejects;
  uint64_t resident_replay_container_rejects;
  uint64_t resident_replay_lifecycle_rejects;
  uint64_t resident_replay_translate_rejects;
  uint64_t field_builder_begins;
  uint64_t field_builder_native_cutovers;
  uint64_t field_builder_native_primitives;
  uint64_t field_builder_template_captures;
  uint64_t field_builder_template_updates;
  uint64_t field_builder_template_invalidations;
  uint32_t field_builder_template_count;
  uint64_t field_builder_dma_replay_primitives;
  uint64_t field_builder_primitives;
  uint64_t field_builder_matches;
  uint64_t field_builder_mismatches;
  uint64_t field_builder_active_scenes;
  uint64_t empty_callers;
  uint64_t projections;
  uint64_t matches;
  uint64_t mismatches;
  uint64_t geometry_mismatches;
  uint64_t payload_mismatches;
  uint32_t last_caller;
  uint32_t last_field_builder_caller;
  // Parallel arrays: candidate i goes with field_builder_caller_counts[i]. No field tells how many
  // of the four slots are in use, so a zero count is the sign of an empty one.
  uint32_t field_builder_caller_candidates[4];
  uint64_t field_builder_caller_counts[4];
  uint32_t field_builder_first_mismatch_packet;
  uint32_t field_builder_first_mismatch_descriptor;
  uint32_t field_builder_first_mismatch_caller;
  uint32_t field_builder_first_mismatch_bits;
  // One word per corner, as in a PlayStation GPU packet: x in the low half and y in the high half,
  // so 0x00F00140 is x 320, y 240. Both halves are signed.
  uint32_t field_builder_expected_xy[4];
  uint32_t field_builder_actual_xy[4];
  uint16_t field_builder_expected_uv[4];
  uint16_t field_builder_actual_uv[4];
  uint16_t field_builder_expected_tpage;
  uint16_t field_builder_actual_tpage;
  uint16_t field_builder_expected_clut;
  uint16_t field_builder_actual_clut;
  uint32_t field_builder_actual_command;
  uint32_t field_builder_blocker;
  // In a zeroed record both bounds are 0. Treat them as an address range only once the field
  // builder has counted primitives.
  uint32_t field_builder_min_packet;
  uint32_t field_builder_max_packet;
  uint32_t last_sprite_address;
  uint32_t last_data_address;
  uint32_t last_descriptor_address;
  uint32_t last_primitive_count;
  uint32_t first_mismatch_packet;
  uint32_t first_mismatch_descriptor;
  OdRenderAuthPayloadMismatch first_payload_mismatch;
  uint32_t blocker;
  uint32_t blocker_detail;
  uint8_t context_active;
  uint8_t pending;
  uint8_t blocked;
  uint8_t field_builder_pending;
  uint8_t field_builder_blocked;
} OdRenderAuthSpriteFt4Snapshot;

// Keeps the address of the first mismatching packet but no expected or actual values, so this
// record can place a difference without explaining it.
typedef struct OdRenderAuthFieldPolylineSnapshot {
  uint64_t begins;
  uint64_t invocations;
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t primitives;
  uint64_t matches;
  uint64_t mismatches;
  uint32_t first_mismatch_packet;
  uint32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthFieldPolylineSnapshot;

typedef struct OdRenderAuthWorldHorizonSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t accepted;
  uint64_t primitives;
  uint64_t matches;
  uint64_t mismatches;
  uint64_t source_capture_failures;
  // source_read_bytes divided by source_reads gives the mean size of a read. Both are 0 until the
  // producer runs, so guard that division.
  uint64_t source_reads;
  uint64_t source_read_bytes;
  uint64_t payload_mismatches;
  uint64_t geometry_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t texture_window_mismatches;
  uint32_t last_ot_bucket;
  uint32_t first_mismatch_packet;
  // Invocation, quad and vertex together locate the first differing corner; the two words after
  // them are its expected and actual position.
  uint64_t first_geometry_mismatch_invocation;
  uint32_t first_geometry_mismatch_quad;
  uint32_t first_geometry_mismatch_vertex;
  uint32_t first_geometry_expected_xy;
  uint32_t first_geometry_actual_xy;
  OdRenderAuthPayloadMismatch first_payload_mismatch;
  uint32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldHorizonSnapshot;

typedef struct OdRenderAuthWorldEffectsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t active_sources;
  uint64_t primitives;
  uint64_t candidates;
  uint64_t matches;
  uint64_t mismatches;
  // A second level of comparison: these judge a producer run as a whole, while matches and
  // mismatches above judge its primitives.
  uint64_t invocation_matches;
  uint64_t invocation_mismatches;
  uint64_t source_capture_failures;
  uint64_t source_reads;
  uint64_t source_read_bytes;
  uint64_t count_mismatches;
  uint64_t geometry_mismatches;
  uint64_t payload_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint32_t last_primitive_count;
  uint32_t last_candidate_count;
  uint32_t first_mismatch_packet;
  uint32_t first_mismatch_source;
  OdRenderAuthPayloadMismatch first_payload_mismatch;
  uint32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldEffectsSnapshot;

typedef struct OdRenderAuthWorldTerrainWaterSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t candidates;
  uint64_t primitives;
  uint64_t invocation_matches;
  uint64_t invocation_mismatches;
  uint64_t packet_mismatches;
  uint64_t geometry_mismatches;
  uint64_t payload_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  // Held apart here because the printed sum loses the cause: 2 table mismatches and 3 link
  // mismatches come out as 5.
  uint64_t ot_link_mismatches;  // the evidence prints the sum with ot_mismatches
  uint64_t count_mismatches;
  uint32_t capture_result;
  uint32_t build_result;
  uint32_t caller_return;
  int32_t position_x;
  int32_t position_z;
  uint16_t projection_distance;
  uint32_t mesh_duplicate_vertices;
  uint32_t mesh_cross_tile_duplicate_vertices;
  uint32_t mesh_canonical_raster_conflicts;
  uint32_t mesh_native_raster_conflicts;
  uint32_t mesh_cross_tile_native_raster_conflicts;
  uint32_t build_shared_duplicate_vertices;
  uint32_t build_shared_raster_conflicts;
  uint32_t blocker_detail;
  // Signed here and in the entity shadow, decoration, cloud and minimap records, but unsigned in
  // the other records with this field. One print format does not fit both: -1 shown as unsigned
  // reads 4294967295.
  int32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldTerrainWaterSnapshot;

typedef struct OdRenderAuthWorldEntityShadowsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t candidates;
  uint64_t primitives;
  uint64_t invocation_matches;
  uint64_t invocation_mismatches;
  uint64_t packet_mismatches;
  uint64_t geometry_mismatches;
  uint64_t payload_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t cursor_mismatches;
  uint32_t capture_result;
  uint32_t build_result;
  // The stack pointer and the saved return address are checked as pairs. A difference means that
  // the frame seen at the finish is not the one expected, which puts the rest of that comparison
  // in doubt.
  uint32_t expected_finish_sp;
  uint32_t actual_finish_sp;
  uint32_t expected_saved_return;
  uint32_t actual_saved_return;
  uint32_t last_mismatch_bits;
  uint32_t first_mismatch_address;
  uint32_t first_mismatch_source;
  uint32_t first_expected_word;
  uint32_t first_actual_word;
  uint64_t transform_observations;
  uint64_t transform_mismatches;
  int16_t diagnostic_type;
  int16_t pending_x;
  int16_t pending_z;
  uint32_t terrain_chunk;
  uint32_t terrain_cell;
  uint8_t terrain_heights[5];
  // Nine 16-bit elements for a 3x3 rotation and three 32-bit ones for a translation have the shape
  // of a PlayStation GTE matrix, where a rotation element of 4096 stands for 1.0.
  int16_t expected_local_rotation[9];
  int16_t actual_local_rotation[9];
  int32_t expected_position[3];
  int32_t actual_position[3];
  int16_t expected_transform_rotation[9];
  int16_t actual_transform_rotation[9];
  int32_t expected_transform_translation[3];
  int32_t actual_transform_translation[3];
  int32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldEntityShadowsSnapshot;

typedef struct OdRenderAuthWorldDecorationsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  // There are two levels of brackets, outer and helper. Begins that stay ahead of finishes mean
  // that a call was entered and not seen to end.
  uint64_t outer_begins;
  uint64_t outer_finishes;
  uint64_t helper_begins;
  uint64_t helper_finishes;
  uint64_t candidates;
  uint64_t primitives;
  uint64_t matches;
  uint64_t mismatches;
  uint64_t helper_matches;
  uint64_t helper_mismatches;
  uint64_t payload_mismatches;
  uint64_t geometry_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint32_t first_mismatch_kind;
  uint32_t first_mismatch_word;
  uint32_t first_expected_word;
  uint32_t first_actual_word;
  int32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldDecorationsSnapshot;

typedef struct OdRenderAuthWorldCloudsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t candidates;
  uint64_t primitives;
  uint64_t invocation_matches;
  uint64_t invocation_mismatches;
  uint64_t packet_mismatches;
  uint64_t geometry_mismatches;
  uint64_t payload_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t position_mismatches;
  uint64_t unexpected_packet_writes;
  uint64_t cursor_mismatches;
  uint64_t scratch_emitted_mismatches;
  uint64_t scratch_attempt_mismatches;
  uint32_t expected_cursor;
  uint32_t actual_cursor;
  // Read these as a funnel: clouds drop out in world space or at their anchor, quads at projection
  // or on the screen. The first step with a large count shows where an expected cloud vanished.
  uint32_t clouds_entered;
  uint32_t clouds_world_culled;
  uint32_t clouds_anchor_culled;
  uint32_t quad_attempts;
  uint32_t quad_projection_culled;
  uint32_t quad_screen_culled;
  uint32_t first_world_source;
  int32_t first_world_x;
  int32_t first_world_z;
  uint32_t first_anchor_flags;
  int32_t first_anchor_tx;
  int32_t first_anchor_ty;
  int32_t first_anchor_tz;
  uint64_t anchor_observations;
  uint64_t anchor_mismatches;
  uint32_t diagnostic_anchor_source;
  uint32_t expected_anchor_flags;
  uint32_t actual_anchor_flags;
  int32_t expected_anchor_translation[3];
  int32_t actual_anchor_translation[3];
  uint32_t first_packet_index;
  uint32_t first_packet_address;
  uint32_t first_packet_source;
  int32_t first_packet_lod;
  uint32_t first_packet_lod_quad;
  // Sixteen bits are enough for a textured quad, whose packet is ten words long with its tag.
  uint16_t first_packet_word_mask;
  uint32_t first_packet_expected_material;
  uint32_t first_packet_actual_material;
  uint16_t first_packet_expected_uv[4];
  uint16_t first_packet_actual_uv[4];
  uint16_t first_packet_expected_clut;
  uint16_t first_packet_actual_clut;
  uint16_t first_packet_expected_tpage;
  uint16_t first_packet_actual_tpage;
  uint32_t first_ot_bucket;
  uint32_t first_ot_expected;
  uint32_t first_ot_actual;
  int32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldCloudsSnapshot;

// Mismatches are told apart by kind only. With no address or values of a first mismatch, this
// record shows that the minimap differed but not where.
typedef struct OdRenderAuthWorldMinimapSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t begins;
  uint64_t completions;
  uint64_t primitives;
  uint64_t invocation_matches;
  uint64_t invocation_mismatches;
  uint64_t payload_mismatches;
  uint64_t tag_mismatches;
  uint64_t ot_mismatches;
  uint64_t scratch_mismatches;
  int32_t blocker;
  uint8_t pending;
  uint8_t blocked;
} OdRenderAuthWorldMinimapSnapshot;

typedef struct OdRenderAuthWorldModelsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
  uint64_t native_failures;
  // First and last failure are both kept. Equal stage and detail point to one lasting cause,
  // though the failures in between leave no trace beyond native_failures.
  uint32_t first_failure_stage;
  uint32_t first_failure_detail;
  uint32_t first_anchor_count;
  uint32_t last_failure_stage;
  uint32_t last_failure_detail;
  uint32_t last_anchor_count;
  uint64_t packet_copy_begin_count;
  uint64_t packet_copy_finish_count;
  uint64_t packet_copy_template_count;
  uint32_t packet_copy_failure_detail;
  uint32_t packet_copy_last_destination;
  uint32_t packet_copy_last_source;
  uint32_t packet_copy_last_size;
  uint32_t packet_copy_range_count;
  uint32_t first_missing_model_address;
  uint32_t first_missing_packet_base;
  uint32_t first_missing_packet_address;
  uint32_t first_missing_copy_range_kind;
  uint32_t first_missing_copy_range_index;
} OdRenderAuthWorldModelsSnapshot;

// Holds cutover totals alone, so it cannot show a mismatch; two zeros mean that no native work was
// counted.
typedef struct OdRenderAuthWorldActorSpritesSnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
} OdRenderAuthWorldActorSpritesSnapshot;

// The same two totals as for actor sprites, but a type of its own, so the compiler rejects a
// pointer to one record where the other is expected.
typedef struct OdRenderAuthWorldSkySnapshot {
  uint64_t native_cutovers;
  uint64_t native_primitives;
} OdRenderAuthWorldSkySnapshot;

typedef struct OdRenderAuthWorldExecutionSnapshot {
  uint64_t full_dispatchers;
  uint32_t observed_mask;
  uint32_t instruction_mismatch_mask;
  uint8_t overflowed;
  // The ten slots are known by index alone, so whoever fills them and whoever prints them must
  // agree on the order; inserting a family in the middle would shift the meaning of those after
  // it.
  uint64_t families[10];
} OdRenderAuthWorldExecutionSnapshot;
