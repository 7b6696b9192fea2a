// The pages fixture with the dashboard's front-end state (status message,
// press flash, focus mode, remembered selections, dialog requests) cleared
// before and after each test, so one test's leftovers do not steer another.
#pragma once

#include "launcher/pages/settings/small_pages.h"
#include "launcher/views/dashboard/dashboard_dialogs.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"
#include "launcher/views/drivers/view_drivers.h"
#include "pages_fixture.h"

namespace launcher_test {

inline void reset_dashboard_state() {
  launcher_ui_views_reset();
  launcher_ui_tpak_request = -1;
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
