/*
 * Defines the view's selection and scroll state; its draw function is empty.
 */
#include "launcher/views/controller_view.h"

int g_controller_section = 0, g_controller_row = 0, g_controller_scroll = 0;

void launcher_ui_controller_view(LauncherModel*, ImDrawList*, const LauncherDashLayout&, const LauncherNavInput&) {}
