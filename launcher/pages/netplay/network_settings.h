// The netplay network settings file, "saves/netplay/network settings"
// under the working folder: three lines "lobby_url=", "preferred_ip=" and
// "preferred_port=". The Network Settings and Host Lobby dialogs write it;
// the lobby browser reads it.
#pragma once

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// Creates the folders (0755) and replaces the file: the lobby server URL,
// the preferred address (else the advertised one) and the port text. A
// file that cannot be opened is skipped without a word.
PSX_API void launcher_ui_write_network_settings(const LauncherModel* model);
// Reads the file into the model: a non-empty lobby_url sets the lobby
// server URL, preferred_ip the advertised and preferred addresses,
// preferred_port the port text; other lines and empty values change
// nothing. False when there is no file to read.
PSX_API bool launcher_ui_read_network_settings(LauncherModel* model);
