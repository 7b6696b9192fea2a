/* The field sprite producer: the game's field sprites, kept as templates
 * under their guest packets so that a miss of the packet resolves to a
 * native draw, and handed to the overlay FT4 producer for certain callers.
 * The family keeps no template yet: observations are not its sites, the
 * resolver answers unresolved, template capture is refused and there is
 * no room for templates. Its invalidation handler is the one the
 * invalidation registry calls. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/authority/runtime_composition.h"
#include "game/producers/family_types.h"
#include "game/producers/overlay_ft4.h"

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

/* True when the PC and word are one of the family's sites. */
PSX_API bool od_render_field_sprite_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                            bool scene_open, const FieldSpriteServices* services);
PSX_API bool od_render_field_sprite_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                            uint32_t mode, const FieldSpriteServices* services);
PSX_API bool od_render_field_sprite_capture_template(const FieldSpriteTemplateSource* source,
                                                     const FieldSpriteServices* services);
PSX_API void od_render_field_sprite_invalidate_template(uint32_t packet_address);
PSX_API bool od_render_field_sprite_has_template(uint32_t packet_address);
PSX_API uint32_t od_render_field_sprite_available_template_capacity(void);
PSX_API uint32_t od_render_field_sprite_reset(void);

PSX_API void od_render_field_sprite_handle_invalidation(const od_render_invalidation_event* event,
                                                        const od_render_invalidation_fanout* fanout);
