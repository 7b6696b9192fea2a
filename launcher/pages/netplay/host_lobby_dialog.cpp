#include "launcher/pages/netplay/host_lobby_dialog.h"

void launcher_ui_host_lobby_dialog(LauncherModel*, const LauncherTheme*) {}
