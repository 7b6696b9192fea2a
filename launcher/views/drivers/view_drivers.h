// The two view drivers the front-end loop dispatches to each frame: the
// dashboard driver (home, settings, controller, mods, assist tools and
// credits) and the secondary driver (the netplay views, and every view
// while the player is in a lobby).
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "runtime/core/export.h"

// The secondary driver: the netplay views, and every view while the player
// is in a lobby; logical_width goes to the players page.
PSX_API void launcher_ui_secondary_view(LauncherModel* model, const LauncherTheme* theme, float logical_width);
// ImGui times the sign-in pages started waiting (0: not waiting): for the
// saved sign-in check and for the browser.
extern double g_signin_check_since, g_signin_wait_since;
// The ROM patch picker's path.
extern char g_rom_patch_path_buf[512];
// Forgets what the drivers kept from an earlier run (focus and status).
PSX_API void launcher_ui_views_reset();
// True when the secondary driver draws the model's view this frame.
PSX_API bool launcher_ui_view_is_secondary(const LauncherModel* model);
