/* The sprite FT4 and raw model FT4 builders: one textured four-point
 * polygon rebuilt on the host from its source corners (projected again at
 * native precision) instead of the guest's 16-bit screen positions, and the
 * two small helpers of sprite parts (corner UVs, ordering-table slot).
 *
 * Every call answers 0 on success, 1 for a missing argument, 2 for an
 * invalid request and 3 when the projection or the primitive build failed;
 * a result is zeroed before validation and written only on success.
 *
 * Pure functions, any thread. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"

/* Result codes. */
#define OD_SPRITE_FT4_OK 0
#define OD_SPRITE_FT4_MISSING 1
#define OD_SPRITE_FT4_INVALID 2
#define OD_SPRITE_FT4_BUILD_FAILED 3

typedef struct SpriteFt4Corner {
  int16_t x, y, z, pad;
} SpriteFt4Corner;

typedef struct SpriteFt4Request {
  SpriteFt4Corner corners[4];
  Host3dState state;
  RenderMaterial material; /* flat, textured, colour depth at most 2 */
  uint8_t r, g, b;
  uint8_t uv[4][2];         /* u, v of quad corners 0..3 */
  uint8_t corner_order[4];  /* the quad corner of projected vertex 0..3 */
} SpriteFt4Request;

typedef struct SpriteFt4Result {
  RenderPrimitive primitive;
  ProjectedPosition positions[4]; /* in quad-corner order */
  uint16_t ir0;
  uint16_t sz_quarter;
  uint32_t flag;
} SpriteFt4Result;

typedef struct ModelFt4RawRequest {
  SpriteFt4Corner corners[4];
  Host3dState state;
  RenderMaterial material; /* flat, textured and raw */
  uint8_t uv[4][2];
  int32_t right_limit;
  int32_t margin; /* below 1: the native view's */
  uint32_t bottom_limit;
  uint32_t packet_address;
  uint32_t depth_shift;
  uint32_t colour_word;
  uint32_t depth_cue_base;
  int32_t far_colour[3];
  uint8_t depth_mode;
  uint8_t depth_submode;
} ModelFt4RawRequest;

typedef struct ModelFt4RawResult {
  RenderPrimitive primitive;
  ProjectedPosition positions[4];
  int32_t nclip;
  uint32_t flag;
  uint32_t ordering_depth;
  uint32_t colour_word;
  uint8_t visible;
  uint8_t visible_copy;
  uint8_t depth_nonzero;
} ModelFt4RawResult;

/* One flat textured sprite quad, projected vertex k placed at quad corner
 * corner_order[k] and drawn affine. */
PSX_API int od_sprite_ft4_build(const SpriteFt4Request* request, SpriteFt4Result* result);
/* One raw-textured model face with the game's visibility and ordering
 * depth; a face that fails the game's tests is still built, with its
 * visible bytes 0. The packet address argument is not used. */
PSX_API int od_model_ft4_raw_build(const ModelFt4RawRequest* request, ModelFt4RawResult* result,
                                   uint32_t packet_address);
/* The four corner UVs (uL, vTop), (uR, vTop), (uL, vBottom), (uR, vBottom)
 * in 8-bit arithmetic; mirrored parts sample one texel to the left. */
PSX_API int od_sprite_ft4_map_uv(uint8_t u_start, uint8_t v_top, uint8_t width, uint8_t height, bool mirrored,
                                 uint8_t out[8]);
/* With bit 27 of the flags the part's slot (AND 7) moves the address back
 * by 4 bytes a slot: 0 with *out set, 2 when that would pass below 0, 1 for
 * a null out. */
PSX_API int od_sprite_ft4_select_ot_address(uint32_t ot_address, uint32_t flags, uint32_t slot, uint32_t* out);

/* The largest packet index whose 40-byte offset fits 32 bits. */
#define OD_SPRITE_FT4_MAX_PACKET_INDEX 107374182u

struct WorldModelTemplate;
/* One raw face of a visible world model: the source request with the
 * template's state and depth mode, at packet base + 40 x index. */
PSX_API int od_world_models_build_raw_ft4(const struct WorldModelTemplate* model, uint32_t index,
                                          const ModelFt4RawRequest* source, ModelFt4RawResult* result);
