// The secondary driver's dialog run. Every dialog is an auto-resizing
// modal centred on the window, opened while its model flag is set and
// closed by its buttons; their texts are shown as they stand.
#include "launcher/views/drivers/secondary_dialogs.h"

#include <float.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/util/moderation.h"
#include "launcher/core/util/udp_ports.h"
#include "launcher/pages/netplay/host_lobby_dialog.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/netplay/network_settings.h"
#include "launcher/pages/netplay/port_field.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/netplay/report_dialog.h"
#include "launcher/views/netplay/netplay_dialogs.h"

namespace {

// Returns true only while the pop-up is open, and then the caller must reach ImGui::EndPopup on
// every path. The position is set each frame with a centre pivot, so the dialog stays centred as
// its content resizes it. A max_width without a min_width has no effect.
bool begin_modal(const char* name, float min_width = 0.0f, float max_width = FLT_MAX) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (min_width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0), ImVec2(max_width, FLT_MAX));
  return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

void wrapped(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// The skip and restore confirmations: a text and two buttons, closing by
// themselves when their flag is cleared elsewhere.
void confirmation(const char* name, uint8_t pending, const char* text, const char* confirm, float confirm_width,
                  void (*on_cancel)(LauncherModel*), void (*on_confirm)(LauncherModel*), LauncherModel* m) {
  // Repeated each frame while the flag is set; ImGui keeps a pop-up open when it is reopened on
  // consecutive frames.
  if (pending) ImGui::OpenPopup(name);
  if (!begin_modal(name, 420.0f, 560.0f)) return;
  // Closing has to happen between begin and end of the pop-up, so a flag cleared elsewhere is
  // handled here and not before begin_modal.
  if (!pending) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  wrapped(text);
  // Focus goes to the next widget, Cancel, so a key pressed as the dialog appears does not
  // confirm.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // The handler has to clear the pending flag: if it stayed set, the next frame would open the
    // dialog again.
    on_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(confirm, ImVec2(confirm_width, 0))) {
    on_confirm(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void network_settings(LauncherModel* m, const LauncherTheme* th) {
  if (m->network_settings_open) ImGui::OpenPopup("Network Settings");
  if (!begin_modal("Network Settings", 520.0f)) return;
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // What Cancel falls back to when the service names no address.
  static char url_at_open[sizeof m->lobby_server_url];
  // Taken on the first frame, before the field below can change the text, since the field edits
  // the model's URL in place.
  if (ImGui::IsWindowAppearing()) launcher_copy_text(url_at_open, m->lobby_server_url);
  launcher_ui_text_in(th->text_dim, "Lobby server URL");
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_server_url, sizeof m->lobby_server_url,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  bool done = false;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // The service's own address wins over the copy taken at opening, so Cancel returns to what the
    // service reports.
    const char* url = ops && ops->server_url ? ops->server_url(ops->user_data) : nullptr;
    launcher_copy_text(m->lobby_server_url, url ? url : url_at_open);
    done = true;
  }
  ImGui::SameLine();
  // Read after Cancel may have put the old URL back, so the Save button and the test below see the
  // same text.
  const bool empty = !m->lobby_server_url[0];
  ImGui::BeginDisabled(empty);
  const bool save = ImGui::Button("Save", ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter in the field bypasses the greyed Save button, so emptiness is tested again here.
  if ((save || enter) && !empty) {
    // The service gets the new address before the connect call, and the settings are written in
    // between.
    if (ops && ops->set_server_url) ops->set_server_url(ops->user_data, m->lobby_server_url);
    launcher_ui_write_network_settings(m);
    launcher_ui_netplay_connect(m);
    done = true;
  }
  if (done) {
    // The flag and the pop-up go together: with the flag left set, the next frame would reopen the
    // dialog.
    m->network_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void status_line(const LauncherModel* m, const LauncherTheme* th) {
  if (m->netplay_status[0]) launcher_ui_text_in(th->warning, m->netplay_status);
}

void join_lobby(LauncherModel* m, const LauncherTheme* th) {
  if (m->join_lobby_open) ImGui::OpenPopup("Join Lobby");
  if (!begin_modal("Join Lobby")) return;
  // The same password buffer serves the Join Direct dialog.
  ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  status_line(m, th);
  bool done = false;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) done = true;
  ImGui::SameLine();
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  ValethLauncherCNetLobby row{};
  int r = 0;
  // The chain stops at the first failure: the prompted lobby fills row, then the join uses it and
  // reports through r. r means something only when the join call returned true, so otherwise the
  // dialog stays open without a new message.
  if (ImGui::Button("Join", ImVec2(120, 0)) && ops && ops->join_lobby && launcher_ui_netplay_prompted_lobby(m, &row) &&
      launcher_ui_netplay_join_row(m, &row, m->join_password, &r)) {
    // Zero closes the dialog. Any other code leaves it open for another try; the status line was
    // drawn above, so the message shows from the next frame.
    if (r == 0) done = true;
    else
      launcher_copy_text(m->netplay_status, r == -2   ? "Incorrect password."
                                  : r == -3 ? "No LAN/Direct IP lobby at that address."
                                            : "Could not join lobby.");
  }
  if (done) {
    m->join_lobby_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void join_direct(LauncherModel* m, const LauncherTheme* th) {
  if (m->join_direct_open) ImGui::OpenPopup("Join Direct");
  if (!begin_modal("Join Direct")) return;
  // An auto-resizing window has no width of its own to wrap at, so the limit follows the font: 16
  // pixels gives 512.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
      "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
      "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
      "(Tarq) lobbies: join from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::InputText("Host IP", m->direct_host, sizeof m->direct_host);
  ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CallbackCharFilter,
                   launcher_ui_port_chars);
  ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  status_line(m, th);
  bool done = false;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) done = true;
  ImGui::SameLine();
  // Both fields must be usable before a join is tried; the character filter alone does not make a
  // port valid, as an empty field shows.
  ImGui::BeginDisabled(!m->direct_host[0] || !launcher_port_text_valid(m->direct_port));
  const bool press = ImGui::Button("Join Direct", ImVec2(140, 0));
  ImGui::EndDisabled();
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (press && ops && ops->join_lobby) {
    char address[96], bind[64];
    // Host "den" and port "7000" give "lan:den:7000" for the service, while the model's
    // lobby_address below is kept without the prefix.
    snprintf(address, sizeof address, "lan:%s:%s", m->direct_host, m->direct_port);
    // The guest's local bind comes first, because the join call needs it; on failure no join is
    // attempted.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
      launcher_copy_text(m->netplay_status, kLauncherNoGuestPort);
    } else {
      const int r = ops->join_lobby(ops->user_data, address, m->join_password, bind);
      if (r == 0) {
        // The lobby state is written only after a successful join, so a failed try leaves it as it
        // was. Clearing the status drops the message of an earlier failure.
        m->lan_lobby = 1;
        snprintf(m->lobby_address, sizeof m->lobby_address, "%s:%s", m->direct_host, m->direct_port);
        m->lobby_max_players = launcher_ui_netplay_seats_for_players(m->game_players);
        m->netplay_status[0] = '\0';
        done = true;
      } else {
        launcher_copy_text(m->netplay_status,
                 r == -2   ? "Incorrect password."
                 : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                             "forwarded, and the firewall allows the game port."
                           : "Could not join (lobby full, already started, or game/version mismatch).");
      }
    }
  }
  if (done) {
    m->join_direct_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void moderation_list(LauncherModel* m, const LauncherTheme* th) {
  if (m->moderation_list_open) ImGui::OpenPopup("Ignored & Blocked");
  if (!begin_modal("Ignored & Blocked", 520.0f)) return;
  // Read afresh each frame, so a removal shows in the next one. Zero or less gives the empty text.
  const int count = valeth_moderation_count();
  if (count <= 0) {
    ImGui::TextUnformatted("Nobody is ignored or blocked.");
    launcher_ui_text_in(th->text_dim, "Right-click a player's name to add one.");
  } else {
    launcher_ui_text_in(th->text_dim,
                        "Names are only labels -- the list follows the account, so renaming does not escape it.");
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed);
      for (int i = 0; i < count; ++i) {
        char id[41] = {}, name[65] = {};
        int32_t level = 0;
        // An entry that cannot be read is skipped, and the rest are still listed.
        if (!valeth_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
        // Every row has a button labelled "Remove"; the index keeps their ImGui ids apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[96];
        launcher_ui_emoji_substitute(name[0] ? name : "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        // Level 2 alone reads as blocked; any other level is shown as ignored.
        if (level == 2) launcher_ui_text_in(th->warning, "Blocked");
        else launcher_ui_text_in(th->text_dim, "Ignored");
        ImGui::TableNextColumn();
        const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
        // Popped before the removal is handled, so the break below cannot leave the id stack
        // unbalanced.
        ImGui::PopID();
        if (remove) {
          // Level 0 takes the entry off the list. It is addressed by account id, with the stored
          // name passed along and not the substituted text on screen.
          valeth_moderation_set(id, name, 0);
          break;  // the list changed under the loop: the rest next frame
        }
      }
      ImGui::EndTable();
    }
  }
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    m->moderation_list_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Has to run every frame, as the dialogs are both opened and closed from inside these calls. The
// ones defined here return early while their pop-up is closed, so other code opens one just by
// setting its model flag.
void launcher_ui_secondary_dialogs(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  confirmation("Skip the launcher on boot?", m->skip_confirm_pending,
               "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
               "\"SkipLauncher = 0\" in config.ini to bring it back.",
               "Skip on Boot", 140.0f, launcher_model_skip_cancel, launcher_model_skip_confirm, m);
  launcher_ui_player_name_dialog(m, th);
  network_settings(m, th);
  launcher_ui_host_lobby_dialog(m, th);
  join_lobby(m, th);
  join_direct(m, th);
  launcher_ui_automatch_dialogs(m, th);
  moderation_list(m, th);
  launcher_ui_report_message_dialog(m, th);
  // The flag is passed by value, so what the handlers change in it takes effect on the next frame.
  confirmation("Restore default settings?", m->restore_pending,
               "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
               "states are not changed.",
               "Restore Defaults", 150.0f, launcher_model_cancel_restore_defaults, launcher_model_restore_defaults, m);
}
