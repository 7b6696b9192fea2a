// The panels' pages are filled in by their own pages; until then a panel
// draws nothing, so the views lay out around it. The game and system panels
// live with their views (game_panels.cpp), the other drawn panels with their
// pages.
#include "launcher/pages/panel_pages.h"

#include "launcher/pages/saves_page.h"

void launcher_ui_save_panel(LauncherModel* m, const LauncherTheme* th) { launcher_ui_saves_page(m, th); }
void launcher_ui_video_panel(LauncherModel*, const LauncherTheme*) {}
void launcher_ui_audio_panel(LauncherModel*, const LauncherTheme*) {}
void launcher_ui_controller_config_panel(LauncherModel*, const LauncherTheme*) {}
