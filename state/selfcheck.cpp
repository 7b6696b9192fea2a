// The determinism self-check, never armed: no re-simulation runs.
#include "state/selfcheck.h"

int psx_selfcheck_resim_active(void) { return 0; }

int psx_selfcheck_mash_override(uint16_t*) { return 0; }

void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, int) {}
