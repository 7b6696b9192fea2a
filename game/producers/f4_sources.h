/* The F4 sources: the flat quads (battle fader, fixed and projected
 * semi-transparent quads, field F4) whose packets the family captures so
 * that a miss of the packet resolves to a native draw. The family keeps no
 * source yet: captures store nothing, the resolver answers unresolved and
 * the count is 0. Its invalidation handler is the one the invalidation
 * registry calls. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/family_types.h"

/* The services the composition hands the family, in slot order. */
typedef struct F4SourcesServices {
  const od_render_producer_proof_services* proof;
  OdRenderRangeCheck range_valid;
  bool (*word_address_is_valid)(uint32_t address);
  bool (*stack_address_is_valid)(uint32_t address);
  bool (*vector_address_is_valid)(uint32_t address);
  void (*capture_shadow_projection)(const PsxCpuContext* ctx, GuestShadowProjection* out);
  OdRenderGenerationQuery boundary_generation;
  OdRenderWatchAdd watch_add;
} F4SourcesServices;

PSX_API bool od_render_f4_sources_capture_battle_fader(PsxCpuContext* ctx, uint32_t mode,
                                                       const F4SourcesServices* services);
PSX_API bool od_render_f4_sources_capture_fixed_2a(PsxCpuContext* ctx, uint32_t mode,
                                                   const F4SourcesServices* services);
PSX_API bool od_render_f4_sources_capture_projected_2a(PsxCpuContext* ctx, uint32_t mode,
                                                       const F4SourcesServices* services);
PSX_API void od_render_f4_sources_observe_2a_ot(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* services);
PSX_API bool od_render_f4_sources_capture_field_f4(PsxCpuContext* ctx, uint32_t mode,
                                                   const F4SourcesServices* services);
PSX_API bool od_render_f4_sources_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                          uint32_t mode, const F4SourcesServices* services);
PSX_API uint32_t od_render_f4_sources_count(void);
PSX_API void od_render_f4_sources_clear(void);
PSX_API void od_render_f4_sources_reset(void);

PSX_API void od_render_f4_sources_handle_invalidation(const od_render_invalidation_event* event,
                                                      const od_render_invalidation_fanout* fanout);
