/*
 * Draws nothing: both arguments are ignored, so null is accepted.
 */
#include "launcher/views/footer_bar.h"

void launcher_ui_footer_bar(LauncherModel*, const LauncherTheme*) {}
