// The themed mods view (view 4): the "Features" and "Installed" tabs of the
// mod provider, a scrolling list with On/Off switches, the selected entry's
// preview, the toolbar's action bars, the details pop-up and the install
// modal. Front-end thread, inside the dashboard's frame.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/ui/ui_nav.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"
#include "runtime/core/export.h"

// Selected tab and the first entry drawn (the selected row, counted among
// the list's selectable entries, is g_mods_row).
extern int g_mods_tab, g_mods_first;

// Draws into the layout's content rectangle; the theme goes to the install
// modal.
PSX_API void launcher_ui_mods_view(LauncherModel* model, const LauncherTheme* theme, ImDrawList* dl,
                                   const LauncherDashLayout& layout, const LauncherNavInput& nav);
