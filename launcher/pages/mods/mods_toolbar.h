// The commands of the themed mods view as list entries: install packages
// from files, add a texture-pack folder, enable all, disable all.
// Front-end thread.
#pragma once

#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/mods/mod_list.h"
#include "runtime/core/export.h"

// Empty when the model or its provider is null; the texture-pack command
// only with add_texture_pack, enable/disable all only with the feature
// operations.
PSX_API std::vector<LauncherModListEntry> launcher_ui_mods_toolbar(LauncherModel* model);

// The package file extension and the picker's filter name the provider
// gives, else ".durodi" and "Corvane mod package (.durodi)".
PSX_API const char* launcher_ui_mod_package_extension(const ValethLauncherCModProvider* provider);
PSX_API const char* launcher_ui_mod_package_filter(const ValethLauncherCModProvider* provider);

// The Install command: a multi-file pick of the provider's package files
// that starts the install job.
PSX_API void launcher_ui_mod_install_pick(LauncherModel* model);
// The plain pages' Install button, "<install_word> <extension>", running
// the Install command when pressed.
PSX_API void launcher_ui_mod_install_button(LauncherModel* model, const char* install_word);
PSX_API void launcher_ui_mods_enable_all_action(LauncherModel* model);
PSX_API void launcher_ui_mods_disable_all_action(LauncherModel* model);
