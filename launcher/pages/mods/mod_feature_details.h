// The rows of the themed mods view's details pop-up: for a mod feature its
// switch, its options, the files it needs and its texture-pack and camera
// rows; for a package its version switcher, its facts and "Uninstall…".
// Every row action holds copies of what it needs, so a list describes one
// moment; the caller builds a new one to show an action's effect. Draws
// nothing. Front-end thread.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "runtime/core/export.h"

// Rows for a feature or package entry; empty without a provider or for
// any other kind of entry.
PSX_API std::vector<LauncherSettingRow> launcher_ui_mod_feature_details(LauncherModel* model,
                                                                        const LauncherModListEntry& item);

// Moves a choice option step places from the choice whose value is
// current (the first one when none is), wrapping around.
PSX_API void launcher_ui_mod_choice_step(LauncherModel* model, const char* package_id, const char* feature_id,
                                         const char* option_id, int choice_count, const std::string& current,
                                         int step);
// Selects the installed version step places from the selected one,
// wrapping around.
PSX_API void launcher_ui_mod_version_step(LauncherModel* model, const char* package_id, int step);
// Asks for the resource's folder or file and hands the path to the
// provider ("<name> verified. Changes apply on Start."); a cancelled picker
// changes nothing. The patterns are trimmed.
PSX_API void launcher_ui_mod_resource_pick(LauncherModel* model, const ValethLauncherCModFeature& feature,
                                           const ValethLauncherCModResource& resource);
// The same pick with what follows "<name> verified." on success. The
// patterns are always trimmed: a blank after a comma would make the picker
// refuse every file of that pattern. The pickers take an empty filter
// description as none.
PSX_API void launcher_ui_mod_pick_resource_path(LauncherModel* model, const ValethLauncherCModFeature& feature,
                                                const ValethLauncherCModResource& resource,
                                                const char* success_tail);
// The resource names a folder ("directory" or "folder"), not a file.
PSX_API bool launcher_ui_mod_resource_is_folder(const ValethLauncherCModResource& resource);
// A resource's file patterns: split at ",", each piece without its leading
// and trailing spaces, empty pieces dropped.
PSX_API std::vector<std::string> launcher_ui_mod_patterns(const char* patterns);
