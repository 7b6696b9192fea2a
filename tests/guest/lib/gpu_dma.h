/* The GPU and DMA registers of guest programs that draw, and ordering
   tables: packets linked at the front of an entry, taking their words from
   a pool, as a game's primitive buffers do. */
#pragma once

#include <stdint.h>

#include "check.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define MADR(n) REG(0x1F801080 + 16 * (n))
#define BCR(n) REG(0x1F801084 + 16 * (n))
#define CHCR(n) REG(0x1F801088 + 16 * (n))
#define DPCR REG(0x1F8010F0)
#define DICR REG(0x1F8010F4)
#define DMA_BUSY 0x01000000u

static inline uint32_t gpu_xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
static inline uint32_t gpu_phys(const void* p) { return (uint32_t)p & 0xFFFFFF; }

/* The display most programs draw into: reset, 320 x 240 NTSC 15-bit from
   (0, 0) with the usual ranges, DMA from the CPU to GP0, display on. */
static inline void gpu_display_320x240(void) {
  GP1 = 0x00000000;
  GP1 = 0x08000001;
  GP1 = 0x05000000;
  GP1 = 0x06C60260;
  GP1 = 0x07042018;
  GP1 = 0x04000002;
  GP1 = 0x03000000;
}

struct ot_pool {
  uint32_t* words;
  uint32_t used;
};

/* Links a packet of n words at the front of ordering-table entry depth. */
static inline void ot_add(uint32_t* ot, int depth, struct ot_pool* pool, const uint32_t* words, uint32_t n) {
  uint32_t* p = &pool->words[pool->used];
  pool->used += n + 1;
  p[0] = n << 24 | (ot[depth] & 0xFFFFFF);
  for (uint32_t i = 0; i < n; ++i) p[1 + i] = words[i];
  ot[depth] = (ot[depth] & 0xFF000000) | gpu_phys(p);
}

/* Waits for a DMA channel to finish; a channel still busy fails a check. */
static inline void dma_wait(int n) {
  int spins = 0;
  while ((CHCR(n) & DMA_BUSY) && spins < 1000000) ++spins;
  CHECK_EQ("channel done", CHCR(n) & DMA_BUSY, 0);
}
