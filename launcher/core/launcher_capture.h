// The capture state of the launcher model: which button or hotkey the next
// key or pad input binds. The front-end's event loop feeds it.
#pragma once

#include "launcher/core/launcher_model.h"

// Starts capturing a key for button of the selected player; ignored outside
// the profile's buttons (at most 24, 12 without a profile).
PSX_API void launcher_model_begin_capture(LauncherModel* model, int button);
// Starts capturing the key of hotkey index (0..15).
PSX_API void launcher_model_begin_hk_capture(LauncherModel* model, int index);
