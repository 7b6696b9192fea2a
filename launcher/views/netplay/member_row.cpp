/*
 * Draws one seat of a lobby table as a six-column ImGui table row and lets members be dragged
 * between seats. The entry function builds a Row for the seat, lays a drop target across the whole
 * row, then draws the drag handle and the cells over it. A drag carries just the source slot
 * number; drop finds that slot in the tables given and turns it into a direct move, a seat request
 * or a swap request, depending on who is dragging whom and whether spectators are involved.
 * Callbacks that change seats return 0 on success, and refusals become text in netplay_status. No
 * state is kept here between frames.
 */
#include "launcher/views/netplay/member_row.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/netplay/player_menu.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// One seat as seen during a single frame, borrowing its pointers from the caller's table. member
// is set for an empty seat too, so occupied has to be tested before its contents mean anything.
// slot is the number the service's callbacks take; seat is the number shown to players.
struct Row {
  const LauncherSeatTable* table;
  const LobbyMember* member;
  bool occupied;
  int slot, seat;
};

void status(LauncherModel* m, const char* format, const char* name) {
  snprintf(m->netplay_status, sizeof m->netplay_status, format, name);
}
// The format must take a string and then an int: prefix "P" with seat 3 fills "%s%d" as "P3".
// Translations have to keep that order.
void status_seat(LauncherModel* m, const char* format, const Row& t) {
  snprintf(m->netplay_status, sizeof m->netplay_status, format, t.table->prefix, t.seat);
}

// A seat request for the local player: an empty seat asks for it, an
// occupied one asks its member to swap.
void request(LauncherModel* m, const ValethLauncherCNetOps* ops, const Row& t) {
  void* u = ops->user_data;
  if (!t.occupied) {
    // A missing request_seat is reported like a refusal, whereas a missing request_swap below does
    // nothing.
    if (!ops->request_seat || ops->request_seat(u, t.slot) != 0)
      status_seat(m, tr("Could not move to %s%d (seat refused by the host)."), t);
    return;
  }
  if (ops->request_swap && ops->request_swap(u, t.slot) != 0)
    status(m, tr("Could not ask %s to swap seats."), t.member->name);
}

// The same across the spectator table: the host may only be swapped out
// of its seat when the room runs with the host spectating.
void request_across(LauncherModel* m, const ValethLauncherCNetOps* ops, const Row& s, const Row& t) {
  void* u = ops->user_data;
  if (!t.occupied) {
    request(m, ops, t);
    return;
  }
  // Source is a spectator seat and the target holds the host, so a swap would put the host among
  // the spectators. It is stopped here, before the service is asked, unless the service allows
  // that.
  if (s.table->spectator && t.member->host && !(ops->host_may_spectate && ops->host_may_spectate(u))) {
    launcher_copy_text(m->netplay_status, tr("This room cannot run the match with the host in the spectator table."));
    return;
  }
  // Unlike request, this path tells the player that the seat is taken when swaps are not
  // supported.
  if (!ops->request_swap) status_seat(m, tr("%s%d is taken."), t);
  else if (ops->request_swap(u, t.slot) != 0) status(m, tr("Could not ask %s to swap seats."), t.member->name);
}

void move(LauncherModel* m, const ValethLauncherCNetOps* ops, const Row& s, const Row& t) {
  // Calls move_member without testing it, so callers must have checked that it is there.
  if (ops->move_member(ops->user_data, s.slot, t.slot) == 0) return;
  char text[160];
  snprintf(text, sizeof text, tr("Could not move %s to %s%d."), s.member->name, t.table->prefix, t.seat);
  launcher_copy_text(m->netplay_status, text);
}

