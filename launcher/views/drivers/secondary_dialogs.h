// The modal dialogs that end every secondary view frame, in their order:
// the skip confirmation, the player name dialog, network settings, host
// lobby, join lobby, join direct, the automatch dialogs, the moderation
// list, the message report and the restore confirmation.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_secondary_dialogs(LauncherModel* model, const LauncherTheme* theme);
