// The lobby room's two dialogs: "Lobby Settings" (the room's address and
// the match settings: input delay, prediction, multitap analog; only the
// host changes them) and "Lobby Mods" (the host picks the mods everyone
// runs; a guest sees the plan and downloads what it lacks). Front-end
// thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "runtime/core/export.h"

// Open while lobby_settings_open is set.
PSX_API void launcher_ui_lobby_settings_dialog(LauncherModel* model, const LauncherTheme* theme,
                                               const ValethLauncherCNetOps* ops);
// Open while lobby_mods_open is set and the model has a mod provider.
PSX_API void launcher_ui_lobby_mods_dialog(LauncherModel* model, const LauncherTheme* theme,
                                           const ValethLauncherCNetOps* ops);
