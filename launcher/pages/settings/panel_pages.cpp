// The save panel's draw function. The other panels live with their pages:
// the game and system panels and the video page with their views
// (game_panels.cpp, video_page.cpp), audio, controller configuration and
// the small panels in launcher/pages.
#include "launcher/pages/settings/panel_pages.h"

#include "launcher/pages/dashboard/saves_page.h"

void launcher_ui_save_panel(LauncherModel* m, const LauncherTheme* th) { launcher_ui_saves_page(m, th); }
