// The netplay dialogs of the secondary views: the "Player Name" modal
// with its Discord sign-in part, and the automatch queue picker and "Match
// found" offer. Each opens from its model flag or the service's state and
// does nothing without a netplay table where the service is needed.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_player_name_dialog(LauncherModel* model, const LauncherTheme* theme);
PSX_API void launcher_ui_automatch_dialogs(LauncherModel* model, const LauncherTheme* theme);
