// The free camera's controls, drawn with Dear ImGui inside a menu or window
// the caller has opened: the settings and the flown pose, edited in place.
#pragma once

#include "runtime/core/export.h"

// compact: the in-game menu's layout; otherwise the fuller one with the live
// pose and a pose editor. True when a setting differs from its value at the
// start of the call (the pose, the status line and the buttons do not count).
PSX_API bool psx_free_camera_draw_controls(bool compact);
