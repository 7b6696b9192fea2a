/*
 * Draws the Host Lobby modal from the model each frame and turns a press of Create Lobby into a
 * host_lobby call on the netplay table. The fields edit the model's text in place; create() then
 * checks name, disc and port in that order, passes the match settings and hosts. A refused step
 * keeps the modal up, while success writes the endpoint back to the model and lets the caller
 * close the dialog. The status line is shared between create() and the drawing code, and the
 * dialog still draws when the netplay table is null.
 */
#include "launcher/pages/netplay/host_lobby_dialog.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/util/udp_ports.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/netplay/network_settings.h"
#include "launcher/pages/netplay/port_field.h"
#include "launcher/pages/text/page_text.h"

namespace {

// The dialog's status line, cleared whenever the modal is not open.
char g_host_status[160];

// Rejects the placeholder words that can stand in host_ip_text instead of an address;
// launcher_ui_netplay_refresh_lobbies writes "Unavailable" when it finds none. Create Lobby stays
// disabled on them.
bool address_known(const char* ip) {
  return ip[0] && strcmp(ip, "Unavailable") != 0 && strcmp(ip, "Detecting...") != 0;
}

// Seats the game allows, kept within 2 to 8: game_players 0 gives 2, 3 gives 3, 12 gives 8.
int player_bound(const LauncherModel* m) { return m->game_players < 2 ? 2 : std::min(m->game_players, 8); }

void entry_text(const LauncherNetAddress& a, char* out, size_t size) {
  if (a.label[0]) snprintf(out, size, "%s (%s)", a.label, a.address);
  else snprintf(out, size, "%s", a.address);
}

// A LAN lobby is tied to the typed port, so the player must pick another; an online lobby has
// already searched upward from it.
void port_message(const LauncherModel* m, const char* port) {
  snprintf(g_host_status, sizeof g_host_status,
           m->lan_lobby ? "Port %s is already in use. Choose a different port for this LAN lobby."
                        : "No free UDP port near %s. Try again.",
           port);
}

// Create Lobby: true when the lobby was made (the dialog closes).
bool create(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  void* u = ops ? ops->user_data : nullptr;
  // A refused name is reported under the name field, not in the status line, and before any
  // connection or port work is done.
  if (ops && m->host_lobby_name[0] && ops->name_is_rejected && ops->name_is_rejected(u, m->host_lobby_name)) {
    snprintf(m->host_lobby_name_error, sizeof m->host_lobby_name_error,
             "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    snprintf(g_host_status, sizeof g_host_status, "%s",
             m->netplay_disc_reason[0] ? m->netplay_disc_reason : "Disc TOC not valid for netplay.");
    return false;
  }
  if (!ops || !ops->host_lobby) return false;
  // Only an online lobby needs the lobby service, so the connection is requested before hosting; a
  // LAN lobby skips it.
  if (!m->lan_lobby) launcher_ui_netplay_connect(m);
  char endpoint[96];
  // Empty fields fall back to the loopback address and port 7777, so the endpoint always has both
  // parts.
  snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_ip_text[0] ? m->host_ip_text : "127.0.0.1",
           m->host_port_text[0] ? m->host_port_text : "7777");
  const int port = launcher_endpoint_port(endpoint);
  if (!m->lan_lobby) {
    // An online lobby may move to another port: with 7777 busy and 7779 free, the endpoint is
    // rewritten to 7779. A negative result, or a port that cannot be written into the endpoint,
    // ends the attempt.
    const int free_port = launcher_udp_find_free_port(unsigned(port), 32);
    if (free_port < 0 ||
        (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, unsigned(free_port)) != 0)) {
      port_message(m, m->host_port_text);
      return false;
    }
  } else if (!launcher_udp_port_available(unsigned(port))) {
    port_message(m, m->host_port_text);
    return false;
  }
  const char* name = m->host_lobby_name[0] ? m->host_lobby_name : "Netplay Lobby";
  // Clamped again here because this value goes straight to the service: 6 with game_players 4 is
  // hosted as 4.
  m->host_max_players = std::clamp(m->host_max_players, 2, player_bound(m));
  // The match settings go in before host_lobby, so the lobby is created with them already set.
  // Each setter is optional in the table.
  if (ops->set_rollback) ops->set_rollback(u, m->rollback_enabled);
  if (ops->set_input_prediction) ops->set_input_prediction(u, m->input_prediction_frames);
  if (ops->set_input_delay) ops->set_input_delay(u, m->input_delay_frames);
  const int r = ops->host_lobby(u, name, endpoint, m->host_lobby_password, &m->settings_block, m->lan_lobby,
                                m->host_max_players);
  // The port can still be refused by host_lobby itself after the check above; -4 gets the port
  // message, any other nonzero result the general one.
  if (r == -4) {
    port_message(m, m->host_port_text);
    return false;
  }
  if (r != 0) {
    snprintf(g_host_status, sizeof g_host_status, "Could not create lobby.");
    return false;
  }
  // The port that was really used goes back into the field, which matters when the search moved
  // it. The last colon separates it from the address. This must precede the settings write, which
  // would otherwise save the old port.
  const char* colon = strrchr(endpoint, ':');
  snprintf(m->host_port_text, sizeof m->host_port_text, "%s", colon ? colon + 1 : "");
  snprintf(m->lobby_address, sizeof m->lobby_address, "%s", endpoint);
  snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", m->host_ip_text);
  launcher_ui_write_network_settings(m);
  g_host_status[0] = '\0';
  m->lobby_max_players = m->host_max_players;
  // A LAN lobby counts as entered at once. An online one is marked so here only when the service
  // reports no connection; with a live connection the flag stays 0.
  m->netplay_in_lobby = m->lan_lobby ? 1 : !(ops->is_connected && ops->is_connected(u));
  return true;
}

