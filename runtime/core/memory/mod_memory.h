// The two mod memory regions that mods allocate inside the guest address
// space, and their savestate bytes (section 21).
//
// - Mod memory: 1 MiB at guest physical 0x1F000000 (addresses 0x9F000000 +
//   offset). Mod GPU-DMA memory: 8 MiB at physical 0x00800000 (0x80800000 +
//   offset). Both are bump-allocated, zero-filled, never freed.
// - Snapshot, little-endian: u32 version 1, u32 0x00800000, u32 mod memory
//   used length M, u32 GPU-DMA used length G, then M and G bytes.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_MOD_MEMORY_SECTION_ID 21

// length > 0, alignment 0 (= 1) or a power of two up to 4096; 0 on failure.
PSX_API uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
PSX_API uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
// Host pointer of [address, address + length) inside the used GPU-DMA region, or null.
PSX_API uint8_t* psx_mod_gpu_dma_host(uint32_t address, uint32_t length);
// A DMA address: a word of the used GPU-DMA region stays as it is, anything
// else is folded into RAM.
PSX_API uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

PSX_API uint32_t psx_mod_memory_snapshot_bytes(void);  // M + G + 16, 0 when both are 0
PSX_API uint32_t psx_mod_memory_layout_cookie(void);
PSX_API void psx_mod_memory_snapshot_write(uint8_t* out);
// 1 when the snapshot matches the current layout and was copied in, else 0.
PSX_API int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t size);
