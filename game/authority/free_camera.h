// The free camera as the rest of the program sees it: its settings record,
// and its suspension before a savestate request. This program has no flying
// camera yet, so the settings are kept and range-checked but fly nothing.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Seven flags, one byte that is not read, then five floats.
typedef struct psx_free_camera_settings {
  uint8_t enabled;
  uint8_t fly_keys;
  uint8_t capture_input;
  uint8_t mouse_look;
  uint8_t invert_y;
  uint8_t wheel_dolly;
  uint8_t pan;
  uint8_t reserved;
  float fly_speed;         // units per frame at 60 frames per second, 1 .. 2048
  float rotation_speed;    // arrow-key look, radians per frame, 0 .. 0.5
  float look_sensitivity;  // mouse look, radians per pixel, 0.0005 .. 0.02
  float wheel_step;        // units per wheel notch, 4 .. 512
  float pan_factor;        // glide per pixel relative to the distance, 0.0002 .. 0.01
} psx_free_camera_settings;

// Suspends the free camera before a savestate request is carried out.
PSX_API void psx_free_camera_suspend(void);
// Copies the settings; null does nothing.
PSX_API void psx_free_camera_get_settings(psx_free_camera_settings* out);
// Takes every flag as given and each float only when it is finite and within
// its range (else the old value stays); null does nothing.
PSX_API void psx_free_camera_set_settings(const psx_free_camera_settings* in);
