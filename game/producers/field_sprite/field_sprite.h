/* The field sprite producer: the flat sprites that the field routine at
 * 0x8002675C writes as textured four-point packets (0x2D), one per entry of
 * a sprite set. Each sprite is rebuilt with the quad builder and kept as a
 * template under its guest packet address, so that a miss of the packet
 * resolves to the native draw. In shadow mode the templates are compared
 * with the guest's packets; in cutover mode they are staged (plain
 * sprites) or handed to the overlay FT4 producer (the overlay callers).
 * Guest thread only, no locks.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/producers/family_types.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_FIELD_SPRITE_ENTRY_PC 0x8002675Cu
#define OD_FIELD_SPRITE_ENTRY_WORD 0x27BDFFB0u
#define OD_FIELD_SPRITE_MAX_TEMPLATES 524288u
#define OD_FIELD_SPRITE_MAX_BUILDER 65535u
#define OD_FIELD_SPRITE_CALLER_SLOTS 4
/* The semantic class word of a field sprite primitive (its reserved word). */
#define OD_FIELD_SPRITE_CLASS_WORD 0x01010502u

/* Block reasons (the first one is kept). */
#define OD_FIELD_SPRITE_BLOCK_REARMED 1u
#define OD_FIELD_SPRITE_BLOCK_SET_INDEX 2u
#define OD_FIELD_SPRITE_BLOCK_BUILDER_GROWTH 3u
#define OD_FIELD_SPRITE_BLOCK_QUAD 4u
#define OD_FIELD_SPRITE_BLOCK_STAGE 5u
#define OD_FIELD_SPRITE_BLOCK_LOADS 6u
#define OD_FIELD_SPRITE_BLOCK_CODE_WRITE 7u
#define OD_FIELD_SPRITE_BLOCK_DIFFERENCE 8u
#define OD_FIELD_SPRITE_BLOCK_STORE 9u
#define OD_FIELD_SPRITE_BLOCK_PROOF 10u

/* Results of od_render_resident_capture_resource_templates. */
#define OD_FIELD_SPRITE_CAPTURED 0
#define OD_FIELD_SPRITE_REJECTED 1
#define OD_FIELD_SPRITE_NO_MEMORY 3
#define OD_FIELD_SPRITE_NOT_STORED 12

/* One sprite of a native capture. */
typedef struct FieldSpriteCapture {
  RenderPrimitive primitive;
  uint32_t entry_address;
  uint32_t packet_address;
} FieldSpriteCapture;

/* The kept unit: values only, owns nothing. */
typedef struct FieldSpriteTemplate {
  RenderPrimitive primitive;
  GpuSemanticDraw draw; /* the cached translation */
  od_render_producer_proof proof; /* zero when captured without one */
  uint32_t packet_address;
  uint32_t entry_address; /* 0 when not from a sprite entry */
  uint32_t packet_base;   /* a2, segment bits cleared */
  uint32_t sprite_index;
  uint32_t expected_xy[4];
  uint16_t expected_uv[4];
  uint16_t expected_tpage;
  uint16_t expected_clut;
  uint8_t has_interpolation_identity;
  uint8_t semantic_cached;
} FieldSpriteTemplate;

/* A template another producer prepared for a field sprite packet. */
typedef struct FieldSpriteTemplateSource {
  RenderPrimitive primitive;
  od_render_producer_proof proof;
  uint32_t packet_address;
  uint32_t packet_base; /* the caller's object address */
  uint32_t sprite_index;
  uint32_t expected_xy[4];
  uint16_t expected_uv[4];
  uint16_t expected_tpage;
  uint16_t expected_clut;
  uint8_t has_interpolation_identity;
} FieldSpriteTemplateSource;

/* The services the composition hands the family, in slot order. */
typedef struct FieldSpriteServices {
  const od_render_producer_proof_services* proof;
  OdRenderStageWithDetail stage_standalone_primitive_with_detail;
  /* code: 530 unresolved, 531 no resource, 532 not current. */
  bool (*draw_resolution_check)(const RenderPrimitive* draw, uint32_t* code);
  /* Hands a sprite to the overlay FT4 producer; error may be null. */
  bool (*publish_field_sprite)(const OverlayFt4PublishRecord* record, uint32_t* error);
  /* The resolver hint of the field sprite resolver (kind 4). */
  void (*hint)(uint32_t address);
  OdRenderWatchAdd watch_add;
  OdRenderGenerationQuery boundary_generation;
} FieldSpriteServices;

