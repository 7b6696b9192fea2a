// The controller panel of the dashboard: a card per visible player with
// the pad picture, the pad-mode buttons, the input-source combo, the
// Configure button and whether the player has an input. Everything goes
// through the model's source and pad-mode operations and the bind store;
// the panel keeps nothing between frames. Front-end thread, inside an ImGui
// frame.
#pragma once

#include <stdint.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// At most this many gamepads are offered in one source list.
#define LAUNCHER_SOURCE_CANDIDATES 32

// A gamepad the source list offers.
struct LauncherSourceCandidate {
  char guid[40];
  char name[64];   // "Controller" for an empty name or "Gamepad"
  uint32_t instance_id;  // 0 while the pad is not connected
  bool connected;
  bool in_use;     // another visible player plays on it
  bool selected;   // this player plays on it
};

// The "controller" panel's draw function (launcher_ui_controller_panel) is
// declared with the panel table.
PSX_API void launcher_ui_player_card(LauncherModel* model, const LauncherTheme* theme, int player, float card_width);
// The entries of player's open source combo.
PSX_API void launcher_ui_source_list(LauncherModel* model, int player);
// The gamepads the list offers player, in their order: the stored profiles
// (PlayStation only), the player's own pad, then the connected pads.
// Returns the count.
PSX_API int launcher_ui_source_candidates(const LauncherModel* model, int player,
                                          LauncherSourceCandidate out[LAUNCHER_SOURCE_CANDIDATES]);
// The netplay player number the first card shows: the session's seat, else
// the seat of the member named like the local player, else 1.
PSX_API int launcher_ui_netplay_player_number(const LauncherModel* model);
