// The footer bar of the secondary view driver, drawn under the view's
// content: a gradient line, then the view's row of actions: the "Skip
// launcher on boot" checkbox on the dashboard, Restore Defaults on the
// settings, the lobby row under a lobby room, the lobby-list row under the
// lobby browser, and NETPLAY and PLAY elsewhere. It keeps no state; every
// action goes through the model. Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Draws the footer at the cursor, across the available width.
PSX_API void launcher_ui_footer_bar(LauncherModel* model, const LauncherTheme* theme);
// Why the footer's PLAY is disabled, in the order the player should fix
// things; null when it is enabled.
PSX_API const char* launcher_ui_footer_play_hint(const LauncherModel* model);
