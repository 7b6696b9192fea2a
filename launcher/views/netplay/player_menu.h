// The right-click menu on a player's name in the lobby views: ignore or
// block the player's account (kept in moderation.ini), report the chat
// line it was opened on to the lobby server, open the moderation list.
// Only online (net_mode 2): LAN and direct players have no account.
// Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Attaches the menu to the last drawn item. account_id is empty for a
// signed-out player; message_id names the chat line (null or empty: none).
PSX_API void launcher_ui_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id,
                                     const char* name, const char* message_id);
