#include "launcher/views/lobby_views.h"

namespace {
// Whether the Lobby Settings dialog holds the lobby's values.
bool g_lobby_settings_loaded = false;
}  // namespace

void launcher_ui_lobby_browser_view(LauncherModel*, const LauncherTheme*) {}
void launcher_ui_lobby_room_view(LauncherModel*, const LauncherTheme*) {}
void launcher_ui_lobby_settings_forget_values() { g_lobby_settings_loaded = false; }
