// One entry of a player's input-source list: what choosing it sets.
#pragma once

#include <stdint.h>

#include <string>

struct LauncherInputSourceChoice {
  std::string label;  // as shown: translated, a gamepad's name with " (disconnected)" while unplugged
  // 0 none, 1 keyboard, 2 keyboard + mouse, 3 keyboard without the mouse,
  // 4 (or any other value) a gamepad.
  int32_t kind = 0;
  char guid[40] = {};      // the gamepad's GUID text
  char pad_name[64] = {};  // its display name
  uint32_t instance_id = 0;  // 0 while it is not connected
  bool selected = false;   // the player's current source
};
