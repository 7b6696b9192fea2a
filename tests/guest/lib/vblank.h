/* Frame pacing for guest programs: an IRQ 0 handler that counts the VBlanks
   the kernel reports (line 0), installed with bios_set_irq_handler(0,
   on_vblank), and bounded waits for the next ones, so that a missing
   interrupt fails a check instead of hanging. */
#pragma once

/* Spins on the counter; more than 30 VBlank periods. */
#define VBLANK_WAIT_LIMIT 4000000

static volatile int s_vblanks;

static inline void on_vblank(int line) {
  if (line == 0) ++s_vblanks;
}

/* 1 when n more VBlanks came. */
static inline int wait_vblanks(int n) {
  const int start = s_vblanks;
  for (int i = 0; i < VBLANK_WAIT_LIMIT; ++i)
    if (s_vblanks - start >= n) return 1;
  return 0;
}

/* 1 when the next VBlank came. */
static inline int wait_vblank(void) { return wait_vblanks(1); }
