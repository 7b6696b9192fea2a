/*
 * Draws a chat log with an input line and sends what is typed, through a small table of operations
 * that makes room chat and server chat look alike. On each frame the panel reads every line again,
 * terminates its texts, hides ignored players and draws the rest. The last sequence number read is
 * compared with the caller's copy to decide whether to scroll. Text to send is trimmed and has its
 * icons expanded first, and the input is cleared only after a successful send.
 */
#include "launcher/views/netplay/chat_panel.h"

#include <imgui.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/util/moderation.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/netplay/player_menu.h"

namespace {

constexpr float kSendWidth = 72.0f, kSendGap = 8.0f;

// The service's texts need not be terminated.
void terminate(ValethLauncherCNetChatLine& line) {
  // Overwrites the last byte of each array, so a text that fills its field loses one character but
  // can be read as a C string.
  line.sender[sizeof line.sender - 1] = '\0';
  line.message_id[sizeof line.message_id - 1] = '\0';
  line.account_id[sizeof line.account_id - 1] = '\0';
  line.text[sizeof line.text - 1] = '\0';
}

void draw_line(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetChatLine& line) {
  char text[640];
  launcher_ui_emoji_substitute(line.text, text, sizeof text);
  if (line.system) {
    launcher_ui_text_in(th->text_dim, text);
    return;
  }
  char name[128];
  // A line without a sender name shows "?", which also leaves something visible for the player
  // menu to follow.
  launcher_ui_emoji_substitute(line.sender[0] ? line.sender : "?", name, sizeof name);
  launcher_ui_text_in(line.own ? th->success : th->accent, name);
  // The menu gets the sender as received, not the emoji-substituted name, along with the ids of
  // the account and the message.
  if (!line.own) launcher_ui_player_menu(m, th, line.account_id, line.sender, line.message_id);
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextUnformatted(text);
}

// Returns the sequence number of the last line read (fallback when none).
int32_t draw_log(LauncherModel* m, const LauncherTheme* th, const LauncherChatOps* chat, const char* empty_text,
                 int32_t fallback) {
  // Null operations count as an empty chat, so a table without chat support shows the empty text
  // and leaves the sequence number unchanged.
  const int n = chat->count ? chat->count(chat->user_data) : 0;
  if (n < 1 || !chat->line) {
    launcher_ui_text_in(th->text_dim, empty_text);
    return fallback;
  }
  int32_t last = fallback;
  for (int i = 0; i < n; ++i) {
    ValethLauncherCNetChatLine line{};
    if (!chat->line(chat->user_data, i, &line, 0)) continue;
    terminate(line);
    // Noted before the ignore test, so the number also moves on for a line that is not drawn.
    last = line.sequence;
    if (!line.system && !line.own && valeth_moderation_is_ignored(line.account_id)) continue;
    // The line index keeps the widgets of one player's several messages apart.
    ImGui::PushID(i);
    draw_line(m, th, line);
    ImGui::PopID();
  }
  return last;
}

// The text without its leading and trailing spaces, in out.
void trimmed(const char* text, char* out, size_t capacity) {
  while (*text == ' ') ++text;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  // One byte is reserved for the terminator; longer text is cut to capacity - 1 bytes.
  n = std::min(n, capacity - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

LauncherChatOps launcher_ui_lobby_chat_ops(const ValethLauncherCNetOps* ops) {
  // Without a table all operations are null, which the panel accepts: it shows an empty log, and a
  // send counts as failed.
  if (!ops) return LauncherChatOps{};
  return LauncherChatOps{ops->user_data, ops->send_lobby_chat, ops->lobby_chat_count, ops->lobby_chat_line};
}

LauncherChatOps launcher_ui_server_chat_ops(const ValethLauncherCNetOps* ops) {
  if (!ops) return LauncherChatOps{};
  return LauncherChatOps{ops->user_data, ops->send_server_chat, ops->server_chat_count, ops->server_chat_line};
}

void launcher_ui_chat_panel(LauncherModel* m, const LauncherTheme* th, const LauncherChatOps* chat, const char* id,
                            const char* title, const char* empty_text, const char* hint,
                            const char* send_failed_text, char* input, int32_t* last_seen, uint8_t* refocus) {
  if (!m || !th || !chat || !input || !last_seen || !refocus) return;
  ImGui::PushID(id);
  launcher_ui_text_in(th->heading, title);
  ImGui::Spacing();

  // Leaves room below the log for one input row and 10 pixels of spacing. With 400 available and a
  // frame height of 20 the log gets 370; it never goes below 80, even if the row is then pushed
  // out of view.
  const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f));
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), ImGuiChildFlags_Borders);
  ImGui::PushTextWrapPos(0.0f);
  const int32_t last = draw_log(m, th, chat, empty_text, *last_seen);
  ImGui::PopTextWrapPos();
  // A new line: follow the conversation to its end.
  if (last != *last_seen) {
    // Must run inside the child, after the last line, since it scrolls the current window to the
    // cursor position.
    ImGui::SetScrollHereY(1.0f);
    *last_seen = last;
  }
  ImGui::EndChild();

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kSendWidth - kSendGap);
  if (*refocus) {
    *refocus = 0;
    // Applies to the next widget, so it has to stand directly before the input field.
    ImGui::SetKeyboardFocusHere();
  }
  // 256 is the size the caller's buffer must have; the text copy below is just as large, so
  // trimming never cuts the input.
  const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                              launcher_ui_emoji_input_callback);
  if (enter) *refocus = 1;  // the field keeps the focus after sending
  ImGui::SameLine(0.0f, kSendGap);
  const bool send = ImGui::Button(launcher_i18n_text("Send"), ImVec2(kSendWidth, 0));
  if (enter || send) {
    char text[256];
    trimmed(input, text, sizeof text);
    // Input made only of spaces is neither sent nor reported as a failure, and it stays in the
    // field.
    if (text[0]) {
      char expanded[1024];
      launcher_ui_expand_icon_glyphs(text, expanded);
      if (chat->send && chat->send(chat->user_data, expanded) == 0) input[0] = '\0';
      else launcher_copy_text(m->netplay_status, send_failed_text ? send_failed_text : "");
    }
  }
  ImGui::PopID();
}
