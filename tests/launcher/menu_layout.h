// Item positions in the in-game menu, read from the menu's own ImGui layout
// as a person finds them: the mouse walks along the bar or down an open
// menu until ImGui reports the item hovered. The caller's move function
// moves the mouse and builds one menu frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <initializer_list>

#include "launcher/core/menu/runtime_menu_state.h"

namespace menu_layout {

using Move = std::function<void(float x, float y)>;

// An ID the menu pushes before an item: a text or a number.
struct PushedId {
  PushedId(const char* t) : text(t) {}
  PushedId(int n) : number(n) {}
  ImGuiID under(ImGuiID seed) const {
    return text ? ImHashStr(text, 0, seed) : ImHashData(&number, sizeof number, seed);
  }
  const char* text = nullptr;
  int number = 0;
};

// The bar (depth -1) or the open menu at that depth (0: a menu of the
// bar, 1: its submenu ...), when drawn in the last frame.
inline ImGuiWindow* window(int depth) {
  char name[32] = "##MainMenuBar";
  if (depth >= 0) std::snprintf(name, sizeof name, "###Menu_%02d", depth);
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(g_runtime_menu.imgui_context);
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  ImGui::SetCurrentContext(saved);
  return w && w->Active ? w : nullptr;
}

// Where the item with this label is; disabled tells whether it is drawn
// disabled, scope holds the IDs pushed before it. The mouse moves step
// pixels at a time, less than any item is wide or tall.
inline bool find_item(const Move& move, int depth, const char* label, ImVec2* at, bool* disabled = nullptr,
                      std::initializer_list<PushedId> scope = {}, float step = 3) {
  ImGuiWindow* w = window(depth);
  if (!w) return false;
  // The bar's items sit under the menu bar's own ID.
  ImGuiID id = depth < 0 ? ImHashStr("##MenuBar", 0, w->ID) : w->ID;
  for (const PushedId& pushed : scope) id = pushed.under(id);
  id = ImHashStr(label, 0, id);
  const ImVec2 pos = w->Pos, size = w->Size;
  const ImGuiContext& g = *g_runtime_menu.imgui_context;
  for (float t = 2; t < (depth < 0 ? size.x : size.y); t += step) {
    const ImVec2 p = depth < 0 ? ImVec2(pos.x + t, pos.y + size.y / 2) : ImVec2(pos.x + 24, pos.y + t);
    move(p.x, p.y);
    if (g.HoveredId != id) continue;
    *at = p;
    if (disabled) *disabled = g.HoveredIdIsDisabled;
    return true;
  }
  return false;
}

}  // namespace menu_layout
