// GPU ports as the memory bus reaches them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Where the next GP0 words come from.
#define GPU_GP0_SOURCE_CPU 1u
#define GPU_GP0_SOURCE_DMA_BLOCK 2u
#define GPU_GP0_SOURCE_DMA_LIST 3u
#define GPU_GP0_SOURCE_DMA_BURST 4u

typedef struct GpuGp0Source {
  uint32_t kind;           // GPU_GP0_SOURCE_*
  uint32_t guest_address;
  uint64_t word_index;
  uint64_t node;           // linked-list node address / 4
} GpuGp0Source;

PSX_API uint32_t gpu_read_gpustat(void);   // 32-bit reads of 0x1F801814
PSX_API uint32_t gpu_read_gpuread(void);   // 32-bit reads of 0x1F801810
PSX_API void gpu_write_gp0(uint32_t word);
PSX_API void gpu_write_gp1(uint32_t word);
PSX_API void gpu_set_gp0_source(const GpuGp0Source* source);
// 1 when the CPU may observe or feed the GPU now; 0 drops the GP0 write.
PSX_API int gpu_render_transaction_observation_guard(uint32_t reason);
