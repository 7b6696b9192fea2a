/* The F4 sources: native replacements for the game's flat four-point
 * polygons (0x28 opaque, 0x2A semi-transparent; 24-byte packets): the
 * battle fader, the two full-screen fade quads of a menu overlay (fixed
 * 2a), a projected semi-transparent quad (projected 2a) and the field
 * gauge. Each capture stores a source keyed by its packet; the
 * semi-transparent ones take their material when the game inserts their
 * packet into its ordering table. The resolver builds and caches the draw
 * on first use. Captures run only in cutover mode. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/family_types.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_F4_SOURCES_MAX 524288u
/* The semantic class word of a source's primitive. */
#define OD_F4_SOURCES_CLASS_WORD 0x00000602u
#define OD_F4_SOURCES_WRITERS 5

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

/* One packet's source: values only. */
typedef struct F4Source {
  RenderQuad quad;
  GpuSemanticDraw draw; /* the cached translation */
  od_render_producer_proof proof;
  uint32_t key;   /* packet + 4, segment bits cleared */
  uint32_t extra; /* ordering-table address (2a, once seen), fader object + 8, gauge index + 128 */
  uint8_t command;
  uint8_t semantic_cached;
  uint8_t valid;
} F4Source;

/* The writers allowed to write an opaque packet: (writer PC, return PC). */
PSX_DATA const uint32_t od_render_f4_sources_writers[OD_F4_SOURCES_WRITERS][2];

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
/* 1 for any command but 0x28; for 0x28 the authorised flag of one of the
 * five writer pairs, else 0. */
PSX_API uint32_t od_render_f4_sources_writer_is_authorized(const GuestRenderNativeStreamMissRequest* request);
PSX_API void od_render_f4_sources_invalidate_overlapping(uint32_t address, uint32_t length);
PSX_API uint32_t od_render_f4_sources_count(void);
PSX_API void od_render_f4_sources_clear(void);
PSX_API void od_render_f4_sources_reset(void);

PSX_API void od_render_f4_sources_handle_invalidation(const od_render_invalidation_event* event,
                                                      const od_render_invalidation_fanout* fanout);
