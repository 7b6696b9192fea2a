// The "Report Message" dialog the player menu opens on a chat line: a
// reason from a fixed table, an optional note and Send Report, which hands
// the line's message id to the lobby server's moderation queue. The
// server keeps its own copy of the line; only the reason and the note
// leave from here. Front-end thread, inside an ImGui frame.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// A row of the reason table: the code the server receives and the label.
struct LauncherReportReason {
  const char* code;
  const char* label;
};
inline constexpr int kLauncherReportReasonCount = 7;
inline constexpr LauncherReportReason kLauncherReportReasons[kLauncherReportReasonCount] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

// Drawn while the model's report_open is set.
PSX_API void launcher_ui_report_message_dialog(LauncherModel* model, const LauncherTheme* theme);
