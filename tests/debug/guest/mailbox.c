/* A guest program that waits for a debug client: it stores a marker at a
   fixed RAM word, then waits VBlank by VBlank (at most 600) for the client
   to write the mailbox word, and checks that it did. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "vblank.h"

#define MARKER (*(volatile uint32_t*)0x800F0000u)
#define MAILBOX (*(volatile uint32_t*)0x800F0004u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define IRQ_VBLANK 1u
#define MARKER_VALUE 0x0DEB06EDu
#define MAILBOX_VALUE 0x600DF00Du
#define MAX_VBLANKS 600

int main(void) {
  check_begin("debug_mailbox");
  MAILBOX = 0;
  bios_set_irq_handler(0, on_vblank);
  I_MASK = IRQ_VBLANK;
  bios_exit_critical_section();
  MARKER = MARKER_VALUE;
  int waited = 0;
  while (MAILBOX != MAILBOX_VALUE && waited < MAX_VBLANKS && wait_vblank()) ++waited;
  CHECK_EQ("mailbox written by the debug client", MAILBOX, MAILBOX_VALUE);
  return check_done();
}
