// The themed button mapping view (view 2 on the PlayStation): the binding
// editor's sections for the controller page's player as tabs over a row
// list, and the "Map all", "Defaults" and "Save profile" bars under it.
// Front-end thread, inside the dashboard's frame.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui/ui_nav.h"
#include "launcher/views/themed/themed_widgets.h"
#include "runtime/core/export.h"

// Selected section, selected row and first visible row of the list.
extern int g_controller_section, g_controller_row, g_controller_scroll;

PSX_API void launcher_ui_controller_view(LauncherModel* model, ImDrawList* dl, const LauncherDashLayout& layout,
                                         const LauncherNavInput& nav);
