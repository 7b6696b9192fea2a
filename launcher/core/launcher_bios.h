// The BIOS state of the launcher model: what the host's BIOS check says of
// the chosen BIOS, shown as one status line.
#pragma once

#include "launcher/core/launcher_model.h"

// Asks the host's BIOS check about the settings' BIOS path and stores the
// verdict and its status text.
PSX_API void launcher_model_refresh_bios_status(LauncherModel* model);
