// The status texts of the mods pages: the line a failed provider operation
// leaves, the summary of a finished install job, whether an enabled feature
// takes camera input, and the text-option row of the option editor.
// Front-end thread.
#pragma once

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "runtime/core/export.h"

// Writes the provider's last error into the model's mod status line, or
// "The mod operation failed." when the provider has none to give.
PSX_API void launcher_ui_mod_error_status(LauncherModel* model);
// Writes the job's summary into the mod status line and ends the job
// (clears its active flag).
PSX_API void launcher_ui_install_result_status(LauncherModel* model, LauncherModInstallJob* job);
// An enabled feature of the provider takes camera input: the binding pages
// then show the camera bindings.
PSX_API bool launcher_ui_camera_mods_present(const LauncherModel* model);
// The row of a text option: its name and a text field. True, with the new
// text in out, when the player leaves the field after changing it.
PSX_API bool launcher_ui_text_option_row(const ValethLauncherCModOption* option, char out[128]);
