/*
 * Clears the focus, lobby values and sign-in waits left from an earlier run, and selects the
 * secondary driver for views 3, 7, 8 and 9 or for any view while the player is in a lobby.
 */
#include "launcher/views/drivers/view_drivers.h"

#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "launcher/views/dashboard/dashboard_dialogs.h"
#include "launcher/views/dashboard/dashboard_view.h"
#include "launcher/views/netplay/lobby_views.h"

void launcher_ui_views_reset() {
  launcher_ui_dashboard_reset();
  launcher_ui_dashboard_dialogs_reset();
  launcher_ui_netplay_reset();
  launcher_ui_lobby_browser_forget();
  launcher_ui_lobby_settings_forget_values();
  g_decline_swaps_until = 0.0;
  g_signin_check_since = g_signin_wait_since = 0.0;
}

bool launcher_ui_view_is_secondary(const LauncherModel* m) {
  const uint32_t v = m->view;
  return v == 3 || v == 7 || v == 8 || v == 9 || launcher_netplay_in_lobby(m);
}
