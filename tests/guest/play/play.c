/* A program that plays until the player presses Start, as a game's main
   loop does: it shows the windowed runs' picture (picture.h) and, once per
   VBlank, polls the pad in port 1 through the serial port. Its record (the
   VBlanks seen by the loop, and the last pad word, active low, 0xFFFF
   without a pad) lies where the first console line says, so a host test can
   follow it while the program runs. Start ends the run with "PASS play"; a
   run that never sees it gives up after kGiveUp VBlanks. */
#include <stdint.h>

#include "bios.h"
#include "picture.h"
#include "sio_pad.h"
#include "tty.h"

#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define IRQ_VBLANK 1u
#define PAD_START 0x0008u

static const int kGiveUp = 100000;

struct PlayRecord {
  uint32_t frames;
  uint32_t pad;
};
static volatile struct PlayRecord s_record;
static volatile int s_vblanks;

static void on_vblank(int line) {
  if (line == 0) ++s_vblanks;
}

static uint32_t pad_word(void) {
  uint8_t reply[9];
  return sio_pad_poll(0, reply) >= 4 ? (uint32_t)reply[2] | (uint32_t)reply[3] << 8 : 0xFFFFu;
}

int main(void) {
  tty_printf("play record at %p\n", (void*)&s_record);
  picture_show();
  sio_pad_setup();

  bios_set_irq_handler(0, on_vblank);
  I_MASK = IRQ_VBLANK;
  bios_exit_critical_section();
  s_record.pad = 0xFFFFu;
  for (;;) {
    const int seen = s_vblanks;
    while (s_vblanks == seen) {
    }
    s_record.frames = s_record.frames + 1;
    s_record.pad = pad_word();
    if (!(s_record.pad & PAD_START)) break;
    if ((int)s_record.frames >= kGiveUp) {
      tty_puts("FAIL play: no Start\n");
      return 1;
    }
  }
  tty_puts("PASS play\n");
  return 0;
}
