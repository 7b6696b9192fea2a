// The two view drivers the front-end loop dispatches to each frame: the
// dashboard driver (home, settings, controller, mods, assist tools and
// credits) and the secondary driver (the netplay views, and every view
// while the player is in a lobby).
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// For now one window over the whole viewport with the game's title, the
// view's name, the image the host would boot and "Play" (also Return) and
// "Quit". Play starts the game only when the model says it can; a refused
// Play shows the BIOS status line from then on. Both drivers draw the
// built-in file browser's popup while it is open.
PSX_API void launcher_ui_dashboard_view(LauncherModel* model, const LauncherTheme* theme);
// A full-window "##launcher" window, empty for now.
PSX_API void launcher_ui_secondary_view(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// Forgets what the drivers kept from an earlier run (the refused Play).
PSX_API void launcher_ui_views_reset();
// True when the secondary driver draws the model's view this frame.
PSX_API bool launcher_ui_view_is_secondary(const LauncherModel* model);
