/* A program for the host's guest run: it turns the display on at 320 x 240,
   fills the picture with a dark blue field and a red square, then counts
   120 VBlank interrupts and returns. */
#include <stdint.h>

#include "bios.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 REG(0x1F801810)
#define GP1 REG(0x1F801814)
#define I_MASK REG(0x1F801074u)
#define IRQ_VBLANK 1u
#define FRAMES 120

static volatile int s_vblanks;
static void on_vblank(int line) {
  if (line == 0) ++s_vblanks;
}

static void fill(uint32_t bgr, int x, int y, int w, int h) {
  GP0 = 0x02000000u | bgr;
  GP0 = (uint32_t)y << 16 | (uint32_t)x;
  GP0 = (uint32_t)h << 16 | (uint32_t)w;
}

int main(void) {
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x05000000; /* display from (0, 0) */
  GP1 = 0x06C60260; /* horizontal range */
  GP1 = 0x07042018; /* vertical range */
  fill(0x600000u, 0, 0, 320, 240);  /* blue */
  fill(0x0000F0u, 96, 56, 128, 128); /* red */
  GP1 = 0x03000000; /* display on */

  bios_set_irq_handler(0, on_vblank);
  I_MASK = IRQ_VBLANK;
  bios_exit_critical_section();
  while (s_vblanks < FRAMES) {
  }
  bios_puts("PASS frames\n");
  return 0;
}
