// The plain Settings view (the platform's settings panels in one or two
// columns) and the three value rows the video panel draws itself.
#pragma once

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

struct LauncherModel;

// True while this frame's Settings view uses two columns; written before
// any panel draws.
extern bool g_settings_two_columns;

PSX_API void launcher_ui_settings_page(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_fullscreen_row(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_window_scale_row(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_run_ahead_row(LauncherModel* model, const LauncherTheme* theme);
