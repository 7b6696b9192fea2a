/* The model sprite pipeline's diagnostic blocks: plain counters that the
 * snapshot entry points copy out whole (FT4 side with the begin counters
 * at its head, FT3 side, sprite side), and the resolve outcomes the model
 * resolvers report. Counters are u64 and cumulative until the pipeline's
 * reset.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/model_pipeline/model_begin.h"

/* Resolve outcomes of one kind of replayed packet, by the resolver's code:
 * 7 resolved, 1 and 2 not found, 3 stale, 4 refused by op 3, 5 ticket
 * refused, 6 translation failed; code 0 is not counted. */
typedef struct ModelPipelineReplayCounters {
  uint64_t total;
  uint64_t resolved;
  uint64_t not_found;
  uint64_t stale;
  uint64_t op3_refusals;
  uint64_t ticket_refusals;
  uint64_t translation_failures;
  uint32_t last_not_found_packet; /* kept by the FT3 and modulated sets */
} ModelPipelineReplayCounters;

/* One seam side's counters (the FT4 and FT3 blocks each hold one). */
typedef struct ModelPipelineSeamCounters {
  uint64_t main_seams, other_seams, inactive_seams; /* FT4 seams by route PC */
  uint64_t seams;                                   /* seams that captured */
  uint64_t template_hits, template_misses;
  uint64_t passes, unexpected_passes;
  uint64_t finishes;
  uint64_t matched, packet_mismatches, screen_mismatches, ot_mismatches, tag_mismatches, colour_differences;
  uint64_t cursor_mismatches, pass_count_mismatches;
  uint64_t consistent_models, inconsistent_models;
  uint64_t sources_committed;
  uint64_t projection_changes;
  uint32_t pre_scene_models, pre_scene_items; /* running totals, saturating */
  /* FT3 prediction totals. */
  uint64_t front, guest_visible, not_off_bottom, not_off_right, errors;
  /* The first mismatching packet since the reset: index in its group,
   * address, mask (1 command, 2..16 a UV, 32 texture page, 64 CLUT), the
   * expected and found command words. */
  uint32_t first_mismatch_index, first_mismatch_packet, first_mismatch_mask, first_mismatch_expected,
      first_mismatch_found;
  uint32_t last_projection_change;
  uint32_t last_route_pc;
  uint32_t last_capture_failure;
  uint32_t last_preconditions; /* the precondition bits of the last seam */
  /* The last FT3 pass-count mismatch: passes seen, packets counted and the
   * clip words. */
  uint32_t mismatch_passes, mismatch_packets, mismatch_clip_right, mismatch_clip_bottom;
} ModelPipelineSeamCounters;

typedef struct ModelPipelineFt4Snapshot {
  ModelBeginCounters begin;
  ModelPipelineSeamCounters seams;
  ModelPipelineReplayCounters raw_replay; /* raw-texture commands 0x2D, 0x2F */
  uint8_t live;
  uint8_t pre_scene_pending;
} ModelPipelineFt4Snapshot;

typedef struct ModelPipelineFt3Snapshot {
  ModelPipelineSeamCounters seams;
  ModelPipelineReplayCounters replay;
  uint64_t templates;       /* FT3 packet templates stored */
  uint64_t links_captured;  /* FT3 link sources stored */
  uint64_t links_finished;
  uint64_t links_dropped;
  uint64_t link_mismatches; /* corners against the capture or the packet */
  uint64_t link_template_misses;
  uint32_t source_count; /* the repository's FT3 sources at copy time */
  uint32_t first_close_reason;
  uint8_t live;
  uint8_t aborted;
} ModelPipelineFt3Snapshot;

typedef struct ModelPipelineSpriteCounters {
  uint64_t begins, empty, consistent_materials, inconsistent_materials, packet_inconsistent;
  uint64_t items, sprites, cards;
  uint32_t last_ra, last_object, last_part_count, first_mismatch_packet;
  uint32_t detail; /* the begin detail code, or 880000 + the submission's */
  uint32_t first_abort_reason;
  uint8_t active, aborted;
} ModelPipelineSpriteCounters;

typedef struct ModelPipelineSpriteSnapshot {
  ModelPipelineSpriteCounters sprites;
  ModelPipelineReplayCounters modulated_replay; /* commands 0x2C, 0x2E */
  FieldSpriteDiagnostics field_sprite;          /* filled by the field sprite family */
} ModelPipelineSpriteSnapshot;
