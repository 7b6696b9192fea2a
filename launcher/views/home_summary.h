// The home summary of the themed dashboard (view 0): the game, controller
// and memory-card cards in the dashboard's content rectangle.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui_nav.h"
#include "launcher/views/frontend_globals.h"
#include "launcher/views/themed_widgets.h"
#include "runtime/core/export.h"

// Selected card of the lower row (the upper row's is g_home_card).
extern int g_home_lower_card;

// Draws nothing yet.
PSX_API void launcher_ui_home_summary(LauncherModel* model, ImDrawList* dl, const LauncherDashLayout& layout,
                                      const LauncherNavInput& nav);
