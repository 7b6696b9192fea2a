// Netplay entry points without a transport: no session can start.
#include "state/netplay.h"

int psx_netplay_active(void) { return 0; }
