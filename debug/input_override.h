// Pad input that debug clients inject: a manual override word, held or for a
// number of reads, four stick bytes, and a scripted route of steps. A host
// that honours them reads debug_server_get_input_override and
// debug_server_get_axis_override once per frame; nothing in this system
// does. Emulation thread only.
#pragma once

#include <stdint.h>

#define DEBUG_INPUT_ROUTE_STEPS 4096

struct InputRouteStep {
  uint32_t frames;  // 0 holds the word for ever
  uint16_t pad;
};

struct DebugInputOverride {
  int32_t buttons = -1;  // pad word, -1 for none
  int32_t frames = 0;    // reads left; 0 holds until cleared
  uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};  // left X, left Y, right X, right Y
  int32_t axes_valid = 0;
  InputRouteStep route[DEBUG_INPUT_ROUTE_STEPS];
  uint32_t route_steps = 0;
  uint32_t route_index = 0;
  uint32_t route_remaining = 0;
  int32_t route_active = 0;
  int32_t turbo = 0;
};

DebugInputOverride& debug_input_override();

// The axes of a set_input or press request: valid when any value is 0 or
// more; a negative value centres its axis (128), above 255 gives 255.
void debug_input_set_axes(int32_t lx, int32_t ly, int32_t rx, int32_t ry);
