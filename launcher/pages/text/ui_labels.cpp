// Row labels and section headers of the settings pages.
#include <imgui.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

void launcher_ui_row_label(const char* label, const LauncherTheme* theme, float value_width) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_theme_u32(theme->text_dim));
  ImGui::TextUnformatted(launcher_i18n_text(label));
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, 0.0f);
  // The cursor now stands right behind the label, so the available width is what the label left
  // over: with 200 left and a value 120 wide the shift is 80. A long label pushes the value right
  // instead of touching it.
  const float shift = std::max(theme->label_gap, ImGui::GetContentRegionAvail().x - value_width);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
}

void launcher_ui_row_label_inline(const char* label, const LauncherTheme* theme) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_theme_u32(theme->text_dim));
  ImGui::TextUnformatted(launcher_i18n_text(label));
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, theme->label_gap);
}

void launcher_ui_section_header(const char* title) {
  const LauncherTheme* theme = launcher_ui_theme();
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const uint32_t heading = launcher_ui_theme_u32(theme->heading);
  dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3.0f, at.y + 0.9f * h), heading, 1.5f);
  float pen = at.x + 10.0f;
  for (const char* p = title ? title : ""; *p; ++p) {
    // Each byte is drawn and measured as its own string, which lets the pen add 2.2 pixels after
    // it.
    const char one[2] = {*p, '\0'};
    dl->AddText(ImVec2(pen, at.y), heading, one);
    pen += ImGui::CalcTextSize(one).x + 2.2f;
  }
  // Draw list calls do not move the layout cursor, so this reserves the drawn area; without it the
  // next item would overlap the title.
  ImGui::Dummy(ImVec2(pen - at.x, h));
  ImGui::Spacing();
}
