// The launcher's bind store: where the player's key and pad bindings and
// the hotkey map are read and written.
#pragma once

#include "launcher/core/launcher_model.h"

// Sets the store's two paths (null: the platform's defaults) for the run.
PSX_API void launcher_binds_load(LauncherModel* model, const char* binds_path, const char* binds_path2);
