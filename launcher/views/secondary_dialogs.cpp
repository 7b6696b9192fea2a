/*
 * Passes one model and theme to the player-name dialog, then the automatch dialogs.
 */
#include "launcher/views/secondary_dialogs.h"

#include "launcher/views/netplay_dialogs.h"

void launcher_ui_secondary_dialogs(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_player_name_dialog(m, th);
  launcher_ui_automatch_dialogs(m, th);
}
