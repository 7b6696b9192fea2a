// The settings behind a card of the home summary, as the rows of its
// pop-up list: the disc and where its image comes from, a player's pad
// mode, device and button mapping, or a memory-card slot's state and file.
// The rows are rebuilt every frame the pop-up is open; their actions change
// the model at once. Front-end thread.
#pragma once

#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/ui/ui_setting_rows.h"
#include "runtime/core/export.h"

// A card of the home summary: kind 0 the game, 1 a player (index the
// 0-based player), 2 a memory-card slot (index the 0-based slot).
struct LauncherHomeCard {
  int kind = 0;
  int index = 0;
};

PSX_API std::vector<LauncherSettingRow> launcher_ui_card_options(LauncherModel* model, const LauncherHomeCard& card);
// Asks for the disc image (or its SBI file) through the file-picker
// dispatch; the pick lands in the model as the game image.
PSX_API void launcher_ui_pick_disc_image(LauncherModel* model);

// The player cards show the pad mode: this host's input sources are
// offered.
inline bool launcher_ui_pad_mode_shown(const LauncherModel* m) { return m && m->input_sources_offered; }
// The host asks for no player cards: its controller page draws nothing.
inline bool launcher_ui_players_hidden(const LauncherModel* m) { return m && m->hide_bindings; }
// The pad mode player plays in (the model keeps one for player 1 and one
// for the others).
PSX_API int launcher_ui_player_pad_mode(const LauncherModel* model, int player);
// Its name, translated: the platform's own name for it (empty when the
// platform has no such mode), else "Analog", "D-Pad" or "Hybrid".
PSX_API const char* launcher_ui_pad_mode_name(const LauncherModel* model, int player);
