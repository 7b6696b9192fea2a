// The row record of every row-based page (label, value, help line and the
// actions input runs), titled sections of rows, the two standard row
// builders and the input rules a row list applies to its focused row.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/pages/ui/ui_nav.h"
#include "runtime/core/export.h"

struct LauncherModel;

struct LauncherSettingRow {
  std::string label;  // translated
  std::string value;  // may be empty
  std::string help;   // may hold the tokens "{OK}" and "{ALT}"
  int32_t kind = 0;   // 0 adjust row, 1 press row; others only show their value
  bool disabled = false;
  std::function<void(int)> adjust;  // step -1 or +1 (adjust rows)
  std::function<void()> press;      // press rows
  std::function<void()> secondary;  // Tab / Triangle
};
using SettingsRow = LauncherSettingRow;

struct LauncherSettingSection {
  std::string title;
  std::vector<LauncherSettingRow> rows;
};
using SettingsSection = LauncherSettingSection;

// A choice row: value is the getter's text now; a step of 0 or more moves
// forward once, a negative step one choice back (the cycle is found by
// stepping until the text returns, at most 64 times).
PSX_API LauncherSettingRow launcher_ui_make_cycle_row(const char* label_key, std::function<std::string()> value,
                                                      const char* help_key, std::function<void()> step);
// An "On"/"Off" row whose adjust passes the step to the action.
PSX_API LauncherSettingRow launcher_ui_make_toggle_row(const char* label_key, bool state, const char* help_key,
                                                       std::function<void(int)> action);
inline LauncherSettingRow launcher_ui_cycle_row(const char* label_key, std::function<std::string()> value,
                                                const char* help_key, std::function<void()> step) {
  return launcher_ui_make_cycle_row(label_key, std::move(value), help_key, std::move(step));
}
inline LauncherSettingRow launcher_ui_toggle_row(const char* label_key, bool state, const char* help_key,
                                                 std::function<void(int)> action) {
  return launcher_ui_make_toggle_row(label_key, state, help_key, std::move(action));
}

// Runs what this frame's input asks of the focused row: Left/Right adjust
// by -1/+1 and OK by +1 on adjust rows, OK presses press rows, the
// alternate action runs secondary; a disabled row takes nothing.
PSX_API void launcher_ui_row_apply_input(const LauncherSettingRow& row, const LauncherNavInput& nav);

// Value getters of the choice rows, by row label ("Language", "Sample
// rate", ...); null for a label without one.
PSX_API std::function<std::string()> launcher_ui_row_value_getter(const char* label, const LauncherModel* model);
