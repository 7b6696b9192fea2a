/*
 * Draws the player name modal, the automatch queue picker and the offer modal, all redrawn each
 * frame from model flags and the netplay service's state. The name modal passes its sign-in state
 * to the sign-in part and to the save step, so one value decides both what is shown and where the
 * name is stored. The picker hands the chosen queue to the join call; the offer modal then follows
 * the service's automatch state and closes when that state moves on. Flags that open a popup must
 * be cleared when it closes, or the next frame opens it again.
 */
#include "launcher/views/netplay/netplay_dialogs.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_files.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/emoji_text.h"

namespace {

// Shown both when the name check refuses a name and when the service refuses it for the account.
constexpr const char* kNameRejected = "That name can't be used. Please pick another one.";

// Turns a missing table, a missing entry or a null result into an empty string, so callers can
// test the first character without a null check. A caller that writes ops->entry as the argument
// has already read ops and needs it non-null.
const char* op_text(const ValethLauncherCNetOps* ops, const char* (*op)(void*)) {
  const char* t = ops && op ? op(ops->user_data) : nullptr;
  return t ? t : "";
}

// Applies to the next window begun, so it has to run right before BeginPopupModal. The 0.5 pivot
// puts the window's middle, not its corner, on the viewport centre, and Always keeps it there as
// the content resizes.
void centre_next() {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// ImGui takes the wrap position as an x in the window, not as a width, so the cursor's x is added:
// width 360 with the cursor at 8 wraps at 368.
void wrapped_at(float width, const LauncherColor& colour, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  launcher_ui_text_in(colour, text);
  ImGui::PopTextWrapPos();
}

void gap() {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

// The sign-in part of the Player Name modal; returns the name field's label.
const char* sign_in_part(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, int state) {
  // State 2 is signed in, 1 is waiting for the browser, and other values offer the sign-in button,
  // with the service's error added in state 3.
  if (state == 2) {
    char name[128];
    const char* n = op_text(ops, ops->signed_in_name);
    launcher_ui_emoji_substitute(n[0] ? n : "Signed in", name, sizeof name);
    launcher_ui_text_in(th->text_dim, "Signed in as");
    ImGui::SameLine(0, 6);
    launcher_ui_text_in(th->success, name);
    const char* handle = op_text(ops, ops->signed_in_handle);
    if (handle[0]) {
      ImGui::SameLine(0, 6);
      char at[96];
      snprintf(at, sizeof at, "@%s", handle);
      launcher_ui_text_in(th->text_dim, at);
    }
    // Signing out leaves the dialog open; the state is read again next frame, which then draws the
    // part that fits it.
    if (ImGui::Button("Sign out", ImVec2(120, 0))) {
      if (ops->sign_out) ops->sign_out(ops->user_data);
      m->player_name_error[0] = '\0';
    }
    gap();
    return "Display name (other players see this)";
  }
  if (state == 1) {
    launcher_ui_text_in(th->heading, "Waiting for Discord\xE2\x80\xA6");
    wrapped_at(360, th->text_dim, "Finish signing in on the page that opened in your browser, then come back here.");
  } else {
    wrapped_at(360, th->text_dim,
               "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
               "guest.");
    if (ImGui::Button("Sign in with Discord", ImVec2(200, 0)) && ops->begin_sign_in) {
      // A non-zero result is a failure. Its text goes into player_name_error, which the dialog
      // prints under the name field, with a fixed sentence when the service gives none.
      if (ops->begin_sign_in(ops->user_data) != 0) {
        const char* e = op_text(ops, ops->sign_in_error);
        launcher_copy_text(m->player_name_error, e[0] ? e : "Could not start the sign-in.");
      } else {
        m->player_name_error[0] = '\0';
      }
    }
    const char* e = op_text(ops, ops->sign_in_error);
    if (state == 3 && e[0]) wrapped_at(360, th->warning, e);
  }
  gap();
  return "Player name";
}

// Clears the flag along with the popup, since the dialog reopens while the flag is set. Call it
// between BeginPopupModal and EndPopup, because CloseCurrentPopup acts on the popup being drawn.
void close_name_dialog(LauncherModel* m) {
  m->player_name_open = 0;
  m->player_name_error[0] = '\0';
  ImGui::CloseCurrentPopup();
}

// Save: false keeps the dialog open (a rejected name).
bool save_name(LauncherModel* m, const ValethLauncherCNetOps* ops, int state) {
  const char* name = m->player_name_edit;
  void* u = ops ? ops->user_data : nullptr;
  // Runs before either way of saving, so a refused name changes nothing but the error text.
  if (ops && ops->name_is_rejected && ops->name_is_rejected(u, name)) {
    launcher_copy_text(m->player_name_error, kNameRejected);
    return false;
  }
  // State 2 is reached only with a netplay table present, which is why ops is read here without
  // the null check used elsewhere in this function. The name goes to the account, and the local
  // name and lobby name below stay as they are.
  if (state == 2) {
    if (ops->set_account_name && ops->set_account_name(u, name) != 0) {
      launcher_copy_text(m->player_name_error, kNameRejected);
      return false;
    }
    if (ops->set_player_name) ops->set_player_name(u, name);
    return true;
  }
  char* player = m->settings_block.player_name;
  char old_default[160];
  // Must be built before player is overwritten, as it is the only trace of the lobby name that the
  // old player name produced.
  snprintf(old_default, sizeof old_default, "%s's Lobby", player);
  snprintf(player, sizeof m->settings_block.player_name, "%s", name);
  // Renames the lobby only if it is blank or still the old default. With old name "Ana", a lobby
  // called "Ana's Lobby" gets a new default, while "Friday room" is kept.
  if (!m->host_lobby_name[0] || strcmp(m->host_lobby_name, old_default) == 0)
    snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", launcher_ui_netplay_display_name(m));
  // Sends the stored copy, so the service sees the name as cut to the settings field's size.
  if (ops && ops->set_player_name) ops->set_player_name(u, player);
  return true;
}

void queue_picker(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  if (m->automatch_picker_open) ImGui::OpenPopup("Automatch");
  centre_next();
  if (!ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
  ImGui::TextUnformatted(
      "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by queueing "
      "here, so neither side can change them once a pair is found.");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // Without the count entry there are zero queues, which leads to the warning below the loop.
  const int count = ops->automatch_queue_count ? ops->automatch_queue_count(ops->user_data) : 0;
  bool picked = false;
  for (int i = 0; i < count && ops->automatch_queue && !picked; ++i) {
    ValethLauncherCNetQueue q{};
    // A zero result means this index has no readable queue; it is skipped and the rest are still
    // listed.
    if (!ops->automatch_queue(ops->user_data, i, &q, 0)) continue;
    // Forces an end on the text fields before they are used as strings, whatever the service wrote
    // into them.
    q.id[sizeof q.id - 1] = q.name[sizeof q.name - 1] = '\0';
    q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = '\0';
    // The index keeps the button IDs apart when two queues share a name.
    ImGui::PushID(i);
    if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(280, 34))) {
      launcher_ui_netplay_join_automatch(m, &q);
      m->automatch_picker_open = 0;
      ImGui::CloseCurrentPopup();
      // Stops the loop through its condition instead of a break, so this row still reaches PopID
      // and the ID stack stays balanced.
      picked = true;
    }
    if (q.description[0]) launcher_ui_text_in(th->text_dim, q.description);
    if (q.release[0]) {
      char release[64];
      snprintf(release, sizeof release, "Release %s", q.release);
      launcher_ui_text_in(th->text_dim, release);
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
  if (count <= 0) launcher_ui_text_in(th->warning, "This server has no automatch queues.");
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    m->automatch_picker_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void waiting_texts(const LauncherTheme* th, const char* name) {
  char line[160];
  snprintf(line, sizeof line, "Waiting for %s to accept...", name);
  launcher_ui_text_in(th->heading, line);
  ImGui::Spacing();
  launcher_ui_text_in(th->text_dim, "If they decline you go back to the front of the queue, not the back.");
}

void match_found(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  const int state = ops->automatch_state ? ops->automatch_state(ops->user_data) : 0;
  // Only 2 (awaiting an answer) and 3 (accepted, waiting for the other player) keep the offer up.
  // Other states reset the shown flag, so the next offer can open the popup again.
  if (state != 2 && state != 3) {
    m->match_found_shown = 0;
    if (ImGui::IsPopupOpen("Match found")) {
      centre_next();
      // A popup can only be closed from inside its own Begin/End pair, so it is begun once more
      // just to close it.
      if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    return;
  }
  // Opens once per offer. The flag stays set from state 2 to state 3, so accepting changes the
  // content of the same popup.
  if (!m->match_found_shown) {
    m->match_found_shown = 1;
    ImGui::OpenPopup("Match found");
  }
  centre_next();
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ValethLauncherCNetOffer offer{};
  // Read again each frame, which keeps the countdown current. If it fails, a plain text stands in
  // and the answer buttons still work.
  const bool readable = ops->automatch_offer && ops->automatch_offer(ops->user_data, &offer, 0);
  if (readable) {
    offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = '\0';
    offer.country[sizeof offer.country - 1] = offer.queue_name[sizeof offer.queue_name - 1] = '\0';
    const char* name = offer.name[0] ? offer.name : "Opponent";
    launcher_ui_country_flag(th, offer.country);
    char shown[128];
    launcher_ui_emoji_substitute(name, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (offer.handle[0]) {
      ImGui::SameLine();
      char at[80];
      snprintf(at, sizeof at, "@%s", offer.handle);
      launcher_ui_text_in(th->text_dim, at);
    }
    ImGui::Spacing();
    char line[128];
    if (offer.queue_name[0]) {
      snprintf(line, sizeof line, "Queue: %s", offer.queue_name);
      launcher_ui_text_in(th->text_dim, line);
    }
    // A negative latency means it is not known; 42 prints as "~42 ms".
    if (offer.latency_ms < 0) snprintf(line, sizeof line, "Estimated latency: unknown");
    else snprintf(line, sizeof line, "Estimated latency: ~%d ms", offer.latency_ms);
    launcher_ui_text_in(th->text_dim, line);
    ImGui::Spacing();
    if (state == 3) {
      waiting_texts(th, offer.name[0] ? offer.name : "the other player");
    } else {
      snprintf(line, sizeof line, "Auto-declines in %ds", offer.seconds_left);
      // The countdown turns to the warning colour at 5 seconds: 6 is still info, 5 is not.
      launcher_ui_text_in(offer.seconds_left > 5 ? th->info : th->warning, line);
    }
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
    ImGui::Spacing();
    if (state == 3) waiting_texts(th, "the other player");
  }
  if (state == 2) {
    ImGui::Spacing();
    // Neither button closes the popup. The answer goes to the service, and the state it reports
    // next decides what is drawn.
    if (ImGui::Button("Accept", ImVec2(140, 34)) && ops->answer_match) ops->answer_match(ops->user_data, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140, 34)) && ops->answer_match) ops->answer_match(ops->user_data, 0);
    launcher_ui_text_in(th->text_dim, "Declining or letting this lapse puts you on a short queue cooldown.");
  }
  ImGui::EndPopup();
}

}  // namespace

void launcher_ui_player_name_dialog(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (m->player_name_open) ImGui::OpenPopup("Player Name");
  centre_next();
  if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // Sign-in is offered only when the service can report a state and says it is available.
  // Otherwise the state is 0 and the dialog is a plain name field.
  const bool sign_in = ops && ops->sign_in_state && ops->sign_in_available && ops->sign_in_available(ops->user_data);
  const int state = sign_in ? ops->sign_in_state(ops->user_data) : 0;
  const char* label = sign_in ? sign_in_part(m, th, ops, state) : "Player name";

  launcher_ui_text_in(th->text_dim, label);
  ImGui::SetNextItemWidth(320);
  // With EnterReturnsTrue the result reports the Enter key, not edits, so edits are detected
  // separately below.
  const bool enter = ImGui::InputText("##player_name", m->player_name_edit, sizeof m->player_name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  // Refers to the last item, so it must directly follow the input field. Typing removes the old
  // error.
  if (ImGui::IsItemEdited()) m->player_name_error[0] = '\0';
  else if (m->player_name_error[0]) wrapped_at(320, th->warning, m->player_name_error);
  ImGui::Spacing();

  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const std::string display = launcher_ui_netplay_display_name(m);
    launcher_copy_text(m->player_name_edit, display.c_str());
    // Cancelling with no name to fall back on resets the prompt flag and switches to view 0,
    // rather than staying in netplay unnamed.
    if (display.empty()) {
      m->player_name_edit[0] = '\0';
      m->player_name_prompted = 0;
      launcher_model_set_view(m, 0);
    }
    close_name_dialog(m);
  } else {
    ImGui::SameLine();
    const bool empty = m->player_name_edit[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the field bypasses the disabled Save button, so the empty test is repeated here. A
    // refused name leaves the dialog open.
    if ((save || enter) && !empty && save_name(m, ops, state))
      close_name_dialog(m);
  }
  ImGui::EndPopup();
}

void launcher_ui_automatch_dialogs(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // The helpers below read ops and th without checking them and rely on this return.
  if (!ops || !th) return;
  queue_picker(m, th, ops);
  match_found(m, th, ops);
}
