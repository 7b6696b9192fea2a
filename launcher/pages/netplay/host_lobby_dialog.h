// The "Host Lobby" dialog, open while the model's host_lobby_open is set:
// the lobby's name, type, seats and spectators, the advertised address and
// UDP port, a password, and Create Lobby through the netplay table (the
// match settings first). Its status line lives while it is open.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_host_lobby_dialog(LauncherModel* model, const LauncherTheme* theme);
