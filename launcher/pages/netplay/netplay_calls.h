// The launcher's calls into the host's netplay service table: connecting
// and listing lobby servers, joining a lobby or the automatch queue,
// reading the joined lobby, taking a started session and turning the
// service's error codes into messages. Without a table (this system's
// host) every call returns at once and leaves the model as it was; only
// the display name, the choice card and the mods summary work without one.
// Front-end thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "runtime/core/export.h"

// The joined lobby as the lobby views draw it, read afresh every frame.
struct LobbyStateSnapshot {
  LobbyMember seats[8];  // by seat
  bool seat_occupied[8];
  LobbyMember spectators[4];  // the current spectator page
  bool spectator_occupied[4];
  int32_t seat_count;            // 2..8
  int32_t spectator_count;       // the page's size, 0..4
  int32_t spectator_first_slot;  // the page's first member index
  int32_t seated;                // occupied seats
  int32_t players_missing_mods;  // occupied seats not ready
  char missing_mods_names[160];  // their names, ", " between them
  bool is_host, psx_link;        // psx_link: the multitap lobby
};

// The signed-in account's name, else the settings' player name.
PSX_API const char* launcher_ui_netplay_display_name(const LauncherModel* model);
// Rebuilds the lobby server list and the selected and preferred servers.
PSX_API void launcher_ui_netplay_refresh_lobbies(LauncherModel* model);
// Connects (when no attempt runs) and asks for a fresh lobby list.
PSX_API void launcher_ui_netplay_connect(LauncherModel* model);
// Turns the service's pending error code into the launcher's message.
PSX_API void launcher_ui_netplay_error_text(LauncherModel* model, const ValethLauncherCNetOps* ops);
PSX_API void launcher_ui_netplay_join_automatch(LauncherModel* model, const ValethLauncherCNetQueue* queue);
// Takes a started session for PLAY (exit request 1).
PSX_API void launcher_ui_netplay_start_session(LauncherModel* model);
// Sends the blocked accounts once per connection and whenever they change.
PSX_API void launcher_ui_netplay_sync_blocked(LauncherModel* model);
// The service's seat limit, when it gives one, becomes the model's lobby
// seat count.
PSX_API void launcher_ui_netplay_read_lobby_state(LauncherModel* model, const ValethLauncherCNetOps* ops,
                                                 LobbyStateSnapshot* out);
// Joins the lobby list's selected row (a password lobby opens its prompt).
PSX_API void launcher_ui_netplay_join_lobby(LauncherModel* model);
// What the player reads when every guest UDP port is taken.
inline constexpr const char* kLauncherNoGuestPort = "No free UDP port near 7778. Try again.";
// Joins a lobby row with a password on a free guest UDP port: 0 when that
// could not be tried (no port: the status says so), else 1 with the
// service's result; a join clears the status and records the row.
PSX_API int launcher_ui_netplay_join_row(LauncherModel* model, const ValethLauncherCNetLobby* row,
                                         const char* password, int* result);
// The lobby whose password prompt is open, as the list holds it now: 0 and
// "Selected lobby is no longer available." when it has left the list.
PSX_API int launcher_ui_netplay_prompted_lobby(LauncherModel* model, ValethLauncherCNetLobby* row);
// What joining a listed lobby leaves in the model: its LAN flag and
// address (after "lan:") and its seat count.
PSX_API void launcher_ui_netplay_joined_row(LauncherModel* model, const ValethLauncherCNetLobby* row);
// The seats of a lobby for a game of n players: 2 for 1 or less, else at
// most 8.
PSX_API int launcher_ui_netplay_seats_for_players(int players);
// Forgets the blocked list sent (a new front-end run).
PSX_API void launcher_ui_netplay_reset();

// The lobby views' large choice card: true when clicked.
PSX_API bool launcher_ui_choice_card(const LauncherTheme* theme, const char* id, const char* title,
                                     const char* description, bool primary, float width);
// "Mods: ..." for the provider's enabled features; false without one.
PSX_API bool launcher_ui_mods_summary(const ValethLauncherCModProvider* provider, char out[192]);
