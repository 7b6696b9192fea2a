// The footer's netplay rows: the lobby row under a lobby room (Leave
// Lobby, the settings and mods dialogs, the host's PLAY that starts the
// match) and the lobby-list row under the lobby browser (Host Lobby,
// Network Settings, Refresh, Join Direct or automatch), with the match
// start's automatic input delay and prediction. Front-end thread, inside
// an ImGui frame; the rows keep no state.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The row's place: the footer's left and right edges and the row's top.
struct LauncherFooterRow {
  float left, right, top;
};
inline constexpr float kLauncherFooterRowHeight = 46.0f;
// Below this footer width the lobby-list actions sit in a popup.
inline constexpr float kLauncherFooterNarrowWidth = 708.0f;

PSX_API void launcher_ui_footer_lobby_row(LauncherModel* model, const LauncherTheme* theme, LauncherFooterRow row);
PSX_API void launcher_ui_footer_lobby_list_row(LauncherModel* model, const LauncherTheme* theme,
                                               LauncherFooterRow row);

// The input delay in frames for the highest latency among the other
// members (ms), with rollback or with delay-sync.
PSX_API int launcher_ui_auto_input_delay(int latency_ms, bool rollback);
// The rollback prediction in frames for an input delay.
PSX_API int launcher_ui_auto_input_prediction(int delay_frames);
// The host starts the match: rollback, delay and prediction sent, ready
// state, then start_match (the session is taken at once when it started).
PSX_API void launcher_ui_lobby_start_match(LauncherModel* model);
