// The launcher's front-end loop: a Dear ImGui context on the launcher
// window that draws the current view every frame until the player plays,
// relaunches or closes the window. Main thread only.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Runs the loop; the model's exit request when it ended with one (1 play,
// 3 relaunch, 2 closed), 2 when the window was closed first.
PSX_API int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
