/*
 * Draws the netplay footer in two forms, one for the lobby list and one inside a lobby, and
 * carries out what their buttons ask for. Most actions only set flags and edit buffers in the
 * model, which other parts of the front end act on; joining, leaving and starting go through the
 * netplay table, whose operations may each be null. The list row takes one automatch snapshot per
 * frame and hands it to either its wide or its narrow layout. Starting a match settles rollback,
 * delay and prediction before it marks the host ready and asks for the start.
 */
#include "launcher/views/netplay/footer_rows.h"

#include <stdio.h>

#include <algorithm>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/netplay/lobby_views.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

void at(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

// Refers to the item drawn last, so it must directly follow its control. It translates the text
// itself, so callers pass the English string. The default flag lets a disabled control explain why
// it is disabled.
void tooltip(const char* text, ImGuiHoveredFlags flags = ImGuiHoveredFlags_AllowWhenDisabled) {
  if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", tr(text));
}

// Lobby row.

void leave_lobby(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  // The lobby state and both lobby pop-ups are reset first, so the model has left the lobby even
  // when the table has no leave operation.
  m->netplay_in_lobby = 0;
  m->lobby_settings_open = m->lobby_mods_open = 0;
  m->lobby_max_players = 0;
  if (ops->leave_lobby) ops->leave_lobby(ops->user_data);
  launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
  m->lobby_connect_requested = 0;
}

void leave_button(LauncherModel* m, const ValethLauncherCNetOps* ops, const LauncherFooterRow& row) {
  at(row.left, row.top);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, kLauncherFooterRowHeight));
  // The four colours are popped before the click is handled, so they tint nothing but this button.
  ImGui::PopStyleColor(4);
  if (leave) leave_lobby(m, ops);
}

void host_play(LauncherModel* m, const LobbyStateSnapshot& lobby, const LauncherFooterRow& row) {
  // The first reason that holds is shown, and too few players comes before mods. A null reason is
  // what enables PLAY.
  const char* waiting = lobby.seated < 2                ? "Waiting for another player to join"
                        : lobby.players_missing_mods > 0 ? "Waiting for every player to install this lobby's mods"
                                                         : nullptr;
  at(row.right - 210.0f, row.top);
  if (launcher_ui_tile_button("##lobby_play", tr("PLAY"), !waiting, true, ImVec2(210, kLauncherFooterRowHeight)))
    launcher_ui_lobby_start_match(m);
  if (waiting) tooltip(waiting);
}

// Lobby-list row.

struct Automatch {
  bool table, available, queued, offer;
  int waiting;
  char label[80];
  const char* hint;
};

// Reads the automatch operations once and derives the label and hint, so that a frame's button,
// tooltip and action agree. Without a table or an operation the values fall back to unavailable,
// idle and zero.
Automatch read_automatch(const ValethLauncherCNetOps* ops) {
  Automatch a{};
  a.table = ops != nullptr;
  void* u = ops ? ops->user_data : nullptr;
  a.available = ops && ops->automatch_available && ops->automatch_available(u);
  const int state = ops && ops->automatch_state ? ops->automatch_state(u) : 0;
  a.queued = state == 1;
  // States 2 and 3 both count as an open match offer, during which the automatch control is
  // disabled.
  a.offer = state == 2 || state == 3;
  a.waiting = ops && ops->automatch_waiting_count ? ops->automatch_waiting_count(u) : 0;
  int elapsed = ops && ops->automatch_elapsed_seconds ? ops->automatch_elapsed_seconds(u) : 0;
  elapsed = std::max(elapsed, 0);
  char text[80];
  // The wait is shown as minutes and two-digit seconds: 75 seconds gives 1:15. The clamp above
  // keeps a negative time from producing odd digits.
  if (a.queued) snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), elapsed / 60, elapsed % 60);
  else snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", tr("Automatch"));
  launcher_ui_emoji_substitute(text, a.label, sizeof a.label);
  // The order matters: reasons for a disabled control come first, then the queued cases, and the
  // invitation to queue is left for when nothing else applies.
  a.hint = !a.table                      ? "This build has no automatch support yet"
           : !a.available                ? "This lobby server does not offer automatch"
           : a.offer                     ? "Answer the match offer to continue"
           : a.queued && a.waiting < 1   ? "Nobody else is waiting yet - click to leave"
           : a.queued                    ? "Others are waiting in this queue - click to leave"
                                         : "Queue for a match against anyone else waiting";
  return a;
}

