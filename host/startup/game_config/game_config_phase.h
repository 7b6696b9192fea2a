// The game configuration phase: finding game.toml and reading it. A missing
// game.toml is no failure: the program then runs without one.
#pragma once

#include <string>

#include "host/runtime/runtime_settings.h"  // g_active_config_path
#include "host/startup/startup_state.h"

// Finds game.toml (--game as written when absolute, else looked up like any
// file the player names; "game.toml" without --game), reads it and hands
// its sections to their owners. False with the message line (no newline) in
// error when it cannot be read or applied; the reader's text is folded into
// that one line.
bool host_load_game_config(HostStartupState* state, const char* program_path, std::string* error);

// Folds a message onto one line: every run of white space that holds a line
// break becomes one blank; trailing white space goes.
std::string host_fold_message(const std::string& text);
