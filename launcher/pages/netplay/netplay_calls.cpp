/*
 * Carries the launcher's netplay actions to the service's function table and turns the answers
 * into model state and status text. Joining runs from the selected row, through a password prompt
 * if the lobby is locked, to launcher_ui_netplay_join_row, which records the joined lobby in the
 * model. Starting copies the service's session into the model and the settings and sets the exit
 * code. The blocked list last sent and the id of the prompted lobby persist between calls until
 * launcher_ui_netplay_reset. Entries of the table are optional, so each is tested before it is
 * called.
 */
#include "launcher/pages/netplay/netplay_calls.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/util/moderation.h"
#include "launcher/core/util/udp_ports.h"
#include "launcher/pages/mods/mod_status.h"

namespace {

// What the lobby service's error codes mean to the player.
struct ErrorMessage {
  const char* code;
  const char* text;
};
// Looked up by exact code in launcher_ui_netplay_error_text. The name and cooldown codes are
// handled there before the lookup and so have no row here.
constexpr ErrorMessage kErrorMessages[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy valeth-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// The blocked list last sent to the service, and whether one was sent on
// this connection.
std::string g_blocked_sent;
bool g_blocked_was_sent = false;

// The lobby the password prompt was opened for: the list may be refreshed
// and reordered while the prompt is up, so Join finds it again by its id.
char g_prompted_lobby[sizeof(ValethLauncherCNetLobby::id)];

constexpr const char* kLobbyGone = "Selected lobby is no longer available.";

}  // namespace

// The account name wins while sign_in_state reports 2 and the name is not empty; otherwise the
// name from the settings is used. The pointer refers to the service's or the model's own text, so
// a caller that keeps it needs a copy.
const char* launcher_ui_netplay_display_name(const LauncherModel* m) {
  if (!m) return "";
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (ops && ops->sign_in_state && ops->signed_in_name && ops->sign_in_state(ops->user_data) == 2) {
    const char* name = ops->signed_in_name(ops->user_data);
    if (name && name[0]) return name;
  }
  return m->settings_block.player_name;
}

// Rebuilds the list of local addresses and then chooses the one to advertise. The service's server
// rows come first; local_network_name is asked only when they give nothing.
void launcher_ui_netplay_refresh_lobbies(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  m->local_address_count = 0;
  // Each row adds at most one entry, so the bound of 8 also limits the list.
  for (int i = 0; i < 8 && ops->server_at; ++i) {
    ValethLauncherCNetServer row{};
    if (!ops->server_at(ops->user_data, i, &row, 0)) break;
    // The terminators are set before the row is compared or copied, so text that fills its array
    // still ends.
    row.name[sizeof row.name - 1] = row.label[sizeof row.label - 1] = '\0';
    if (!row.name[0]) continue;
    bool seen = false;
    // A repeated address is skipped, so the first row's label is the one kept.
    for (int j = 0; j < m->local_address_count; ++j) seen |= strcmp(m->local_addresses[j].address, row.name) == 0;
    if (seen) continue;
    LauncherNetAddress& out = m->local_addresses[m->local_address_count++];
    launcher_copy_text(out.address, row.name);
    launcher_copy_text(out.label, row.label);
  }
  char local[64] = {};
  if (m->local_address_count == 0 && ops->local_network_name &&
      ops->local_network_name(ops->user_data, local, sizeof local, 0)) {
    local[sizeof local - 1] = '\0';
    if (local[0]) {
      launcher_copy_text(m->local_addresses[0].address, local);
      launcher_copy_text(m->local_addresses[0].label, "Local network");
      m->local_address_count = 1;
    }
  }
  if (m->local_address_count == 0) {
    // This word is what the host dialog recognises as no address. preferred_ip is left alone, so
    // the preference survives until an address turns up again.
    launcher_copy_text(m->host_ip_text, "Unavailable");
    return;
  }
  // The preferred address is kept if it is still listed, else the first entry is taken: with A and
  // B listed, preferring B gives B, while preferring C gives A. The result then becomes the new
  // preference.
  const char* wanted = m->preferred_ip[0] ? m->preferred_ip : m->host_ip_text;
  const char* chosen = m->local_addresses[0].address;
  for (int j = 0; j < m->local_address_count; ++j)
    if (strcmp(m->local_addresses[j].address, wanted) == 0) chosen = m->local_addresses[j].address;
  const std::string name = chosen;
  launcher_copy_text(m->host_ip_text, name.c_str());
  launcher_copy_text(m->preferred_ip, name.c_str());
}

// Can be called repeatedly: connect runs only when the service is neither connected nor
// connecting, while the refresh is requested each time. The player name is handed over first, so
// it is set before the connection starts.
void launcher_ui_netplay_connect(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  const char* name = m->settings_block.player_name;
  if (name[0] && ops->set_player_name) ops->set_player_name(ops->user_data, name);
  const bool connected = ops->is_connected && ops->is_connected(ops->user_data);
  const bool connecting = ops->is_connecting && ops->is_connecting(ops->user_data);
  if (!connected && !connecting && ops->connect) ops->connect(ops->user_data);
  if (ops->refresh) ops->refresh(ops->user_data);
  m->lobby_connect_requested = 1;
  // The state was read before connect was called, so the message appears for a connection begun
  // just now too.
  if (!connected) launcher_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

// Takes the service's pending error, routes it to the field or status line it concerns, then
// clears it so that the next call does not report it again. With no error the model is left
// untouched.
void launcher_ui_netplay_error_text(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  if (!m || !ops || !ops->last_error) return;
  const char* code = ops->last_error(ops->user_data);
  if (!code || !code[0]) return;
  const std::string c = code;  // the service may free it on clear_error
  if (c == "name_rejected") {
    // Emptying the name keeps launcher_ui_netplay_connect from sending the refused one again,
    // since it skips an empty name.
    m->settings_block.player_name[0] = '\0';
    m->player_name_open = m->player_name_prompted = 1;
    launcher_copy_text(m->player_name_error, "That name can't be used. Please pick another one.");
  } else if (c == "lobby_name_rejected") {
    // The host dialog shows this text under its name field until the name is edited.
    launcher_copy_text(m->host_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    m->host_lobby_name_rejected = 1;
  } else if (c == "cooldown") {
    const char* why = ops->matchmaking_message ? ops->matchmaking_message(ops->user_data) : nullptr;
    snprintf(m->netplay_status, sizeof m->netplay_status, "Matchmaking: %s",
             why && why[0] ? why : "Cooldown For Declining");
  } else {
    const char* text = nullptr;
    for (const ErrorMessage& e : kErrorMessages)
      if (c == e.code) text = e.text;
    // A code without a row is shown as it came, so a new service error still reaches the player.
    if (text) launcher_copy_text(m->netplay_status, text);
    else snprintf(m->netplay_status, sizeof m->netplay_status, "Lobby error: %s", c.c_str());
  }
  if (ops->clear_error) ops->clear_error(ops->user_data);
}

// A result of 0 means queued and clears the old status; otherwise the service's own reason is
// shown if it has one.
void launcher_ui_netplay_join_automatch(LauncherModel* m, const ValethLauncherCNetQueue* queue) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->join_automatch) return;
  if (ops->join_automatch(ops->user_data, queue) == 0) {
    m->netplay_status[0] = '\0';
    return;
  }
  const char* why = ops->matchmaking_message ? ops->matchmaking_message(ops->user_data) : nullptr;
  launcher_copy_text(m->netplay_status, why && why[0] ? why : "Could not join the automatch queue.");
}

// Does nothing until the service hands over a session whose started field is set. Then the mods
// are prepared, the record is copied, and the exit code is set last.
void launcher_ui_netplay_start_session(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->take_session) return;
  ValethLauncherCNetSession session{};
  if (!ops->take_session(ops->user_data, &session) || session.started == 0) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  // This has to succeed before anything is stored: on failure the session is not acknowledged, the
  // exit code is unchanged and the reason goes to the status line.
  if (p && p->clear_mods_for_netplay && !p->clear_mods_for_netplay(p->user)) {
    launcher_ui_mod_error_status(m);
    snprintf(m->netplay_status, sizeof m->netplay_status, "Cannot start: %s",
             m->mod_status_text[0] ? m->mod_status_text : "this lobby's mods could not be applied on this machine.");
    return;
  }
  // The model keeps the record; its netplay connection goes to the game
  // through the settings.
  static_assert(sizeof session >= VALETH_LAUNCHER_NET_CONNECTION_BYTES, "the session carries the connection fields");
  memcpy(m->netplay_session, &session, sizeof session);
  // Copies only the leading bytes of the record, so the connection fields must stay at its start
  // and in the same layout as net_session.
  memcpy(&m->settings_block.net_session, &session, VALETH_LAUNCHER_NET_CONNECTION_BYTES);
  // Acknowledged only after both copies are made.
  if (ops->session_taken) ops->session_taken(ops->user_data);
  m->exit_code = 1;
}

