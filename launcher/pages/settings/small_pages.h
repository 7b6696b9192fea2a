// The small pages with a fixed layout: the hotkey list, the input options
// (multitap, multitap analog, virtual stylus), the online identity, the
// credits, the assist tools with their shortcut bindings, and the Transfer
// Pak cartridges of another console's host. The panel table and the views
// call them with the model and the theme once per frame, inside an ImGui
// frame on the front-end thread; they read the model and change it only
// through its setters.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The "hotkeys" panel: the profile's hotkeys (all eleven without a mask,
// the three solar ones with the sensor) and their keys, in 1 to 3 columns.
PSX_API void launcher_ui_hotkeys_page(LauncherModel* model, const LauncherTheme* theme);
// The "input" panel: the multitap, multitap-analog and virtual-stylus
// switches the host offers.
PSX_API void launcher_ui_input_page(LauncherModel* model, const LauncherTheme* theme);
// The "identity" panel: the online player name and the host's note.
PSX_API void launcher_ui_identity_page(LauncherModel* model, const LauncherTheme* theme);
// The CREDITS view's page: the host's credits text.
PSX_API void launcher_ui_credits_page(LauncherModel* model, const LauncherTheme* theme);
// The ASSIST TOOLS view's page, drawn into the child window the view
// opened; it ends that child.
PSX_API void launcher_ui_assist_tools_page(LauncherModel* model, const LauncherTheme* theme);

// The "tpak" panel: one card per Transfer Pak port, side by side.
PSX_API void launcher_ui_tpak_panel(LauncherModel* model, const LauncherTheme* theme);
// One port's card: its cartridge picture and name, and the button that
// opens the pop-up.
PSX_API void launcher_ui_tpak_card(LauncherModel* model, const LauncherTheme* theme, int port);
// The Transfer Pak pop-up: opens for launcher_ui_tpak_request, then shows
// launcher_ui_tpak_port's cartridge, its battery save and their pickers.
PSX_API void launcher_ui_tpak_page(LauncherModel* model, const LauncherTheme* theme);
// The port whose pop-up is to open (-1 none), and the port the open pop-up
// shows.
extern int launcher_ui_tpak_request;
extern int launcher_ui_tpak_port;
