/* GPU source frames and pre-scene staging: the GPU's submission, semantic
 * current and source boundary hooks as the native source frame's life
 * cycle, and the pre-scene queue fronted for producers and diagnostics.
 * In native work mode the native work path owns the frame: everything but
 * the pre-scene functions returns at once. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;
typedef struct GpuGp0Source GpuGp0Source;

/* One staged pre-scene item as diagnostics see it. */
typedef struct od_render_pre_scene_entry {
  ResourceSnapshotRef resource; /* the image (else the CLUT) the draw resolves to; zero when it does not */
  uint32_t item_words[2];       /* the guest command address and the first identity word */
  uint32_t item_value;          /* the second identity word */
  uint16_t draw_header;         /* texture page */
  uint16_t texture_bounds[4];   /* min u, min v, max u, max v */
  int32_t position_bounds[4];   /* min x, min y, max x, max y in whole pixels */
  uint16_t draw_words[6];       /* CLUT x, y, drawing area left, top, right, bottom */
  uint8_t header_bytes[3];      /* textured, raw texture, semi-transparent */
  uint8_t first_vertex_bytes[3]; /* the first vertex's colour; 0 without vertices */
  uint8_t header_byte;          /* semi-transparency mode */
  uint8_t vertex_class;         /* 0 none, 1 one triangle, 2 two */
  uint8_t resolved;
  uint8_t current;
  uint8_t last_flag;            /* dither */
} od_render_pre_scene_entry;

PSX_API void od_render_runtime_composition_before_gpu_submission(uint32_t word, const GpuGp0Source* source);
PSX_API void od_render_runtime_composition_note_gpu_semantic_current(const GpuSemanticDraw* draw, uint32_t command_id);
PSX_API void od_render_runtime_composition_prepare_gpu_source_boundary(void);
/* The fragment runtime's finalize result (0 or 1 accepted, else rejected); 1 in native work mode. */
PSX_API int od_render_runtime_composition_complete_gpu_source_frame(void);
/* On failure the blocker is handed to the field character producer. */
PSX_API bool od_render_runtime_composition_flush_pre_scene(void);
/* Each output written when given. */
PSX_API void od_render_runtime_composition_pre_scene_status(uint32_t* out_count, uint32_t* out_blocker);
/* The number of staged items; entries below both the count and capacity are written when out is given. */
PSX_API uint32_t od_render_runtime_composition_pre_scene_snapshot(od_render_pre_scene_entry* out, uint32_t capacity);
