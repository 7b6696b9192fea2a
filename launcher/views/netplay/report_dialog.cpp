#include "launcher/views/netplay/report_dialog.h"

void launcher_ui_report_message_dialog(LauncherModel*, const LauncherTheme*) {}
