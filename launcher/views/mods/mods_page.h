// The plain mods screen's "Installed packages" page: Install and a search
// on top, the package list on the left and the selected package's facts,
// switch, version picker, removal and options on the right. With the
// feature operations it only lists packages, versions and removal.
// Front-end thread, inside an ImGui window.
#pragma once

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

PSX_API void launcher_ui_mods_page(LauncherModel* model, const LauncherTheme* theme);
// The page's search rule: name, id, author and description, ASCII letters
// in any case; an empty search matches every package.
PSX_API bool launcher_ui_text_filter_match(const char* search, const ValethLauncherCModPackage& package);
