// The launcher's background jobs and the toolchain step of the first-run
// setup. A host without build jobs has nothing to run: its toolchain counts
// as ready.
#pragma once

#include "launcher/core/launcher_model.h"

// The toolchain state for the setup wizard, set at init.
PSX_API void launcher_model_init_toolchain(LauncherModel* model);
