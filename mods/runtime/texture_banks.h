// Texture banks and texture packets.
//
// A texture bank is a block of 16-bit VRAM-format texels a mod defines from
// the host side; the OpenGL renderer samples it in place of VRAM for the
// triangles whose texture packet names it. A texture packet is an ordinary
// GP0 shaded textured triangle (0x34-0x37) that lies in packet memory a mod
// allocated here, with the bank id in two bytes the console's GPU ignores:
//
//   offset 0   the packet's 9 words
//   offset 15  bank id, low byte (top byte of the colour 2 word)
//   offset 27  bank id, high byte (top byte of the colour 3 word)
//   offset 36  optional precision block: the word 0x48545031 ("1PTH")
//   offset 40  three floats in (0, 1]: per-vertex perspective weights
//   offset 52  six floats in [-2048, 2048]: x, y of vertices 1-3 in pixels,
//              relative to the drawing offset (a packet with it is 76 bytes)
//
// Banks and packet blocks accumulate for the life of the process: a defined
// bank never changes, nothing is freed and none of it is in savestates. All
// of it runs on the guest's thread.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// For mods.
// Defines bank (low 16 bits; 0 is no bank) as a copy of width x height
// texels (width 1-1024, height 1-512, at most 256 MiB over all banks): 1 on
// success, also for the same bank again with the same size and texels;
// otherwise 0 and nothing changes.
PSX_API int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void* texels);
// The function asked to define a bank the first time the renderer needs an
// undefined one; null removes it.
PSX_API void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank));
// Lets draws with a bank join a batch (enable != 0); returns the new setting.
PSX_API int psx_mod_set_texture_bank_batching(int enable);
// A zero-filled packet block of length bytes (at least 40; 80 or more holds a
// precision block) from the mod GPU-DMA memory, alignment 0 (= 1) or a power
// of two up to 4096; at most 16 blocks. 0 on failure.
PSX_API uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

// For the GPU and the renderer.
// The bank the shaded textured triangle packet at address (its words and
// word count, 9) carries, 0 for none.
PSX_API uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, uint32_t count);
// 1 when the packet at address has a valid precision block: its weights and
// positions (x, y of each vertex, pixels before the drawing offset) written.
PSX_API int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]);
// The texels of bank, asking the resolver once when it is undefined: null
// with width and height 0 when it stays undefined (null and nothing written
// for bank 0 or a null pointer).
PSX_API const void* mod_texture_bank_pixels(uint32_t bank, uint32_t* width, uint32_t* height);
// 1 when a draw may join a batch: batching on, a bank selected, the mask
// setting off and semi-transparency mode 0, 1 or 3 (never 2, subtraction).
PSX_API int mod_texture_bank_batchable(int bank_selected, int mask_setting, uint32_t semi_mode);
