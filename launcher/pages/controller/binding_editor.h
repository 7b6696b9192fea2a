// One player's controller settings as the themed views' row model: the
// sections "Buttons", "Device", "Shortcuts" (with host shortcuts) and
// "Camera" (player 1 with a camera mod), rebuilt every frame from the model.
// The editor draws nothing; its rows' actions start captures and change
// settings through the model and the binding files. Front-end thread.
#pragma once

#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "runtime/core/export.h"

PSX_API std::vector<LauncherSettingSection> launcher_ui_binding_editor(LauncherModel* model, int player);
