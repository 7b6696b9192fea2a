// The game image and the disc set of the launcher model. The player chooses
// one image, or one per disc of the host's disc set (up to eight). Disc
// platforms have the host's disc check judge the image; cartridge images are
// hashed here against the host's expected CRC-32, SHA-256 and SHA-1. A
// chosen SBI file goes to the host's subchannel import, whose output becomes
// the image. Every change that moves the selected disc also sets the
// settings' 1-based selected disc. Front-end thread only.
#pragma once

#include "launcher/core/launcher_model.h"

// Chooses the image (null or empty: none) and checks it; returns the MSU-1
// prompt flag.
PSX_API int launcher_model_set_rom(LauncherModel* model, const char* path);
// Selects a disc of the set and makes its path the image; ignored out of
// range or when already selected.
PSX_API void launcher_model_select_disc(LauncherModel* model, int index);
// Sets one disc's own path (an SBI goes through the import first).
PSX_API void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
// Fills the missing discs from the naming pattern ("Disc 1", "CD1") of the
// first disc whose file opens; the number of discs filled.
PSX_API int launcher_model_autofill_sibling_discs(LauncherModel* model);
PSX_API int launcher_model_disc_count(const LauncherModel* model);
// The selected disc within the set (0 for a negative value); -1 without discs.
PSX_API int launcher_model_disc_selected(const LauncherModel* model);
// The row's number, index + 1 when it has none; 0 out of range.
PSX_API int launcher_model_disc_number(const LauncherModel* model, int index);
// The row's label, else "Disc N"; "" out of range.
PSX_API const char* launcher_model_disc_label(LauncherModel* model, int index);
// The disc's own path, else the row's default path, else "".
PSX_API const char* launcher_model_disc_path(const LauncherModel* model, int index);
// The file-name part of the row's default path; "" when there is none.
PSX_API const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index);
// 1 when the disc's path opens for reading.
PSX_API int launcher_model_disc_ready(const LauncherModel* model, int index);
PSX_API int launcher_model_discs_ready_count(const LauncherModel* model);
PSX_API const char* launcher_model_rom_path(const LauncherModel* model);
// The patched image when one is in force, else the chosen image; "" for a
// null model.
PSX_API const char* launcher_model_effective_rom_path(const LauncherModel* model);
// 1 when the image meets every expectation the host declares and it
// declares at least one.
PSX_API int launcher_model_rom_verified(const LauncherModel* model);
