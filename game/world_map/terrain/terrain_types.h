/* The records of the terrain and water builder: the request the hook
 * fills, the capture of the routine's inputs, the built triangles, the
 * per-vertex interpolation anchors and the cutover plan. Plain values owned
 * by the caller; the limits they are sized for are below.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"

#define OD_WORLD_TERRAIN_WINDOW_TILES 25u
#define OD_WORLD_TERRAIN_MAP_TILES 81u
#define OD_WORLD_TERRAIN_QUADRANT_WORDS 81u
#define OD_WORLD_TERRAIN_CULLED_CAPACITY 2047u
#define OD_WORLD_TERRAIN_DRAW_LIMIT 2046u
#define OD_WORLD_TERRAIN_UNCULLED_CAPACITY 12800u
#define OD_WORLD_TERRAIN_GRID 145u
#define OD_WORLD_TERRAIN_ANCHORS 21025u /* 145 x 145 */
#define OD_WORLD_TERRAIN_SLOTS 240u
#define OD_WORLD_TERRAIN_SCRATCH_WORDS 228u
#define OD_WORLD_TERRAIN_TAG 0x63000000u

/* Capture and build results. */
#define OD_WORLD_TERRAIN_OK 0
#define OD_WORLD_TERRAIN_ARGUMENTS 1
#define OD_WORLD_TERRAIN_SEQUENCE 2 /* capture: reader; build: bad source */
#define OD_WORLD_TERRAIN_READ 3     /* capture: read failed; build: capacity */
#define OD_WORLD_TERRAIN_DATA 4     /* capture: guest data; build: projection */
#define OD_WORLD_TERRAIN_REFUSED 5

typedef struct WorldTerrainRequest {
  uint64_t sequence;       /* non-zero, the reader's */
  uint32_t caller;         /* the routine's return address */
  int32_t screen_offset_x; /* OFX, 16.16 */
  int32_t screen_offset_y;
  uint32_t margin;         /* horizontal margin in pixels, at most 0x3FFFFF5F */
  uint16_t projection_distance;
  uint16_t area_left, area_top, area_right, area_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
  uint8_t unculled; /* read every quadrant of every tile */
} WorldTerrainRequest;

typedef struct WorldTerrainTile {
  uint32_t quadrants[4][OD_WORLD_TERRAIN_QUADRANT_WORDS];
  uint32_t pointer;
  uint16_t tile_index;
  uint8_t map_index;
  uint8_t present;
  uint8_t loaded;
} WorldTerrainTile;

typedef struct WorldTerrainSource {
  Host3dMatrix first_matrix;
  Host3dMatrix second_matrix;
  WorldTerrainTile tiles[OD_WORLD_TERRAIN_WINDOW_TILES]; /* window order, 5 per row */
  uint16_t quadrant_words[OD_WORLD_TERRAIN_WINDOW_TILES][4];
  int16_t column_wave[9];
  int16_t row_wave[9];
  uint16_t clut_words[64];
  uint16_t page_words[8];
  RenderMaterial material;
  uint32_t camera_x, camera_z;
  int32_t screen_offset_x, screen_offset_y;
  uint32_t margin;
  uint32_t column_phase, row_phase, fog_mode;
  uint16_t projection_distance;
  uint16_t window_column, window_row; /* origin of the window in the tile map, 0..4 */
  uint32_t reads, bytes_read;
  uint32_t tiles_loaded;
  uint8_t valid[2];
} WorldTerrainSource;

/* kind bits */
#define OD_WORLD_TERRAIN_OFF_SCREEN 1u
#define OD_WORLD_TERRAIN_BACK_FACING 2u
#define OD_WORLD_TERRAIN_TOO_DISTANT 4u

typedef struct WorldTerrainPrimitive {
  RenderPrimitive primitive;
  Host3dVertex vertices[3];
  ProjectedPosition positions[3];
  int32_t projection_flags;
  uint32_t slot;
  uint32_t draw_index;
  uint32_t triangle;      /* number in the window */
  uint32_t interpolation_id;
  int32_t previous_head;  /* of its slot, -1 none */
  uint16_t depth_cue;     /* IR0 */
  uint16_t clut;
  uint16_t page;
  uint16_t max_depth;
  uint8_t tile, quadrant, cell_column, cell_row, cell_triangle;
  uint8_t orientation, selector, water, split, clut_set;
  uint8_t first_in_slot;
  uint8_t culled;
  uint8_t kind;
  uint32_t grid_position[3]; /* of the corners in the 145 x 145 grid */
} WorldTerrainPrimitive;

typedef struct WorldTerrainAnchor {
  int16_t rotation[3][3];
  int16_t r33_high;
  int32_t translation[3];
  int32_t screen_offset_x, screen_offset_y;
  uint16_t projection_distance;
  int32_t x, y; /* whole pixels << 16 */
  ProjectedPosition projection;
  uint32_t tag;  /* 0x63000000 */
  uint32_t grid; /* 0..21024 in the 145 x 145 grid */
  uint32_t valid;
} WorldTerrainAnchor;

typedef struct WorldTerrainCutoverPlan {
  uint32_t scratch[OD_WORLD_TERRAIN_SCRATCH_WORDS]; /* 0x1F800000..0x1F80038F */
  uint32_t scratch_mask[OD_WORLD_TERRAIN_SCRATCH_WORDS];
  uint64_t sequence;
  uint32_t ordering_base, packet_base;
  uint32_t camera_x;
  uint32_t count;
  uint32_t caller;
  uint32_t reads, bytes_read;
  uint8_t valid[2];
} WorldTerrainCutoverPlan;

/* The last build's counters. */
typedef struct WorldTerrainBuildDiagnostics {
  uint32_t tiles_present, quadrants_enabled, quadrants_skipped, triangles_tried, projection_failures;
  uint32_t off_screen, back_facing, too_distant, emitted, capacity_stops;
} WorldTerrainBuildDiagnostics;
