// The HD texture runtime as the native layer's VRAM hooks and the OpenGL
// renderer reach it: it follows uploads, copies and fills so replaced
// textures stay in step with VRAM, and matches a primitive's texture with a
// replacement. No texture pack is loaded in this build, so there is nothing
// to follow and nothing matches.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API void hd_texture_runtime_on_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                          uint64_t count);
PSX_API void hd_texture_runtime_on_copy(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
PSX_API void hd_texture_runtime_on_fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
// VRAM operations seen so far.
PSX_API uint64_t hd_texture_runtime_operations(void);

// The upload tracking a savestate carries (section 20): its size, written
// into a buffer of that size, read back (1 when accepted) and reset before
// VRAM is replaced. With no pack there is nothing tracked: 0 bytes, and
// only an empty state reads back.
PSX_API uint32_t hd_texture_runtime_state_bytes(void);
PSX_API void hd_texture_runtime_state_write(uint8_t* buffer);
PSX_API int hd_texture_runtime_state_read(const uint8_t* data, uint32_t size);
PSX_API void hd_texture_runtime_state_reset(void);

// An HD texture pack (opaque to the renderer).
typedef struct HdTexturePack HdTexturePack;

// A replacement found for a primitive's texture: the region's origin and
// size in the replacement image's native-texel space.
typedef struct HdTextureMatch {
  int32_t map_x, map_y;
  uint16_t map_w, map_h;
  int32_t found;
} HdTextureMatch;

// 1 while a pack is active.
PSX_API int hd_texture_runtime_active(void);
// 1 when a replacement matches the texture (page, depth, CLUT, the
// primitive's texel limits u min, v min, u max, v max, and the texture
// window); out is filled then.
PSX_API int hd_texture_runtime_resolve(int page_x, int page_y, int depth, int clut_x, int clut_y,
                                       const int32_t limits[4], int window_mask_x, int window_mask_y,
                                       int window_offset_x, int window_offset_y, HdTextureMatch* out);
// The active pack, or null.
PSX_API const HdTexturePack* hd_texture_runtime_pack(void);
// 1 when semi-transparent primitives sampling a texture bank may share a
// batch: bank batching on, a bank bound, the mask unchecked and mode 0, 1
// or 3. Bank batching is off.
PSX_API int mod_texture_bank_batchable(int bank_bound, int mask_check, int semi_mode);
