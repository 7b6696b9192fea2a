// The pages fixture with the dashboard's front-end state (status message,
// press flash, focus mode, remembered selections, dialog requests) cleared
// before and after each test, so one test's leftovers do not steer another.
#pragma once

#include "launcher/pages/small_pages.h"
#include "launcher/views/dashboard_dialogs.h"
#include "launcher/views/frontend_globals.h"
#include "launcher/views/themed_widgets.h"
#include "pages_fixture.h"

namespace launcher_test {

inline void reset_dashboard_state() {
  g_edit_value_open = g_rename_open = g_uninstall_pending = false;
  g_edit_value_buf[0] = g_rename_buf[0] = g_status_text[0] = '\0';
  g_status_until = g_play_flash_until = 0.0;
  g_nav_mode = 0;
  g_home_card = g_settings_tab = g_settings_row = g_settings_scroll = g_mods_row = 0;
  launcher_ui_tpak_request = -1;
  launcher_ui_dashboard_dialogs_reset();
}

class DashboardStateTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    reset_dashboard_state();
  }
  void TearDown() override {
    reset_dashboard_state();
    PagesTest::TearDown();
  }
};

}  // namespace launcher_test