// Opens the host dialog once its conditions hold. An unsuitable disc ends in a status message and
// an empty display name opens the name dialog instead; in both cases the function returns before
// any connection is made.
void host_lobby_action(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    launcher_copy_text(m->netplay_status, m->netplay_disc_reason[0]
                                              ? m->netplay_disc_reason
                                              : tr("Mount the supported .cue dump before hosting."));
    return;
  }
  const char* name = launcher_ui_netplay_display_name(m);
  if (!name || !name[0]) {
    launcher_copy_text(m->player_name_edit, name ? name : "");
    m->player_name_error[0] = '\0';
    m->player_name_open = 1;
    return;
  }
  // Mode 1 hosts on the local network and needs no server connection; the other modes connect
  // before the lobby list is refreshed.
  m->lan_lobby = m->net_mode == 1;
  if (!m->lan_lobby) launcher_ui_netplay_connect(m);
  launcher_ui_netplay_refresh_lobbies(m);
  // A lobby name entered earlier is kept and only an empty one gets the default, such as "Sam's
  // Lobby". The password is always cleared, so an old one is not reused unnoticed.
  if (!m->host_lobby_name[0]) snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", name);
  m->host_lobby_password[0] = '\0';
  m->host_lobby_open = 1;
}

void network_settings_action(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // The dialog edits a copy of the current address, which is empty when the table cannot supply
  // one.
  const char* url = ops && ops->server_url ? ops->server_url(ops->user_data) : nullptr;
  launcher_copy_text(m->lobby_server_url, url ? url : "");
  m->network_settings_open = 1;
}

void refresh_action(LauncherModel* m) {
  launcher_ui_netplay_connect(m);
  // The selection is an index, which might point to a different lobby once the list is reloaded.
  m->lobby_selected = -1;
}

// One control both joins and leaves: while queued, a click only leaves. Otherwise more than one
// queue opens the picker, and with one queue or no count operation the player joins directly.
void automatch_action(LauncherModel* m, const Automatch& a) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  if (a.queued) {
    if (ops->leave_automatch) ops->leave_automatch(ops->user_data);
    return;
  }
  if (ops->automatch_queue_count && ops->automatch_queue_count(ops->user_data) > 1) {
    m->automatch_picker_open = 1;
    return;
  }
  const ValethLauncherCNetQueue any{};  // no queue name: the server's default
  launcher_ui_netplay_join_automatch(m, &any);
}

constexpr const char* kRefreshHint = "Reload server lobbies and rescan LAN/Direct IP";