/* The first difference between a template and the guest's packet. */
typedef struct FieldSpriteDifference {
  uint64_t packet_address;
  uint64_t entry_address;
  uint32_t return_address;
  uint32_t bits; /* 0 command, 1 CLUT, 2 page, 3+k xy of corner k, 7+k uv of corner k */
  uint32_t expected_xy[4];
  uint32_t guest_xy[4];
  uint16_t expected_uv[4];
  uint16_t guest_uv[4];
  uint16_t expected_tpage, guest_tpage;
  uint16_t expected_clut, guest_clut;
  uint32_t guest_command;
} FieldSpriteDifference;

typedef struct FieldSpriteDiagnostics {
  uint64_t entries;
  uint64_t cutover_calls;
  uint64_t primitives_staged;
  uint64_t templates_stored;
  uint64_t templates_replaced;
  uint64_t templates_removed;
  uint64_t resolves;
  uint64_t templates_checked;
  uint64_t templates_matched;
  uint64_t templates_differed;
  uint64_t entries_scene_open;
  uint64_t draw_resolution_failures;
  uint32_t latest_return_address;
  uint32_t caller_addresses[OD_FIELD_SPRITE_CALLER_SLOTS];
  uint64_t caller_counts[OD_FIELD_SPRITE_CALLER_SLOTS];
  FieldSpriteDifference first_difference;
  uint32_t latest_error;
  uint32_t first_block_reason;
  uint32_t lowest_packet;
  uint32_t highest_packet;
  uint32_t published_templates;
  uint8_t armed;
  uint8_t blocked;
} FieldSpriteDiagnostics;

/* The native capture's callbacks over the family's services; user is
 * handed back to each. */
typedef struct FieldSpriteResourceCallbacks {
  void* user;
  bool (*issue_proof)(void* user, uint32_t pc);
  bool (*range_check)(void* user, uint32_t address, uint32_t length, uint32_t alignment);
  bool (*draw_state)(void* user, GpuDrawState* out);
  /* Receives (a2, a3, captures, n); false refuses the call (12). */
  bool (*store)(void* user, uint32_t packet_array, uint32_t buffer, const FieldSpriteCapture* captures, uint32_t n);
} FieldSpriteResourceCallbacks;

/* True when the PC and word are one of the family's five sites; never a
 * bypass. */
PSX_API bool od_render_field_sprite_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                            bool scene_open, const FieldSpriteServices* services);
PSX_API bool od_render_field_sprite_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                            uint32_t mode, const FieldSpriteServices* services);
PSX_API bool od_render_field_sprite_capture_template(const FieldSpriteTemplateSource* source,
                                                     const FieldSpriteServices* services);
PSX_API void od_render_field_sprite_invalidate_template(uint32_t packet_address);
PSX_API bool od_render_field_sprite_has_template(uint32_t packet_address);
PSX_API uint32_t od_render_field_sprite_available_template_capacity(void);
PSX_API void od_render_field_sprite_invalidate_overlapping(uint32_t address, uint32_t length);
PSX_API void od_render_field_sprite_invalidate_code(bool first_flag, bool second_flag,
                                                    const FieldSpriteServices* services);
PSX_API void od_render_field_sprite_retain_resident(const FieldSpriteServices* services);
PSX_API void od_render_field_sprite_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
/* The builder's count before it was emptied. */
PSX_API uint32_t od_render_field_sprite_clear_builder(void);
PSX_API void od_render_field_sprite_clear_templates(void);
PSX_API uint32_t od_render_field_sprite_reset(void);

PSX_API uint16_t od_render_field_sprite_tpage(uint32_t depth, uint32_t x, uint32_t y);
PSX_API uint16_t od_render_field_sprite_clut(uint32_t x, uint32_t y);

PSX_API void od_render_field_sprite_diagnostics_snapshot(FieldSpriteDiagnostics* out);
struct ModelPipelineSpriteSnapshot;
/* Fills the field sprite fields of the model sprite pipeline's record. */
PSX_API void od_render_field_sprite_diagnostics_update_snapshot(struct ModelPipelineSpriteSnapshot* out);
PSX_API uint32_t od_render_field_sprite_diagnostics_reset(void);

/* The routine's sprites at its entry, captured natively: 0 captured, 1
 * rejected, 3 out of memory, 12 not stored. */
PSX_API int od_render_resident_capture_resource_templates(const PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                          const FieldSpriteResourceCallbacks* callbacks);
