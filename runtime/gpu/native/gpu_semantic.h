// Semantic draws: one GP0 primitive decoded into a self-contained record that
// a renderer can draw at any resolution and the native layer can stage,
// match and replace, and the drawing environment a packet is decoded under.
//
// A GpuSemanticDraw is zero-filled before a decoder writes it. Quads and
// rectangles are stored as triangles (v0, v1, v2) and (v2, v1, v3); lines as
// up to two segments. Positions and texel coordinates are 16.16 fixed point,
// before the drawing offset. A textured rectangle's page word keeps bits 0-8
// only: its flip is in its texel corners, which run from (u0, v0) to
// u0 - w (v0 - h) along a flipped axis.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

typedef struct GpuNativeEnvironment {
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;
  // Bits 0-3 page x, 4 page y, 5-6 semi mode, 7-8 depth, and the textured
  // rectangles' flip bits 12 (x) and 13 (y), in their E1 places; textured
  // polygons change the page and leave the flip.
  uint16_t texpage;
} GpuNativeEnvironment;

typedef struct GpuSemanticVertex {
  int32_t x, y;  // 16.16
  int32_t u, v;  // 16.16
  uint8_t r, g, b;
  int32_t projective_payload[2];  // precise x, y in 16.16 when projective
  uint8_t projective;
  int32_t native_value;
  int32_t view_x, view_y, view_z, ofx, ofy;
  int32_t wide_shift_x;  // native-wide x shift added to the precise x (16.16)
  int32_t reserved;
  int16_t h;
  uint8_t in_range;
  int32_t sz;
  uint8_t sz_nonzero;
  uint32_t corner_id;
  uint32_t corner_number;
  uint8_t corner_identity_set;
} GpuSemanticVertex;

typedef struct GpuSemanticTriangle {
  uint8_t index;  // position in its primitive, 0 or 1
  uint8_t count;  // the primitive's triangle_count
  GpuSemanticVertex v[3];
} GpuSemanticTriangle;

typedef struct GpuSemanticLine {
  GpuSemanticVertex v[2];
} GpuSemanticLine;

#define GPU_SEMANTIC_POLYGON 0u
#define GPU_SEMANTIC_LINE 1u

struct GpuSemanticDraw {
  uint16_t texpage;
  int16_t page_x, page_y;
  int16_t clut_x, clut_y;
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_x, offset_y;
  uint32_t depth;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint32_t gouraud;
  uint8_t textured, raw_texture, semi_transparent;
  uint32_t semi_mode;
  uint8_t dither, set_mask, check_mask;
  uint32_t kind;  // GPU_SEMANTIC_*
  uint8_t classification;
  uint8_t field_wave;
  uint16_t field_wave_column;
  uint32_t native_tag;
  uint8_t sprite;
  uint8_t triangle_count;
  GpuSemanticTriangle triangles[2];
  uint8_t line_count;
  GpuSemanticLine lines[2];
  uint64_t interpolation_scene;
  uint32_t interpolation_id, interpolation_index;
  uint8_t interpolation_identity_set;
  uint8_t transition_mask;  // set by the render authority in its own copy
  int64_t guest_source;  // -1 none or a CPU store
};

PSX_STATIC_ASSERT(sizeof(GpuSemanticVertex) == 88, "semantic vertex layout");
PSX_STATIC_ASSERT(sizeof(GpuSemanticDraw) == 992, "semantic draw is 992 bytes");

// The environment of the GPU's live drawing state and texture page; null
// does nothing.
PSX_API void gpu_native_environment_get(GpuNativeEnvironment* out);
// Advances an environment past one packet as the executor would: E1-E6 and
// the texture page of a textured polygon (when its packet holds the page
// word). Nothing for null pointers or no words.
PSX_API void gpu_native_environment_apply(const uint32_t* words, int count, GpuNativeEnvironment* env);

// Decoders (results: 1 decoded, 0 nothing to decode, -1 invalid). Polygons
// and rectangles; 0 for commands outside 0x20-0x7F, -1 for lines.
PSX_API int gpu_native_semantic_from_gp0(const uint32_t* words, int count, const GpuNativeEnvironment* env,
                                         GpuSemanticDraw* out);
// Lines and polylines in 15-bit colour; 0 when no segment comes before the
// terminator, -1 for an incomplete packet or a third segment (the native
// submission cuts longer polylines into segments itself).
PSX_API int gpu_native_line_semantic_from_gp0(const uint32_t* words, uint64_t count, const GpuNativeEnvironment* env,
                                              GpuSemanticDraw* out);
// 1 when count words are a whole line packet: 3 words for 0x40-0x47, 4 for
// 0x50-0x57; a polyline ends in its terminator (0x5000_5000 under the mask
// 0xF000_F000) after at least 4 words (mono) or an odd count of at least 5
// (shaded).
PSX_API int gpu_native_line_packet_complete(const uint32_t* words, uint64_t count);
// A draw staged earlier takes the live drawing area, offset, texture
// window, dither and mask bits; an untextured one also the live
// semi-transparency mode.
PSX_API void gpu_native_semantic_refresh_state(GpuSemanticDraw* draw);
PSX_API uint8_t gpu_native_semantic_classify(uint8_t command, const GpuSemanticDraw* draw,
                                             const GpuGp0Source* source);
// 1 when the four points (in vertex order) are exactly the four corners of
// their bounding box, each corner once.
PSX_API int gpu_quad_is_axis_rect(const int32_t x[4], const int32_t y[4]);
// The game's field wave effect, whose picture is drawn as columns 16 pixels
// apart following a moving wave. The tag clears a decoded draw's field-wave
// fields and marks an opaque 15-bit textured quad (0x2C) drawn by list DMA
// from one of the effect's packet buffers with its column index, recording
// the effect's parameters in a ring of 16.
PSX_API void gpu_native_field_wave_tag(uint8_t command, GpuSemanticDraw* draw, const GpuGp0Source* source);
// 1 when the effect runs and the address lies in one of its transfer buffers.
PSX_API int gpu_native_field_wave_transfer(uint32_t address);
// Rebuilds count column positions from column first on, from the
// parameters whose columns 1..19 give the observed positions of columns
// 0..19: the recorded ones newest first, then the live ones with the
// amplitude up to 2 either side over this and the 15 earlier frames' phases
// and then every phase. 0 when none matches.
PSX_API int gpu_native_field_wave_columns(const int16_t* observed, int first, uint32_t count, int16_t* out);
// Parameter sets the ring has recorded since the start.
PSX_API uint32_t gpu_native_field_wave_ring_count(void);
