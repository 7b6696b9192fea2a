/* The field polyline family: the highlight frames of a field menu, two
 * three-point monochrome polylines (GP0 0x48) around each item, red for the
 * selected items and green for the others. The routine that draws them is
 * found by its code wherever its overlay is loaded. At its entry the frames
 * are projected natively and kept pending; at its epilogue they are
 * compared with the game's packets and, in cutover mode, staged as line
 * draws and kept as templates for the resolver. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/producers/family_types.h"
#include "runtime/gpu/native/gpu_semantic.h"

typedef struct od_render_packet_binding od_render_packet_binding;

#define OD_FIELD_POLYLINE_MAX_LINES 64u
/* The interpolation group of the frames. */
#define OD_FIELD_POLYLINE_GROUP 0x801CFB48u

/* Block reasons (the first one is kept). */
#define OD_FIELD_POLYLINE_BLOCK_REENTERED 1u
#define OD_FIELD_POLYLINE_BLOCK_UI_RANGE 2u
#define OD_FIELD_POLYLINE_BLOCK_MENU_RANGE 3u
#define OD_FIELD_POLYLINE_BLOCK_SELECTION 4u
#define OD_FIELD_POLYLINE_BLOCK_BUFFER 5u
#define OD_FIELD_POLYLINE_BLOCK_ITEM 6u
#define OD_FIELD_POLYLINE_BLOCK_EPILOGUE 7u
#define OD_FIELD_POLYLINE_BLOCK_DIFFERENCE 8u
#define OD_FIELD_POLYLINE_BLOCK_SCENE 9u
#define OD_FIELD_POLYLINE_BLOCK_STAGE 10u
#define OD_FIELD_POLYLINE_BLOCK_AUTHORITY 11u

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

/* One frame: values only. */
typedef struct FieldPolylineLine {
  GpuSemanticDraw draw; /* a line draw of two segments, v0-v1 and v1-v2 */
  uint32_t packet_address;
  uint32_t expected_command;
  uint32_t writer_pc;
  uint32_t expected_xy[3];
  uint32_t line_index; /* 2i first frame, 2i + 1 second */
} FieldPolylineLine;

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
/* Drops the pending lines, sets blocked and keeps the first reason. */
PSX_API void od_render_field_polyline_block(uint32_t reason);
/* Drops the pending lines; counters and the blocked flag stay. */
PSX_API void od_render_field_polyline_clear_pending(void);
PSX_API void od_render_field_polyline_clear_templates(void);
PSX_API void od_render_field_polyline_scene_boundary(void);
PSX_API void od_render_field_polyline_invalidate_authority(void);
PSX_API void od_render_field_polyline_reset(void);
PSX_API void od_render_field_polyline_snapshot(FieldPolylineDiagnostics* out);

PSX_API void od_render_field_polyline_handle_invalidation(const od_render_invalidation_event* event,
                                                          const od_render_invalidation_fanout* fanout);
