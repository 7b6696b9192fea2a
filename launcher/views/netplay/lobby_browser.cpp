// The lobby browser (view 3): the lobbies the service lists, the players
// online for this game and the server chat. Its actions (Host Lobby,
// Refresh, ...) are the footer's.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/util/moderation.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/netplay/network_settings.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/netplay/lobby_views.h"
#include "launcher/views/netplay/chat_panel.h"
#include "launcher/views/netplay/player_menu.h"

namespace {

// The network settings file is read on the view's first frame of the run.
bool g_network_settings_loaded = false;

// At the minimum width of 880 the lobby list still gets 880 - 300 - 20 = 560 beside the online
// list; any narrower and the online list is dropped.
constexpr float kOnlineWidth = 300.0f, kOnlineGap = 20.0f, kOnlineMinWidth = 880.0f;
constexpr float kServerChatHeight = 230.0f;
constexpr float kLobbyRowHeight = 32.0f, kOnlineRowHeight = 26.0f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Called on each frame of the view, before service(). The file flag limits the settings read to
// one frame until launcher_ui_lobby_browser_forget() clears it, while the name prompt has its own
// flag in the model.
void first_visit(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  if (!g_network_settings_loaded) {
    g_network_settings_loaded = true;
    // The stored server address has to reach the ops before the refresh below and before service()
    // connects, or both would go to the address set earlier. An empty address leaves that one in
    // place.
    if (launcher_ui_read_network_settings(m) && m->lobby_server_url[0] && ops->set_server_url)
      ops->set_server_url(ops->user_data, m->lobby_server_url);
    launcher_ui_netplay_refresh_lobbies(m);
  }
  const char* name = launcher_ui_netplay_display_name(m);
  // The prompted flag is set together with the open flag, so a player who closes the dialog
  // without giving a name is not asked again on the next frame.
  if ((!name || !name[0]) && !m->player_name_open && !m->player_name_prompted) {
    m->player_name_prompted = 1;
    m->player_name_edit[0] = '\0';
    m->player_name_error[0] = '\0';
    m->player_name_open = 1;
  }
}

// Connects once per visit, pumps the service and keeps the status line.
void service(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  void* u = ops->user_data;
  if (!m->lobby_connect_requested) {
    launcher_ui_netplay_connect(m);
    m->lobby_selected = -1;
  }
  // The poll comes before the queries below, so the error text, session start and connection state
  // are read after this frame's pump.
  if (ops->poll) ops->poll(u);
  launcher_ui_netplay_error_text(m, ops);
  if (ops->session_started && ops->session_started(u)) launcher_ui_netplay_start_session(m);
  const bool connected = ops->is_connected && ops->is_connected(u);
  if (connected) {
    // Only a status that still begins with "Connecting" is cleared, so an error or other message
    // survives the connection coming up.
    if (starts_with(m->netplay_status, "Connecting")) m->netplay_status[0] = '\0';
  } else if ((!ops->is_connecting || !ops->is_connecting(u)) && m->lobby_connect_requested &&
             starts_with(m->netplay_status, "Connecting")) {
    // Reached when a connect was requested, the ops report neither connected nor connecting, and
    // the status still says so. A missing is_connecting counts as not connecting. Replacing the
    // text also ends the condition, so later messages are not overwritten each frame.
    launcher_copy_text(m->netplay_status, tr("Could not reach lobby server."));
  }
}

// Moves only the vertical cursor: with a row of 32 and a line height of 16 the text starts (32 -
// 16) / 2 = 8 below the row's top. Each cell calls it again, because changing the column resets
// the cursor.
void centred_on_row(float row_top, float row_h) {
  ImGui::SetCursorPosY(row_top + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
}

const char* lobby_tag(const ValethLauncherCNetLobby& l) {
  if (l.kind == 1) return l.locked ? "  [VUD-Udid] [locked]" : "  [VUD-Udid]";
  return l.locked ? "  [locked]" : "";
}

// The join call gets the model and no index, so the row must be stored here first. Clearing the
// status before joining also lets a message from the join stay visible.
void select_row(LauncherModel* m, int index) {
  m->lobby_selected = index;
  m->netplay_status[0] = '\0';
}

void lobby_row(LauncherModel* m, const LauncherTheme* th, int index, const ValethLauncherCNetLobby& l,
               bool disc_ok) {
  ImGui::PushID(index);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowHeight);
  ImGui::TableSetColumnIndex(0);
  const ImVec2 cell = ImGui::GetCursorPos();
  const float top = cell.y;
  // The selectable covers the whole row, and AllowOverlap is what lets the Join button in the last
  // column still take its own clicks. AllowDoubleClick makes it report the second press too, which
  // the check below turns into a join; a single click only selects.
  if (ImGui::Selectable("##lobby_row", m->lobby_selected == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, kLobbyRowHeight))) {
    select_row(m, index);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) launcher_ui_netplay_join_lobby(m);
  }
  // The cell's texts over the row's selectable.
  ImGui::SetCursorPos(cell);
  centred_on_row(top, kLobbyRowHeight);
  launcher_ui_country_flag(th, l.country);
  char title[96], shown[192];
  // The title is cut at 96 bytes inside the name, at a character's start,
  // so a long name never hides the tag (a locked lobby must look locked).
  const char* tag = lobby_tag(l);
  const char* name = l.name[0] ? l.name : tr("Unnamed lobby");
  size_t keep = strnlen(name, sizeof l.name);
  // Space left for the name after the terminator and the tag. With "  [locked]", 10 bytes, it is
  // 96 - 1 - 10 = 85.
  const size_t room = sizeof title - 1 - strlen(tag);
  // UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back until the first
  // dropped byte starts a character. If a three-byte character begins at 83 and the limit is 85,
  // keep goes 85, 84, 83 and the whole character is left out.
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  snprintf(title, sizeof title, "%.*s%s", static_cast<int>(keep), name, tag);
  launcher_ui_emoji_substitute(title, shown, sizeof shown);
  ImGui::TextUnformatted(shown);

  char text[48];
  ImGui::TableSetColumnIndex(1);
  centred_on_row(top, kLobbyRowHeight);
  snprintf(text, sizeof text, "%d/%d", l.players, l.max_players);
  ImGui::TextUnformatted(text);
  ImGui::TableSetColumnIndex(2);
  centred_on_row(top, kLobbyRowHeight);
  if (l.spectator_table && l.spectator_max > 0) {
    snprintf(text, sizeof text, "%d/%d", l.spectator_count, l.spectator_max);
    ImGui::TextUnformatted(text);
  } else {
    launcher_ui_text_in(th->text_dim, tr("No"));
  }
  ImGui::TableSetColumnIndex(3);
  centred_on_row(top, kLobbyRowHeight);
  // A negative latency means there is no value to show and gives a dash; 0 is a real reading and
  // prints as "0 ms".
  if (l.latency_ms >= 0) {
    snprintf(text, sizeof text, "%d ms", l.latency_ms);
    ImGui::TextUnformatted(text);
  } else {
    launcher_ui_text_in(th->text_dim, "\xE2\x80\x94");
  }
  ImGui::TableSetColumnIndex(4);
  const ImVec2 button(64, 24);
  // Centres the 64 by 24 button: with 80 available it starts (80 - 64) / 2 = 8 in, and 4 above and
  // below fill the row of 32. The max keeps it from moving left out of a column narrower than the
  // button.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - button.x) * 0.5f),
                             top + 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (button.y - ImGui::GetTextLineHeight()) * 0.5f));
  ImGui::BeginDisabled(!disc_ok);
  if (ImGui::Button(tr("Join"), button)) {
    select_row(m, index);
    launcher_ui_netplay_join_lobby(m);
  }
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void lobby_list(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  launcher_ui_text_in(th->heading, tr("LOBBIES"));
  if (m->netplay_status[0]) launcher_ui_text_in(th->warning, m->netplay_status);
  ImGui::Spacing();
  launcher_ui_netplay_sync_blocked(m);
  if (ops->set_presence) ops->set_presence(ops->user_data, m->net_mode == 1 ? 1 : 2, 2);

  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  const bool table = ImGui::BeginTable("netplay_lobby_table", 5,
                                       ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                           ImGuiTableFlags_SizingStretchProp);
  // Popped before the early return so the style stack stays balanced when the table is not drawn.
  // EndTable may only be called after BeginTable returned true.
  ImGui::PopStyleVar();
  if (!table) return;
  ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
  ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82.0f);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64.0f);
  ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80.0f);
  ImGui::TableHeadersRow();
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  const int n = ops->lobby_count ? ops->lobby_count(ops->user_data) : 0;
  for (int i = 0; i < n && ops->lobby_at; ++i) {
    ValethLauncherCNetLobby l{};
    // An entry that can't be read is skipped, but the others keep their service index, which is
    // what lobby_selected stores. It is therefore not always the position on screen.
    if (!ops->lobby_at(ops->user_data, i, &l, 0)) continue;
    // The row code treats these fields as C strings, so the last byte is forced to a terminator
    // whatever the ops filled in.
    l.id[sizeof l.id - 1] = l.name[sizeof l.name - 1] = l.country[sizeof l.country - 1] = '\0';
    lobby_row(m, th, i, l, disc_ok);
  }
  if (n < 1) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kLobbyRowHeight);
    ImGui::TableSetColumnIndex(0);
    centred_on_row(ImGui::GetCursorPosY(), kLobbyRowHeight);
    ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    for (int c = 1; c < 5; ++c) {
      ImGui::TableSetColumnIndex(c);
      ImGui::TextUnformatted("");
    }
  }
  ImGui::EndTable();
}