// Puts the row's actions into a pop-up menu for a footer too narrow for separate buttons. The
// entries call the same functions as the wide layout.
void narrow_actions(LauncherModel* m, const Automatch& a, const LauncherFooterRow& row) {
  at(row.left, row.top);
  if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, kLauncherFooterRowHeight)))
    ImGui::OpenPopup("##netplay_footer_menu");
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  // The fixed child height keeps the menu small; longer content scrolls inside it.
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), ImGuiChildFlags_None,
                    ImGuiWindowFlags_AlwaysVerticalScrollbar);
  bool chosen = false;
  // The comma joins the action and the flag into one statement, so chosen is set only on a click.
  if (ImGui::Selectable(tr("Host Lobby"))) host_lobby_action(m), chosen = true;
  if (ImGui::Selectable(tr("Network Settings"))) network_settings_action(m), chosen = true;
  if (ImGui::Selectable(tr("Refresh"))) refresh_action(m), chosen = true;
  tooltip(kRefreshHint);
  if (m->net_mode == 1) {
    if (ImGui::Selectable(tr("Join Direct"))) m->join_direct_open = 1, chosen = true;
  } else {
    const bool enabled = a.available && !a.offer;
    // The automatch entry stays in the menu when it cannot be used, so that its tooltip can give
    // the reason.
    if (ImGui::Selectable(a.label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled))
      automatch_action(m, a), chosen = true;
    tooltip(a.hint);
  }
  ImGui::EndChild();
  // Selectables in a child leave the menu open by themselves.
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void wide_actions(LauncherModel* m, const LauncherTheme* th, const Automatch& a, const LauncherFooterRow& row) {
  const float h = kLauncherFooterRowHeight;
  at(row.left, row.top);
  if (launcher_ui_tile_button("##np_host", tr("Host Lobby"), true, false, ImVec2(190, h))) host_lobby_action(m);
  // Each offset is the previous button's end plus a gap of 10: 190 + 10 gives 200, and 200 + 170 +
  // 10 gives 380.
  at(row.left + 200.0f, row.top);
  if (ImGui::Button(tr("Network Settings"), ImVec2(170, h))) network_settings_action(m);
  at(row.left + 380.0f, row.top);
  if (ImGui::Button(tr("Refresh"), ImVec2(120, h))) refresh_action(m);
  tooltip(kRefreshHint);
  const float x = row.right - 190.0f;
  at(x, row.top);
  if (m->net_mode == 1) {
    if (ImGui::Button(tr("Join Direct"), ImVec2(190, h))) m->join_direct_open = 1;
    return;
  }
  if (launcher_ui_tile_button("##np_automatch", a.label, a.available && !a.offer, false, ImVec2(190, h)))
    automatch_action(m, a);
  tooltip(a.hint);
  if (a.queued) {
    char text[48];
    snprintf(text, sizeof text, "%d waiting", a.waiting);
    // Centres the count under the 190 pixel button, 2 pixels below the row: a text 70 wide starts
    // 60 from the button's left edge.
    at(x + (190.0f - ImGui::CalcTextSize(text).x) * 0.5f, row.top + h + 2.0f);
    launcher_ui_text_in(th->text_dim, text);
  }
}

}  // namespace

// Turns a latency into input delay frames; negative values count as 0. Rollback takes the first
// step whose limit is not exceeded, so 49 ms gives 3, 50 ms gives 4 and anything above 259 ms
// gives 10.
int launcher_ui_auto_input_delay(int latency_ms, bool rollback) {
  const int ms = std::max(latency_ms, 0);
  if (rollback) {
    static const struct {
      int up_to_ms, frames;
    } kSteps[] = {{49, 3}, {79, 4}, {119, 6}, {159, 7}, {199, 8}, {259, 9}};
    for (const auto& s : kSteps)
      if (ms <= s.up_to_ms) return s.frames;
    // Reached only above the last limit, which is why the steps must stay in ascending order.
    return 10;
  }
  // The formula alone would give 3 for zero latency, one less than for 1 ms.
  if (ms == 0) return 4;
  // One frame for each started 33 ms, plus 3: 33 ms gives 4, 34 ms gives 5 and 100 ms gives 7. The
  // cap of 20 is reached at 529 ms.
  return std::min((ms + 32) / 33 + 3, 20);
}

// Four frames more than the delay, within 6 to 16: a delay of 3 gives 7, delays below 2 count as
// 2, and from 12 on the result stays at 16.
int launcher_ui_auto_input_prediction(int delay_frames) { return std::min(std::max(delay_frames, 2) + 4, 16); }

