// Scripted launcher automation: DUD_SCRIPT holds commands separated by ";"
// that switch views, pick players, start captures, resize the window,
// click, press keys, type, wait and take screenshots. The front-end loads
// the script once per run and, each frame after drawing and before
// presenting, runs at most one command; a finished script closes the
// launcher. Input goes in as ordinary SDL events. Front-end thread only.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"

PSX_API void launcher_debug_init(void);
PSX_API int launcher_debug_active(void);
PSX_API void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// Writes the lower-left width x height pixels of the current GL read buffer
// as a PNG, top row first; 1 on success.
PSX_API int launcher_capture_png(const char* path, int width, int height);
