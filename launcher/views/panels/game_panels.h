// The "game" and "system" panels: the box art, the disc verdict, the chosen
// file and the browse button of the game card; the BIOS line with Browse,
// the switch back to OpenBIOS and the profile-guided FMV build of the
// system page. Both redraw from the model every frame and act through the
// model and the file-picker dispatch.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// Set by the dashboard's player section before it draws the game panel:
// the card then has a fixed height.
extern bool g_game_panel_fixed;

PSX_API void launcher_ui_game_card(LauncherModel* model, const LauncherTheme* theme, bool fixed);
PSX_API void launcher_ui_system_page(LauncherModel* model, const LauncherTheme* theme);
// The art's height for the space the card may use: that space less what
// the rest of the card needs, kept within 248..368.
PSX_API float launcher_ui_game_art_height(const LauncherModel* model, float available_height);
