// The free camera's suspension (see free_camera.h): no free camera exists.
#include "game/authority/free_camera.h"

void psx_free_camera_suspend(void) {}