void drop(LauncherModel* m, const ValethLauncherCNetOps* ops, const Row& t, int source_slot,
          const LauncherSeatTable* tables, int table_count, bool is_host) {
  // Dropping a member back on its own seat does nothing.
  if (source_slot == t.slot) return;
  Row s{};
  for (int i = 0; i < table_count && !s.table; ++i) {
    const LauncherSeatTable& tb = tables[i];
    // Finds the table whose slot range holds the source. For a spectator table with first_slot 8
    // and count 4, slot 9 gives at = 1 and seat 2; a player table counts from the slot itself, so
    // slot 1 is seat 2.
    if (source_slot < tb.first_slot || source_slot >= tb.first_slot + tb.count) continue;
    const int at = source_slot - tb.first_slot;
    s = Row{&tb, &tb.members[at], tb.occupied[at], source_slot, tb.spectator ? at + 1 : source_slot + 1};
  }
  // A slot outside the given tables belongs to no known seat, and the drop is ignored.
  if (!s.table) return;
  const bool local = s.member->local_player != 0;
  const bool across = s.table->spectator || t.table->spectator;
  // A host dragging someone else moves them outright, without asking. If move_member is missing
  // the drop has no effect, as a request would concern the local player instead.
  if (is_host && !local) {
    if (ops->move_member) move(m, ops, s, t);
  } else if (is_host && across) {
    // The host is moving itself to or from a spectator seat. With permission and move_member it
    // moves directly; without permission a spectator target is refused with a message. What is
    // left, such as a host going back to a player seat, goes through the request path.
    const bool may = ops->host_may_spectate && ops->host_may_spectate(ops->user_data);
    if (ops->move_member && may) move(m, ops, s, t);
    else if (t.table->spectator && !may)
      launcher_copy_text(m->netplay_status, tr("This room cannot run the match with the host in the spectator table."));
    else request_across(m, ops, s, t);
  } else if (local && !across) {
    // Reached by the local player staying among the player seats, host or not. A guest dropping
    // somebody else's row matches no branch and changes nothing.
    request(m, ops, t);
  } else if (local) {
    request_across(m, ops, s, t);
  }
}

bool draggable(const ValethLauncherCNetOps* ops, const Row& r, bool is_host) {
  if (!r.occupied) return false;
  // Another member's row can be dragged by a host that has move_member. The local player's own row
  // needs just one of the ways to change seats.
  if (!r.member->local_player) return is_host && ops->move_member;
  return (is_host && ops->move_member) || ops->request_seat || ops->request_swap;
}

const char* status_word(const Row& r) {
  // Host is tested first, so a host in a spectator seat still reads "Host" and not "Watching".
  return r.member->host ? "Host" : r.table->spectator ? "Watching" : "Connected";
}

void handle(LauncherModel*, const LauncherTheme* th, const ValethLauncherCNetOps* ops, const Row& r, bool is_host,
            ImVec2 row_min) {
  // The row-wide selectable has already moved the cursor, so it is put back to lay the handle over
  // the row's left end.
  ImGui::SetCursorScreenPos(row_min);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kLauncherMemberRowHeight));
  const bool can = draggable(ops, r, is_host);
  const ImVec2 c((row_min.x + 14.0f), row_min.y + kLauncherMemberRowHeight * 0.5f);
  const ImU32 colour = launcher_ui_theme_u32(can ? th->text_dim : th->border);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Draws the grip as three bars 4 pixels apart, centred on the row. It is drawn before the return
  // below, so a row that cannot be dragged shows it in the border colour.
  for (int i = -1; i <= 1; ++i)
    dl->AddLine(ImVec2(c.x - 7.0f, c.y + 4.0f * i), ImVec2(c.x + 7.0f, c.y + 4.0f * i), colour, 1.5f);
  if (!can) return;
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    // The payload is a fixed-width int32_t because the receiving row checks for exactly that size.
    // ImGui copies the data, so a local variable is enough.
    const int32_t slot = r.slot;
    ImGui::SetDragDropPayload(kLauncherMemberPayload, &slot, sizeof slot);
    char seat[16];
    snprintf(seat, sizeof seat, "%s%d", r.table->prefix, r.seat);
    ImGui::TextUnformatted(seat);
    ImGui::SameLine(0.0f, 28.0f);
    char name[96];
    launcher_ui_emoji_substitute(r.member->name, name, sizeof name);
    ImGui::TextUnformatted(name);
    ImGui::SameLine(0.0f, 28.0f);
    launcher_ui_text_in(th->success, tr(status_word(r)));
    ImGui::EndDragDropSource();
  }
}

void centred_text_line(float row_top, float line_h) {
  // Moves the cursor vertically and keeps its x. It has to be called again in each cell, since
  // changing columns resets the cursor.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, row_top + (kLauncherMemberRowHeight - line_h) * 0.5f));
}

