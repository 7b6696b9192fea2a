// The game image and the disc set of the launcher model: choosing an image,
// the disc the image belongs to and the host's verdict on it.
#pragma once

#include "launcher/core/launcher_model.h"

// Chooses the image (null or empty: none) and checks it; returns the MSU-1
// prompt flag.
PSX_API int launcher_model_set_rom(LauncherModel* model, const char* path);
// The patched image when one is in force, else the chosen image; "" for a
// null model.
PSX_API const char* launcher_model_effective_rom_path(const LauncherModel* model);
