/*
 * Defines the lower row's selection, starting at 0, and an empty drawing function.
 */
#include "launcher/views/home_summary.h"

int g_home_lower_card = 0;

void launcher_ui_home_summary(LauncherModel*, ImDrawList*, const LauncherDashLayout&, const LauncherNavInput&) {}