// Sends the blocked list once per connection and again when its text changes. A call made while
// disconnected forgets the earlier send, so the next connection receives the list anew.
void launcher_ui_netplay_sync_blocked(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->set_blocked_accounts) return;
  if (!(ops->is_connected && ops->is_connected(ops->user_data))) {
    g_blocked_was_sent = false;
    return;
  }
  static char list[10496];
  // Starts as an empty string, so the comparison below has valid text even if nothing is written.
  list[0] = '\0';
  valeth_moderation_blocked_list(list, sizeof list);
  // The flag is needed besides the text: an empty list equals the initial empty g_blocked_sent,
  // yet must still be sent once on a new connection.
  if (g_blocked_was_sent && g_blocked_sent == list) return;
  g_blocked_sent = list;
  g_blocked_was_sent = true;
  ops->set_blocked_accounts(ops->user_data, list);
}

// Joins the selected row directly, or opens the password prompt if it is locked. The row is
// fetched again by index, so a selection that no longer exists ends with a message.
void launcher_ui_netplay_join_lobby(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  if (m->lobby_selected < 0) {
    launcher_copy_text(m->netplay_status, "Select a lobby from the server list.");
    return;
  }
  ValethLauncherCNetLobby row{};
  if (!ops->lobby_at || !ops->lobby_at(ops->user_data, m->lobby_selected, &row, 0)) {
    launcher_copy_text(m->netplay_status, kLobbyGone);
    return;
  }
  row.id[sizeof row.id - 1] = '\0';
  if (row.locked) {
    // The id is remembered, not the index, for launcher_ui_netplay_prompted_lobby to find the row
    // later. The password field is emptied so that an earlier entry is not reused.
    launcher_copy_text(g_prompted_lobby, row.id);
    m->join_password[0] = '\0';
    m->join_lobby_open = 1;
    return;
  }
  if (!ops->join_lobby) return;
  int result = 0;
  // A return of 0 means no join was attempted and any message is already set; a result of 0 means
  // the lobby was joined. Only a failed attempt goes on to the text below.
  if (!launcher_ui_netplay_join_row(m, &row, "", &result) || result == 0) return;
  launcher_copy_text(m->netplay_status,
           result == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."
                        : "Could not join lobby.");
}

