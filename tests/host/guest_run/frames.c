/* A program for the host's guest run: it shows the windowed runs' picture
   (a dark blue field with a red square at 320 x 240), then counts 120
   VBlank interrupts (FRAMES when the build sets it) and returns. */
#include <stdint.h>

#include "bios.h"
#include "picture.h"

#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define IRQ_VBLANK 1u
#ifndef FRAMES
#define FRAMES 120
#endif

static volatile int s_vblanks;
static void on_vblank(int line) {
  if (line == 0) ++s_vblanks;
}

int main(void) {
  picture_show();
  bios_set_irq_handler(0, on_vblank);
  I_MASK = IRQ_VBLANK;
  bios_exit_critical_section();
  while (s_vblanks < FRAMES) {
  }
  bios_puts("PASS frames\n");
  return 0;
}
