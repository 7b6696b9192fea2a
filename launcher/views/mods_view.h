// The themed mods view (view 4): the feature and package lists of the mod
// provider with their action bars.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/ui_nav.h"
#include "launcher/views/frontend_globals.h"
#include "launcher/views/themed_widgets.h"
#include "runtime/core/export.h"

// Selected tab and the first entry drawn (the selected row is g_mods_row).
extern int g_mods_tab, g_mods_first;

// Draws nothing yet.
PSX_API void launcher_ui_mods_view(LauncherModel* model, const LauncherTheme* theme, ImDrawList* dl,
                                   const LauncherDashLayout& layout, const LauncherNavInput& nav);
