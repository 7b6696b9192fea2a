// The determinism self-check, never armed: no re-simulation runs.
#include "state/selfcheck.h"

int psx_selfcheck_resim_active(void) { return 0; }