// P2's memory card: a small card drawn in the state's colour.
void draw_card(ImDrawList* dl, ImVec2 min, ImVec2 size, ImU32 colour, ImU32 fill, bool filled) {
  const ImVec2 max(min.x + size.x, min.y + size.y);
  // Proportions follow from the size. At 26 by 18 the corner radius is about 3.2, the label band
  // runs from 4.3 to 9 down the card, and the strip at the bottom is about 11 wide.
  const float r = size.y * 0.18f;
  if (filled) dl->AddRectFilled(min, max, fill, r);
  dl->AddRect(min, max, colour, r, 0, 1.5f);
  const float inset = size.x * 0.16f;
  dl->AddRectFilled(ImVec2(min.x + inset, min.y + size.y * 0.24f), ImVec2(max.x - inset, min.y + size.y * 0.5f),
                    colour);
  dl->AddRectFilled(ImVec2(min.x + inset, max.y - size.y * 0.22f),
                    ImVec2(min.x + inset + size.x * 0.42f, max.y - 1.5f), colour);
}

void memcard_switch(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, const Row& r,
                    bool is_host, float row_top, float line_h) {
  void* u = ops->user_data;
  const LobbyMember& p = *r.member;
  const bool local = p.local_player != 0;
  // Without the callback, guest cards count as allowed whenever the seat is taken.
  const bool allowed = ops->guest_memcards_allowed ? ops->guest_memcards_allowed(u) != 0 : r.occupied;
  const bool capable = p.can_bring_memcard != 0, has_card = p.has_memcard != 0, offered = p.memcard_offered != 0;
  // The card takes part when four things hold: the host allows it, the member's launcher supports
  // it, there is a card, and it has been offered.
  const bool card_in = allowed && capable && has_card && offered;
  const bool own_click = local && capable && has_card;
  // The owner can click whenever they have a usable card. A host can turn off a card that is in,
  // or lift its own ban, but cannot click a card that is merely not offered, since offering is the
  // owner's choice.
  const bool clickable = own_click || (is_host && (card_in || !allowed));

  ImGui::SameLine(0.0f, 10.0f);
  const ImVec2 size(26, 18);
  const ImVec2 at(ImGui::GetCursorScreenPos().x, row_top + (kLauncherMemberRowHeight - size.y) * 0.5f);
  ImGui::SetCursorScreenPos(at);
  const bool clicked = ImGui::InvisibleButton("##p2_memcard", size);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Accent marks a card in play and the border colour one that cannot be brought. With guest cards
  // off, a capable member without a card still gets the dim colour, because the host can click to
  // allow cards again.
  ImU32 colour;
  if (card_in) colour = launcher_ui_theme_u32(th->accent);
  else if (!(capable && has_card) && (allowed || !capable)) colour = launcher_ui_theme_u32(th->border);
  else colour = launcher_ui_theme_u32(hovered && clickable ? th->info : th->text_dim);
  draw_card(ImGui::GetWindowDrawList(), at, size, colour, launcher_ui_theme_u32(th->accent, hovered ? 0.55f : 0.35f),
            card_in);
  if (clicked && clickable) {
    // The owner's click comes first and flips their offer. Otherwise the click is the host's and
    // flips the permission: a card that is in is switched off, a ban is lifted.
    if (own_click) {
      if (ops->set_memcard_offer) ops->set_memcard_offer(u, launcher_ui_local_memcard_value(m), offered ? 0 : 1);
    } else if (ops->set_guest_memcards) {
      ops->set_guest_memcards(u, card_in ? 0 : 1);
    }
  }
  if (!hovered) return;
  const char* name = p.name;
  char text[512];
  // The cases run from most to least complete, and the order matters. A launcher without support
  // is named before the host's ban, so the last branch is a capable member with guest cards turned
  // off.
  if (card_in) {
    snprintf(text, sizeof text,
             tr("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                "The host's slot-2 card is not used.%s"),
             name, clickable ? tr("\nClick to turn it off.") : "");
  } else if (allowed && capable && has_card) {
    if (local)
      launcher_copy_text(text, tr("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
                                  "(needed for games like Yu-Gi-Oh! where each\nplayer duels from their own card). "
                                  "Click to turn it on."));
    else
      snprintf(text, sizeof text, tr("%s has a memory card but has not offered it. Only %s can turn\nthat on."), name,
               name);
  } else if (allowed && capable) {
    if (local)
      launcher_copy_text(text, tr("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
                                  "the match."));
    else snprintf(text, sizeof text, tr("%s has no slot-1 memory card to bring."), name);
  } else if (!capable) {
    snprintf(text, sizeof text, tr("%s's launcher cannot bring a memory card (older build)."), name);
  } else {
    snprintf(text, sizeof text,
             tr("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
                "only.%s"),
             is_host ? tr("\nClick to allow P2's card.") : "");
  }
  // The text may contain a player's name, so it is passed as an argument and not as the format.
  ImGui::SetTooltip("%s", text);
  (void)line_h;
}

void name_cell(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, const Row& r,
               bool is_host, float row_top, float line_h) {
  centred_text_line(row_top, line_h);
  if (!r.occupied) {
    launcher_ui_text_in(th->text_dim, tr(r.table->spectator ? "Open seat" : "Open slot"));
    return;
  }
  const LobbyMember& p = *r.member;
  launcher_ui_country_flag(th, p.country);
  char name[96];
  launcher_ui_emoji_substitute(p.name, name, sizeof name);
  ImGui::TextUnformatted(name);
  if (!p.local_player) launcher_ui_player_menu(m, th, p.account_id, p.name, nullptr);
  // The switch belongs to the second player seat, slot 1, and needs both the offer callback and a
  // PlayStation game. Empty seats have returned above, so r.member is a real member here.
  if (!r.table->spectator && r.slot == 1 && ops->set_memcard_offer && launcher_model_is_psx(m))
    memcard_switch(m, th, ops, r, is_host, row_top, line_h);
}

void status_cell(const LauncherTheme* th, const Row& r, float row_top, float line_h) {
  centred_text_line(row_top, line_h);
  if (!r.occupied) {
    launcher_ui_text_in(th->text_dim, tr("Waiting"));
    return;
  }
  const LobbyMember& p = *r.member;
  const char* word = status_word(r);
  // The dim colour is for spectators who are not the host; hosts and players get the success
  // colour.
  launcher_ui_text_in(!p.host && r.table->spectator ? th->text_dim : th->success, tr(word));
  if (!ImGui::IsItemHovered()) return;
  if (r.table->spectator) {
    // The spectator text takes precedence, so BIOS details are shown for player seats alone, and
    // only when they are known.
    ImGui::SetTooltip("%s", tr("Runs the match in sync. Its controllers do not reach the game."));
  } else if (p.bios_known) {
    ImGui::SetTooltip(tr("BIOS: %s%s"), p.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      p.has_reference_bios ? "" : tr(" (no SCPH dump)"));
  }
}

void kick_cell(const LauncherTheme* th, const ValethLauncherCNetOps* ops, const Row& r, bool is_host, float row_top) {
  const ImVec2 size(34, 34);
  // Centres the button in the column and never shifts it left of the column's start: 50 pixels of
  // room give an offset of 8, while 20 would give -7 and is held at 0.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x +
                                       std::max(0.0f, (ImGui::GetContentRegionAvail().x - size.x) * 0.5f),
                                   row_top + 4.0f));
  static const char* const kBoot = "\xF0\x9F\xA5\xBE";
  char boot[16];
  launcher_ui_emoji_substitute(kBoot, boot, sizeof boot);
  const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + size.x, min.y + size.y);
  const ImVec2 text_size = ImGui::CalcTextSize(boot);
  const ImVec2 text_at(min.x + (size.x - text_size.x) * 0.5f, min.y + (size.y - text_size.y) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The button has no visible label, so the boot is drawn over it by hand. The kick goes out by
  // slot, and a host's row does not get the button.
  if (r.occupied && is_host && !r.member->host && ops->kick) {
    if (ImGui::Button("##kick", size)) ops->kick(ops->user_data, r.slot);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Kick player"));
    dl->AddText(text_at, ImGui::GetColorU32(ImGuiCol_Text), boot);
    return;
  }
  // The placeholder takes the same space as the real button, so the column looks alike in every
  // row, and gives the mouse something to hover for the explanation.
  ImGui::InvisibleButton("##kick_placeholder", size);
  dl->AddRect(min, max, launcher_ui_theme_u32(th->border), ImGui::GetStyle().FrameRounding);
  dl->AddText(text_at, ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  // Tested in the same order as the conditions for the real button. The last text is left for the
  // case where they hold but the service has no kick callback.
  const char* why = !is_host       ? "Only the host can kick"
                    : !r.occupied  ? (r.table->spectator ? "Open seat" : "Open slot")
                    : r.member->host ? "Cannot kick the host"
                                     : "Kick unavailable";
  ImGui::SetTooltip("%s", tr(why));
}

}  // namespace