void online_row(LauncherModel* m, const LauncherTheme* th, int index, const ValethLauncherCNetOnlinePlayer& p) {
  ImGui::PushID(index);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kOnlineRowHeight);
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY();
  centred_on_row(top, kOnlineRowHeight);
  launcher_ui_country_flag(th, p.country);
  char name[96];
  launcher_ui_emoji_substitute(p.name[0] ? p.name : tr("Player"), name, sizeof name);
  if (p.local_player) {
    launcher_ui_text_in(th->heading, name);
    ImGui::SameLine(0.0f, 4.0f);
    launcher_ui_text_in(th->text_dim, tr("(you)"));
  } else {
    ImGui::TextUnformatted(name);
    launcher_ui_player_menu(m, th, p.account_id, p.name, nullptr);
    // Ignored players stay in the list with this mark, whereas blocked ones never get here because
    // online_list() skips them.
    if (valeth_moderation_is_ignored(p.account_id)) {
      ImGui::SameLine();
      launcher_ui_text_in(th->text_dim, tr("(ignored)"));
    }
  }
  ImGui::TableSetColumnIndex(1);
  centred_on_row(top, kOnlineRowHeight);
  if (p.in_lobby) {
    launcher_ui_text_in(p.hosting ? th->success : th->info, tr(p.hosting ? "Hosting" : "In lobby"));
    // IsItemHovered tests the item submitted last, so this must directly follow the status text.
    // The tooltip goes through "%s" because a lobby name may contain percent signs.
    if (p.lobby_name[0] && ImGui::IsItemHovered()) {
      char lobby[96];
      launcher_ui_emoji_substitute(p.lobby_name, lobby, sizeof lobby);
      ImGui::SetTooltip("%s", lobby);
    }
  } else {
    launcher_ui_text_in(th->text_dim, tr("Browsing"));
  }
  ImGui::PopID();
}

