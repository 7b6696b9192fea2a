// Draw functions of the panel table.
#pragma once

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The functions take the model by pointer, so a forward declaration is enough here. All eight
// share one signature, model then theme with no result, which lets a table hold them as function
// pointers of a single type.
struct LauncherModel;

PSX_API void launcher_ui_game_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_controller_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_save_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_video_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_audio_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_system_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_solar_panel(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_controller_config_panel(LauncherModel* model, const LauncherTheme* theme);
