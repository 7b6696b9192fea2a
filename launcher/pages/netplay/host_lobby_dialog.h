// The "Host Lobby" dialog: a lobby's name, type, seats, address, port and
// password, and Create Lobby. Not drawn yet: the secondary driver's dialog
// run calls it at its place.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_host_lobby_dialog(LauncherModel* model, const LauncherTheme* theme);
