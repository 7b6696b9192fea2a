// Whether the free camera takes the game's input. This program has none, so
// it never withholds game input.
#include "runtime/core/export.h"

PSX_API int psx_free_camera_capture_input(void) { return 0; }