// The return value tells whether join_lobby was called, and *result what it answered. *result is
// not written when 0 is returned, so callers should initialise it.
int launcher_ui_netplay_join_row(LauncherModel* m, const ValethLauncherCNetLobby* row, const char* password,
                                 int* result) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->join_lobby) return 0;
  char bind[64];
  // The guest needs a local UDP bind before joining; without one the service is not called.
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    launcher_copy_text(m->netplay_status, kLauncherNoGuestPort);
    return 0;
  }
  *result = ops->join_lobby(ops->user_data, row, password, bind);
  if (*result == 0) {
    launcher_ui_netplay_joined_row(m, row);
    m->netplay_status[0] = '\0';
  }
  return 1;
}

// Fetches the lobby the password prompt was opened for into out. On failure out may hold the last
// row tried, so it is meaningful only when 1 is returned.
int launcher_ui_netplay_prompted_lobby(LauncherModel* m, ValethLauncherCNetLobby* out) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->lobby_at) return 0;
  const auto fetch = [&](int i) {
    *out = ValethLauncherCNetLobby{};
    if (!ops->lobby_at(ops->user_data, i, out, 0)) return false;
    out->id[sizeof out->id - 1] = '\0';
    // With no remembered id, the selected row is accepted as it is.
    return !g_prompted_lobby[0] || strcmp(out->id, g_prompted_lobby) == 0;
  };
  // The selected index is tried first. If the prompted lobby moved from 2 to 5, row 2 fails the id
  // test and the loop, which skips 2, finds it at 5. lobby_selected itself is not changed.
  if (m->lobby_selected >= 0 && fetch(m->lobby_selected)) return 1;
  // The list was refreshed under the prompt: find the lobby by its id.
  const int count = g_prompted_lobby[0] && ops->lobby_count ? ops->lobby_count(ops->user_data) : 0;
  for (int i = 0; i < count; ++i)
    if (i != m->lobby_selected && fetch(i)) return 1;
  launcher_copy_text(m->netplay_status, kLobbyGone);
  return 0;
}

