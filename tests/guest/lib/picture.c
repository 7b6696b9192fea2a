/* The windowed runs' picture (see picture.h). */
#include "picture.h"

#include <stdint.h>

#define GP0 (*(volatile uint32_t*)0x1F801810)
#define GP1 (*(volatile uint32_t*)0x1F801814)

static void fill(uint32_t bgr, int x, int y, int w, int h) {
  GP0 = 0x02000000u | bgr;
  GP0 = (uint32_t)y << 16 | (uint32_t)x;
  GP0 = (uint32_t)h << 16 | (uint32_t)w;
}

void picture_show(void) {
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x05000000; /* display from (0, 0) */
  GP1 = 0x06C60260; /* horizontal range */
  GP1 = 0x07042018; /* vertical range */
  fill(0x600000u, 0, 0, 320, 240);   /* blue */
  fill(0x0000F0u, 96, 56, 128, 128); /* red */
  GP1 = 0x03000000;                  /* display on */
}
