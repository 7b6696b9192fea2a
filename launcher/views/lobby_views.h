// The lobby browser (view 3: the lobby servers and their lobbies) and the
// lobby room (view 7: the joined lobby's seats, chat and settings). Not
// drawn yet: the secondary driver calls them as its body pages.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_lobby_browser_view(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_lobby_room_view(LauncherModel* model, const LauncherTheme* theme);
// The Lobby Settings dialog reads the lobby's values afresh next time.
PSX_API void launcher_ui_lobby_settings_forget_values();
