// Switching every mod feature on or off in one go, all or nothing: when one
// switch fails, the ones already made are undone in reverse order.
// Front-end thread.
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// The outcome is the model's mod status line: the success text, or the
// error of the switch that failed.
PSX_API void launcher_ui_mods_set_all(LauncherModel* model, bool enable);
