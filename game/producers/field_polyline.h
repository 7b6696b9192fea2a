/* The field polyline family: the game's field lines, proven at their
 * routine's entry and epilogue and staged as native semantic draws. The
 * family stages nothing yet: no PC is one of its sites (0), the resolver
 * answers unresolved and the snapshot is zero. Its invalidation handler is
 * the one the invalidation registry calls. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation_event.h"
#include "game/producers/family_types.h"

typedef struct od_render_packet_binding od_render_packet_binding;

/* The services the composition hands the family, in slot order. */
typedef struct FieldPolylineServices {
  OdRenderRangeCheck range_valid;
  bool (*stage_standalone_semantic_identified)(const GpuSemanticDraw* draw, uint32_t packet_address,
                                               uint32_t primitive_index, uint32_t id, uint32_t second_id);
  /* The resolver hint of the polyline resolver (kind 5). */
  void (*hint)(uint32_t address);
  OdRenderGenerationQuery boundary_generation;
  bool (*packet_binding_check)(const od_render_packet_binding* binding);
} FieldPolylineServices;

typedef struct FieldPolylineDiagnostics {
  uint64_t routine_entries;
  uint64_t captures;
  uint64_t lines_checked;
  uint64_t lines_matching;
  uint64_t lines_differing;
  uint64_t cutover_calls;
  uint64_t lines_staged;
  uint32_t first_differing_packet;
  uint32_t first_block_reason;
  uint8_t pending;
  uint8_t blocked;
} FieldPolylineDiagnostics;

/* 0 neither proven site, 1 the entry, 2 the epilogue. */
PSX_API uint32_t od_render_field_polyline_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                                  const FieldPolylineServices* services);
PSX_API bool od_render_field_polyline_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                              uint32_t mode, const FieldPolylineServices* services);
PSX_API void od_render_field_polyline_reset(void);
PSX_API void od_render_field_polyline_scene_boundary(void);
PSX_API void od_render_field_polyline_snapshot(FieldPolylineDiagnostics* out);

PSX_API void od_render_field_polyline_handle_invalidation(const od_render_invalidation_event* event,
                                                          const od_render_invalidation_fanout* fanout);
