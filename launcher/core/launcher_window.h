// The launcher's entry as the host calls it: a window that runs before the
// game in the same process, given the game's host record and the player's
// settings block, and that answers with what the player chose.
#pragma once

#include <stddef.h>

#include "runtime/core/export.h"

typedef struct ValethLauncherCSettings ValethLauncherCSettings;
typedef struct ValethLauncherCHost ValethLauncherCHost;

// Results of valeth_launcher_run_window.
enum {
  VALETH_LAUNCHER_PLAY = 0,
  VALETH_LAUNCHER_CLOSED = 1,
  VALETH_LAUNCHER_WINDOW_FAILED = 2,
  VALETH_LAUNCHER_RELAUNCH = 3,
};

// Runs the launcher window. settings and host may be null. On PLAY the chosen
// image path is written into out_path; when the window cannot be opened the
// settings block and out_path are left as they were.
PSX_API int valeth_launcher_run_window(const char* title, ValethLauncherCSettings* settings,
                                       const ValethLauncherCHost* host, const char* reserved,
                                       const char* initial_image, char* out_path, size_t out_size);
// With a non-zero flag SDL stays initialised when the launcher window closes.
PSX_API void valeth_launcher_set_preserve_sdl(int preserve);
