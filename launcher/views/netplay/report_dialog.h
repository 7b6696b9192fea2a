// The "Report Message" dialog of the lobby chat: a reason, a note and Send
// Report. Not drawn yet: the secondary driver's dialog run calls it at its
// place.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_report_message_dialog(LauncherModel* model, const LauncherTheme* theme);
