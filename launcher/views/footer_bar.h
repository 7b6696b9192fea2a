// The launcher's footer bar under the secondary views' body: its actions
// (Host Lobby, Join Direct, automatch) and status line. Not drawn yet: the
// secondary driver calls it at its place.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_footer_bar(LauncherModel* model, const LauncherTheme* theme);
