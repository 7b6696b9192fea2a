/* The overlay FT4 producer: the flat textured quads that the game's
 * overlays write as four-point textured packets (digits, frames, glyphs,
 * projected icons, packets a local producer initialises, handed-over field
 * sprites), staged at the add-primitive routine in place of the guest's
 * packets. One resident entry per guest packet, found by a linear scan;
 * a page map of 64-byte blocks lets guest writes elsewhere return at once.
 * The battle ripple's session lives in this module (battle_ripple.h).
 * Guest thread only, no locks.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/producers/family_types.h"

#define OD_OVERLAY_FT4_MAX_ENTRIES 524288u
#define OD_OVERLAY_FT4_ADD_PRIM_PC 0x80043B48u
#define OD_OVERLAY_FT4_ADD_PRIM_WORD 0x3C0600FFu

/* Entry kinds. */
#define OD_OVERLAY_FT4_KIND_DIGIT 1u
#define OD_OVERLAY_FT4_KIND_RECTANGLE 2u
#define OD_OVERLAY_FT4_KIND_MATERIAL 3u /* glyphs and projected materials */
#define OD_OVERLAY_FT4_KIND_FIELD_4 4u  /* published field sprites by caller class */
#define OD_OVERLAY_FT4_KIND_FIELD_5 5u
#define OD_OVERLAY_FT4_KIND_2E_FIRST 6u /* projected 2e material variant v: 6 + v */
#define OD_OVERLAY_FT4_KIND_CLASS_10 10u
#define OD_OVERLAY_FT4_KIND_INIT_2C 11u
#define OD_OVERLAY_FT4_KIND_INIT_2E 12u

/* Latest failure codes. */
#define OD_OVERLAY_FT4_FAIL_DIGITS 2u
#define OD_OVERLAY_FT4_FAIL_STAGE 4u
#define OD_OVERLAY_FT4_FAIL_RECTANGLE 5u
#define OD_OVERLAY_FT4_FAIL_PROJECTED_MATERIAL 7u
#define OD_OVERLAY_FT4_FAIL_PROJECTED_GEOMETRY 8u
#define OD_OVERLAY_FT4_FAIL_NO_MATERIAL 9u
#define OD_OVERLAY_FT4_FAIL_MATERIAL 10u /* glyph or projected 2e material */
#define OD_OVERLAY_FT4_FAIL_2E_GEOMETRY 11u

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

/* The family's resident entry of one guest packet (values only). */
typedef struct OverlayFt4Entry {
  RenderPrimitive primitive;
  od_render_producer_proof proof;
  RenderMaterial material; /* the header that built the primitive, for reuse */
  uint32_t packet_address;
  uint32_t source_key;
  uint32_t identity[2]; /* handed to the staging service; 0 unless stated */
  uint8_t kind;
  uint8_t has_interpolation_identity;
  uint8_t material_set;
  uint8_t in_use;
} OverlayFt4Entry;

/* The services the composition hands the family and the battle ripple. */
typedef struct OverlayFt4Services {
  const od_render_producer_proof_services* proof;
  uint64_t (*generation_for_pc)(uint32_t pc);
  OdRenderRangeCheck range_valid;
  OdRenderStageIdentified stage_standalone_primitive_identified;
  void (*invalidate_field_sprite_template)(uint32_t packet_address);
  OdRenderWatchAdd watch_add;
  /* The ripple's overlay authentication: a handle and the capability of the
   * code at (pc, word). The composition leaves it empty. */
  bool (*authenticate_overlay)(uint32_t pc, uint32_t word, uint64_t* handle, CapabilityRef* capability);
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
/* The capture variants; true on success. */
PSX_API bool od_render_overlay_ft4_capture_direct_templates(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                            const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_capture_rectangle_template(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                              const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_capture_projected_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                              const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_capture_glyph_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                          const OverlayFt4Services* services);
/* variant 0 to 3 */
PSX_API bool od_render_overlay_ft4_capture_projected_2e_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                                 uint32_t variant, const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_capture_projected_geometry(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                              const OverlayFt4Services* services);
PSX_API bool od_render_overlay_ft4_capture_projected_2e_geometry(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                                 const OverlayFt4Services* services);
/* Command byte 0x2C or 0x2E: the packet a local producer initialised. */
PSX_API bool od_render_overlay_ft4_capture_initialized_packet(PsxCpuContext* ctx, uint32_t packet_address,
                                                              uint32_t site_pc, uint8_t command,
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
/* Frees the entries whose 40-byte packets overlap the range. */
PSX_API void od_render_overlay_ft4_invalidate(uint32_t address, uint32_t length);
PSX_API void od_render_overlay_ft4_clear(void);
PSX_API void od_render_overlay_ft4_reset(void);
PSX_API void od_render_overlay_ft4_snapshot(OverlayFt4Diagnostics* out);

PSX_API void od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event* event,
                                                       const od_render_invalidation_fanout* fanout);
