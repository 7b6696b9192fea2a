// The PlayStation players' gamepad sources as the launcher keeps them:
// the names of the gamepads the players chose, from the profile store of
// input.ini beside keybinds.ini. Launcher UI thread only.
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// For every gamepad player with a GUID and a weak name (empty or
// "Gamepad"): the stored name, else "Controller" with the GUID's end.
PSX_API void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// The input.ini path beside the key-binding file (a scratch buffer shared
// by the callers).
const char* launcher_binds_psx_input_ini(void);
