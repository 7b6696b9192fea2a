// Matching a textured draw against an HD texture pack: the draw's texture
// page, depth and texel ranges become VRAM rectangles; the draw matches when
// exactly one tracked upload still holds every word of them and the pack has
// an unambiguous entry for that upload's texture with the draw's CLUT.
// Main thread, like the tracking it reads.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct HdTexturePack;

typedef struct HdTextureDraw {
  uint16_t page_x, page_y;  // texture page origin in VRAM words
  uint8_t depth;            // 0 4-bit, 1 8-bit, 2 15-bit
  uint8_t u_min, u_max, v_min, v_max;  // min > max wraps
  uint8_t zero0;
  uint16_t clut_x, clut_y;
  uint16_t zero1;
  const uint16_t* vram;
  uint64_t vram_words;
} HdTextureDraw;
PSX_STATIC_ASSERT(sizeof(HdTextureDraw) == 32, "HdTextureDraw is 32 bytes");

typedef struct HdTextureMatch {
  uint32_t texture_hash, palette_hash;
  const char* path;
  const char* name;
  uint64_t upload_id;
  uint16_t width, height;        // the upload, in VRAM words
  uint16_t u_offset, v_offset;   // the word of the draw's first texel inside the upload
} HdTextureMatch;
PSX_STATIC_ASSERT(sizeof(HdTextureMatch) == 40, "HdTextureMatch is 40 bytes");

PSX_API int hd_texture_pack_match(HdTexturePack* pack, const HdTextureDraw* draw, HdTextureMatch* out);
// The same from the GP0 texpage attribute (page bits 0-4, depth bits 7-8).
PSX_API int hd_texture_pack_match_draw(HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                                       uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max,
                                       const uint16_t* vram, uint64_t vram_words, HdTextureMatch* out);
