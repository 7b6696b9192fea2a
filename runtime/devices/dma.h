// DMA controller registers and transfer state as the memory bus reaches them.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_DATA int32_t g_dma_exec_depth;      // above 0 while a transfer performs guest-visible writes
PSX_DATA uint32_t g_dma_initiator_pc;   // guest PC that started the running transfer, 0 = unknown
PSX_DATA uint32_t g_dma_cur_ch;         // channel, address and block control of the running transfer
PSX_DATA uint32_t g_dma_cur_madr;
PSX_DATA uint32_t g_dma_cur_bcr;

// Registers 0x1F801080-0x1F8010FF, word aligned.
PSX_API uint32_t dma_read(uint32_t address);
PSX_API void dma_write(uint32_t address, uint32_t value);
// A 16- or 8-bit write: value already shifted into place, mask of the written bits.
PSX_API void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

// Time: the device clock runs the engine forward by that many cycles.
PSX_API void dma_advance(uint32_t cycles);
// Cycles to the next DMA interrupt, and to the next one the DMA interrupt
// register would deliver; 0xFFFFFFFF when mask lacks bit 3 or none comes.
PSX_API uint32_t dma_cycles_to_irq(uint32_t mask);
PSX_API uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
// Cycles until the engine needs service (1 when a channel can run now);
// 0xFFFFFFFF when idle.
PSX_API uint32_t dma_cycles_to_internal_event(void);
// 1 while a channel-3 transfer from the CD-ROM runs.
PSX_API int dma_cdrom_transfer_active(void);
