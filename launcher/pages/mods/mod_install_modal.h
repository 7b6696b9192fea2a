// The modal that accompanies the package-install job: the trust prompt for
// a package with native code, else the progress panel. Drawn every frame by
// the view drivers; only the job's owner model sees it. Front-end thread.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_mod_install_modal(LauncherModel* model, const LauncherTheme* theme);
