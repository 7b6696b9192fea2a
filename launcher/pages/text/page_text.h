// Lines of text in a theme colour, as the small pages draw them: plain,
// wrapped at the window's edge, or centred in the available width when
// they fit. Inside an ImGui frame.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_theme.h"
#include "launcher/pages/text/ui_text.h"

inline void launcher_ui_text_in(const LauncherColor& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_theme_u32(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

inline void launcher_ui_wrapped_text_in(const LauncherColor& colour, const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  launcher_ui_text_in(colour, text);
  ImGui::PopTextWrapPos();
}

inline void launcher_ui_centred_text_in(const LauncherColor& colour, const char* text) {
  const float w = ImGui::CalcTextSize(text).x, avail = ImGui::GetContentRegionAvail().x;
  if (w < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  launcher_ui_text_in(colour, text);
}