int launcher_ui_local_memcard_value(const LauncherModel* m) {
  // Slot 1 switched off gives 0. An enabled slot with no path, or one whose card has not been
  // examined yet, is reported as 1; after the examination its result decides.
  if (!m || !m->settings_block.memcard_enabled[0]) return 0;
  if (!m->settings_block.memcard_paths[0][0] || !m->memcard1_examined) return 1;
  return m->memcard1_ok ? 1 : 0;
}

void launcher_ui_lobby_member_row(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops,
                                  const LauncherSeatTable* table, int index, const LauncherSeatTable* tables,
                                  float line_height, int table_count, bool is_host) {
  // Returning before the first ImGui call leaves the table and the id stack untouched.
  if (!m || !th || !ops || !table || index < 0 || index >= table->count) return;
  // Seats read P1.. by slot, so the second console's seats are P3 and P4;
  // spectators read S1.. from the page's first row.
  const int slot = table->first_slot + index;
  // For first_slot 2 and index 0 this gives slot 2 and seat 3; a spectator row with index 0 gets
  // seat 1 whatever its slot.
  const Row r{table, &table->members[index], table->occupied[index], slot, table->spectator ? index + 1 : slot + 1};
  // The widgets in a row use fixed names, so the slot number is what keeps their ids apart from
  // those of other rows.
  ImGui::PushID(r.slot);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kLauncherMemberRowHeight);
  ImGui::TableSetColumnIndex(0);
  // Taken before any item moves the cursor. The handle and the cells are positioned from it.
  const ImVec2 row_min = ImGui::GetCursorScreenPos();
  // Its click result is unused: it exists to make the full width of the row a drop target. It
  // comes first and allows overlap so that the handle, the card switch and the kick button on top
  // of it can still take the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                        ImGuiSelectableFlags_NoAutoClosePopups,
                    ImVec2(0, kLauncherMemberRowHeight));
  // A drop target attaches to the last item submitted, so this has to follow the selectable
  // directly.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kLauncherMemberPayload))
      if (p->DataSize == int(sizeof(int32_t))) {
        int32_t source = 0;
        // Copied out with memcpy since the payload is a raw byte buffer with no promise of
        // alignment for an int32_t.
        memcpy(&source, p->Data, sizeof source);
        drop(m, ops, r, source, tables, table_count, is_host);
      }
    ImGui::EndDragDropTarget();
  }
  handle(m, th, ops, r, is_host, row_min);
  const float top = row_min.y;

  ImGui::TableSetColumnIndex(1);
  centred_text_line(top, line_height);
  char seat[16];
  snprintf(seat, sizeof seat, "%s%d", table->prefix, r.seat);
  ImGui::TextUnformatted(seat);

  ImGui::TableSetColumnIndex(2);
  name_cell(m, th, ops, r, is_host, top, line_height);

  ImGui::TableSetColumnIndex(3);
  status_cell(th, r, top, line_height);

  ImGui::TableSetColumnIndex(4);
  centred_text_line(top, line_height);
  // The local player has no latency to itself, and a negative value means there is no measurement.
  // Both show a dash, as do empty seats.
  if (r.occupied && !r.member->local_player && r.member->latency_ms >= 0) {
    char ms[24];
    snprintf(ms, sizeof ms, "%d ms", r.member->latency_ms);
    ImGui::TextUnformatted(ms);
  } else {
    launcher_ui_text_in(th->text_dim, "\xE2\x80\x94");
  }

  ImGui::TableSetColumnIndex(5);
  kick_cell(th, ops, r, is_host, top);
  ImGui::PopID();
}