// Pushes the match settings to the netplay table and requests the start. Values the user set by
// hand are not replaced by automatic ones.
void launcher_ui_lobby_start_match(LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  void* u = ops->user_data;
  const bool rollback = m->rollback_enabled != 0;
  if (ops->set_rollback) ops->set_rollback(u, m->rollback_enabled);
  int latency = 0;
  const int members = ops->member_count ? ops->member_count(u) : 0;
  for (int i = 0; i < members && ops->member_at; ++i) {
    LobbyMember row{};
    // The slowest other member decides the delay; the local player's own row is left out. Without
    // member operations the latency stays 0.
    if (ops->member_at(u, i, &row, 0) && !row.local_player) latency = std::max(latency, row.latency_ms);
  }
  if (!m->manual_input_delay && ops->set_input_delay) {
    m->input_delay_frames = launcher_ui_auto_input_delay(latency, rollback);
    ops->set_input_delay(u, m->input_delay_frames);
  }
  if (rollback && !m->manual_input_prediction && ops->set_input_prediction) {
    // Must follow the delay step, because it builds on input_delay_frames, whether that was just
    // computed or set by hand.
    m->input_prediction_frames = launcher_ui_auto_input_prediction(m->input_delay_frames);
    ops->set_input_prediction(u, m->input_prediction_frames);
  }
  // The host reports ready only when the count of missing mods is zero or the table has no such
  // count.
  if (ops->set_ready) ops->set_ready(u, !ops->missing_mod_count || ops->missing_mod_count(u, 1) == 0 ? 1 : 0);
  // Zero means the start was accepted. The session may already be running by then and is entered
  // at once; otherwise the status line says that the match is starting.
  if (ops->start_match && ops->start_match(u, &m->settings_block) == 0) {
    m->netplay_status[0] = '\0';
    if (ops->session_started && ops->session_started(u)) launcher_ui_netplay_start_session(m);
    else launcher_copy_text(m->netplay_status, tr("Starting match\xE2\x80\xA6"));
    return;
  }
  launcher_copy_text(m->netplay_status,
                     tr("Could not start lobby (need at least two players, or server rejected start)."));
}

void launcher_ui_footer_lobby_row(LauncherModel* m, const LauncherTheme* th, LauncherFooterRow row) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops) return;
  LobbyStateSnapshot lobby;
  launcher_ui_netplay_read_lobby_state(m, ops, &lobby);
  const float h = kLauncherFooterRowHeight;
  leave_button(m, ops, row);
  // The leave button may just have changed the view, and the snapshot above would then describe a
  // lobby the player is no longer in.
  if (m->view != LAUNCHER_VIEW_LOBBY) return;  // left this frame

  at(row.left + 160.0f, row.top);
  if (ImGui::Button(tr(lobby.is_host ? "Settings" : "Room Info"), ImVec2(130, h))) {
    // Dropped before the dialog opens, so that it does not begin with values remembered from an
    // earlier visit.
    launcher_ui_lobby_settings_forget_values();
    m->lobby_settings_open = 1;
  }
  tooltip(lobby.is_host ? "Room address, match settings, and the mod plan"
                        : "Room address and the settings the host chose",
          ImGuiHoveredFlags_DelayNormal);
  // Without a mod provider the button is left out and its place stays empty.
  if (m->mod_provider) {
    at(row.left + 300.0f, row.top);
    if (ImGui::Button(tr(lobby.is_host ? "Mods" : "View Mods"), ImVec2(130, h))) m->lobby_mods_open = 1;
    tooltip(lobby.is_host ? "Pick the mods everyone in this lobby will run"
                          : "See the mods the host has enabled for this lobby",
            ImGuiHoveredFlags_DelayNormal);
  }
  if (lobby.is_host) {
    host_play(m, lobby, row);
    return;
  }
  const char* waiting = tr("Waiting for the host to start\xE2\x80\xA6");
  // Starts where the host's PLAY button would and is centred vertically by half the height the
  // text leaves free.
  at(row.right - 210.0f, row.top + (h - ImGui::GetTextLineHeight()) * 0.5f);
  launcher_ui_text_in(th->text_dim, waiting);
}

void launcher_ui_footer_lobby_list_row(LauncherModel* m, const LauncherTheme* th, LauncherFooterRow row) {
  const Automatch a = read_automatch(launcher_netplay_ops(m));
  // The choice is made anew on each frame from the row's width, so resizing the window switches
  // the layout at once.
  if (row.right - row.left < kLauncherFooterNarrowWidth) narrow_actions(m, a, row);
  else wide_actions(m, th, a, row);
}
