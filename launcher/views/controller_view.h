// The themed button mapping view (view 2 on the PlayStation): a player's
// binding sections as tabs over a row list.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui_nav.h"
#include "launcher/views/themed_widgets.h"
#include "runtime/core/export.h"

// Selected section, selected row and first visible row of the list.
extern int g_controller_section, g_controller_row, g_controller_scroll;

// Draws nothing yet.
PSX_API void launcher_ui_controller_view(LauncherModel* model, ImDrawList* dl, const LauncherDashLayout& layout,
                                         const LauncherNavInput& nav);