// Calls online_count and online_player without checking them; the view calls it only when both are
// set.
void online_list(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  void* u = ops->user_data;
  const int n = ops->online_count(u);
  launcher_ui_text_in(th->heading, tr("PLAYERS ONLINE"));
  ImGui::SameLine();
  char count[16];
  snprintf(count, sizeof count, "%d", n);
  launcher_ui_text_in(th->text_dim, count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
  ImGui::Spacing();
  if (n < 1) {
    launcher_ui_text_in(th->text_dim, tr("Nobody else is online for this game."));
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  const bool table = ImGui::BeginTable("netplay_online_table", 2,
                                       ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp);
  ImGui::PopStyleVar();
  if (!table) return;
  ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
  for (int i = 0; i < n; ++i) {
    ValethLauncherCNetOnlinePlayer p{};
    if (!ops->online_player(u, i, &p, 0)) continue;
    p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = '\0';
    p.country[sizeof p.country - 1] = p.lobby_name[sizeof p.lobby_name - 1] = '\0';
    // The local player's own row is exempt from the block check, so it is always kept.
    if (!p.local_player && valeth_moderation_is_blocked(p.account_id)) continue;
    online_row(m, th, i, p);
  }
  ImGui::EndTable();
}

void server_chat(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  ImGui::BeginChild("netplay_server_chat", ImVec2(0, kServerChatHeight), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground);
  const LauncherChatOps chat = launcher_ui_server_chat_ops(ops);
  launcher_ui_chat_panel(m, th, &chat, "server_chat", tr("SERVER CHAT"),
                         tr("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while "
                            "you are here."),
                         tr("Message everyone playing this game\xE2\x80\xA6"),
                         tr("Server chat is not available right now."), m->server_chat_edit, &m->server_chat_seen,
                         &m->server_chat_refocus);
  ImGui::EndChild();
}

}  // namespace

// Mode 1 hides both the online list and the server chat, whatever the ops offer. Otherwise each
// depends on its own ops, and the chat also on a live connection, so the layout can change from
// one frame to the next.
void launcher_ui_lobby_browser_view(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !th) return;
  first_visit(m, ops);
  service(m, ops);

  const bool online = m->net_mode != 1;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool with_online = online && ops->online_count && ops->online_player && avail.x >= kOnlineMinWidth;
  const bool with_chat = online && ops->send_server_chat && ops->server_chat_count && ops->server_chat_line &&
                         ops->is_connected && ops->is_connected(ops->user_data);
  const float gap = std::max(10.0f, ImGui::GetStyle().ItemSpacing.y * 2.0f);
  float list_h = 0.0f;  // whole height, or automatic
  // In a window 600 high with a gap of 10, the lists get 600 - 230 - 10 - 2 = 358. At 430 or less
  // the height stays 0, which together with the chat means fitting the content, and without it
  // filling the window.
  if (with_chat) list_h = avail.y > 430.0f ? avail.y - kServerChatHeight - gap - 2.0f : 0.0f;
  const float list_w = with_online ? avail.x - kOnlineWidth - kOnlineGap : 0.0f;

  // Beside the server chat the lists take what the chat leaves, or their
  // content's height in a short window.
  const ImGuiChildFlags fit = with_chat && list_h <= 0.0f ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None;
  ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), fit, ImGuiWindowFlags_NoBackground);
  lobby_list(m, th, ops);
  ImGui::EndChild();
  if (with_online) {
    ImGui::SameLine(0.0f, kOnlineGap);
    ImGui::BeginChild("netplay_online", ImVec2(kOnlineWidth, list_h), fit, ImGuiWindowFlags_NoBackground);
    online_list(m, th, ops);
    ImGui::EndChild();
  }
  if (with_chat) {
    // The item spacing below the lists and after the spacer make up the gap.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, gap - 2.0f * ImGui::GetStyle().ItemSpacing.y)));
    server_chat(m, th, ops);
  }
}

// The next frame of the view reads the settings file again, passes on its server address and
// refreshes the lobbies. The name prompt and the connect request are not reset.
void launcher_ui_lobby_browser_forget() { g_network_settings_loaded = false; }
