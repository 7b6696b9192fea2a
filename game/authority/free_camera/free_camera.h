// The free camera: flies the game's camera by keyboard and mouse in the
// field, the world map, battle and battling. While enabled and a module is
// resident it freezes the game's own camera control by writing fixed values
// into the game's control words, and once per host frame writes its own pose
// into the game's camera words. It gives the camera back (the saved control
// words) when disabled, on a module change, before a savestate save or load,
// during netplay and while input is recorded or replayed. Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct SDL_Window SDL_Window;
typedef union SDL_Event SDL_Event;

// Seven flags, one byte that is not read, then five floats.
typedef struct psx_free_camera_settings {
  uint8_t enabled;
  uint8_t fly_keys;       // WASD/QE/arrow keys move the camera
  uint8_t capture_input;  // the game sees no keyboard and pad input while flying
  uint8_t mouse_look;     // right or middle drag turns the view
  uint8_t invert_y;
  uint8_t wheel_dolly;    // the wheel moves the camera along the view
  uint8_t pan;            // left drag glides across the ground
  uint8_t reserved;
  float fly_speed;         // units per frame at 60 frames per second, 1 .. 2048
  float rotation_speed;    // arrow-key look, radians per frame, 0 .. 0.5
  float look_sensitivity;  // mouse look, radians per pixel, 0.0005 .. 0.02
  float wheel_step;        // units per wheel notch, 4 .. 512
  float pan_factor;        // glide per pixel relative to the distance, 0.0002 .. 0.01
} psx_free_camera_settings;

// Remembers the game window; nothing is frozen afterwards.
PSX_API void psx_free_camera_init(SDL_Window* window);
// The per-frame step; a null window means the game window. menu_captures is
// whether the in-game menu takes input this frame.
PSX_API void psx_free_camera_update(SDL_Window* window, bool menu_captures);
// Takes a wheel event over the game window while flying; every other event is
// left to the host (false).
PSX_API bool psx_free_camera_process_event(const SDL_Event* event, bool menu_captures);
// Nonzero when the game must not see keyboard and pad input.
PSX_API int psx_free_camera_capture_input(void);
// Gives the game its camera back before a savestate request is carried out.
PSX_API void psx_free_camera_suspend(void);
// As suspend, and forgets both windows.
PSX_API void psx_free_camera_shutdown(void);
// The eye and target of the pose being flown (field, battle, battling).
PSX_API void psx_free_camera_get_pose(float eye[3], float at[3]);
// Copies the settings; null does nothing.
PSX_API void psx_free_camera_get_settings(psx_free_camera_settings* out);
// Takes every flag as given and each float only when it is finite and within
// its range (else the old value stays); a change of enabled gives the camera
// back. Null does nothing.
PSX_API void psx_free_camera_set_settings(const psx_free_camera_settings* in);
// Writes one pose into the resident module's camera words now (no control
// word): 0, or -3 in the world map, where nothing is written.
PSX_API int psx_free_camera_write(int eye_x, int eye_y, int eye_z, int at_x, int at_y, int at_z);
