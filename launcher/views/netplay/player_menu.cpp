/*
 * Builds the context menu for a player's name and applies the choice at once. Ignore and block are
 * one moderation level per account, read on each draw and written back on a click, while reporting
 * and the moderation list only set model fields for other dialogs to act on.
 */
#include "launcher/views/netplay/player_menu.h"

#include <imgui.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/util/moderation.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/emoji_text.h"

namespace {

// AllowWhenDisabled lets the tooltip explain the greyed-out ignore entry. It describes the item
// drawn just before the call.
void hover_text(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", launcher_i18n_text(text));
}

// Clears the note, error and reason of an earlier report, so nothing carries over to a new
// message.
void open_report(LauncherModel* m, const char* name, const char* message_id) {
  launcher_copy_text(m->report_message_id, message_id);
  launcher_copy_text(m->report_sender_name, name && name[0] ? name : "Player");
  m->report_note[0] = '\0';
  m->report_error[0] = '\0';
  m->report_reason = 0;
  m->report_open = 1;
}

}  // namespace

void launcher_ui_player_menu(LauncherModel* m, const LauncherTheme* th, const char* account_id, const char* name,
                             const char* message_id) {
  if (!m || !th || m->net_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
  char shown[96];
  launcher_ui_emoji_substitute(name && name[0] ? name : "Player", shown, sizeof shown);
  launcher_ui_text_in(th->text_dim, shown);
  ImGui::Separator();
  if (!account_id || !account_id[0]) {
    launcher_ui_text_in(th->text_dim, launcher_i18n_text("Signed-out players cannot be ignored:"));
    launcher_ui_text_in(th->text_dim, launcher_i18n_text("there is no account to remember."));
    // Once the popup has begun, an early return has to end it too.
    ImGui::EndPopup();
    return;
  }
  const char* who = name ? name : "";
  const int level = valeth_moderation_level(account_id);
  const bool blocked = level == 2;
  // Level 0 is none, 1 ignored, 2 blocked. The entry is ticked for 1 and 2 but can't be clicked at
  // 2; a click turns 0 into 1 and 1 into 0.
  if (ImGui::MenuItem(launcher_i18n_text("Ignore Player"), nullptr, level != 0, !blocked))
    valeth_moderation_set(account_id, who, level == 0 ? 1 : 0);
  hover_text(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
  // Unblocking goes to level 0, so an ignore set before the block does not come back.
  if (ImGui::MenuItem(launcher_i18n_text("Block Player"), nullptr, blocked))
    valeth_moderation_set(account_id, who, blocked ? 0 : 2);
  hover_text("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // A name that was not opened from a chat line has no message id, and gets no report entry.
  if (ops && ops->report_message && message_id && message_id[0]) {
    ImGui::Separator();
    if (ImGui::MenuItem(launcher_i18n_text("Report Message..."))) open_report(m, name, message_id);
    hover_text(
        "Send this line to the server's moderation queue. The server records what IT relayed, not text from here.");
  }
  ImGui::Separator();
  if (ImGui::MenuItem(launcher_i18n_text("Moderation list..."))) m->moderation_list_open = 1;
  ImGui::EndPopup();
}
