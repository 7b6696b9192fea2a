// The lobby views' choice card and mods summary line: neither needs the
// netplay table.
#include <imgui.h>
#include <stdio.h>

#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"

// The whole card is one invisible button with the visuals painted over it, so a click anywhere in
// the 150-pixel-high box counts.
bool launcher_ui_choice_card(const LauncherTheme* th, const char* id, const char* title, const char* description,
                             bool primary, float width) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150.0f));
  // Both queries refer to the last submitted item, so they must run before the description text is
  // added.
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  const ImVec2 q(p.x + width, p.y + 150.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float alpha = ImGui::GetStyle().Alpha;  // dimmed while disabled
  dl->AddRectFilled(p, q, launcher_ui_theme_u32(lit ? th->card_frame : th->card_fill, alpha), 10.0f);
  const LauncherColor& outline = !lit ? th->border : primary ? th->accent : th->focus;
  dl->AddRect(p, q, launcher_ui_theme_u32(outline, alpha), 10.0f, 0, lit ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p.x + 20.0f, p.y + 18.0f), launcher_ui_theme_u32(primary ? th->heading : th->info, alpha),
              title ? title : "");
  ImGui::SetCursorScreenPos(ImVec2(p.x + 20.0f, p.y + 50.0f));
  // The cursor is already 20 pixels in, so lines wrap 28 pixels short of the card's right edge (20
  // + width - 48).
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48.0f);
  // ImGui applies the style alpha to its own text; the draw-list calls above need it passed in.
  ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_theme_u32(th->text_dim));
  ImGui::TextUnformatted(description ? description : "");
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  launcher_ui_cursor_to(ImVec2(p.x, p.y + 164.0f));
  ImGui::PopID();
  return clicked;
}

// A provider lacking either callback counts as having nothing enabled and still returns true;
// without a provider, out is left untouched.
bool launcher_ui_mods_summary(const ValethLauncherCModProvider* p, char out[192]) {
  if (!p) return false;
  const int count = p->feature_count ? p->feature_count(p->user) : 0;
  int enabled = 0;
  char first[128] = {};
  for (int i = 0; i < count && p->feature_at; ++i) {
    static ValethLauncherCModFeature row;  // 5.5 KB: kept off the stack
    row = ValethLauncherCModFeature{};
    if (!p->feature_at(p->user, i, &row) || !row.enabled) continue;
    // Only the first enabled name is kept: with A, B and C enabled the line reads "Mods: A +2
    // more".
    if (enabled++ == 0) snprintf(first, sizeof first, "%s", row.name);
  }
  if (enabled == 0) snprintf(out, 192, "Mods: vanilla match");
  else if (enabled == 1) snprintf(out, 192, "Mods: %s", first);
  else snprintf(out, 192, "Mods: %s +%d more", first, enabled - 1);
  return true;
}
