// Netplay entry points without a transport: no session can start.
#include "state/netplay.h"

int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
void psx_netplay_cold_reset(void) {}
