/*
 * Defines the tab and scroll variables and a drawing function that does nothing.
 */
#include "launcher/views/mods_view.h"

int g_mods_tab = 0, g_mods_first = 0;

void launcher_ui_mods_view(LauncherModel*, const LauncherTheme*, ImDrawList*, const LauncherDashLayout&,
                           const LauncherNavInput&) {}
