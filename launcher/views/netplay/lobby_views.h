// The lobby browser (view 3: the listed lobbies, the players online and
// the server chat) and the lobby room (view 7: the joined lobby's seats,
// chat and dialogs), the secondary driver's body pages. Both draw nothing
// without a netplay table.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_lobby_browser_view(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_lobby_room_view(LauncherModel* model, const LauncherTheme* theme);
// The Lobby Settings dialog reads the lobby's values afresh next time.
PSX_API void launcher_ui_lobby_settings_forget_values();
// The browser reads the network settings file again on its next frame.
PSX_API void launcher_ui_lobby_browser_forget();
// Until this ImGui time the room declines swap requests without asking
// (the player chose "Keep my seat").
extern double g_decline_swaps_until;
