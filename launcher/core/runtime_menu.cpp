// The in-game menu's present hooks (see runtime_menu.h).
#include "launcher/core/runtime_menu.h"

void psx_runtime_menu_pre_swap_target(uint32_t) {}
int psx_runtime_menu_needs_present(void) { return 0; }
