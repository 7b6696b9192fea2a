/*
 * Draws the shared row and tooltip pieces of the plain panels straight through ImGui. Nothing is
 * kept between calls: a row reports a click in its return value and leaves the change to the
 * caller.
 */
#include "launcher/pages/settings/plain_rows.h"

#include <imgui.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/text/ui_text.h"

bool launcher_ui_button_row(const char* label, const LauncherTheme* th, const char* text, float width,
                            const char* id_scope) {
  launcher_ui_row_label(label, th, width);
  // The scope keeps two buttons with the same text apart; push and pop test the same pointer, so
  // the ID stack stays balanced.
  if (id_scope) ImGui::PushID(id_scope);
  const bool pressed = ImGui::Button(launcher_i18n_text(text), ImVec2(width, 30.0f));
  if (id_scope) ImGui::PopID();
  return pressed;
}

bool launcher_ui_check_row(const char* label, const char* id, bool on, const LauncherTheme* th) {
  launcher_ui_row_label(label, th, ImGui::GetFrameHeight());
  // ImGui flips only this by-value copy, so the box follows the caller's state again next frame.
  return ImGui::Checkbox(id, &on);
}

void launcher_ui_delayed_tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text);
}

void launcher_ui_immediate_tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

bool launcher_ui_begin_plain_panel(const char* id, bool grows) {
  if (grows) return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}
