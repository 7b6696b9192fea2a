// The sections of the themed settings view, built from the model each
// frame: Display, Image, Audio, Input, System, Hotkeys and Launcher, each
// only with the rows the host offers and never empty. The rows' actions
// are the settings-row actions (row_actions.h). Front-end thread.
#pragma once

#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "runtime/core/export.h"

PSX_API std::vector<LauncherSettingSection> launcher_ui_settings_rows(LauncherModel* model);
// The System section's "BIOS" row: the built-in browser when the player
// asked for it or no desktop picker runs, else the desktop picker, whose
// answer becomes the requested BIOS.
PSX_API void launcher_ui_bios_row_press(LauncherModel* model);