// With fewer than two addresses there is nothing to choose, so the address is shown as read-only
// text; otherwise a combo lists them.
void address_cell(LauncherModel* m) {
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (m->local_address_count < 2) {
    ImGui::InputText("##host_ip", m->host_ip_text, sizeof m->host_ip_text, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  // Entry 0 is previewed when host_ip_text matches none of the listed addresses.
  int current = 0;
  for (int i = 0; i < m->local_address_count; ++i)
    if (strcmp(m->local_addresses[i].address, m->host_ip_text) == 0) current = i;
  char preview[160];
  entry_text(m->local_addresses[current], preview, sizeof preview);
  if (!ImGui::BeginCombo("##host_ip", preview)) return;
  for (int i = 0; i < m->local_address_count; ++i) {
    char text[160];
    entry_text(m->local_addresses[i], text, sizeof text);
    ImGui::PushID(i);
    if (ImGui::Selectable(text, i == current)) {
      snprintf(m->host_ip_text, sizeof m->host_ip_text, "%s", m->local_addresses[i].address);
      // The pick is also stored as the preferred address, which
      // launcher_ui_netplay_refresh_lobbies looks for when it rebuilds the list.
      snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", m->local_addresses[i].address);
      launcher_ui_write_network_settings(m);
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

}  // namespace

void launcher_ui_host_lobby_dialog(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (m->host_lobby_open) ImGui::OpenPopup("Host Lobby");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    g_host_status[0] = '\0';
    return;
  }
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  void* u = ops ? ops->user_data : nullptr;

  launcher_ui_text_in(th->text_dim, "Lobby name");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", m->host_lobby_name, sizeof m->host_lobby_name);
  // IsItemEdited refers to the last item drawn, so this must directly follow the name field.
  // Typing removes the old refusal.
  if (ImGui::IsItemEdited()) m->host_lobby_name_error[0] = '\0';
  else if (m->host_lobby_name_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
    launcher_ui_text_in(th->warning, m->host_lobby_name_error);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();

  const bool type_row = ops && ops->multitap_flag && ops->multitap_flag(u);
  int kind = 0;
  if (type_row) {
    static const char* const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "VUD-Udid \xE2\x80\x94 2 consoles, 4 players"};
    kind = ops->multitap_mode ? ops->multitap_mode(u) : 0;
    launcher_ui_text_in(th->text_dim, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(kKinds[k], k == kind) && ops->set_lobby_kind) ops->set_lobby_kind(u, k);
      ImGui::EndCombo();
    }
    // Read again after the combo, so the hint and seat count below follow what the table now
    // reports, not what was clicked.
    kind = ops->multitap_mode ? ops->multitap_mode(u) : 0;
    if (kind == 1) {
      ImGui::SameLine();
      launcher_ui_text_in(th->text_dim, "P1/P2 on console A, P3/P4 on console B");
    }
    // The lobby type sets the seats on every frame, which is why the picker below is disabled
    // while the type row shows.
    m->host_max_players = kind == 1 ? 4 : 2;
    ImGui::Spacing();
  }

  const int bound = player_bound(m);
  m->host_max_players = std::clamp(m->host_max_players, 2, bound);
  launcher_ui_text_in(th->text_dim, "Max Players");
  const bool fixed = m->game_players < 3 || type_row;
  ImGui::BeginDisabled(fixed);
  ImGui::SetNextItemWidth(140);
  char preview[8];
  snprintf(preview, sizeof preview, "%d", m->host_max_players);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= bound; ++n) {
      char text[8];
      snprintf(text, sizeof text, "%d", n);
      const bool selected = n == m->host_max_players;
      if (ImGui::Selectable(text, selected)) m->host_max_players = n;
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (fixed) {
    ImGui::SameLine();
    launcher_ui_text_in(th->text_dim, !type_row    ? "(this game is 2-player)"
                                      : kind == 1 ? "(set by lobby type)"
                                                  : "(one console seats 2)");
  }

  if (ops && ops->spectators_allowed && ops->set_spectators_allowed && !m->lan_lobby) {
    ImGui::Spacing();
    bool allowed = ops->spectators_allowed(u) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allowed)) ops->set_spectators_allowed(u, allowed);
    ImGui::SameLine();
    launcher_ui_text_in(th->text_dim, "up to 4, on top of the players");
  }

  ImGui::Spacing();
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    launcher_ui_text_in(th->text_dim, "Advertised IP Address");
    ImGui::TableNextColumn();
    launcher_ui_text_in(th->text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    address_cell(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##host_port", m->host_port_text, sizeof m->host_port_text,
                     ImGuiInputTextFlags_CallbackCharFilter, launcher_ui_port_chars);
    // Saved once when the edited field loses focus, not on every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) launcher_ui_write_network_settings(m);
    ImGui::EndTable();
  }

  ImGui::Spacing();
  launcher_ui_text_in(th->text_dim, "Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", m->host_lobby_password, sizeof m->host_lobby_password,
                   ImGuiInputTextFlags_Password);
  ImGui::Spacing();

  bool close = false;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    g_host_status[0] = '\0';
    close = true;
  }
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  ImGui::BeginDisabled(!launcher_port_text_valid(m->host_port_text) || !address_known(m->host_ip_text) || !disc_ok);
  if (ImGui::Button("Create Lobby", ImVec2(150, 0))) close = create(m, ops);
  ImGui::EndDisabled();
  // A disabled button reports no hover without this flag, and the tooltip is needed just when the
  // disc check has disabled it.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->netplay_disc_reason[0] ? m->netplay_disc_reason
                                                      : "Mount the supported .cue dump for netplay.");
  // Drawn after the button, so a message from create() shows in the same frame.
  if (g_host_status[0]) launcher_ui_text_in(th->warning, g_host_status);
  if (close) {
    // Both steps are needed: while host_lobby_open stays set, the next frame would open the popup
    // again.
    m->host_lobby_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