// A row id starting with "lan:" marks a LAN lobby, and the text after those four characters is its
// address: "lan:host:7777" gives "host:7777". Other lobbies clear the address. A row with fewer
// than 2 seats falls back to the game's player count.
void launcher_ui_netplay_joined_row(LauncherModel* m, const ValethLauncherCNetLobby* row) {
  const bool lan = strncmp(row->id, "lan:", 4) == 0;
  m->lan_lobby = lan;
  launcher_copy_text(m->lobby_address, lan ? row->id + 4 : "");
  m->lobby_max_players =
      row->max_players >= 2 ? row->max_players : launcher_ui_netplay_seats_for_players(m->game_players);
}

// Keeps a seat count within 2 to 8: 0 gives 2, 5 gives 5, 12 gives 8.
int launcher_ui_netplay_seats_for_players(int n) { return n <= 1 ? 2 : n > 8 ? 8 : n; }

// Forgets what was sent and prompted, so the next sync while connected sends the blocked list even
// if it is unchanged.
void launcher_ui_netplay_reset() {
  g_blocked_sent.clear();
  g_blocked_was_sent = false;
  g_prompted_lobby[0] = '\0';
}

// Builds a fresh picture of the lobby from the service's current answers. The snapshot is cleared
// first, so members who left do not linger; the model's lobby_max_players is updated too when the
// service gives a limit.
void launcher_ui_netplay_read_lobby_state(LauncherModel* m, const ValethLauncherCNetOps* ops,
                                          LobbyStateSnapshot* out) {
  if (!out) return;
  *out = LobbyStateSnapshot{};
  if (!m || !ops) return;
  void* u = ops->user_data;
  out->is_host = ops->is_host && ops->is_host(u);
  const int members = ops->member_count ? ops->member_count(u) : 0;

  const int limit = ops->seat_limit ? ops->seat_limit(u) : 0;
  if (limit > 1) {
    m->lobby_max_players = limit;  // the service's count is the lobby's
    // The model keeps the full limit while the snapshot is cut to its 8 seats: a limit of 10
    // stores 10 and shows 8.
    out->seat_count = limit > 8 ? 8 : limit;
  } else if (m->lobby_max_players >= 1) {
    out->seat_count = launcher_ui_netplay_seats_for_players(m->lobby_max_players);
  } else {
    out->seat_count = launcher_ui_netplay_seats_for_players(m->game_players);
  }

  if (ops->spectators_enabled && ops->spectators_enabled(u)) {
    int size = ops->spectator_page_size ? ops->spectator_page_size(u) : 0;
    // A page holds at most 4 spectators, and a first slot of 0 or less turns the page off.
    size = size < 0 ? 0 : size > 4 ? 4 : size;
    out->spectator_first_slot = ops->spectator_page_start ? ops->spectator_page_start(u, 0) : 0;
    out->spectator_count = out->spectator_first_slot <= 0 ? 0 : size;
  }

  for (int i = 0; i < members && ops->member_at; ++i) {
    LobbyMember row{};
    if (!ops->member_at(u, i, &row, 0)) continue;
    row.name[sizeof row.name - 1] = '\0';
    row.account_id[sizeof row.account_id - 1] = '\0';
    row.country[sizeof row.country - 1] = '\0';
    // A member without a name still fills its record, but the seat does not count as occupied.
    const bool named = row.name[0] != '\0';
    if (row.spectator) {
      // Spectator slots are numbered from the page's first slot: with first slot 9, slot 11 lands
      // at index 2. Slots outside the page are dropped before the array is indexed.
      const int at = row.slot - out->spectator_first_slot;
      if (out->spectator_count == 0 || at < 0 || at >= out->spectator_count) continue;
      out->spectators[at] = row;
      out->spectator_occupied[at] = named;
    } else if (row.slot >= 0 && row.slot < 8) {
      out->seats[row.slot] = row;
      out->seat_occupied[row.slot] = named;
    }
  }

  std::string names;
  for (int s = 0; s < out->seat_count; ++s) {
    if (!out->seat_occupied[s]) continue;
    ++out->seated;
    // The host and ready players are passed over; every other occupied seat counts as missing mods
    // and has its name listed.
    if (out->seats[s].ready || out->seats[s].host) continue;
    ++out->players_missing_mods;
    if (!names.empty()) names += ", ";
    names += out->seats[s].name;
  }
  launcher_copy_text(out->missing_mods_names, names.c_str());

  // Below four seats the link flag stays false. From four up, mode 1 sets it, and otherwise
  // multitap_flag decides.
  if (out->seat_count >= 4) {
    if (ops->multitap_mode && ops->multitap_mode(u) == 1) out->psx_link = true;
    else out->psx_link = ops->multitap_flag && ops->multitap_flag(u);
  }
}
