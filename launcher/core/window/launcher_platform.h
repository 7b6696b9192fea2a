// The launcher's window, its textures and its gamepads. The window is an
// SDL3 window with an OpenGL 3.3 core context, opened before the model is
// built and closed when the front-end returns. Main thread only: SDL and the
// GL context are used from the thread that opened them.
#pragma once

#include <SDL3/SDL.h>
#include <stdint.h>

#include "runtime/core/export.h"

struct LauncherPlatform {
  SDL_Window* window;         // null when not open
  SDL_GLContext gl_context;
  int32_t logical_width, logical_height;  // the front-end's units
  int32_t pixel_width, pixel_height;      // the drawable in pixels
  float ui_scale;             // display scale, or the DUD_FORCE_SCALE override
  float pointer_scale;        // window units per front-end unit
  uint8_t quit_requested;     // the window was closed
};

struct LauncherTexture {
  uint32_t id;  // GL texture, 0 for none
  int32_t width, height;
};

// One connected gamepad as the poll reports it.
struct LauncherPadInfo {
  uint32_t instance_id;
  char name[64];   // "Gamepad" when SDL has none
  char guid[40];
  int32_t gyro_ok;  // a gyro reading was taken this poll
  float gyro_rate;  // its third component
};

#define LAUNCHER_PAD_SLOTS 8

// Opens the window (title null: "Launcher") sized to fit the usable bounds;
// 1 when window and context are ready, else 0 with nothing left open.
PSX_API int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
PSX_API void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
PSX_API void launcher_platform_refresh_metrics(LauncherPlatform* platform);
PSX_API void launcher_platform_present(LauncherPlatform* platform);
// Destroys context and window, then shuts SDL down when the quit-SDL switch
// is set (the default).
PSX_API void launcher_platform_close(LauncherPlatform* platform);
PSX_API void launcher_platform_set_quit_sdl(int quit);

// 8-bit RGBA pixels (malloc'd) of an image file, or null.
PSX_API unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
PSX_API void launcher_image_free(unsigned char* pixels);
// A linear-filtered, edge-clamped texture of an image file; all zero when it
// cannot be read. With a colour key, every pixel whose channels each lie
// within tolerance of the first pixel's becomes transparent.
PSX_API LauncherTexture launcher_texture_load(const char* path);
PSX_API LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
PSX_API void launcher_texture_free(LauncherTexture* texture);

// Lists the connected gamepads into pads (at most min(capacity, 8)),
// opening new ones, closing those that left and switching gyro sensors by
// gyro_wanted; returns the number listed.
PSX_API int launcher_input_poll(LauncherPadInfo* pads, int capacity, int gyro_wanted);
// 1 when the gamepad holds no button and every axis lies within ±7999, or
// when no slot holds it.
PSX_API int launcher_input_gamepad_at_rest(uint32_t instance_id);
// Bit i for each held button i of 0..25; 0 for a gamepad no slot holds.
PSX_API uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
PSX_API void launcher_input_shutdown(void);
