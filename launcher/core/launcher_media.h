// Memory cards and the other media extras of the launcher model.
#pragma once

#include "launcher/core/launcher_model.h"

// Stores the card path of slot 0 or 1 (null: empty) and summarises the card
// through the host's callback.
PSX_API void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
// The used-block mask of a slot (bit n: block n + 1 in use).
PSX_API uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot);
// Reads the game password again from the host's password files.
PSX_API void launcher_model_password_reload(LauncherModel* model);
