/*
 * Runs the report modal from the model's report fields: it opens while report_open is set, edits
 * the reason and note in place, and on Send passes them with the message id to the netplay
 * service. A success closes the modal and leaves a note in the netplay status; a failure keeps it
 * open with the error, so the text isn't lost.
 */
#include "launcher/views/netplay/report_dialog.h"

#include <float.h>
#include <imgui.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/themed/emoji_text.h"

namespace {

// Serves as both title and popup ID, so OpenPopup and BeginPopupModal must use the same string.
constexpr const char* kPopup = "Report Message";

// Both steps are needed: with report_open still set, the next frame would open the popup again.
void close(LauncherModel* m) {
  m->report_open = 0;
  ImGui::CloseCurrentPopup();
}

// Relies on the dialog for its preconditions: report_message is present and the reason index has
// been brought into the table's range.
void send(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  const char* ids[1] = {m->report_message_id};
  const char* code = kLauncherReportReasons[m->report_reason].code;
  // Takes an array of message ids; this dialog sends one. Zero means success.
  if (ops->report_message(ops->user_data, ids, 1, code, m->report_note) == 0) {
    close(m);
    launcher_copy_text(m->netplay_status, launcher_i18n_text("Report sent to the moderation queue."));
  } else {
    launcher_copy_text(m->report_error, launcher_i18n_text("Could not send the report. Are you still connected?"));
  }
}

}  // namespace

void launcher_ui_report_message_dialog(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (m->report_open) ImGui::OpenPopup(kPopup);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Auto-resizing windows take no width of their own: 520 is the least.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // ImGui keeps its own record of open popups, so clearing the flag alone would leave the modal on
  // screen.
  if (!m->report_open) {  // cleared elsewhere
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  m->report_message_id[sizeof m->report_message_id - 1] = '\0';
  m->report_sender_name[sizeof m->report_sender_name - 1] = '\0';
  launcher_ui_text_in(th->text_dim, launcher_i18n_text("Reporting a message from"));
  ImGui::SameLine(0.0f, 5.0f);
  char sender[96];
  launcher_ui_emoji_substitute(m->report_sender_name, sender, sizeof sender);
  ImGui::TextUnformatted(sender);
  ImGui::Spacing();

  // Must come before the table is indexed for the combo preview and in send. Valid values are 0 to
  // 6; a 7 or -1 falls back to 0, the first reason.
  if (m->report_reason < 0 || m->report_reason >= kLauncherReportReasonCount) m->report_reason = 0;
  launcher_ui_text_in(th->text_dim, launcher_i18n_text("Reason"));
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::BeginCombo("##report_reason", launcher_i18n_text(kLauncherReportReasons[m->report_reason].label))) {
    for (int i = 0; i < kLauncherReportReasonCount; ++i)
      if (ImGui::Selectable(launcher_i18n_text(kLauncherReportReasons[i].label), i == m->report_reason))
        m->report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();

  launcher_ui_text_in(th->text_dim, launcher_i18n_text("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460.0f);
  ImGui::InputTextWithHint("##report_note", launcher_i18n_text("What happened, in a sentence"), m->report_note,
                           sizeof m->report_note);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  launcher_ui_text_in(th->text_dim,
                      launcher_i18n_text("The server already has the message and records its own copy, along with a "
                                         "little of the conversation around it. Nothing is sent from here except the "
                                         "reason and your note."));
  ImGui::PopTextWrapPos();
  // Holds the text of a failed send and stays visible until another report is opened.
  if (m->report_error[0]) {
    ImGui::Spacing();
    launcher_ui_text_in(th->warning, m->report_error);
  }
  ImGui::Spacing();

  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(120, 0))) close(m);
  ImGui::SameLine();
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // Worked out each frame, so the button greys out if the netplay table goes away while the dialog
  // is open.
  const bool can_send = ops && ops->report_message && m->report_message_id[0];
  ImGui::BeginDisabled(!can_send);
  // The second can_send test guards the call itself, as send reads ops without checking it.
  if (ImGui::Button(launcher_i18n_text("Send Report"), ImVec2(150, 0)) && can_send) send(m, ops);
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
