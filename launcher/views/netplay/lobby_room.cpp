// The lobby room (view 7): the seats of the joined lobby with their drag
// and drop, the BIOS agreement and swap state, the lobby chat beside or
// below them, and the room's dialogs ("Swap seats?", "Lobby Settings" and
// "Lobby Mods", the last two in lobby_room_dialogs.cpp).
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/netplay/lobby_views.h"
#include "launcher/views/netplay/chat_panel.h"
#include "launcher/views/netplay/lobby_room_dialogs.h"
#include "launcher/views/netplay/member_row.h"

// End of the period in which seat requests are declined, in ImGui::GetTime() seconds; 0 means
// none. swap_request() sets it and seats_panel() shows the time left. Standing outside the unnamed
// namespace, it has external linkage.
double g_decline_swaps_until = 0.0;

namespace {

constexpr float kSidePanelWidth = 380.0f, kPanelGap = 20.0f, kWideLayout = 920.0f;
constexpr float kNarrowChatHeight = 320.0f;
// Serves as both the modal's title and its ImGui id, so opening, testing and drawing the popup
// must all use this same string.
constexpr const char* kSwapPopup = "Swap seats?";
constexpr const char* kSaveStateNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The ops' answer wins whenever they can give one; the model's flag is only the fallback.
bool in_lobby(const LauncherModel* m, const ValethLauncherCNetOps* ops) {
  return ops->in_lobby ? ops->in_lobby(ops->user_data) != 0 : m->netplay_in_lobby != 0;
}

// The room's tables: the seats (one table, or the two consoles of a
// linked-console lobby) and the spectators.
struct RoomTables {
  // Three is the most room_tables() fills: two consoles and the spectators. A further table needs
  // a larger array.
  LauncherSeatTable list[3];
  int count = 0;
  int spectators = -1;  // its index, -1 without
};

// The tables point at the snapshot's seats instead of copying them, so the snapshot must outlive
// the result. The fourth value is the first slot of the table, which lets rows in different tables
// share one slot numbering.
RoomTables room_tables(const LobbyStateSnapshot& s) {
  RoomTables t;
  if (s.psx_link) {
    t.list[t.count++] = {s.seats, s.seat_occupied, std::min(2, s.seat_count), 0, false, "P"};
    // With 3 seats console A gets 2 rows and console B gets min(2, 3 - 2) = 1, starting at slot 2.
    // With 2 seats there is no second table and the spectators move up to index 1, which is why
    // their index is stored.
    if (s.seat_count > 2) t.list[t.count++] = {s.seats + 2, s.seat_occupied + 2, std::min(2, s.seat_count - 2), 2, false, "P"};
  } else {
    t.list[t.count++] = {s.seats, s.seat_occupied, s.seat_count, 0, false, "P"};
  }
  if (s.spectator_count > 0) {
    t.spectators = t.count;
    t.list[t.count++] = {s.spectators, s.spectator_occupied, s.spectator_count, s.spectator_first_slot, true, "S"};
  }
  return t;
}

void seat_table(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, const char* id,
                const RoomTables& tables, int which, bool is_host) {
  const LauncherSeatTable& t = tables.list[which];
  if (!ImGui::BeginTable(id, 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
    return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
  ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40.0f);
  ImGui::TableSetupColumn(tr(t.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableHeadersRow();
  // Each row receives the full list of tables as well as its own, since a member can be dragged
  // from one table to another.
  for (int i = 0; i < t.count; ++i)
    launcher_ui_lobby_member_row(m, th, ops, &t, i, tables.list, ImGui::GetTextLineHeight(), tables.count, is_host);
  ImGui::EndTable();
}

// Looks only at occupied seats. A host in the spectator table is not found there, so no BIOS line
// is drawn at all.
void bios_agreement(const LauncherModel* m, const LauncherTheme* th, const LobbyStateSnapshot& s) {
  if (!launcher_model_is_psx(m) || s.seat_count < 1) return;
  const LobbyMember* host = nullptr;
  bool all_retail = true;
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.seat_occupied[i]) continue;
    const LobbyMember& p = s.seats[i];
    if (p.host) host = &p;
    // One seated member whose BIOS is unknown or who lacks the reference BIOS is enough to end the
    // agreement.
    if (!p.bios_known || !p.has_reference_bios) all_retail = false;
  }
  if (!host) return;
  // A host whose BIOS is not known yet counts as using OpenBIOS. This case is tested first, so the
  // guests' BIOS only matters when the host has a known one other than OpenBIOS.
  const bool host_openbios = host->uses_openbios || !host->bios_known;
  char text[320];
  const char* first = host_openbios ? "Host has selected OpenBIOS for this session."
                      : all_retail  ? "All users agree on proprietary BIOS SCPH1001.bin for this session."
                                    : "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
  snprintf(text, sizeof text, "%s%s", tr(first), tr(kSaveStateNote));
  ImGui::Spacing();
  launcher_ui_wrapped_text_in(host_openbios || all_retail ? th->success : th->warning, text);
}

void swap_state(const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  if (!ops->swap_state) return;
  void* u = ops->user_data;
  switch (ops->swap_state(u)) {
    case 1: launcher_ui_text_in(th->text_dim, tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6")); break;
    case -1:
      // The refusal stays on screen until OK clears it in the ops, whereas state 2 below is
      // cleared at once without a message. The "##swapres" part belongs to the button's id and is
      // not displayed.
      launcher_ui_text_in(th->warning, tr("That player kept their seat."));
      ImGui::SameLine();
      if (ImGui::SmallButton(tr("OK##swapres")) && ops->clear_swap_state) ops->clear_swap_state(u);
      break;
    case 2:
      if (ops->clear_swap_state) ops->clear_swap_state(u);
      break;
    default: break;
  }
}

void seats_panel(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops,
                 const LobbyStateSnapshot& s) {
  launcher_ui_text_in(th->heading, tr("PLAYERS"));
  ImGui::SameLine();
  char count[48];
  // The translated text is itself the format, so every translation must keep the two %d in this
  // order. The same holds for the other translated formats here with %s or %d.
  snprintf(count, sizeof count, tr("  %d / %d seated"), s.seated, s.seat_count);
  launcher_ui_text_in(th->text_dim, count);
  if (m->netplay_status[0]) launcher_ui_wrapped_text_in(th->warning, m->netplay_status);
  ImGui::Spacing();

  const RoomTables tables = room_tables(s);
  const bool spectators = tables.spectators >= 0;
  if (s.psx_link) {
    launcher_ui_text_in(th->accent, tr("VUD-Udid lobby"));
    ImGui::SameLine(0.0f, 0.0f);
    launcher_ui_text_in(th->text_dim, tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
    launcher_ui_text_in(th->text_dim, tr("Console A \xE2\x80\x94 Players 1 & 2"));
    seat_table(m, th, ops, "lobby_players_a", tables, 0, s.is_host);
    ImGui::Spacing();
    launcher_ui_text_in(th->text_dim, tr("Console B \xE2\x80\x94 Players 3 & 4"));
    const bool console_b = s.seat_count > 2;
    if (console_b) seat_table(m, th, ops, "lobby_players_b", tables, 1, s.is_host);
    // The checks on the count come first so that no seat beyond it is read: with 3 seats only
    // index 2 decides, with 4 both 2 and 3 must be free, and with 2 console B is empty without
    // looking.
    const bool b_empty = !console_b || (!s.seat_occupied[2] && (s.seat_count < 4 || !s.seat_occupied[3]));
    if (b_empty)
      launcher_ui_text_in(th->text_dim,
                          tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
  } else {
    if (spectators) launcher_ui_text_in(th->text_dim, tr("Players"));
    seat_table(m, th, ops, "lobby_players", tables, 0, s.is_host);
  }

  if (s.seat_count >= 2 && s.seat_occupied[1] && ops->set_memcard_offer && launcher_model_is_psx(m)) {
    const LobbyMember& p2 = s.seats[1];
    // Without this op guest cards count as allowed. The note still needs the second seat's member
    // to be able to bring a card, have one and offer it.
    const bool allowed = !ops->guest_memcards_allowed || ops->guest_memcards_allowed(ops->user_data);
    if (p2.can_bring_memcard && p2.has_memcard && p2.memcard_offered && allowed) {
      char text[192];
      snprintf(text, sizeof text, tr("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match."),
               p2.name);
      launcher_ui_text_in(th->text_dim, text);
    }
  }

  if (spectators) {
    ImGui::Spacing();
    launcher_ui_text_in(th->text_dim, tr("Spectators"));
    // The spectator table is at index 1 after a single seat table and at 2 after two, so its
    // stored index is used here instead of a fixed one.
    seat_table(m, th, ops, "lobby_spectators", tables, tables.spectators, s.is_host);
    for (int i = 0; i < s.spectator_count; ++i) {
      if (!s.spectator_occupied[i] || !s.spectators[i].host) continue;
      launcher_ui_wrapped_text_in(
          th->text_dim, tr(s.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                       "controls; your controller is not in the game."
                                     : "The host is spectating and still runs the match."));
      break;
    }
  }

  bios_agreement(m, th, s);
  swap_state(th, ops);
  const double now = ImGui::GetTime();
  if (now < g_decline_swaps_until) {
    char text[96];
    // Rounds up by cutting the fraction and adding one: 29.4 s left shows 30 and 0.3 s shows 1, so
    // it never reads 0 while requests are still declined.
    snprintf(text, sizeof text, tr("Declining seat requests for another %d s."), int(g_decline_swaps_until - now) + 1);
    launcher_ui_text_in(th->text_dim, text);
  }
  if (s.is_host && (ops->move_member || ops->kick)) {
    ImGui::Spacing();
    launcher_ui_text_in(th->text_dim,
                        tr(spectators ? "Drag a row to move a player; drag between the tables to move somebody in or "
                                        "out of play."
                                      : "Drag a row to move a player to another seat."));
  }
}

void side_panel(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  // The panel needs all three chat ops; if one is missing the fixed text below is drawn instead.
  if (ops->send_lobby_chat && ops->lobby_chat_count && ops->lobby_chat_line) {
    const LauncherChatOps chat = launcher_ui_lobby_chat_ops(ops);
    launcher_ui_chat_panel(m, th, &chat, "lobby_chat", tr("CHAT"),
                           tr("Say hello \xE2\x80\x94 everyone in the room sees this."),
                           tr("Message the lobby\xE2\x80\xA6"), tr("Chat is not available in this room."),
                           m->lobby_chat_edit, &m->lobby_chat_seen, &m->lobby_chat_refocus);
    return;
  }
  launcher_ui_text_in(th->heading, tr("CHAT"));
  ImGui::Spacing();
  launcher_ui_wrapped_text_in(th->text_dim, tr("This build does not have lobby chat."));
}

// A member asking to swap seats: declined at once while the player said
// "Keep my seat" less than 30 s ago, else the modal asks.
void swap_request(const LauncherTheme* th, const ValethLauncherCNetOps* ops, const LobbyStateSnapshot& s) {
  // The modal is opened in one frame and drawn in many, so the asker's name and slot are kept
  // across calls.
  static char name[64];
  static int slot = -1;
  void* u = ops->user_data;
  if (ops->incoming_swap_request) {
    char asked[64] = {};
    int asked_slot = -1;
    if (ops->incoming_swap_request(u, asked, sizeof asked, &asked_slot)) {
      if (ImGui::GetTime() < g_decline_swaps_until) {
        if (ops->answer_swap) ops->answer_swap(u, 0);
      } else if (!ImGui::IsPopupOpen(kSwapPopup)) {
        memcpy(name, asked, sizeof name);
        name[sizeof name - 1] = '\0';
        slot = asked_slot;
        ImGui::OpenPopup(kSwapPopup);
      }
    }
  }
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kSwapPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  char text[160];
  snprintf(text, sizeof text, tr("%s wants to swap seats with you."), name[0] ? name : tr("Another player"));
  ImGui::TextUnformatted(text);
  if (slot >= 0) {
    // Slots share one numbering, with spectators after the seats. If the first spectator slot is
    // 4, slot 1 reads P2 and slot 5 reads S2 (5 - 4 + 1). Without spectators every slot is a seat.
    if (s.spectator_count <= 0 || slot < s.spectator_first_slot)
      snprintf(text, sizeof text, tr("They are in P%d; you would move there."), slot + 1);
    else
      snprintf(text, sizeof text, tr("They are watching from S%d; you would move there and they would take your seat."),
               slot - s.spectator_first_slot + 1);
    launcher_ui_text_in(th->text_dim, text);
  }
  if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
    if (ops->answer_swap) ops->answer_swap(u, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
    if (ops->answer_swap) ops->answer_swap(u, 0);
    // Later requests are answered with a refusal until this time, without opening the modal.
    // Accepting a swap leaves it unchanged.
    g_decline_swaps_until = ImGui::GetTime() + 30.0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Polls first, so the error text, session start and lobby state are read after this frame's pump.
// The layout then follows from one snapshot, which the seats and the swap dialog share.
void launcher_ui_lobby_room_view(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !th) return;
  void* u = ops->user_data;
  if (ops->poll) ops->poll(u);
  launcher_ui_netplay_error_text(m, ops);
  const bool psx = launcher_model_is_psx(m);
  // Sent on every frame, so a change to the local memory card choice reaches the ops without a
  // separate notice.
  if (ops->set_memcard_offer && psx) ops->set_memcard_offer(u, launcher_ui_local_memcard_value(m), -1);
  // Checked before the lobby test, because the return below would otherwise skip a session start
  // once the lobby is reported as left.
  if (ops->session_started && ops->session_started(u)) launcher_ui_netplay_start_session(m);
  if (!in_lobby(m, ops)) {
    launcher_ui_text_in(th->text_dim, tr("Leaving lobby\xE2\x80\xA6"));
    return;
  }
  LobbyStateSnapshot s;
  launcher_ui_netplay_read_lobby_state(m, ops, &s);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At 920 wide the seats get 920 - 380 - 20 = 520 beside the chat. Below that they take their
  // content's height and the chat follows underneath with a fixed one.
  const bool wide = avail.x >= kWideLayout;
  if (wide) {
    ImGui::BeginChild("lobby_seats", ImVec2(avail.x - kSidePanelWidth - kPanelGap, 0), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoBackground);
  } else {
    ImGui::BeginChild("lobby_seats", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NoBackground);
  }
  seats_panel(m, th, ops, s);
  ImGui::EndChild();
  if (wide) {
    ImGui::SameLine(0.0f, kPanelGap);
    ImGui::BeginChild("lobby_side", ImVec2(kSidePanelWidth, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  } else {
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(0, kNarrowChatHeight), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  }
  side_panel(m, th, ops);
  ImGui::EndChild();

  // Runs after both child windows are closed, because ImGui popup ids depend on the window they
  // are opened in. The early returns above mean no dialog is drawn once the lobby is left.
  swap_request(th, ops, s);
  launcher_ui_lobby_settings_dialog(m, th, ops);
  launcher_ui_lobby_mods_dialog(m, th, ops);
}
