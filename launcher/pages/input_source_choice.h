// One entry of a player's input-source list: what choosing it sets.
#pragma once

#include <stdint.h>

struct LauncherInputSourceChoice {
  // 0 none, 1 keyboard, 2 keyboard + mouse, 3 keyboard without the mouse,
  // any other value a gamepad.
  int32_t kind;
  char guid[40];      // the gamepad's GUID text
  char pad_name[64];  // its display name
  uint32_t instance_id;  // 0 while it is not connected
};
