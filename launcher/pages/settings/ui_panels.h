// The front-end's table of panels: every panel a view can draw, by name,
// with its availability test and draw function. Views look a panel up by
// name in their platform's list and draw it only when it is available.
#pragma once

#include <stdint.h>

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

struct LauncherModel;

struct LauncherPanel {
  const char* name;  // lower-case key, compared exactly
  uint32_t group;    // 0 dashboard game card, 1 settings, 2 controller configuration
  uint32_t kind;     // 0 main panel, 1 side column, 2 apart from the columns
  int (*available)(const LauncherModel* model);  // null: always available
  void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};

extern "C" {
PSX_API const char* launcher_backend_name(void);
// The first row; the table ends with a row whose name is null.
PSX_API const LauncherPanel* launcher_panels_all(void);
PSX_API const LauncherPanel* launcher_panel_find(const char* name);
PSX_API bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
}

// The row of name when names (null-terminated) lists it and it is
// available for the model; otherwise null.
PSX_API const LauncherPanel* launcher_ui_find_available_panel(const char* const* names, const char* name,
                                                              const LauncherModel* model);

// Availability tests of the table.
PSX_API int launcher_ui_identity_available(const LauncherModel* model);
PSX_API int launcher_ui_save_available(const LauncherModel* model);
PSX_API int launcher_ui_tpak_available(const LauncherModel* model);
PSX_API int launcher_ui_input_available(const LauncherModel* model);
PSX_API int launcher_ui_system_available(const LauncherModel* model);
PSX_API int launcher_ui_solar_available(const LauncherModel* model);
