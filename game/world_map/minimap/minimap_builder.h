/* The world map minimap's builder: the capture of the heading, the player,
 * the fixed cone and the markers through a counted, address-restricted
 * reader, and the model of everything the minimap routine draws: the cone
 * transform with its four projected triangles, the markers, the mode
 * packet, the map quad, the chain they form from ordering-table entry 0
 * and the scratchpad words the cone loop leaves.
 *
 * Capture codes: 1 bad request or reader; 2 sequence; 3 a read failed;
 * 4 sine entry 0, buffer index or cone vertices wrong; 5 address not
 * allowed or budget exhausted. Build codes: 1 null; 2 invalid capture;
 * 3 projection failed.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/world_map/world_services.h"
#include "runtime/core/export.h"

#define OD_WORLD_MINIMAP_MARKERS 32
#define OD_WORLD_MINIMAP_CHAIN 38

/* Chain entry kinds. */
#define OD_WORLD_MINIMAP_CONE 0u
#define OD_WORLD_MINIMAP_MODE 1u
#define OD_WORLD_MINIMAP_MARKER 2u
#define OD_WORLD_MINIMAP_MAP 3u

typedef struct MinimapCaptureRequest {
  uint64_t sequence;
  uint32_t return_address; /* 0x80071B84 */
  int32_t offset_x, offset_y;
  uint16_t projection_distance;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_draw_x, offset_draw_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid;
} MinimapCaptureRequest;

typedef struct MinimapCapture {
  Host3dVertex cone[12];
  uint16_t heading;
  int16_t sine, cosine;
  int32_t player_x, player_z;
  int32_t plane_depth;
  int32_t scroll;
  int32_t offset_x, offset_y;
  uint32_t marker_mask;
  uint32_t buffer;
  uint16_t projection_distance;
  uint16_t markers[OD_WORLD_MINIMAP_MARKERS][2];
  uint32_t marker_count;
  uint32_t reads, bytes_read;
  uint64_t sequence;
  /* The request's drawing state, for the primitives. */
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_draw_x, offset_draw_y;
  uint8_t dither, set_mask, check_mask;
  uint8_t valid[2];
} MinimapCapture;

typedef struct MinimapMarkerSlot {
  uint8_t present, special;
  uint32_t packet;
  uint32_t xy;
  uint32_t size;
  RenderPrimitive primitive;
} MinimapMarkerSlot;

typedef struct MinimapChainEntry {
  uint32_t kind;
  uint32_t packet;
  uint32_t position, from_end;
  uint32_t previous; /* 0xFFFFFFFF for the first */
  uint8_t element;   /* 0xFF for the mode packet and the map quad */
  uint8_t length;
} MinimapChainEntry;

typedef struct MinimapModel {
  Host3dState cone_transform;
  /* The ten scratchpad words: address, value and the bits the loop writes. */
  uint32_t pad_address[10], pad_value[10], pad_mask[10];
  RenderPrimitive cones[4];
  uint32_t cone_packet[4];
  uint32_t cone_xy[4][3];
  uint32_t cone_xy_address[4][3];
  MinimapMarkerSlot markers[OD_WORLD_MINIMAP_MARKERS];
  RenderPrimitive map;
  uint32_t map_packet;
  uint32_t mode_packet, mode_command;
  MinimapChainEntry chain[OD_WORLD_MINIMAP_CHAIN];
  uint32_t chain_count, marker_count;
  uint8_t done;
} MinimapModel;

PSX_API int od_world_minimap_source_capture(const MinimapCaptureRequest* request, const WorldSourceReader* reader,
                                            MinimapCapture* capture);
PSX_API int od_world_minimap_build(const MinimapCapture* capture, MinimapModel* model);
/* The packet words of a chain element after its tag: the cone's 6, the
 * mode packet's 1, a marker's 3, the map quad's 9 (words must hold 9). */
PSX_API uint32_t od_world_minimap_element_words(const MinimapModel* model, const MinimapChainEntry* entry,
                                                uint32_t* words);
