// The in-game menu as the presents see it: whether it needs a present and
// the drawing of its overlay just before a swap. The menu bar is not part
// of this build: it never needs a present and draws nothing.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Draws the menu overlay into a framebuffer (0: the window) before a swap.
PSX_API void psx_runtime_menu_pre_swap_target(uint32_t framebuffer);
// 1 while the overlay must be drawn this frame.
PSX_API int psx_runtime_menu_needs_present(void);
