// The two view drivers the front-end loop dispatches to each frame: the
// dashboard driver (home, settings, controller, mods, assist tools and
// credits) and the secondary driver (the netplay views, and every view
// while the player is in a lobby).
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/dashboard_view.h"
#include "runtime/core/export.h"

// A full-window "##launcher" window, empty for now.
PSX_API void launcher_ui_secondary_view(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// Forgets what the drivers kept from an earlier run (focus and status).
PSX_API void launcher_ui_views_reset();
// True when the secondary driver draws the model's view this frame.
PSX_API bool launcher_ui_view_is_secondary(const LauncherModel* model);
