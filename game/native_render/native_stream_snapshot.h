// What the guest render native stream reports of itself: its counters,
// per-opcode tallies, the last native drawing state, the hotspots of
// unbound packet sources and its staging (native_stream_diagnostics.cpp
// fills it). Guest thread. Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// The drawing state of the last native state packet.
typedef struct GuestRenderNativeState {
  uint64_t sequence;
  uint32_t command_word;
  uint32_t source_word_address;
  uint16_t draw_mode;
  uint16_t draw_area_left;
  uint16_t draw_area_top;
  uint16_t draw_area_right;
  uint16_t draw_area_bottom;
  int16_t draw_offset_x;
  int16_t draw_offset_y;
  uint8_t texture_window_mask_x;
  uint8_t texture_window_mask_y;
  uint8_t texture_window_offset_x;
  uint8_t texture_window_offset_y;
  uint8_t dither;
  uint8_t draw_to_display;
  uint8_t texture_disable;
  uint8_t mask_set;
  uint8_t mask_check;
} GuestRenderNativeState;

// Who wrote a packet word: the code address, its function and its caller.
typedef struct GuestRenderNativeWriter {
  uint32_t pc;
  uint32_t function;
  uint32_t return_address;
} GuestRenderNativeWriter;

// A 4 KiB guest region that unbound native packets came from.
typedef struct GuestRenderNativeHotspot {
  uint8_t opcode;
  uint32_t source_region_start;
  uint32_t representative_source;
  uint32_t packet_pc;
  uint32_t packet_function;
  uint32_t packet_return_address;
  uint32_t first_frame;
  uint32_t last_frame;
  uint32_t writer_pc;
  uint32_t writer_function;
  uint32_t writer_return_address;
  uint32_t next_word_writer_pc;
  uint32_t next_word_writer_function;
  uint32_t next_word_writer_return_address;
  GuestRenderNativeWriter payload_writers[9];
  uint64_t count;
  uint64_t error;
} GuestRenderNativeHotspot;

typedef struct GuestRenderNativeVisualId {
  uint64_t scene_epoch;
  uint64_t state_sequence;
} GuestRenderNativeVisualId;

// The per-opcode arrays are indexed by the GP0 command byte.
typedef struct GuestRenderNativeStreamSnapshot {
  uint8_t enabled;
  uint64_t staged_count;
  uint64_t total_staged;
  uint64_t total_consumed;
  uint64_t total_not_found;
  uint64_t total_original_draws;
  uint8_t first_original_draw_opcode;
  uint8_t last_original_draw_opcode;
  uint64_t total_parser_replay_commands;
  uint64_t total_parser_replay_draws;
  uint64_t total_native_line_segments;
  uint64_t total_shared_fmv_frames;
  uint64_t total_shared_fmv_pixels;
  uint32_t last_shared_fmv_width;
  uint32_t last_shared_fmv_height;
  uint8_t last_shared_fmv_depth24;
  uint64_t total_independent_fmv_frames;
  uint64_t total_independent_fmv_pixels;
  uint32_t last_independent_fmv_width;
  uint32_t last_independent_fmv_height;
  uint8_t last_independent_fmv_depth24;
  uint64_t total_ui_ot_adapter_calls;
  uint64_t total_guest_gp0_commands;
  uint64_t total_shared_vram_presents;
  uint64_t total_native_lists;
  uint64_t total_native_packets;
  uint64_t total_native_bound_packets;
  uint64_t total_native_state_packets;
  uint64_t total_native_unbound_packets;
  uint64_t total_native_producer_bound_draws;
  uint64_t total_native_packet_derived_draws;
  uint64_t total_native_unsupported_packets;
  uint8_t first_native_unsupported_opcode;
  uint8_t last_native_unsupported_opcode;
  uint8_t first_native_unbound_opcode;
  uint8_t last_native_unbound_opcode;
  uint32_t first_native_unbound_source;
  uint32_t first_native_unsupported_source;
  uint32_t first_native_unbound_pc;
  uint32_t first_native_unbound_function;
  uint32_t first_native_unsupported_pc;
  uint32_t first_native_unsupported_function;
  uint32_t first_native_unbound_return_address;
  uint32_t first_native_unsupported_return_address;
  uint64_t total_independent_vram_presents;
  uint64_t native_opcode_counts[256];
  uint64_t native_state_opcode_counts[256];
  uint64_t native_unbound_opcode_counts[256];
  uint64_t native_producer_bound_opcode_counts[256];
  uint64_t native_packet_derived_opcode_counts[256];
  uint64_t native_gte_bound_opcode_counts[256];
  uint64_t native_gte_zero_opcode_counts[256];
  uint64_t native_gte_partial_opcode_counts[256];
  uint64_t native_gte_nonprojective_opcode_counts[256];
  uint64_t native_unsupported_opcode_counts[256];
  uint32_t native_unbound_source_by_opcode[256];
  uint32_t native_unbound_pc_by_opcode[256];
  uint32_t native_unsupported_pc_by_opcode[256];
  uint32_t native_unbound_return_address_by_opcode[256];
  uint32_t native_unsupported_return_address_by_opcode[256];
  GuestRenderNativeState last_native_state;
  GuestRenderNativeHotspot hotspots[64];  // a slot is in use when its count is non-zero
  uint64_t total_visual_states;
  uint64_t total_superseded;
  uint64_t stage_failure_count;
  uint64_t first_stage_failure_command_id;
  GuestRenderNativeVisualId first_stage_failure_visual_id;
  uint32_t first_stage_failure_status;
  uint64_t last_command_id;
  uint64_t last_unbound_reserve_command_id;
  uint64_t last_unbound_reserve_candidate_count;
  uint64_t last_unbound_reserve_active_count;
  uint64_t last_unbound_reserve_available_count;
  uint32_t last_unbound_reserve_miss_failure_mask;
  uint64_t first_unbound_reserve_command_id;
  uint64_t first_unbound_reserve_candidate_count;
  uint64_t first_unbound_reserve_active_count;
  uint64_t first_unbound_reserve_available_count;
  uint32_t first_unbound_reserve_miss_failure_mask;
  uint32_t last_status;
  uint32_t last_stage_status;
  uint32_t last_consume_status;
  // Staging and consumption the report does not show.
  GuestRenderNativeVisualId last_staged_visual_id;
  uint64_t command_visual_map_entries;
  uint64_t total_consumed_flagged, total_consumed_unflagged;
  uint64_t total_rasterized_flagged, total_rasterized_unflagged;
} GuestRenderNativeStreamSnapshot;

typedef GuestRenderNativeStreamSnapshot NativeStreamSnapshot;

// 2 for a null record; else 0 (8 while the stream is saturated).
PSX_API uint32_t guest_render_native_stream_snapshot(GuestRenderNativeStreamSnapshot* out);
