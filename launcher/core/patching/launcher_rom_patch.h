// ROM patching of the launcher model: a player-chosen IPS or BPS patch
// applied to a verified cartridge image before play, published into the
// host's cache folder as "<base>-<patch sha1><ext>", and the host's MSU-1
// patch offered once for an image whose CRC-32 matched. Only hosts that
// offer them: the others' model functions return at their first check.
#pragma once

#include "launcher/core/launcher_model.h"

PSX_API void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
PSX_API void launcher_model_clear_rom_patch(LauncherModel* model);
PSX_API void launcher_model_toggle_rom_patch(LauncherModel* model);
// Before PLAY: 1 to go on (the patched image in force, or no patch), 0 to
// stop with the patch status text.
PSX_API int launcher_model_prepare_rom_patch(LauncherModel* model);
PSX_API void launcher_model_apply_msu1_patch(LauncherModel* model);
PSX_API void launcher_model_skip_msu1_patch(LauncherModel* model);
