// The lobby views' chat panel: a scrolling log of chat lines with an
// input line below it, used for the chat of a lobby room and for the
// server-wide chat. The caller hands it the three chat operations of the
// netplay table and its own buffers (input, last seen sequence number,
// refocus flag), so the panel keeps no state of its own. Front-end thread,
// inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "runtime/core/export.h"

// The chat a panel shows: send (non-zero on failure), the line count and
// line (non-zero when it filled the record).
struct LauncherChatOps {
  void* user_data;
  int (*send)(void*, const char* text);
  int (*count)(void*);
  int (*line)(void*, int index, ValethLauncherCNetChatLine* out, int);
};

// The lobby room's and the server's chat of a table (operations missing
// from the table stay null).
PSX_API LauncherChatOps launcher_ui_lobby_chat_ops(const ValethLauncherCNetOps* ops);
PSX_API LauncherChatOps launcher_ui_server_chat_ops(const ValethLauncherCNetOps* ops);

// Draws the panel under the id: the title, the log (empty_text when it has
// no line), the input field with its hint and Send. A failed send puts
// send_failed_text into the model's netplay status and keeps the input.
// input holds 256 bytes; last_seen and refocus belong to the caller.
PSX_API void launcher_ui_chat_panel(LauncherModel* model, const LauncherTheme* theme, const LauncherChatOps* chat,
                                    const char* id, const char* title, const char* empty_text, const char* hint,
                                    const char* send_failed_text, char* input, int32_t* last_seen,
                                    uint8_t* refocus);
