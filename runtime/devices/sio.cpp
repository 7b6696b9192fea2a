// Serial port with no pad or memory card attached and no transfer running:
// its registers read 0, writes are accepted without effect, and it never
// raises an interrupt, so time passing changes nothing.
#include "runtime/devices/sio.h"

uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int sio_hold_present_for_card(void) { return 0; }
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
int sio_card_protocol_active(void) { return 0; }
uint32_t sio_get_seq(void) { return 0; }
