// The input sources a player steps through on the themed rows: none, the
// keyboard (with and without the mouse for player 1) and the gamepads, the
// stored profiles first so that a known pad can be chosen while unplugged.
// A pad another visible player uses is left out. Front-end thread.
#pragma once

#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/controller/input_source_choice.h"
#include "runtime/core/export.h"

// The choices of player (0-based) in display order, the current one marked.
PSX_API std::vector<LauncherInputSourceChoice> launcher_ui_input_source_choices(const LauncherModel* model,
                                                                                int player);
// Moves player's source from the selected choice by step (-1 or +1) with
// wrap-around and applies the new choice. Both the binding editor's
// "Input source" row and the card options' "Device" row call this one.
PSX_API void launcher_ui_input_source_step(LauncherModel* model, int player, int step);
