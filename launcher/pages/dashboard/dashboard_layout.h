// The dashboard's panel arrangement, the disc selector's text and the solar
// sensor panel. The layout keeps no state: it looks the platform's panels
// up every frame and sets the game panel's fixed-height flag and the save
// panel's fill flag around the panels it draws. Front-end thread, inside
// an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Below this layout width the panels stack at full width.
#define LAUNCHER_DASH_WIDE 820

// Draws the dashboard panels for the view driver's layout width.
PSX_API void launcher_ui_dashboard_layout(LauncherModel* model, const LauncherTheme* theme, int width);
// "Disc" for a single disc, else the selected disc's label.
PSX_API const char* launcher_ui_disc_combo(LauncherModel* model);
