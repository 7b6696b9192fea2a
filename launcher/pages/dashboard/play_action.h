// PLAY and the dashboard's command entries. PLAY checks that the game can
// start, prepares the patched image when a ROM patch is in use, commits the
// mod plan through the mod provider and then asks the front-end loop to end
// with "play"; when something is missing it says why, opens the BIOS prompt
// or starts the first-run setup instead. Front-end thread, inside an ImGui
// frame (the press flash and the status message use ImGui's clock).
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// The command entries, by number.
enum {
  LAUNCHER_COMMAND_GAME = 0,
  LAUNCHER_COMMAND_CONFIG = 1,
  LAUNCHER_COMMAND_MODS = 2,
  LAUNCHER_COMMAND_NETPLAY = 3,
  LAUNCHER_COMMAND_ASSIST = 4,
  LAUNCHER_COMMAND_CREDITS = 5,
  LAUNCHER_COMMAND_EXIT = 6,
  LAUNCHER_COMMAND_START = 7,
};

// The PLAY action. It leaves the model in one of these states: unchanged
// apart from the press flash and a status message (a block reason, a failed
// mod commit), the BIOS prompt open, the setup wizard requested, the mods
// view current (the ROM patch could not be prepared), or exit request 1.
PSX_API void launcher_ui_play(LauncherModel* model);
// Runs one command entry (0..7): the views open with the focus in the page
// and the page's selection at its first entry (Netplay only switches the
// view), Exit asks the loop to close, Start runs PLAY. Other numbers do
// nothing.
PSX_API void launcher_ui_command_bar_action(LauncherModel* model, int entry);
