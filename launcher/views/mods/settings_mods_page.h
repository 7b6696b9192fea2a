// The plain mods screen's "Features" page: a toolbar (install packages, add
// a texture pack, enable or disable all, search), the mod status line, the
// sorted feature list under collapsing group headers and, beside it, the
// selected feature's detail pane. Everything is read from the provider on
// every frame. Front-end thread, inside an ImGui window.
#pragma once

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Draws nothing without a provider that has the feature operations.
PSX_API void launcher_ui_settings_mods_page(LauncherModel* model, const LauncherTheme* theme);
// The pane of one feature row: its heading, origin, author and source,
// notes, camera, texture-pack and resource sections, the resolver's
// findings and an editor per option, drawn into the current child window.
PSX_API void launcher_ui_mod_detail_pane(LauncherModel* model, const LauncherTheme* theme,
                                         const ValethLauncherCModFeature& feature);
