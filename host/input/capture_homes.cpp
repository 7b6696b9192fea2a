// Whether the in-game menu or the free camera takes the game's input. This
// program has neither, so game input is never withheld.
#include "runtime/core/export.h"

PSX_API int psx_runtime_menu_capture_input(void) { return 0; }
PSX_API int psx_free_camera_capture_input(void) { return 0; }
