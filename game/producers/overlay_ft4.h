/* The overlay FT4 producer: the flat textured quads that the game's
 * overlays write as four-point textured packets (digits, frames, glyphs,
 * projected icons, packets a local producer initialises, handed-over field
 * sprites), staged at the add-primitive routine in place of the guest's
 * packets. The family holds no entry yet: every observation falls through,
 * the local producer routines (kinds 1 and 2) refuse, and the snapshot is
 * zero. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/runtime_composition.h"
#include "game/producers/family_types.h"

/* What the field sprite family hands over. */
typedef struct OverlayFt4PublishRecord {
  RenderPrimitive primitive;
  od_render_producer_proof proof;
  uint32_t packet_address;
  uint32_t source_key;
  uint32_t packet_base;
  uint32_t sprite_index;
  uint8_t kind; /* the caller class */
  uint8_t has_interpolation_identity;
  uint8_t material_set;
  uint32_t class10; /* counted apart */
} OverlayFt4PublishRecord;

/* The family's resident entry of one guest packet, laid out with the
 * entry store. */
typedef struct OverlayFt4Entry OverlayFt4Entry;

/* The services the composition hands the family and the battle ripple. */
typedef struct OverlayFt4Services {
  const od_render_producer_proof_services* proof;
  uint64_t (*generation_for_pc)(uint32_t pc);
  OdRenderRangeCheck range_valid;
  OdRenderStageIdentified stage_standalone_primitive_identified;
  void (*invalidate_field_sprite_template)(uint32_t packet_address);
  OdRenderWatchAdd watch_add;
  /* The ripple's overlay authentication; the composition leaves it empty. */
  bool (*authenticate_overlay)(uint32_t pc, void* out_record);
} OverlayFt4Services;

#define OD_OVERLAY_FT4_CALLERS 16

typedef struct OverlayFt4Diagnostics {
  uint64_t routine_entries;
  uint64_t routine_returns;
  uint64_t watched_calls;
  uint64_t other_site_hits;
  uint64_t group_calls[3];
  uint64_t site_word_mismatches;
  uint64_t digits_captured, digits_add_prim_hits, digits_staged, digits_staging_failures;
  uint64_t rectangles_captured, rectangles_add_prim_hits, rectangles_staged, rectangles_staging_failures;
  uint64_t materials_captured, materials_geometries_applied, materials_add_prim_hits, materials_staged,
      materials_staging_failures;
  uint64_t geometry_calls_without_entry;
  uint64_t caller_counts[OD_OVERLAY_FT4_CALLERS];
  uint32_t caller_addresses[OD_OVERLAY_FT4_CALLERS];
  uint32_t distinct_callers;
  uint32_t callers_without_slot;
  uint64_t materials_2e_captured;
  uint64_t geometries_2e_applied;
  uint64_t projected_add_prim_hits, projected_staged, projected_staging_failures; /* kinds 6 to 10 */
  uint64_t publishes_and_initialized;
  uint64_t class4_publishes;
  uint64_t other_publishes;
  uint64_t field_materials_applied;
  uint64_t other_add_prim_hits, other_staged, other_staging_failures;
  uint32_t last_site_pc;
  uint32_t last_add_prim_packet;
  uint32_t last_add_prim_ot;
  uint32_t latest_failure;
} OverlayFt4Diagnostics;

/* 0, 1, 2, 3 or 4 by site. */
PSX_API uint32_t od_render_overlay_ft4_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                               const OverlayFt4Services* services);
/* 0 when the site does not match, else 1 or the staging result. */
PSX_API uint32_t od_render_overlay_ft4_observe_add_prim(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                                        const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_observe_field_material(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                          uint32_t mode, const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_finish_observation(uint32_t observe_result, PsxCpuContext* ctx, uint32_t mode,
                                                      const OverlayFt4Services* services);
/* error may be null: 3 proof refused, 2 no entry. */
PSX_API bool od_render_overlay_ft4_publish_field_sprite(const OverlayFt4PublishRecord* record,
                                                        const OverlayFt4Services* services, uint32_t* error);

/* The local producer routines of kinds 1 and 2 (command bytes 0x2C, 0x2E);
 * producer is the run's generation. */
PSX_API bool od_render_overlay_ft4_local_producer_preflight(PsxCpuContext* ctx, uint32_t mode, uint8_t command,
                                                            const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_local_producer_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t producer,
                                                        uint8_t command, const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_local_producer_writer(PsxCpuContext* ctx, uint32_t write_index, uint8_t command);
PSX_API bool od_render_overlay_ft4_local_producer_commit(PsxCpuContext* ctx, uint64_t producer, uint32_t site_pc,
                                                         uint8_t command, const OverlayFt4Services* services);
PSX_API void od_render_overlay_ft4_local_producer_cancel(void);

PSX_API bool od_render_overlay_ft4_lookup(uint32_t packet_address, OverlayFt4Entry* out);
PSX_API bool od_render_overlay_ft4_projected_2e_descriptor_scope(void);
PSX_API void od_render_overlay_ft4_scene_boundary(void);
PSX_API void od_render_overlay_ft4_clear(void);
PSX_API void od_render_overlay_ft4_reset(void);
PSX_API void od_render_overlay_ft4_snapshot(OverlayFt4Diagnostics* out);

PSX_API void od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event* event,
                                                       const od_render_invalidation_fanout* fanout);
